/*
 * Turns snapshots of connections or connection points into COM enumerators. Each element type has
 * a policy telling the generic ArrayEnumerator how references are taken and given back.
 * CreateOwningEnumerator moves the snapshot array into a keeper object that an enumerator shares
 * with its clones. A connection array is filled beforehand through SetConnection and adopted as it
 * is; connection points are copied and AddRef-ed here.
 */
#include "com/connection_enumerators.h"

#include <new>
#include <utility>

#include "com/hresult_macros.h"
#include "com/array_enumerator.h"
#include "com/object_base.h"

namespace tvx::com {

void SetConnection(ConnectionArray* connections, ULONG index, IUnknown* sink, DWORD cookie) noexcept {
  // AddRef comes before Clear: if the entry already holds this same sink, releasing it first could
  // destroy it.
  if (sink) sink->AddRef();
  CONNECTDATA& entry = (*connections)[index];
  ConnectionElement::Clear(&entry);
  entry.pUnk = sink;
  entry.dwCookie = cookie;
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
  static void Clear(Element* e) noexcept { ConnectionElement::Clear(e); }
};

// With no kFreeThreaded member, this policy counts as free-threaded, so its enumerators answer
// IMarshal through QueryMarshal.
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
  // Read in a statement of its own: release() empties the array, and the evaluation order of call
  // arguments is unspecified.
  const ULONG count = connections->size();
  return CreateOwningEnumerator<ConnectionPolicy>(connections->release(), count, out);
}

HRESULT CreateConnectionPointEnumerator(IConnectionPoint* const* points, ULONG count,
                                        IEnumConnectionPoints** out) noexcept {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (count > 0 && !points) return E_POINTER;
  UniqueTaskArray<IConnectionPoint*, ConnectionPointPolicy> copy;
  if (count > 0) {
    TVX_RETURN_IF_FAILED(copy.Allocate(count));
    // Copy can only return S_OK here, so its result is not checked; a null point stays null.
    for (ULONG i = 0; i < count; ++i) ConnectionPointPolicy::Copy(points[i], &copy[i]);
  }
  return CreateOwningEnumerator<ConnectionPointPolicy>(&copy, out);
}

}  // namespace tvx::com
