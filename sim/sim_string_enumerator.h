// The IEnumString that the sample historian's browser hands out: a snapshot of names, each Next
// giving the caller task-allocated copies (the caller frees them with CoTaskMemFree). Clones
// share the snapshot.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <vector>

#include "sim/history_item.h"

namespace tvx::sim {

// A new enumerator over copies of `names`, its first reference in *out. E_POINTER for a null
// out, E_OUTOFMEMORY (and a null *out).
HRESULT CreateStringEnumerator(const std::vector<OleString>& names, IEnumString** out) noexcept;

}  // namespace tvx::sim
