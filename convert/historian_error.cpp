/*
 * Turns a failed historian call into an error description plus the code the member returns. Both
 * reporting overloads build a message, append the historian's own wording or the system's, and
 * pass it to com::ReportError. The overload taking times first looks for a sent text that the
 * relative-time parser rejects, and otherwise hands over to the general one. The parser only
 * checks form and computes no time.
 */
#include "convert/historian_error.h"

#include "com/error_info.h"
#include "com/owners.h"

namespace tvx::convert {

namespace {

OLECHAR Upper(OLECHAR c) noexcept { return (c >= 'a' && c <= 'z') ? static_cast<OLECHAR>(c - 'a' + 'A') : c; }

void SkipSpaces(LPCOLESTR* p) noexcept {
  while (**p == ' ' || **p == '\t') ++*p;
}

// Takes `word` (upper case) from *p, case-insensitively.
bool TakeWord(LPCOLESTR* p, const char* word) noexcept {
  // Matching runs on a copy, so a failed attempt leaves *p in place and callers can try one word
  // after another. The text's terminating zero matches no letter, which stops the loop at its end.
  LPCOLESTR q = *p;
  for (; *word; ++word, ++q) {
    if (Upper(*q) != static_cast<OLECHAR>(*word)) return false;
  }
  *p = q;
  return true;
}

// The historian's text for hr (its line end taken off) after what is in `text`, or the system's.
void AppendHistorianText(IUnknown* historian, HRESULT hr, com::MessageText* text) noexcept {
  com::ComPtr<IOPCCommon> common;
  com::UniqueTaskMem<OLECHAR> own;
  if (historian && SUCCEEDED(historian->QueryInterface(IID_IOPCCommon, common.put_void())) && common) {
    LPWSTR described = nullptr;
    if (SUCCEEDED(common->GetErrorString(hr, &described))) own.reset(described);
  }
  OLECHAR* const ownText = own.get();
  size_t length = 0;
  while (ownText && ownText[length] != 0) ++length;
  // Trims in place, which the owned copy allows. A text of only "\r\n" shrinks to length 0 and so
  // gets the system's text.
  while (length > 0 && (ownText[length - 1] == '\n' || ownText[length - 1] == '\r' || ownText[length - 1] == ' ')) {
    ownText[--length] = 0;
  }
  if (length > 0) {
    text->Append(ownText);
  } else {
    text->AppendSystemText(hr);
  }
}

}  // namespace

bool IsRelativeTimeText(LPCOLESTR text) noexcept {
  if (!text) return false;
  LPCOLESTR p = text;
  SkipSpaces(&p);
  static const char* const kKeywords[] = {"NOW", "SECOND", "MINUTE", "HOUR", "DAY", "WEEK", "MONTH", "YEAR"};
  bool keyword = false;
  for (const char* word : kKeywords) {
    if (TakeWord(&p, word)) {
      keyword = true;
      break;
    }
  }
  if (!keyword) return false;
  // Each pass takes one offset: "NOW-1D +30M" passes twice and ends at the zero, while "NOW-1H30M"
  // fails because '3' is no sign.
  for (;;) {
    SkipSpaces(&p);
    if (*p == 0) return true;
    if (*p != '+' && *p != '-') return false;
    ++p;
    SkipSpaces(&p);
    if (*p < '0' || *p > '9') return false;
    while (*p >= '0' && *p <= '9') ++p;
    SkipSpaces(&p);
    // MO before M: the longer unit first.
    if (!TakeWord(&p, "MO") && !TakeWord(&p, "S") && !TakeWord(&p, "M") && !TakeWord(&p, "H") &&
        !TakeWord(&p, "D") && !TakeWord(&p, "W") && !TakeWord(&p, "Y")) {
      return false;
    }
  }
}

HRESULT ReportHistorianFailure(IUnknown* historian, HRESULT hr, std::initializer_list<SentTime> times) noexcept {
  if (hr == E_INVALIDARG) {
    for (const SentTime& sent : times) {
      // Times sent as FILETIME carry no text to blame; the first malformed text is the one
      // reported.
      if (!sent.time || !sent.time->bString || IsRelativeTimeText(sent.time->szTime)) continue;
      com::MessageText text;
      text.Append(sent.name).Append(OLESTR(": '")).Append(sent.time->szTime)
          .Append(OLESTR("' is neither a date nor a relative time such as NOW-1H (a keyword NOW, SECOND, MINUTE, "
                         "HOUR, DAY, WEEK, MONTH or YEAR with offsets such as -1D or +30M; pass a date as a Date "
                         "value, not as text). The historian: "));
      AppendHistorianText(historian, hr, &text);
      return com::ReportError(hr, text);
    }
  }
  return ReportHistorianFailure(historian, hr, hr);
}

HRESULT ReportHistorianFailure(IUnknown* historian, HRESULT hr, HRESULT returned, LPCOLESTR what) noexcept {
  com::MessageText text;
  if (what) text.Append(what).Append(OLESTR(": "));
  AppendHistorianText(historian, hr, &text);
  return com::ReportError(returned, text);
}

}  // namespace tvx::convert
