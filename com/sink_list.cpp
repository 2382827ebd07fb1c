/*
 * Keeps sinks in slots that are occupied exactly while pUnk is non-null, so every scan runs to
 * capacity_ and skips the gaps. Advise wraps a sink in an agile reference before it takes the
 * lock, then stores it with a fresh cookie; Unadvise finds it again by that cookie. Readers copy
 * the kept references under the lock and resolve them only after leaving it.
 */
#include "com/sink_list.h"

#include <utility>

#include "com/hresult_macros.h"

namespace tvx::com {

namespace {
constexpr ULONG kFirstCapacity = 4;
constexpr ULONG kMaxUlong = 0xFFFFFFFF;
}  // namespace

SinkList::~SinkList() {
  for (ULONG i = 0; i < capacity_; ++i) {
    if (slots_[i].pUnk) slots_[i].pUnk->Release();
  }
  CoTaskMemFree(slots_);
}

HRESULT SinkList::Advise(IUnknown* sink, REFIID iid, REFIID keptAs, DWORD* cookie) noexcept {
  if (cookie) *cookie = 0;
  if (!sink || !cookie) return E_POINTER;

  ComPtr<IUnknown> queried;
  const HRESULT hr = sink->QueryInterface(iid, queried.put_void());
  if (hr == E_NOINTERFACE) return CONNECT_E_CANNOTCONNECT;
  if (FAILED(hr)) return hr;
  // A query that reports success but yields a null pointer counts as a refusal.
  if (!queried) return CONNECT_E_CANNOTCONNECT;
  ComPtr<AgileReference> kept;
  const HRESULT made = AgileReference::Create(queried.get(), keptAs, &kept);
  if (FAILED(made)) return made;
  queried.reset();

  DWORD given = 0;
  {
    ScopedLock hold(lock_);
    ULONG slot = 0;
    while (slot < capacity_ && slots_[slot].pUnk) ++slot;
    // With no gap, slot equals the old capacity, which is the first new slot after Grow: four full
    // slots give slot 4 of 8. NextCookie never returns 0, so given stays 0 only when there was no
    // room.
    if (slot < capacity_ || Grow()) {
      given = NextCookie();
      slots_[slot].pUnk = kept.release();
      slots_[slot].dwCookie = given;
    }
  }
  // A sink refused for lack of room is released here, outside the lock.
  if (given == 0) return CONNECT_E_ADVISELIMIT;
  *cookie = given;
  return S_OK;
}

HRESULT SinkList::Unadvise(DWORD cookie) noexcept {
  if (cookie == 0) return CONNECT_E_NOCONNECTION;
  ComPtr<IUnknown> removed;
  {
    ScopedLock hold(lock_);
    for (ULONG i = 0; i < capacity_; ++i) {
      if (slots_[i].pUnk && slots_[i].dwCookie == cookie) {
        removed.reset(std::exchange(slots_[i].pUnk, nullptr));
        slots_[i].dwCookie = 0;
        break;
      }
    }
  }
  return removed ? S_OK : CONNECT_E_NOCONNECTION;
}

HRESULT SinkList::Snapshot(ConnectionArray* out) noexcept {
  if (!out) return E_POINTER;
  out->reset();
  // The kept references are copied under the lock and taken for this apartment after it: taking
  // one out may wait for another apartment, which may be waiting for the lock. An empty snapshot
  // needs no storage.
  ConnectionArray kept;
  {
    ScopedLock hold(lock_);
    ULONG occupied = 0;
    for (ULONG i = 0; i < capacity_; ++i) {
      if (slots_[i].pUnk) ++occupied;
    }
    // Counting and filling happen under one hold of the lock, so next cannot run past the
    // allocated size.
    if (occupied > 0) TVX_RETURN_IF_FAILED(kept.Allocate(occupied));
    ULONG next = 0;
    for (ULONG i = 0; i < capacity_; ++i) {
      if (slots_[i].pUnk) SetConnection(&kept, next++, slots_[i].pUnk, slots_[i].dwCookie);
    }
  }
  if (kept.size() == 0) return S_OK;
  ConnectionArray sinks;
  TVX_RETURN_IF_FAILED(sinks.Allocate(kept.size()));
  ULONG reached = 0;
  for (ULONG i = 0; i < kept.size(); ++i) {
    ComPtr<IUnknown> sink;
    if (FAILED(static_cast<AgileReference*>(kept[i].pUnk)->Resolve(&sink))) continue;
    SetConnection(&sinks, reached++, sink.get(), kept[i].dwCookie);
  }
  // Resolved sinks are packed to the front: if the second of three fails, entries 0 and 1 are
  // filled and entry 2 has a null pUnk. Copying into an array of two keeps that null from
  // ForEachSink, which passes on every entry.
  if (reached < sinks.size()) {
    // Some sinks are out of reach: the snapshot holds the others only.
    ConnectionArray reachable;
    if (reached > 0) TVX_RETURN_IF_FAILED(reachable.Allocate(reached));
    for (ULONG i = 0; i < reached; ++i) SetConnection(&reachable, i, sinks[i].pUnk, sinks[i].dwCookie);
    sinks = std::move(reachable);
  }
  *out = std::move(sinks);
  return S_OK;
}

HRESULT SinkList::EnumConnections(IEnumConnections** out) noexcept {
  if (!out) return E_POINTER;
  *out = nullptr;
  ConnectionArray snapshot;
  const HRESULT hr = Snapshot(&snapshot);
  if (FAILED(hr)) return hr;
  return CreateConnectionEnumerator(&snapshot, out);
}

// The lock is dropped between calls, so a sink advised meanwhile is visited only if its slot lies
// at or after *index.
ComPtr<AgileReference> SinkList::TakeSinkFrom(ULONG* index) noexcept {
  ScopedLock hold(lock_);
  for (ULONG i = *index; i < capacity_; ++i) {
    if (slots_[i].pUnk) {
      *index = i + 1;
      return ComPtr<AgileReference>::Copy(static_cast<AgileReference*>(slots_[i].pUnk));
    }
  }
  *index = capacity_;
  return ComPtr<AgileReference>();
}

bool SinkList::Grow() noexcept {
  const ULONG wanted = capacity_ ? capacity_ * 2 : kFirstCapacity;
  // The first test catches doubling that wraps to 0, the second a byte size beyond a ULONG.
  if (wanted <= capacity_ || wanted > kMaxUlong / sizeof(CONNECTDATA)) return false;
  auto* grown = static_cast<CONNECTDATA*>(CoTaskMemRealloc(slots_, wanted * sizeof(CONNECTDATA)));
  if (!grown) return false;
  // Realloc leaves the added memory uninitialized, and a stray pUnk there would pass for an
  // occupied slot. If realloc fails, the old block and slots_ stay valid.
  for (ULONG i = capacity_; i < wanted; ++i) grown[i] = CONNECTDATA{nullptr, 0};
  slots_ = grown;
  capacity_ = wanted;
  return true;
}

DWORD SinkList::NextCookie() noexcept {
  // Counting up, skipping 0 and, once the count has wrapped, any cookie still in use.
  for (;;) {
    // After 0xFFFFFFFF the count gives 0, which is skipped, then 1, or 2 if 1 is still live.
    const DWORD candidate = ++lastCookie_;
    if (candidate == 0) continue;
    bool inUse = false;
    for (ULONG i = 0; i < capacity_ && !inUse; ++i) {
      inUse = slots_[i].pUnk && slots_[i].dwCookie == candidate;
    }
    if (!inUse) return candidate;
  }
}

}  // namespace tvx::com
