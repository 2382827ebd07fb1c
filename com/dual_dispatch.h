// IDispatch for a dual interface, served from the type information of the registered type
// library: names, DISPIDs and argument conversion are the type library's, and Invoke calls the
// vtable half of the same object.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include "com/owners.h"

namespace tvx::com {

// ITypeInfo::Invoke for a method whose [out] VARIANT* arguments the caller passes as
// VT_BYREF | VT_VARIANT references to its own variables, as script hosts and VB do. Such a
// variable may still hold an earlier value, which ITypeInfo::Invoke hands on as it is; a method
// writes its [out] arguments without reading them, so the old value would leak. Each such
// argument whose variable is not empty is therefore given to the method as a fresh empty
// VARIANT; on success the caller's variable is cleared and takes the result, on failure it stays
// as it was. Calls with named arguments, and property puts, go through unchanged.
inline HRESULT InvokeWithFreshOutVariants(ITypeInfo* typeInfo, void* object, DISPID id, WORD flags,
                                          DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                                          UINT* argError) noexcept {
  constexpr UINT kMaxArguments = 16;
  const auto plain = [&] { return typeInfo->Invoke(object, id, flags, params, result, exception, argError); };
  if (!params || !params->rgvarg || params->cArgs == 0 || params->cArgs > kMaxArguments ||
      params->cNamedArgs != 0 || !(flags & DISPATCH_METHOD) ||
      (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)))
    return plain();
  bool fresh[kMaxArguments] = {};
  bool any = false;
  TYPEATTR* attributes = nullptr;
  if (FAILED(typeInfo->GetTypeAttr(&attributes))) return plain();
  for (UINT f = 0; f < attributes->cFuncs && !any; ++f) {
    FUNCDESC* function = nullptr;
    if (FAILED(typeInfo->GetFuncDesc(f, &function))) continue;
    if (function->memid == id && function->invkind == INVOKE_FUNC) {
      for (SHORT p = 0; p < function->cParams && static_cast<UINT>(p) < params->cArgs; ++p) {
        const ELEMDESC& parameter = function->lprgelemdescParam[p];
        const USHORT parameterFlags = parameter.paramdesc.wParamFlags;
        const UINT argument = params->cArgs - 1 - static_cast<UINT>(p);  // arguments come in reverse
        const VARIANT& given = params->rgvarg[argument];
        if ((parameterFlags & PARAMFLAG_FOUT) && !(parameterFlags & PARAMFLAG_FIN) &&
            parameter.tdesc.vt == VT_PTR && parameter.tdesc.lptdesc && parameter.tdesc.lptdesc->vt == VT_VARIANT &&
            given.vt == (VT_BYREF | VT_VARIANT) && given.pvarVal && given.pvarVal->vt != VT_EMPTY) {
          fresh[argument] = true;
          any = true;
        }
      }
    }
    typeInfo->ReleaseFuncDesc(function);
  }
  typeInfo->ReleaseTypeAttr(attributes);
  if (!any) return plain();

  VARIANT arguments[kMaxArguments];
  VARIANT results[kMaxArguments];
  for (UINT i = 0; i < params->cArgs; ++i) {
    arguments[i] = params->rgvarg[i];  // a shallow copy: the caller's values, not owned here
    VariantInit(&results[i]);
    if (fresh[i]) arguments[i].pvarVal = &results[i];
  }
  DISPPARAMS call = *params;
  call.rgvarg = arguments;
  const HRESULT hr = typeInfo->Invoke(object, id, flags, &call, result, exception, argError);
  for (UINT i = 0; i < params->cArgs; ++i) {
    if (!fresh[i]) continue;
    if (SUCCEEDED(hr)) {
      VariantClear(params->rgvarg[i].pvarVal);
      *params->rgvarg[i].pvarVal = results[i];
    } else {
      VariantClear(&results[i]);
    }
  }
  return hr;
}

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
    return InvokeWithFreshOutVariants(typeInfo.get(), static_cast<Interface*>(this), id, flags, params,
                                      result, exception, argError);
  }
};

}  // namespace tvx::com
