// The script-side object over one TVXHDAAuto interface: an IDispatch whose members are those of
// the wrapped interface (the table that Members() gives for it), served by the engine of
// script_invoke.h. It holds the wrapped interface and the session (the server object) whose
// GetErrorString explains the failures of its members.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <new>

#include "TVXHDAAuto.h"
#include "com/dual_dispatch.h"
#include "com/hresult_macros.h"
#include "com/object_base.h"
#include "com/object_factory.h"
#include "com/owners.h"
#include "script/script_invoke.h"
#include "script/script_member.h"

namespace tvx::script {

// The member tables, one per wrapped interface (the argument only selects the table).
MemberTable<IOPCHDAAutoServer> Members(IOPCHDAAutoServer*) noexcept;
MemberTable<IOPCHDA_BrowserDisp> Members(IOPCHDA_BrowserDisp*) noexcept;
MemberTable<IOPCHDA_EnumItemIDsDisp> Members(IOPCHDA_EnumItemIDsDisp*) noexcept;
MemberTable<IOPCHDA_SyncReadDisp> Members(IOPCHDA_SyncReadDisp*) noexcept;
MemberTable<IOPCHDA_DataDisp> Members(IOPCHDA_DataDisp*) noexcept;
MemberTable<IOPCHDA_SyncUpdateDisp> Members(IOPCHDA_SyncUpdateDisp*) noexcept;
MemberTable<IOPCHDA_SyncAnnotationsDisp> Members(IOPCHDA_SyncAnnotationsDisp*) noexcept;
MemberTable<ITVXHDA_SyncReadDisp> Members(ITVXHDA_SyncReadDisp*) noexcept;
MemberTable<ITVXHDA_EventDisp> Members(ITVXHDA_EventDisp*) noexcept;

template <class Interface>
class CScriptObject final : public IDispatch, public com::ObjectBase {
 public:
  // A new object over `inner` (AddRef-ed) and `session` (AddRef-ed; may be null, then failures
  // are described by their code), its first reference in *out.
  static HRESULT Create(Interface* inner, IOPCHDAAutoServer* session, IDispatch** out) noexcept {
    TVX_RETURN_HR_IF(E_POINTER, !out);
    *out = nullptr;
    TVX_RETURN_HR_IF(E_INVALIDARG, !inner);
    return com::CreateAndQuery(new (std::nothrow) CScriptObject(inner, session), IID_IDispatch,
                               reinterpret_cast<void**>(out));
  }

  TVX_IUNKNOWN_METHODS
  HRESULT QueryInterfaceImpl(REFIID riid, void** ppv) noexcept {
    IDispatch* const self = this;
    return com::QueryInterfaceFromTable(riid, ppv, {{&IID_IUnknown, self}, {&IID_IDispatch, self}});
  }

  // No type information: the names are the table's.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) noexcept override {
    TVX_RETURN_HR_IF(E_INVALIDARG, !count);
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** typeInfo) noexcept override {
    if (typeInfo) *typeInfo = nullptr;
    return DISP_E_BADINDEX;
  }

  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) noexcept override {
    TVX_RETURN_HR_IF(DISP_E_UNKNOWNINTERFACE, !IsEqualIID(riid, IID_NULL));
    TVX_RETURN_IF_FAILED(com::CheckNamesArguments(names, count, ids));
    const MemberTable<Interface> table = Members(static_cast<Interface*>(nullptr));
    HRESULT hr = S_OK;
    for (UINT n = 0; n < count; ++n) {
      ids[n] = DISPID_UNKNOWN;
      // Only the member's name is known; names of its parameters are not.
      for (size_t i = 0; n == 0 && i < table.count; ++i) {
        if (NamesEqual(names[0], table.members[i].name)) {
          ids[0] = table.members[i].id;
          break;
        }
      }
      if (ids[n] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  }

  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO* exception, UINT* argError) noexcept override {
    TVX_RETURN_HR_IF(DISP_E_UNKNOWNINTERFACE, !IsEqualIID(riid, IID_NULL));
    TVX_RETURN_IF_FAILED(CheckDispParams(params));
    const MemberTable<Interface> table = Members(static_cast<Interface*>(nullptr));
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    const bool get = (flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) != 0;
    for (size_t i = 0; i < table.count; ++i) {
      const ScriptMember<Interface>& member = table.members[i];
      if (member.id != id) continue;
      if ((member.kind == MemberKind::kPut) ? !put : !get) continue;
      const MemberDescription description{member.name, member.kind, member.params.begin(), member.params.size()};
      return InvokeScriptMember(description, &Call, &member, m_pInner.get(), m_pSession.get(), params, result, exception,
                                argError);
    }
    return DISP_E_MEMBERNOTFOUND;
  }

 private:
  CScriptObject(Interface* inner, IOPCHDAAutoServer* session) noexcept
      : m_pInner(com::ComPtr<Interface>::Copy(inner)), m_pSession(com::ComPtr<IOPCHDAAutoServer>::Copy(session)) {}
  ~CScriptObject() override = default;

  static HRESULT Call(const void* member, void* inner, Frame& frame) {
    return static_cast<const ScriptMember<Interface>*>(member)->call(static_cast<Interface*>(inner), frame);
  }

  const com::ComPtr<Interface> m_pInner;
  const com::ComPtr<IOPCHDAAutoServer> m_pSession;
};

}  // namespace tvx::script
