// Which script-side object an object handed out by TVXHDAAuto becomes.
#include "script/script_object.h"

namespace tvx::script {
namespace {

template <class Interface>
HRESULT WrapAs(ObjectForm form, ScriptSession* session, IDispatch* inner, IDispatch** out) noexcept {
  // The typed form was written by the member as the interface itself, a single-inheritance
  // derivation of IDispatch: the same pointer.
  if (form == ObjectForm::kTyped) {
    return CScriptObject<Interface>::Adopt(static_cast<Interface*>(inner), nullptr, session, out);
  }
  return CScriptObject<Interface>::Adopt(nullptr, inner, session, out);
}

}  // namespace

HRESULT WrapObject(Wrap kind, ObjectForm form, ScriptSession* session, IDispatch* inner, IDispatch** out) noexcept {
  com::ComPtr<IDispatch> owned(inner);
  TVX_RETURN_HR_IF(E_POINTER, !out);
  *out = nullptr;
  TVX_RETURN_HR_IF(E_INVALIDARG, !inner);
  inner = owned.release();
  switch (kind) {
    case Wrap::kBrowser: return WrapAs<IOPCHDA_BrowserDisp>(form, session, inner, out);
    case Wrap::kItemIDs: return WrapAs<IOPCHDA_EnumItemIDsDisp>(form, session, inner, out);
    case Wrap::kData: return WrapAs<IOPCHDA_DataDisp>(form, session, inner, out);
    case Wrap::kEvent: return WrapAs<ITVXHDA_EventDisp>(form, session, inner, out);
    case Wrap::kSyncRead: return WrapAs<IOPCHDA_SyncReadDisp>(form, session, inner, out);
    case Wrap::kSyncUpdate: return WrapAs<IOPCHDA_SyncUpdateDisp>(form, session, inner, out);
    case Wrap::kSyncAnnotations: return WrapAs<IOPCHDA_SyncAnnotationsDisp>(form, session, inner, out);
    case Wrap::kEventSearch: return WrapAs<ITVXHDA_SyncReadDisp>(form, session, inner, out);
    case Wrap::kNone: break;
  }
  *out = inner;
  return S_OK;
}

namespace {

// The script object cannot work without TVXHDAAuto: the description names that DLL, not this one.
HRESULT ReportMissingAutomationDll(HRESULT hr, bool registered) noexcept {
  MessageText text;
  if (registered) {
    text.Append(OLESTR("TVXHDAAuto.dll, which Quenvale.TarvixHDAScript needs, could not be loaded: "))
        .AppendSystemText(hr).Append(OLESTR("; register it again with regsvr32 TVXHDAAuto.dll"));
  } else {
    text.Append(OLESTR("TVXHDAAuto.dll, which Quenvale.TarvixHDAScript needs, is not registered on this machine "
                       "(no class under the ProgID 'Quenvale.TarvixHDAAuto'): register it with regsvr32 "
                       "TVXHDAAuto.dll"));
  }
  return com::ReportError(hr, text, OLESTR("Quenvale.TarvixHDAScript"));
}

}  // namespace

// A new script object over a new TVXHDAAuto server object, created by its ProgID as a client
// would create it. When TVXHDAAuto cannot be created, the thread's error object says so.
HRESULT CreateScriptServer(REFIID riid, void** ppv) noexcept {
  TVX_RETURN_HR_IF(E_POINTER, !ppv);
  *ppv = nullptr;
  CLSID server{};
  const HRESULT found = CLSIDFromProgID(OLESTR("Quenvale.TarvixHDAAuto"), &server);
  if (FAILED(found)) return ReportMissingAutomationDll(found, false);
  com::ComPtr<IOPCHDAAutoServer> inner;
  const HRESULT created =
      CoCreateInstance(server, nullptr, CLSCTX_INPROC_SERVER, IID_IOPCHDAAutoServer, inner.put_void());
  if (FAILED(created)) {
    return ReportMissingAutomationDll(created, created != REGDB_E_CLASSNOTREG);
  }
  com::ComPtr<IDispatch> object;
  TVX_RETURN_IF_FAILED(CScriptObject<IOPCHDAAutoServer>::Create(inner.get(), inner.get(), object.put()));
  return object->QueryInterface(riid, ppv);
}

}  // namespace tvx::script
