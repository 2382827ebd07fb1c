// Enumerators for connection points: IEnumConnections over the connections of one point, and
// IEnumConnectionPoints over the points of a container. Both enumerate a snapshot made when they
// are created, so a later Advise or Unadvise does not change what an enumerator hands out. Both
// are ArrayEnumerators (com/array_enumerator.h).
#pragma once

#include <windows.h>
#include <ole2.h>
#include <ocidl.h>
#include <olectl.h>

namespace tvx::com {

// A task-allocated array of CONNECTDATA whose entries each hold one reference on their pUnk.
// Move-only; the references and the array are given back on destruction.
class ConnectionArray {
 public:
  ConnectionArray() noexcept = default;
  ConnectionArray(ConnectionArray&& other) noexcept;
  ConnectionArray& operator=(ConnectionArray&& other) noexcept;
  ConnectionArray(const ConnectionArray&) = delete;
  ConnectionArray& operator=(const ConnectionArray&) = delete;
  ~ConnectionArray() { reset(); }

  // Room for `count` entries, all empty; false when out of memory. Frees what was held.
  bool Allocate(ULONG count) noexcept;
  // Stores a connection in entry `index` (below the allocated count), taking a reference on
  // `sink`.
  void Set(ULONG index, IUnknown* sink, DWORD cookie) noexcept;

  ULONG count() const noexcept { return count_; }
  const CONNECTDATA& operator[](ULONG i) const noexcept { return items_[i]; }
  void reset() noexcept;

  // For an owner that takes the entries over: the storage, then release() to let go of it
  // without giving back the references.
  CONNECTDATA* items_for_adoption() const noexcept { return items_; }
  void release() noexcept {
    items_ = nullptr;
    count_ = 0;
  }

 private:
  CONNECTDATA* items_ = nullptr;
  ULONG count_ = 0;
};

// A new enumerator that adopts `connections`, which is empty afterwards (on failure its
// references are given back). *out gets the enumerator's first reference. E_POINTER for a null
// out, E_OUTOFMEMORY. Clones share the snapshot.
HRESULT CreateConnectionEnumerator(ConnectionArray* connections, IEnumConnections** out) noexcept;

// A new enumerator over `count` connection points, each AddRef-ed for the enumerator's life.
// E_POINTER for a null out, E_OUTOFMEMORY.
HRESULT CreateConnectionPointEnumerator(IConnectionPoint* const* points, ULONG count,
                                        IEnumConnectionPoints** out) noexcept;

}  // namespace tvx::com
