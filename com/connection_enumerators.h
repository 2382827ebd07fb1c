// Enumerators for connection points: IEnumConnections over the connections of one point, and
// IEnumConnectionPoints over the points of a container. Both enumerate a snapshot made when they
// are created, so a later Advise or Unadvise does not change what an enumerator hands out. Both
// are ArrayEnumerators (com/array_enumerator.h).
#pragma once

#include <windows.h>
#include <ole2.h>
#include <ocidl.h>
#include <olectl.h>

#include "com/owners.h"

namespace tvx::com {

// An entry of a connection snapshot holds one reference on its pUnk.
struct ConnectionElement {
  static void Clear(CONNECTDATA* entry) noexcept {
    if (entry->pUnk) entry->pUnk->Release();
    entry->pUnk = nullptr;
  }
};

// A task-allocated array of CONNECTDATA whose entries each hold one reference on their pUnk; the
// references and the array are given back on destruction.
using ConnectionArray = UniqueTaskArray<CONNECTDATA, ConnectionElement>;

// Stores a connection in entry `index` (below the array's size), taking a reference on `sink`.
void SetConnection(ConnectionArray* connections, ULONG index, IUnknown* sink, DWORD cookie) noexcept;

// A new enumerator that adopts `connections`, which is empty afterwards (on failure its
// references are given back). *out gets the enumerator's first reference. E_POINTER for a null
// out, E_OUTOFMEMORY. Clones share the snapshot.
HRESULT CreateConnectionEnumerator(ConnectionArray* connections, IEnumConnections** out) noexcept;

// A new enumerator over `count` connection points, each AddRef-ed for the enumerator's life.
// E_POINTER for a null out, E_OUTOFMEMORY.
HRESULT CreateConnectionPointEnumerator(IConnectionPoint* const* points, ULONG count,
                                        IEnumConnectionPoints** out) noexcept;

}  // namespace tvx::com
