// The descriptions of the browsing objects' own failures (com/error_info.h); a refusal of the
// HDA server's browser is described by the historian's own text for its code
// (convert/historian_error.h). Like every description, none names the member: a script sees
// "<member>: <description>".
#pragma once

#include <windows.h>
#include <ole2.h>

#include "com/agile_reference.h"

namespace tvx::browse {

// `hr`, a failing call of the HDA server's browser, described by the historian's own text for it
// (after "<what>: " when `what` is given). `historian` is the HDA server as the browsing objects
// keep it; without it, or when it cannot be reached from this thread, the system's text.
HRESULT ReportHistorianRefusal(const com::AgileReference* historian, HRESULT hr, LPCOLESTR what = nullptr) noexcept;

// E_INVALIDARG: the [out] parameter `parameter` is a null pointer.
HRESULT ReportNoResultPlace(LPCOLESTR parameter) noexcept;

// E_OUTOFMEMORY: `what` could not be made.
HRESULT ReportOutOfMemory(LPCOLESTR what) noexcept;

// `hr`: the HDA server's browser cannot be reached from the calling thread (its apartment has
// ended, or it belongs to another one); a new browser made on this thread can.
HRESULT ReportBrowserUnreachable(HRESULT hr) noexcept;

// The failures of reading the names of a GetEnum from the HDA server's string enumerator: its
// Next failed with `hr` (as ReportHistorianRefusal), it handed out more names than asked for
// (E_FAIL), or the names do not fit in memory (E_OUTOFMEMORY).
HRESULT ReportNamesRefused(const com::AgileReference* historian, HRESULT hr) noexcept;
HRESULT ReportNamesOverclaimed() noexcept;
HRESULT ReportNamesOutOfMemory() noexcept;

// E_FAIL: the HDA server's browser answered GetEnum with success but no list of names.
HRESULT ReportNoNameList() noexcept;

}  // namespace tvx::browse
