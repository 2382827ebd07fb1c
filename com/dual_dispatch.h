// IDispatch for a dual interface, served from the type information of the registered type
// library: names, DISPIDs and argument conversion are the type library's, and Invoke calls the
// vtable half of the same object.
//
// Late-bound callers (script hosts, VB) pass their variables by reference (VT_BYREF|VT_VARIANT)
// also for a pure [out] VARIANT* parameter, and such a variable may still hold a value from an
// earlier call; the type library's Invoke hands it to the method as it is, and the method, as
// COM's [out] rule allows, writes over it without freeing it. So Invoke gives the method a fresh
// empty VARIANT for each such argument and, when the call succeeds, clears the caller's variable
// and moves the result in; when it fails the caller's variable stays as it was.
//
// A member's failure reaches a caller who gave an EXCEPINFO there, with the texts of the error
// object the member left (com/error_info.h).
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include "com/owners.h"

namespace tvx::com {

// Type information of one interface of the module's type library, AddRef-ed for the caller.
// Provided by the module that owns the type library (loaded once, then cached).
HRESULT GetInterfaceTypeInfo(REFIID iid, LCID lcid, ITypeInfo** typeInfo) noexcept;

// The checks of a caller's GetIDsOfNames arguments: E_INVALIDARG for null names or ids (when
// any are asked for) and for a null name.
HRESULT CheckNamesArguments(LPOLESTR* names, UINT count, DISPID* ids) noexcept;

// ITypeInfo::Invoke on `instance` (the vtable interface `iid` that `typeInfo` describes), with
// the caller's DISPPARAMS checked first against the member's description (com/dispatch_members.h)
// so that nothing runs for a call the member cannot take:
//   E_INVALIDARG             no DISPPARAMS, arguments without their array, named arguments
//                            without their DISPIDs or more of them than arguments, a reference
//                            without its target or to another reference
//   DISP_E_MEMBERNOTFOUND    no member of that DISPID and invoke kind (or one for vtable callers
//                            only)
//   DISP_E_BADPARAMCOUNT, DISP_E_PARAMNOTFOUND, DISP_E_PARAMNOTOPTIONAL   the arguments do not
//                            match the parameters (too many, too few, unknown or repeated names)
//   DISP_E_TYPEMISMATCH      a value for an [out] parameter, an array of another element type,
//                            a scalar that cannot be coerced to its parameter's type (or the
//                            coercion's own code)
// with *argError naming the argument at fault where there is one. The call then reaches the
// type information with the caller's variables for [out] VARIANT* parameters replaced by fresh
// ones as described above, values given for [in, out] VARIANT* parameters passed by reference to
// copies of the layer's own, and scalars already of their parameter's type. A failing member's
// HRESULT is returned as it is when the caller gave no exception record; a failed call leaves
// *result VT_EMPTY. E_OUTOFMEMORY when the member descriptions or substitutes cannot be made.
// The thread's error object is cleared first. A failing member's code and the texts of the error
// object it left (the system's text for the code when it left none) go into the caller's
// exception record; without one the code is returned and the error object stays on the thread.
HRESULT InvokeFromTypeInfo(ITypeInfo* typeInfo, REFIID iid, void* instance, DISPID id, LCID lcid, WORD flags,
                           DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception, UINT* argError) noexcept;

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
    HRESULT hr = CheckNamesArguments(names, count, ids);
    if (FAILED(hr)) return hr;
    ComPtr<ITypeInfo> typeInfo;
    hr = GetInterfaceTypeInfo(InterfaceId, lcid, typeInfo.put());
    if (FAILED(hr)) return hr;
    return typeInfo->GetIDsOfNames(names, count, ids);
  }

  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* exception,
                                   UINT* argError) noexcept override {
    if (result) VariantInit(result);
    if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    ComPtr<ITypeInfo> typeInfo;
    const HRESULT hr = GetInterfaceTypeInfo(InterfaceId, lcid, typeInfo.put());
    if (FAILED(hr)) return hr;
    return InvokeFromTypeInfo(typeInfo.get(), InterfaceId, static_cast<Interface*>(this), id, lcid, flags, params,
                              result, exception, argError);
  }
};

}  // namespace tvx::com
