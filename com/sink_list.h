// The sinks of one connection point: a growable array of slots, each empty or holding one
// reference on a sink queried for the point's interface, under a lock that guards the list and
// nothing else. Unadvise empties a slot and the next Advise reuses the first empty one. Each
// connection gets a cookie of its own: nonzero, never shared with another live connection, and
// not simply the slot number, so a stale cookie does not cut off whoever reuses the slot.
//
// The sinks are called from outside the lock (ForEachSink), each held by a reference of its
// own, so a sink may Advise or Unadvise from inside its handler.
//
// A sink belongs to the apartment that advised it. The list keeps each as an AgileReference
// (com/agile_reference.h) and hands it out taken for the calling apartment: a sink of a
// single-threaded apartment called from another apartment is called through a proxy, on its
// own thread. A sink that can no longer be reached from the calling apartment (its apartment
// has ended) is left out.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <ocidl.h>
#include <olectl.h>

#include "com/agile_reference.h"
#include "com/connection_enumerators.h"
#include "com/critical_section.h"
#include "com/owners.h"

namespace tvx::com {

class SinkList {
 public:
  SinkList() noexcept = default;
  ~SinkList();  // gives back every sink still in the list
  SinkList(const SinkList&) = delete;
  SinkList& operator=(const SinkList&) = delete;

  // IConnectionPoint::Advise for a point of interface `iid`, the sink kept as interface `keptAs`
  // (what the point calls: IDispatch for a dispinterface, whose pointer it is). E_POINTER for a
  // null sink or
  // cookie; the sink's query for `iid` failing with E_NOINTERFACE gives
  // CONNECT_E_CANNOTCONNECT, any other failure of it is returned unchanged; a list that cannot
  // grow gives CONNECT_E_ADVISELIMIT, no memory to keep it for other apartments E_OUTOFMEMORY.
  // On every failure *cookie is 0 and no reference is kept.
  HRESULT Advise(IUnknown* sink, REFIID iid, REFIID keptAs, DWORD* cookie) noexcept;

  // IConnectionPoint::Unadvise: CONNECT_E_NOCONNECTION for 0 or a cookie not in the list. The
  // sink is released after the lock has been left.
  HRESULT Unadvise(DWORD cookie) noexcept;

  // The connections at the time of the call, in slot order, each AddRef-ed and taken for the
  // calling apartment. E_OUTOFMEMORY.
  HRESULT Snapshot(ConnectionArray* out) noexcept;

  // IConnectionPoint::EnumConnections over a snapshot. E_POINTER, E_OUTOFMEMORY.
  HRESULT EnumConnections(IEnumConnections** out) noexcept;

  // Calls call(IUnknown* sink) for every sink of the list in slot order, with the lock not held.
  // The pointer passed is the one queried for the point's interface at Advise. The sinks come
  // from a snapshot; should there be no memory for one, they are taken one at a time instead.
  template <class Call>
  void ForEachSink(Call&& call) noexcept {
    ConnectionArray snapshot;
    if (SUCCEEDED(Snapshot(&snapshot))) {
      for (ULONG i = 0; i < snapshot.size(); ++i) call(snapshot[i].pUnk);
      return;
    }
    for (ULONG next = 0;;) {
      ComPtr<AgileReference> kept = TakeSinkFrom(&next);
      if (!kept) return;
      ComPtr<IUnknown> sink;
      if (SUCCEEDED(kept->Resolve(&sink))) call(sink.get());
    }
  }

 private:
  // The kept sink of the first occupied slot at or after *index, AddRef-ed; *index moves past it.
  ComPtr<AgileReference> TakeSinkFrom(ULONG* index) noexcept;
  bool Grow() noexcept;        // lock held
  DWORD NextCookie() noexcept;  // lock held

  CriticalSection lock_;
  // Task memory; pUnk is the sink's AgileReference (one reference), null in an empty slot.
  CONNECTDATA* slots_ = nullptr;
  ULONG capacity_ = 0;
  DWORD lastCookie_ = 0;
};

}  // namespace tvx::com
