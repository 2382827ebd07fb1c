#include "com/free_threaded.h"

namespace tvx::com {

FreeThreadedMarshaler::~FreeThreadedMarshaler() {
  if (inner_) inner_->Release();
}

HRESULT FreeThreadedMarshaler::QueryMarshal(IUnknown* outer, void** ppv) noexcept {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  IUnknown* inner = static_cast<IUnknown*>(InterlockedCompareExchangePointer(
      reinterpret_cast<void* volatile*>(&inner_), nullptr, nullptr));
  if (!inner) {
    ComPtr<IUnknown> made;
    const HRESULT hr = CoCreateFreeThreadedMarshaler(outer, made.put());
    if (FAILED(hr)) return hr;
    if (!made) return E_OUTOFMEMORY;
    IUnknown* const before = static_cast<IUnknown*>(InterlockedCompareExchangePointer(
        reinterpret_cast<void* volatile*>(&inner_), made.get(), nullptr));
    // The first request hands its marshaler's reference to inner_; a later one that raced it
    // lets its own go and uses the one kept.
    inner = before ? before : made.release();
  }
  return inner->QueryInterface(IID_IMarshal, ppv);
}

}  // namespace tvx::com
