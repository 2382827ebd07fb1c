// The object a member returns when the script left out its [out] parameters: one read-only
// property per output, named as the parameter in the type library (pData, pError, StartTime, ...).
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include "com/object_base.h"
#include "script/script_member.h"

namespace tvx::script {

class CScriptOutputs final : public IDispatch, public com::ObjectBase {
 public:
  // A new object with no properties yet; null when out of memory.
  static CScriptOutputs* Create() noexcept;

  // Adds a property; adopts *value (left empty). Names are not copied: they are the tables'
  // static texts. At most Frame::kMaxParams properties.
  void Add(LPCOLESTR name, VARIANT* value) noexcept;

  TVX_IUNKNOWN_METHODS
  HRESULT QueryInterfaceImpl(REFIID riid, void** ppv) noexcept;

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) noexcept override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** typeInfo) noexcept override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                          DISPID* ids) noexcept override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* exception, UINT* argError) noexcept override;

 private:
  CScriptOutputs() noexcept;
  ~CScriptOutputs() override;

  LPCOLESTR m_names[Frame::kMaxParams];
  VARIANT m_values[Frame::kMaxParams];
  size_t m_count = 0;
};

}  // namespace tvx::script
