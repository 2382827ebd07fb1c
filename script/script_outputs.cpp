#include "script/script_outputs.h"

#include <new>

#include "com/dual_dispatch.h"
#include "com/hresult_macros.h"
#include "script/script_invoke.h"

namespace tvx::script {

CScriptOutputs* CScriptOutputs::Create() noexcept { return new (std::nothrow) CScriptOutputs(); }

// Every slot is made empty up front because the destructor clears all of them, filled or not.
CScriptOutputs::CScriptOutputs() noexcept {
  for (VARIANT& value : m_values) VariantInit(&value);
}

CScriptOutputs::~CScriptOutputs() {
  for (VARIANT& value : m_values) VariantClear(&value);
}

void CScriptOutputs::Add(LPCOLESTR name, VARIANT* value) noexcept {
  if (m_count >= Frame::kMaxParams) {
    // With no slot left the value is still consumed, so the caller finds *value empty in either
    // case.
    VariantClear(value);
    return;
  }
  m_names[m_count] = name;
  m_values[m_count] = *value;
  // The line above moved the VARIANT bit by bit, so its BSTR, array or object now belongs to the
  // slot. VariantClear here would free it under the slot.
  VariantInit(value);
  ++m_count;
}

HRESULT CScriptOutputs::QueryInterfaceImpl(REFIID riid, void** ppv) noexcept {
  IDispatch* const self = this;
  return com::QueryInterfaceFromTable(riid, ppv, {{&IID_IUnknown, self}, {&IID_IDispatch, self}});
}

HRESULT STDMETHODCALLTYPE CScriptOutputs::GetTypeInfoCount(UINT* count) noexcept {
  TVX_RETURN_HR_IF(E_INVALIDARG, !count);
  *count = 0;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CScriptOutputs::GetTypeInfo(UINT, LCID, ITypeInfo** typeInfo) noexcept {
  if (typeInfo) *typeInfo = nullptr;
  return DISP_E_BADINDEX;
}

HRESULT STDMETHODCALLTYPE CScriptOutputs::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID,
                                                        DISPID* ids) noexcept {
  TVX_RETURN_HR_IF(DISP_E_UNKNOWNINTERFACE, !IsEqualIID(riid, IID_NULL));
  TVX_RETURN_IF_FAILED(com::CheckNamesArguments(names, count, ids));
  HRESULT hr = S_OK;
  for (UINT n = 0; n < count; ++n) {
    ids[n] = DISPID_UNKNOWN;
    if (n == 0 && names[0]) {
      for (size_t i = 0; i < m_count; ++i) {
        if (NamesEqual(names[0], m_names[i])) ids[0] = static_cast<DISPID>(i + 1);
      }
    }
    if (ids[n] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT STDMETHODCALLTYPE CScriptOutputs::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                                                 VARIANT* result, EXCEPINFO*, UINT* argError) noexcept {
  TVX_RETURN_HR_IF(DISP_E_UNKNOWNINTERFACE, !IsEqualIID(riid, IID_NULL));
  TVX_RETURN_IF_FAILED(CheckDispParams(params));
  TVX_RETURN_HR_IF(DISP_E_MEMBERNOTFOUND, id < 1 || static_cast<size_t>(id) > m_count);
  TVX_RETURN_HR_IF(DISP_E_MEMBERNOTFOUND, (flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD)) == 0);
  TVX_RETURN_IF_FAILED(CheckNoNamedArguments(*params, argError));
  TVX_RETURN_HR_IF(DISP_E_BADPARAMCOUNT, params->cArgs != 0);
  if (!result) return S_OK;
  VariantInit(result);
  return VariantCopy(result, &m_values[id - 1]);
}

}  // namespace tvx::script
