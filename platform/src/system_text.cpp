// Text helpers of the native registry, class loading, module and type-library code.
#include "system_internal.h"

namespace tvx::platform::system {

// Converts, folds and compares UTF-16 text and strips machine names. The ANSI conversions call the
// platform's converters twice, once for the size and once to fill, and report failure through
// `ok`. The UTF-8 pair works on the bits itself and cannot fail: lone surrogates and broken
// sequences become U+FFFD. No state is kept between calls, and a null text pointer reads as empty
// text.
size_t WideLength(LPCWSTR text) noexcept {
  if (!text) return 0;
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// A standard string must not be built from a null pointer, hence the test.
WideString Wide(LPCWSTR text) { return text ? WideString(text) : WideString(); }

// Maps one unit to one unit, so folding keeps the length, which EqualNoCase relies on. ß (0xDF)
// and ÿ (0xFF) lie outside the range and stay as they are.
char16_t FoldChar(char16_t c) noexcept {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - (u'a' - u'A'));
  // Latin-1 small letters à..þ (except the division sign) map 0x20 down.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
  return c;
}

WideString Fold(const WideString& text) {
  WideString folded(text);
  for (char16_t& c : folded) c = FoldChar(c);
  return folded;
}

bool EqualNoCase(const WideString& a, const WideString& b) noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldChar(a[i]) != FoldChar(b[i])) return false;
  }
  return true;
}

WideString AnsiToWide(LPCSTR text, bool* ok) {
  *ok = true;
  if (!text || !*text) return WideString();
  // With -1 the count includes the terminator: "abc" needs 4 units, and the resize below cuts the
  // result back to 3.
  const int needed = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (needed <= 0) {
    *ok = false;
    return WideString();
  }
  WideString wide(static_cast<size_t>(needed), u'\0');
  if (MultiByteToWideChar(CP_ACP, 0, text, -1, &wide[0], needed) != needed) {
    *ok = false;
    return WideString();
  }
  wide.resize(static_cast<size_t>(needed) - 1);
  return wide;
}

std::string WideToAnsi(const WideString& text, bool* ok) {
  *ok = true;
  // A count of 0 is an error to WideCharToMultiByte, so empty text has to succeed here.
  if (text.empty()) return std::string();
  const int count = static_cast<int>(text.size());
  // The explicit count keeps embedded zeros and adds no terminator, so nothing is trimmed
  // afterwards.
  const int needed = WideCharToMultiByte(CP_ACP, 0, text.data(), count, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) {
    *ok = false;
    return std::string();
  }
  std::string ansi(static_cast<size_t>(needed), '\0');
  if (WideCharToMultiByte(CP_ACP, 0, text.data(), count, &ansi[0], needed, nullptr, nullptr) != needed) {
    *ok = false;
    return std::string();
  }
  return ansi;
}

std::string WideToUtf8(const WideString& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600, and the second unit is skipped.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

WideString Utf8ToWide(const std::string& text) {
  WideString out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    char32_t c = 0xFFFD;
    size_t extra = 0;
    if (lead < 0x80) {
      c = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      c = lead & 0x1F;
      extra = 1;
    } else if ((lead & 0xF0) == 0xE0) {
      c = lead & 0x0F;
      extra = 2;
    } else if ((lead & 0xF8) == 0xF0) {
      c = lead & 0x07;
      extra = 3;
    }
    ++i;
    bool valid = lead < 0x80 || extra > 0;
    // A byte that breaks the sequence is not consumed but read again as the next lead: E2 41 gives
    // U+FFFD, then 'A'.
    for (size_t k = 0; valid && k < extra; ++k, ++i) {
      if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
        valid = false;
        break;
      }
      // E2 82 AC starts with 0x2, becomes 0x82, then 0x20AC.
      c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    }
    if (!valid || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

// Strips any number of leading backslashes; null or backslashes alone give the empty name, which
// counts as this machine.
WideString MachineNameOf(LPCWSTR name) {
  WideString text = Wide(name);
  size_t start = 0;
  while (start < text.size() && text[start] == u'\\') ++start;
  return text.substr(start);
}

}  // namespace tvx::platform::system
