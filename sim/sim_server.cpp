/*
 * Creates client sessions with the historian and handles their identity, status, shutdown
 * connection point and control commands. Each session enters the shared SessionRegistry in Create
 * and leaves it in the destructor. Status lives in the one HistoryStore, so what SetStatus writes
 * through one session is what GetHistorianStatus reads through another. AnnounceShutdown collects
 * the sinks through the registry, to which a session contributes with CopyShutdownSinks, and then
 * calls them.
 */
#include "sim/sim_server.h"

#include <olectl.h>

#include <new>

#include "com/connection_enumerators.h"
#include "com/hresult_macros.h"
#include "com/object_factory.h"
#include "sim/event_store.h"
#include "sim/history_store.h"
#include "sim/session_registry.h"
#include "sim/sim_locales.h"
#include "sim/sim_version.h"
#include "com/text.h"

namespace tvx::sim {

HRESULT CTVXHDASimServer::Create(REFIID riid, void** ppv) noexcept {
  TVX_RETURN_HR_IF(E_POINTER, !ppv);
  *ppv = nullptr;
  // The store is made before the first session, so its start time never follows a session's.
  HistoryStore::Instance();
  LoadEventStore();  // a file that cannot be loaded shows in the status from the first session on
  auto* session = new (std::nothrow) CTVXHDASimServer();
  TVX_RETURN_IF_NULL_ALLOC(session);
  const HRESULT added = SessionRegistry::Instance().Add(session);
  if (FAILED(added)) {
    // The destructor runs here for a session that Add refused, so Remove must put up with one it
    // does not hold.
    delete session;
    return added;
  }
  // Create promises that no session remains after a failed query, so disposing of it falls to this
  // call; the destructor then undoes the registration.
  return com::CreateAndQuery(session, riid, ppv);
}

// Both parts get the session's address while it is still being built, so their constructors may
// store it but not call through it.
CTVXHDASimServer::CTVXHDASimServer() noexcept
    : m_shutdownPoint(this), m_annotations(this), m_lcid(kDefaultLocale) {}

CTVXHDASimServer::~CTVXHDASimServer() {
  // Leave the registry before the sink list goes, so that no announcement finds a half-destroyed
  // session.
  SessionRegistry::Instance().Remove(this);
}

HRESULT CTVXHDASimServer::QueryInterfaceImpl(REFIID riid, void** ppv) noexcept {
  // IUnknown can be reached through several bases, and COM identity needs the same pointer for
  // every IUnknown query, so the table fixes it to the IOPCHDA_Server one. The annotations pointer
  // leads into a member and is valid only while the session lives.
  return com::QueryInterfaceFromTable(
      riid, ppv,
      {{&IID_IUnknown, static_cast<IOPCHDA_Server*>(this)},
       {&IID_IOPCHDA_Server, static_cast<IOPCHDA_Server*>(this)},
       {&IID_IConnectionPointContainer, static_cast<IConnectionPointContainer*>(this)},
       {&IID_IOPCCommon, static_cast<IOPCCommon*>(this)},
       {&IID_IOPCHDA_SyncRead, static_cast<IOPCHDA_SyncRead*>(this)},
       {&IID_IOPCHDA_SyncUpdate, static_cast<IOPCHDA_SyncUpdate*>(this)},
       {&IID_IOPCHDA_SyncAnnotations, static_cast<IOPCHDA_SyncAnnotations*>(&m_annotations)},
       {&IID_ITVXHDA_SyncRead, static_cast<ITVXHDA_SyncRead*>(this)},
       {&IID_ITVXHDASimControl, static_cast<ITVXHDASimControl*>(this)}});
}

// ---- IOPCHDA_Server ----

HRESULT STDMETHODCALLTYPE CTVXHDASimServer::GetHistorianStatus(
    DWORD* pdwStatus, FILETIME* pftCurrentTime, FILETIME* pftStartTime, WORD* pwMajorVersion,
    WORD* pwMinorVersion, WORD* pwBuildNumber, LPWSTR* pszStatusString,
    LPWSTR* pszVendorInfo) noexcept {
  TVX_RETURN_HR_IF(E_INVALIDARG, !pdwStatus || !pftCurrentTime || !pftStartTime ||
                                     !pwMajorVersion || !pwMinorVersion || !pwBuildNumber ||
                                     !pszStatusString || !pszVendorInfo);
  const HistoryStore& store = HistoryStore::Instance();
  DWORD status = 0;
  OleString text;
  TVX_RETURN_HR_IF(E_OUTOFMEMORY, !store.ReadStatus(&status, &text));
  // Both strings are copied before any output is written: if the second copy fails, UniqueTaskMem
  // frees the first and the caller's variables stay untouched.
  com::UniqueTaskMem<OLECHAR> statusString(com::CopyToTaskString(text.c_str()));
  TVX_RETURN_IF_NULL_ALLOC(statusString.get());
  com::UniqueTaskMem<OLECHAR> vendorInfo(com::CopyToTaskString(HistoryStore::VendorText()));
  TVX_RETURN_IF_NULL_ALLOC(vendorInfo.get());

  *pdwStatus = status;
  *pftCurrentTime = CurrentUtcFileTime();
  *pftStartTime = store.StartTime();
  *pwMajorVersion = TVX_SIM_VERSION_MAJOR;
  *pwMinorVersion = TVX_SIM_VERSION_MINOR;
  *pwBuildNumber = TVX_SIM_BUILD_NUMBER;
  *pszStatusString = statusString.release();
  *pszVendorInfo = vendorInfo.release();
  return S_OK;
}

// ---- IConnectionPointContainer ----

HRESULT STDMETHODCALLTYPE CTVXHDASimServer::EnumConnectionPoints(
    IEnumConnectionPoints** ppEnum) noexcept {
  TVX_RETURN_HR_IF(E_POINTER, !ppEnum);
  *ppEnum = nullptr;
  IConnectionPoint* const points[] = {&m_shutdownPoint};
  return com::CreateConnectionPointEnumerator(points, 1, ppEnum);
}

HRESULT STDMETHODCALLTYPE CTVXHDASimServer::FindConnectionPoint(REFIID riid,
                                                                IConnectionPoint** ppCP) noexcept {
  TVX_RETURN_HR_IF(E_POINTER, !ppCP);
  *ppCP = nullptr;
  TVX_RETURN_HR_IF(CONNECT_E_NOCONNECTION, !IsEqualIID(riid, IID_IOPCShutdown));
  m_shutdownPoint.AddRef();
  *ppCP = &m_shutdownPoint;
  return S_OK;
}

// ---- ITVXHDASimControl ----

HRESULT STDMETHODCALLTYPE CTVXHDASimServer::AnnounceShutdown(LPCWSTR reason) noexcept {
  // Each ComPtr holds a reference, so a sink stays alive until the loop ends even if its client
  // unadvises it during an earlier callback.
  std::vector<com::ComPtr<IOPCShutdown>> sinks;
  TVX_RETURN_IF_FAILED(SessionRegistry::Instance().CopyShutdownSinks(&sinks));
  // Called outside every lock: a client may Unadvise, Disconnect or release sessions from its
  // handler. What a sink answers does not stop the others from being told.
  for (const com::ComPtr<IOPCShutdown>& sink : sinks) sink->ShutdownRequest(reason);
  // S_OK says that the sinks were called, or that there were none, not that they agreed.
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CTVXHDASimServer::SetStatus(DWORD status, LPCWSTR statusText) noexcept {
  return HistoryStore::Instance().SetStatus(status, statusText);
}

HRESULT CTVXHDASimServer::CopyShutdownSinks(std::vector<com::ComPtr<IOPCShutdown>>* sinks) noexcept {
  return m_shutdownPoint.CopySinks(sinks);
}

}  // namespace tvx::sim
