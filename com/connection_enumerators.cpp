#include "com/connection_enumerators.h"

#include <new>
#include <utility>

#include "com/hresult_macros.h"
#include "com/array_enumerator.h"
#include "com/object_base.h"

namespace tvx::com {

namespace {
constexpr ULONG kMaxUlong = 0xFFFFFFFF;
}  // namespace

// ---- ConnectionArray ----

ConnectionArray::ConnectionArray(ConnectionArray&& other) noexcept
    : items_(std::exchange(other.items_, nullptr)), count_(std::exchange(other.count_, 0)) {}

ConnectionArray& ConnectionArray::operator=(ConnectionArray&& other) noexcept {
  if (this != &other) {
    reset();
    items_ = std::exchange(other.items_, nullptr);
    count_ = std::exchange(other.count_, 0);
  }
  return *this;
}

bool ConnectionArray::Allocate(ULONG count) noexcept {
  reset();
  if (count == 0) return true;
  if (count > kMaxUlong / sizeof(CONNECTDATA)) return false;
  auto* items = static_cast<CONNECTDATA*>(CoTaskMemAlloc(count * sizeof(CONNECTDATA)));
  if (!items) return false;
  for (ULONG i = 0; i < count; ++i) items[i] = CONNECTDATA{nullptr, 0};
  items_ = items;
  count_ = count;
  return true;
}

void ConnectionArray::Set(ULONG index, IUnknown* sink, DWORD cookie) noexcept {
  if (sink) sink->AddRef();
  CONNECTDATA& entry = items_[index];
  if (entry.pUnk) entry.pUnk->Release();
  entry.pUnk = sink;
  entry.dwCookie = cookie;
}

void ConnectionArray::reset() noexcept {
  CONNECTDATA* items = std::exchange(items_, nullptr);
  const ULONG count = std::exchange(count_, 0);
  for (ULONG i = 0; i < count; ++i) {
    if (items[i].pUnk) items[i].pUnk->Release();
  }
  CoTaskMemFree(items);
}

namespace {

struct ConnectionPolicy {
  using Interface = IEnumConnections;
  using Element = CONNECTDATA;
  // The sinks were taken for the apartment that asked for the enumerator: another apartment
  // reaches them (and so the enumerator) through proxies.
  static constexpr bool kFreeThreaded = false;
  static const IID& Iid() noexcept { return IID_IEnumConnections; }
  static void Init(Element* out) noexcept { *out = CONNECTDATA{nullptr, 0}; }
  static HRESULT Copy(const Element& from, Element* out) noexcept {
    *out = from;
    if (out->pUnk) out->pUnk->AddRef();
    return S_OK;
  }
  static void Clear(Element* e) noexcept {
    if (e->pUnk) e->pUnk->Release();
    e->pUnk = nullptr;
  }
};

struct ConnectionPointPolicy {
  using Interface = IEnumConnectionPoints;
  using Element = IConnectionPoint*;
  static const IID& Iid() noexcept { return IID_IEnumConnectionPoints; }
  static void Init(Element* out) noexcept { *out = nullptr; }
  static HRESULT Copy(const Element& from, Element* out) noexcept {
    *out = from;
    if (from) from->AddRef();
    return S_OK;
  }
  static void Clear(Element* e) noexcept {
    if (*e) (*e)->Release();
    *e = nullptr;
  }
};

}  // namespace

HRESULT CreateConnectionEnumerator(ConnectionArray* connections, IEnumConnections** out) noexcept {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!connections) return E_POINTER;
  CONNECTDATA* const items = connections->items_for_adoption();
  const ULONG count = connections->count();
  connections->release();
  return CreateOwningEnumerator<ConnectionPolicy>(items, count, out);
}

HRESULT CreateConnectionPointEnumerator(IConnectionPoint* const* points, ULONG count,
                                        IEnumConnectionPoints** out) noexcept {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (count > 0 && !points) return E_POINTER;
  IConnectionPoint** copy = nullptr;
  if (count > 0) {
    if (count > kMaxUlong / sizeof(IConnectionPoint*)) return E_OUTOFMEMORY;
    copy = static_cast<IConnectionPoint**>(CoTaskMemAlloc(count * sizeof(IConnectionPoint*)));
    TVX_RETURN_IF_NULL_ALLOC(copy);
    for (ULONG i = 0; i < count; ++i) ConnectionPointPolicy::Copy(points[i], &copy[i]);
  }
  return CreateOwningEnumerator<ConnectionPointPolicy>(copy, count, out);
}

}  // namespace tvx::com
