#include "com/connection_enumerators.h"

#include <new>
#include <utility>

#include "com/hresult_macros.h"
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

// What the enumerator template needs to know about one kind of element.
struct ConnectionElements {
  using Interface = IEnumConnections;
  using Element = CONNECTDATA;
  static const IID& Iid() noexcept { return IID_IEnumConnections; }
  static void CopyTo(const Element& from, Element* to) noexcept {
    *to = from;
    if (to->pUnk) to->pUnk->AddRef();
  }
  static void Drop(Element& e) noexcept {
    if (e.pUnk) e.pUnk->Release();
  }
};

struct ConnectionPointElements {
  using Interface = IEnumConnectionPoints;
  using Element = IConnectionPoint*;
  static const IID& Iid() noexcept { return IID_IEnumConnectionPoints; }
  static void CopyTo(const Element& from, Element* to) noexcept {
    *to = from;
    if (from) from->AddRef();
  }
  static void Drop(Element& e) noexcept {
    if (e) e->Release();
  }
};

// An enumerator over a task-allocated array that it owns, each element holding its reference.
template <class Elements>
class CArrayEnumerator final : public Elements::Interface, public ObjectBase {
 public:
  using Interface = typename Elements::Interface;
  using Element = typename Elements::Element;

  // A new enumerator holding copies of items[0..count) (references taken), positioned at
  // `position`; null when out of memory.
  static CArrayEnumerator* Create(const Element* items, ULONG count, ULONG position) noexcept {
    Element* copy = nullptr;
    if (count > 0) {
      if (count > kMaxUlong / sizeof(Element)) return nullptr;
      copy = static_cast<Element*>(CoTaskMemAlloc(count * sizeof(Element)));
      if (!copy) return nullptr;
    }
    auto* enumerator = new (std::nothrow) CArrayEnumerator(copy, count, position);
    if (!enumerator) {
      CoTaskMemFree(copy);
      return nullptr;
    }
    for (ULONG i = 0; i < count; ++i) Elements::CopyTo(items[i], &copy[i]);
    return enumerator;
  }

  // A new enumerator that takes over `items` (whose elements already hold their references).
  static CArrayEnumerator* Adopt(Element* items, ULONG count) noexcept {
    return new (std::nothrow) CArrayEnumerator(items, count, 0);
  }

  TVX_IUNKNOWN_METHODS

  HRESULT QueryInterfaceImpl(REFIID riid, void** ppv) noexcept {
    return QueryInterfaceFromTable(riid, ppv, {{&IID_IUnknown, this}, {&Elements::Iid(), this}});
  }

  // The caller owns every element handed out (and the references in it).
  HRESULT STDMETHODCALLTYPE Next(ULONG wanted, Element* out, ULONG* fetched) noexcept override {
    if (fetched) *fetched = 0;
    if (!out) return E_POINTER;
    if (!fetched && wanted != 1) return E_POINTER;
    ULONG given = 0;
    while (given < wanted && position_ < count_) {
      Elements::CopyTo(items_[position_], &out[given]);
      ++position_;
      ++given;
    }
    if (fetched) *fetched = given;
    return given == wanted ? S_OK : S_FALSE;
  }

  HRESULT STDMETHODCALLTYPE Skip(ULONG n) noexcept override {
    const ULONG left = count_ - position_;
    if (n > left) {
      position_ = count_;
      return S_FALSE;
    }
    position_ += n;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Reset() noexcept override {
    position_ = 0;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Clone(Interface** out) noexcept override {
    if (!out) return E_POINTER;
    *out = nullptr;
    CArrayEnumerator* clone = Create(items_, count_, position_);
    TVX_RETURN_IF_NULL_ALLOC(clone);
    return clone->QueryInterface(Elements::Iid(), reinterpret_cast<void**>(out));
  }

 private:
  CArrayEnumerator(Element* items, ULONG count, ULONG position) noexcept
      : items_(items), count_(count), position_(position) {}

  ~CArrayEnumerator() override {
    for (ULONG i = 0; i < count_; ++i) Elements::Drop(items_[i]);
    CoTaskMemFree(items_);
  }

  Element* items_;
  const ULONG count_;
  ULONG position_;  // an enumerator's position is its own caller's business: not synchronised
};

using CEnumConnections = CArrayEnumerator<ConnectionElements>;
using CEnumConnectionPoints = CArrayEnumerator<ConnectionPointElements>;

// Answers the first query of a new object; a failing query destroys it again.
template <class Object>
HRESULT HandOut(Object* object, REFIID iid, void** out) noexcept {
  object->AddRef();
  const HRESULT hr = object->QueryInterface(iid, out);
  object->Release();
  return hr;
}

}  // namespace

HRESULT CreateConnectionEnumerator(ConnectionArray* connections, IEnumConnections** out) noexcept {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!connections) return E_POINTER;
  CEnumConnections* enumerator =
      CEnumConnections::Adopt(connections->items_for_adoption(), connections->count());
  TVX_RETURN_IF_NULL_ALLOC(enumerator);
  connections->release();
  return HandOut(enumerator, IID_IEnumConnections, reinterpret_cast<void**>(out));
}

HRESULT CreateConnectionPointEnumerator(IConnectionPoint* const* points, ULONG count,
                                        IEnumConnectionPoints** out) noexcept {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (count > 0 && !points) return E_POINTER;
  CEnumConnectionPoints* enumerator = CEnumConnectionPoints::Create(points, count, 0);
  TVX_RETURN_IF_NULL_ALLOC(enumerator);
  return HandOut(enumerator, IID_IEnumConnectionPoints, reinterpret_cast<void**>(out));
}

}  // namespace tvx::com
