// The description of a failing call into the HDA server (com/error_info.h).
#pragma once

#include <windows.h>
#include <ole2.h>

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

}  // namespace tvx::convert
