// The description of a failing call into the HDA server (com/error_info.h).
#pragma once

#include <windows.h>
#include <ole2.h>

#include <initializer_list>

#include "opchda.h"

namespace tvx::convert {

// A failing call into the HDA server: the historian's own text for `hr` (GetErrorString of its
// IOPCCommon, in the locale of the connection), after "<what>: " when `what` is given; the
// system's text when the historian has none. Returns `returned`: the member's code, which is hr
// itself unless the member gives a code of its own for any failure of the historian.
HRESULT ReportHistorianFailure(IUnknown* historian, HRESULT hr, HRESULT returned, LPCOLESTR what = nullptr) noexcept;
inline HRESULT ReportHistorianFailure(IUnknown* historian, HRESULT hr) noexcept {
  return ReportHistorianFailure(historian, hr, hr);
}

// A time argument of the call, as it was sent to the HDA server.
struct SentTime {
  LPCOLESTR name;
  const OPCHDA_TIME* time;
};

// Whether `text` is a relative time of the form HDA servers read: a keyword (NOW, SECOND,
// MINUTE, HOUR, DAY, WEEK, MONTH, YEAR) and any number of offsets (+ or -, digits, a unit S, M,
// H, D, W, MO or Y), in any case, with spaces between.
bool IsRelativeTimeText(LPCOLESTR text) noexcept;

// A failing call that sent time texts: when the historian refused an argument (E_INVALIDARG)
// and one of the texts is no relative time, the description names that argument and its text
// and says which forms are read, with the historian's own text after it; otherwise as above.
// Returns hr.
HRESULT ReportHistorianFailure(IUnknown* historian, HRESULT hr, std::initializer_list<SentTime> times) noexcept;

}  // namespace tvx::convert
