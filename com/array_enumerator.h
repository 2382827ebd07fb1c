// A COM enumerator (IEnumXXX: Next, Skip, Reset, Clone) over an array of elements that it does
// not own: the elements belong to a keeper object, which every enumerator holds a reference on
// for as long as it lives. Clones share the same elements and the same keeper; each has its own
// position.
//
// What one kind of element needs is given by a policy:
//
//   struct Policy {
//     using Interface = IEnumVARIANT;  // the enumerator interface
//     using Element = VARIANT;         // what Next hands out
//     static const IID& Iid();
//     static void Init(Element* out);                            // an empty output slot
//     static HRESULT Copy(const Element& from, Element* out);   // may fail; out stays empty then
//     static void Clear(Element* e);                             // frees what a copy made
//     static constexpr bool kFreeThreaded = false;  // optional, see below
//   };
//
// An enumerator aggregates the free-threaded marshaler (com/free_threaded.h), so every apartment
// of the process uses it directly, unless its policy says kFreeThreaded = false: elements that
// belong to one apartment (interface pointers taken for the caller's apartment) must travel by
// proxy to another one.
//
// Next initialises every output slot it can fill before it copies, and hands out nothing of a call
// in which a copy fails: the copies made so far are cleared, the position does not move, and the
// failure is returned. Position updates are serialised, so two threads calling Next on one
// enumerator never hand out one element twice or read past the end; Skip and Next cannot
// overflow the position, whatever the count.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <new>
#include <type_traits>
#include <utility>

#include "com/critical_section.h"
#include "com/free_threaded.h"
#include "com/hresult_macros.h"
#include "com/object_base.h"
#include "com/object_factory.h"
#include "com/owners.h"

namespace tvx::com {

// Whether a policy's enumerators are free-threaded: yes unless the policy says otherwise.
template <class Policy, class = void>
struct IsFreeThreadedPolicy : std::true_type {};
template <class Policy>
struct IsFreeThreadedPolicy<Policy, std::void_t<decltype(Policy::kFreeThreaded)>>
    : std::bool_constant<Policy::kFreeThreaded> {};

template <class Policy>
class ArrayEnumerator final : public Policy::Interface, public FreeThreadedObjectBase {
 public:
  using Interface = typename Policy::Interface;
  using Element = typename Policy::Element;

