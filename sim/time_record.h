// The instant an OPCHDA_TIME record names, for the sample historian's edits and annotations.
#pragma once

#include <windows.h>

#include "opchda.h"

namespace tvx::sim {

// The UTC time of a record, in 100-ns ticks since 1601: its FILETIME, or its text read as a
// relative time against `now` (sim/relative_time.h). E_INVALIDARG for a null record or a text
// that does not parse.
HRESULT ResolveTime(const OPCHDA_TIME* time, const FILETIME& now, ULONGLONG* ticks) noexcept;

}  // namespace tvx::sim
