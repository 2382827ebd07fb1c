// The script-side object over one TVXHDAAuto interface: an IDispatch whose members are those of
// the wrapped interface (the table that Members() gives for it), served by the engine of
// script_invoke.h. It holds the wrapped object and the session whose server object's
// GetErrorString explains the failures of its members.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <atomic>
#include <new>

#include "TVXHDAAuto.h"
#include "com/dual_dispatch.h"
#include "com/hresult_macros.h"
#include "com/object_base.h"
#include "com/object_factory.h"
#include "com/owners.h"
#include "script/script_invoke.h"
#include "script/script_member.h"
#include "script/script_session.h"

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

// The interface identifier of each wrapped interface (the argument only selects it).
inline const IID& InterfaceId(IOPCHDAAutoServer*) noexcept { return IID_IOPCHDAAutoServer; }
inline const IID& InterfaceId(IOPCHDA_BrowserDisp*) noexcept { return IID_IOPCHDA_BrowserDisp; }
inline const IID& InterfaceId(IOPCHDA_EnumItemIDsDisp*) noexcept { return IID_IOPCHDA_EnumItemIDsDisp; }
inline const IID& InterfaceId(IOPCHDA_SyncReadDisp*) noexcept { return IID_IOPCHDA_SyncReadDisp; }
inline const IID& InterfaceId(IOPCHDA_DataDisp*) noexcept { return IID_IOPCHDA_DataDisp; }
inline const IID& InterfaceId(IOPCHDA_SyncUpdateDisp*) noexcept { return IID_IOPCHDA_SyncUpdateDisp; }
inline const IID& InterfaceId(IOPCHDA_SyncAnnotationsDisp*) noexcept { return IID_IOPCHDA_SyncAnnotationsDisp; }
inline const IID& InterfaceId(ITVXHDA_SyncReadDisp*) noexcept { return IID_ITVXHDA_SyncReadDisp; }
inline const IID& InterfaceId(ITVXHDA_EventDisp*) noexcept { return IID_ITVXHDA_EventDisp; }

// The wrapped object is reached the way its creator handed it over, so that making a script
// object costs no call into TVXHDAAuto: as the interface itself, or as an IDispatch that is
// queried for the interface when a member is first called (an object that a script never uses
// is never queried). Nothing is marshalled: the pointers are used in the apartment that called.
template <class Interface>
class CScriptObject final : public IDispatch, public com::ObjectBase {
 public:
  // A new object over `inner` (AddRef-ed) and `server`, the server object whose GetErrorString
  // explains failures (may be null: failures are then described by their code), its first
  // reference in *out.
  static HRESULT Create(Interface* inner, IOPCHDAAutoServer* server, IDispatch** out) noexcept {
    TVX_RETURN_HR_IF(E_POINTER, !out);
    *out = nullptr;
    TVX_RETURN_HR_IF(E_INVALIDARG, !inner);
    const com::ComPtr<ScriptSession> session(ScriptSession::Create(server));  // born with its first reference
    TVX_RETURN_IF_NULL_ALLOC(session.get());
    return Adopt(com::ComPtr<Interface>::Copy(inner).release(), nullptr, session.get(), out);
  }

  // A new object that takes over the reference of `typed` (the interface itself) or else of
  // `untyped` (an IDispatch of the object), even when it fails; `session` is AddRef-ed.
  static HRESULT Adopt(Interface* typed, IDispatch* untyped, ScriptSession* session, IDispatch** out) noexcept {
    com::ComPtr<Interface> ownedTyped(typed);
    com::ComPtr<IDispatch> ownedUntyped(untyped);
    TVX_RETURN_HR_IF(E_POINTER, !out);
    *out = nullptr;
    TVX_RETURN_HR_IF(E_INVALIDARG, !typed && !untyped);
    CScriptObject* const object = new (std::nothrow) CScriptObject(session);
    TVX_RETURN_IF_NULL_ALLOC(object);
    object->m_pInner = ownedTyped.release();
    object->m_pUntyped = std::move(ownedUntyped);
    return com::CreateAndQuery(object, IID_IDispatch, reinterpret_cast<void**>(out));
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
      return InvokeScriptMember(description, &Call, &member, this, m_pSession.get(), params, result, exception,
                                argError);
    }
    return DISP_E_MEMBERNOTFOUND;
  }

 private:
  explicit CScriptObject(ScriptSession* session) noexcept : m_pSession(com::ComPtr<ScriptSession>::Copy(session)) {}
  ~CScriptObject() override {
    if (Interface* inner = m_pInner.load(std::memory_order_acquire)) inner->Release();
  }

  // The wrapped interface, queried from the IDispatch at the first call. Two first calls on two
  // threads may both query; one keeps its answer, the other releases its own.
  HRESULT Inner(Interface** inner) noexcept {
    *inner = m_pInner.load(std::memory_order_acquire);
    if (*inner) return S_OK;
    com::ComPtr<Interface> queried;
    TVX_RETURN_IF_FAILED(m_pUntyped->QueryInterface(InterfaceId(static_cast<Interface*>(nullptr)), queried.put_void()));
    Interface* expected = nullptr;
    if (m_pInner.compare_exchange_strong(expected, queried.get(), std::memory_order_acq_rel)) {
      *inner = queried.release();  // m_pInner's reference now
    } else {
      *inner = expected;  // the other call's answer; this one's is released
    }
    return S_OK;
  }

  static HRESULT Call(const void* member, void* self, Frame& frame) {
    Interface* inner = nullptr;
    TVX_RETURN_IF_FAILED(static_cast<CScriptObject*>(self)->Inner(&inner));
    return static_cast<const ScriptMember<Interface>*>(member)->call(inner, frame);
  }

  std::atomic<Interface*> m_pInner{nullptr};
  com::ComPtr<IDispatch> m_pUntyped;
  const com::ComPtr<ScriptSession> m_pSession;
};

}  // namespace tvx::script
