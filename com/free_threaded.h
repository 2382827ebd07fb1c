// Objects that every apartment of the process reaches directly: each aggregates the free-threaded
// marshaler, so that marshalling one of its pointers to another apartment of this process hands
// over the pointer itself instead of a proxy. Across processes the marshaler uses standard
// marshalling, so nothing changes there.
//
// Such an object must not keep a pointer that belongs to one apartment (a proxy, or an object
// that is not free-threaded itself): it keeps those as AgileReferences (com/agile_reference.h).
//
// The marshaler is made on the first request for IMarshal (COM asks when it marshals a pointer
// of the object): a read that makes a thousand data objects makes no marshaler.
#pragma once

#include <windows.h>
#include <ole2.h>

#include "com/object_base.h"
#include "com/owners.h"

namespace tvx::com {

// The aggregated marshaler of one object.
class FreeThreadedMarshaler {
 public:
  FreeThreadedMarshaler() noexcept = default;
  ~FreeThreadedMarshaler();
  FreeThreadedMarshaler(const FreeThreadedMarshaler&) = delete;
  FreeThreadedMarshaler& operator=(const FreeThreadedMarshaler&) = delete;

  // QueryInterface for IMarshal of the object whose identity is `outer` (not AddRef-ed here):
  // the marshaler's IMarshal, which counts its references on `outer`. Made on the first call;
  // two first calls at once keep one. E_OUTOFMEMORY (and a null *ppv) when it cannot be made.
  HRESULT QueryMarshal(IUnknown* outer, void** ppv) noexcept;

 private:
  IUnknown* volatile inner_ = nullptr;  // the marshaler's own IUnknown, one reference
};

// ObjectBase with the marshaler aggregated. Classes put TVX_FREE_THREADED_IUNKNOWN_METHODS in
// their body instead of TVX_IUNKNOWN_METHODS; their QueryInterface table stays as it is.
class FreeThreadedObjectBase : public ObjectBase {
 protected:
  explicit FreeThreadedObjectBase(LONG initial = 0) noexcept : ObjectBase(initial) {}

  // IMarshal for this object, given its identity (borrowed).
  HRESULT QueryMarshal(IUnknown* identity, void** ppv) noexcept {
    return freeThreadedMarshaler_.QueryMarshal(identity, ppv);
  }

  ~FreeThreadedObjectBase() override = default;

 private:
  FreeThreadedMarshaler freeThreadedMarshaler_;
};

}  // namespace tvx::com

// TVX_IUNKNOWN_METHODS for a class derived from FreeThreadedObjectBase: IMarshal comes from the
// aggregated marshaler, everything else from the class's QueryInterfaceImpl.
#define TVX_FREE_THREADED_IUNKNOWN_METHODS                                                   \
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override {      \
    if (ppv && IsEqualIID(riid, IID_IMarshal)) {                                             \
      *ppv = nullptr;                                                                        \
      ::tvx::com::ComPtr<IUnknown> identity;                                                 \
      const HRESULT found = QueryInterfaceImpl(IID_IUnknown, identity.put_void());           \
      if (FAILED(found)) return found;                                                       \
      return QueryMarshal(identity.get(), ppv);                                              \
    }                                                                                        \
    return QueryInterfaceImpl(riid, ppv);                                                    \
  }                                                                                          \
  ULONG STDMETHODCALLTYPE AddRef() noexcept override { return AddRefImpl(); }                \
  ULONG STDMETHODCALLTYPE Release() noexcept override { return ReleaseImpl(); }