  // A new enumerator over items[0..count), positioned at `position` (at most count), holding a
  // reference on `keeper`, which keeps the items alive. Null when out of memory.
  static ArrayEnumerator* Create(const Element* items, ULONG count, IUnknown* keeper,
                                 ULONG position = 0) noexcept {
    return new (std::nothrow) ArrayEnumerator(items, count, keeper, position);
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override {
    if (IsFreeThreadedPolicy<Policy>::value && ppv && IsEqualIID(riid, IID_IMarshal)) {
      *ppv = nullptr;
      return this->QueryMarshal(static_cast<Interface*>(this), ppv);
    }
    return QueryInterfaceImpl(riid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() noexcept override { return AddRefImpl(); }
  ULONG STDMETHODCALLTYPE Release() noexcept override { return ReleaseImpl(); }

  HRESULT QueryInterfaceImpl(REFIID riid, void** ppv) noexcept {
    Interface* const self = this;
    return QueryInterfaceFromTable(riid, ppv, {{&IID_IUnknown, self}, {&Policy::Iid(), self}});
  }

  // The caller owns every element handed out.
  HRESULT STDMETHODCALLTYPE Next(ULONG wanted, Element* out, ULONG* fetched) noexcept override {
    if (fetched) *fetched = 0;
    if (!out) return E_POINTER;
    if (!fetched && wanted != 1) return E_POINTER;

    ScopedLock hold(lock_);
    const ULONG left = count_ - position_;
    const ULONG given = wanted < left ? wanted : left;
    // Only the slots this call can fill are touched: a caller asking for more than is left (up to
    // 0xFFFFFFFF) need not have room for more.
    for (ULONG i = 0; i < given; ++i) Policy::Init(&out[i]);
    for (ULONG i = 0; i < given; ++i) {
      const HRESULT hr = Policy::Copy(items_[position_ + i], &out[i]);
      if (FAILED(hr)) {
        for (ULONG j = 0; j < i; ++j) {
          Policy::Clear(&out[j]);
          Policy::Init(&out[j]);
        }
        return hr;
      }
    }
    position_ += given;
    if (fetched) *fetched = given;
    return given == wanted ? S_OK : S_FALSE;
  }

  HRESULT STDMETHODCALLTYPE Skip(ULONG n) noexcept override {
    ScopedLock hold(lock_);
    const ULONG left = count_ - position_;
    if (n > left) {
      position_ = count_;
      return S_FALSE;
    }
    position_ += n;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Reset() noexcept override {
    ScopedLock hold(lock_);
    position_ = 0;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Clone(Interface** out) noexcept override {
    if (!out) return E_POINTER;
    *out = nullptr;
    ULONG position;
    {
      ScopedLock hold(lock_);
      position = position_;
    }
    return CreateAndQuery(Create(items_, count_, keeper_.get(), position), Policy::Iid(),
                          reinterpret_cast<void**>(out));
  }

 private:
  ArrayEnumerator(const Element* items, ULONG count, IUnknown* keeper, ULONG position) noexcept
      : items_(items), count_(count), keeper_(ComPtr<IUnknown>::Copy(keeper)),
        position_(position < count ? position : count) {}
  ~ArrayEnumerator() override = default;

  const Element* const items_;
  const ULONG count_;
  const ComPtr<IUnknown> keeper_;
  CriticalSection lock_;
  ULONG position_;  // guarded by lock_
};

// A keeper that owns a task-allocated array of elements (each cleared with Policy::Clear, then
// the array freed) and nothing else: the owner of a snapshot that enumerators share.
template <class Policy>
class OwnedElements final : public IUnknown, public ObjectBase {
 public:
  using Element = typename Policy::Element;
  using Elements = UniqueTaskArray<Element, Policy>;

  // Takes *items over on success; null (and *items as it was) when out of memory.
  static OwnedElements* Adopt(Elements* items) noexcept {
    OwnedElements* owner = new (std::nothrow) OwnedElements();
    if (owner) owner->items_ = std::move(*items);
    return owner;
  }

  TVX_IUNKNOWN_METHODS
  HRESULT QueryInterfaceImpl(REFIID riid, void** ppv) noexcept {
    return QueryInterfaceFromTable(riid, ppv, {{&IID_IUnknown, this}});
  }

  const Element* items() const noexcept { return items_.data(); }
  ULONG count() const noexcept { return items_.size(); }

 private:
  OwnedElements() noexcept = default;
  ~OwnedElements() override = default;

  Elements items_;
};

// A new enumerator that takes *items over (empty afterwards) and hands its first reference to
// *out. On failure the elements are cleared and freed too, and *out is null. E_POINTER for a null
// out, E_OUTOFMEMORY.
template <class Policy>
HRESULT CreateOwningEnumerator(UniqueTaskArray<typename Policy::Element, Policy>* items,
                               typename Policy::Interface** out) noexcept {
  UniqueTaskArray<typename Policy::Element, Policy> taken = std::move(*items);
  TVX_RETURN_HR_IF(E_POINTER, !out);
  *out = nullptr;
  OwnedElements<Policy>* owner = OwnedElements<Policy>::Adopt(&taken);
  TVX_RETURN_IF_NULL_ALLOC(owner);
  ComPtr<IUnknown> keeper;
  TVX_RETURN_IF_FAILED(CreateAndQuery(owner, IID_IUnknown, keeper.put_void()));
  return CreateAndQuery(ArrayEnumerator<Policy>::Create(owner->items(), owner->count(), keeper.get()),
                        Policy::Iid(), reinterpret_cast<void**>(out));
}

// The same for items[0..count), task-allocated, adopted whatever the outcome.
template <class Policy>
HRESULT CreateOwningEnumerator(typename Policy::Element* items, ULONG count,
                               typename Policy::Interface** out) noexcept {
  UniqueTaskArray<typename Policy::Element, Policy> adopted;
  adopted.reset(items, count);
  return CreateOwningEnumerator<Policy>(&adopted, out);
}

}  // namespace tvx::com
