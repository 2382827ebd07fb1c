// IDispatch for a dual interface, served from the type information of the registered type
// library: names, DISPIDs and argument conversion are the type library's, and Invoke calls the
// vtable half of the same object.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include "com/owners.h"

namespace tvx::com {

// Type information of one interface of the module's type library, AddRef-ed for the caller.
// Provided by the module that owns the type library (loaded once, then cached).
HRESULT GetInterfaceTypeInfo(REFIID iid, LCID lcid, ITypeInfo** typeInfo) noexcept;

template <class Interface, const IID& InterfaceId>
class DualDispatch : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) noexcept override {
    if (!count) return E_INVALIDARG;
    *count = 1;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** typeInfo) noexcept override {
    if (!typeInfo) return E_POINTER;
    *typeInfo = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    return GetInterfaceTypeInfo(InterfaceId, lcid, typeInfo);
  }

  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                          DISPID* ids) noexcept override {
    if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    ComPtr<ITypeInfo> typeInfo;
    const HRESULT hr = GetInterfaceTypeInfo(InterfaceId, lcid, typeInfo.put());
    if (FAILED(hr)) return hr;
    return typeInfo->GetIDsOfNames(names, count, ids);
  }

  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* exception,
                                   UINT* argError) noexcept override {
    if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    ComPtr<ITypeInfo> typeInfo;
    const HRESULT hr = GetInterfaceTypeInfo(InterfaceId, lcid, typeInfo.put());
    if (FAILED(hr)) return hr;
    return typeInfo->Invoke(static_cast<Interface*>(this), id, flags, params, result, exception,
                            argError);
  }
};

}  // namespace tvx::com
