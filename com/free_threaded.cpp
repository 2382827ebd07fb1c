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
    IUnknown* made = nullptr;
    const HRESULT hr = CoCreateFreeThreadedMarshaler(outer, &made);
    if (FAILED(hr)) return hr;
    if (!made) return E_OUTOFMEMORY;
    IUnknown* const before = static_cast<IUnknown*>(InterlockedCompareExchangePointer(
        reinterpret_cast<void* volatile*>(&inner_), made, nullptr));
    if (before) {
      made->Release();  // another first request was quicker: its marshaler is the one kept
      inner = before;
    } else {
      inner = made;
    }
  }
  return inner->QueryInterface(IID_IMarshal, ppv);
}

}  // namespace tvx::com
