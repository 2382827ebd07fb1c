// COPCHDAServer: Connect, Disconnect, the status fetch and the HDA server pointers.
#include <chrono>
#include <utility>

#include "com/error_info.h"
#include "com/hresult_macros.h"
#include "com/text.h"
#include "convert/time_conversion.h"
#include "server/opchda_server.h"
#include "server/progid_lookup.h"
#include "server/server_errors.h"

namespace tvx::server {

using com::AgileReference;
using com::ComPtr;
using com::ScopedLock;
using com::UniqueBstr;
using com::UniqueTaskMem;

namespace {

// The node that Connect's Node argument names, or null for this machine. A node is named by a
// VT_BSTR, or by a variable passed by reference (VT_BYREF|VT_BSTR, or VT_BYREF|VT_VARIANT
// holding a VT_BSTR), with a non-empty text. Anything else, an omitted argument included,
// means this machine.
LPCOLESTR NodeName(const VARIANT& node) noexcept {
  const VARIANT* value = &node;
  if (value->vt == (VT_BYREF | VT_VARIANT)) {
    value = value->pvarVal;
    if (!value) return nullptr;
  }
  BSTR text = nullptr;
  if (value->vt == VT_BSTR) {
    text = value->bstrVal;
  } else if (value->vt == (VT_BYREF | VT_BSTR) && value->pbstrVal) {
    text = *value->pbstrVal;
  }
  return text && text[0] != 0 ? text : nullptr;
}

// Creates the HDA server on a node, asking for IOPCHDA_Server at once.
HRESULT CreateOnNode(REFCLSID clsid, LPCOLESTR node, ComPtr<IOPCHDA_Server>* out) noexcept {
  COSERVERINFO serverInfo = {};
  serverInfo.pwszName = const_cast<LPWSTR>(node);  // read only
  MULTI_QI query = {&IID_IOPCHDA_Server, nullptr, S_OK};
  const HRESULT hr = CoCreateInstanceEx(clsid, nullptr, CLSCTX_SERVER, &serverInfo, 1, &query);
  ComPtr<IUnknown> obtained(query.pItf);
  if (FAILED(hr)) return hr;
  if (FAILED(query.hr)) return query.hr;
  if (!obtained) return E_NOINTERFACE;
  out->reset(static_cast<IOPCHDA_Server*>(obtained.release()));
  return S_OK;
}

// A local server whose last client has just gone withdraws its class object and ends. A client
// that looked the class up a moment before reaches it as it withdraws, and its activation fails:
// Windows answers CO_E_SERVER_STOPPING, Wine REGDB_E_CLASSNOTREG. A new activation a moment later
// finds the class unregistered and starts a new process. An activation that failed only after a
// long wait (a server that was started and never registered its class) is not repeated, and
// any other failure is the answer as it is.
constexpr int kActivationAttempts = 3;
constexpr DWORD kActivationPauseMilliseconds = 100;
constexpr auto kQuickActivationFailure = std::chrono::seconds(2);

bool MayBeAStoppingServer(HRESULT hr) noexcept { return hr == CO_E_SERVER_STOPPING || hr == REGDB_E_CLASSNOTREG; }

// Creates the HDA server on this machine. An object without IOPCHDA_Server leaves *out empty.
HRESULT CreateLocally(REFCLSID clsid, ComPtr<IOPCHDA_Server>* out) noexcept {
  ComPtr<IUnknown> object;
  HRESULT created = E_FAIL;
  for (int attempt = 1;; ++attempt) {
    const auto started = std::chrono::steady_clock::now();
    created = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, object.put_void());
    if (!MayBeAStoppingServer(created) || attempt == kActivationAttempts ||
        std::chrono::steady_clock::now() - started >= kQuickActivationFailure) {
      break;
    }
    Sleep(kActivationPauseMilliseconds);
  }
  TVX_RETURN_IF_FAILED(created);
  if (!object) return E_NOINTERFACE;
  object->QueryInterface(IID_IOPCHDA_Server, out->put_void());
  return S_OK;
}

// Unadvises `cookie` at the server's IOPCShutdown point; every failure is passed over.
void UnsubscribeFromShutdown(IOPCHDA_Server* server, DWORD cookie) noexcept {
  ComPtr<IConnectionPointContainer> container;
  if (FAILED(server->QueryInterface(IID_IConnectionPointContainer, container.put_void())) || !container) {
    return;
  }
  ComPtr<IConnectionPoint> point;
  if (FAILED(container->FindConnectionPoint(IID_IOPCShutdown, point.put())) || !point) return;
  point->Unadvise(cookie);
}

}  // namespace

HRESULT COPCHDAServer::Connect(BSTR ProgID, VARIANT Node) noexcept {
  com::ClearErrorInfo();
  Disconnect();
  {
    // A cookie of an earlier connection must never be unadvised at this one's HDA server.
    ScopedLock hold(m_stateLock);
    m_dwShutdownCookie = 0;
  }
  const LPCOLESTR node = NodeName(Node);

  CLSID clsid;
  TVX_RETURN_IF_FAILED(LookUpProgIdClass(ProgID, node, &clsid));

  // Takes effect only while the process has not set its COM security yet; otherwise it fails
  // and changes nothing, which is fine.
  CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_CONNECT,
                       RPC_C_IMP_LEVEL_IDENTIFY, nullptr, EOAC_NONE, nullptr);

  ComPtr<IOPCHDA_Server> server;
  const HRESULT created = node ? CreateOnNode(clsid, node, &server) : CreateLocally(clsid, &server);
  if (FAILED(created)) return ReportConnectProblem(created, ConnectProblem::kNotCreated, ProgID, node);
  if (!server) {  // a local object without IOPCHDA_Server: never connected
    return ReportConnectProblem(E_FAIL, ConnectProblem::kNotAHistorian, ProgID, node);
  }
  ComPtr<AgileReference> kept;
  TVX_RETURN_IF_FAILED(AgileReference::Create(server.get(), IID_IOPCHDA_Server, &kept));
  // A pointer kept as it is belongs to an object of this process.
  const bool historianInThisProcess = kept->direct() != nullptr;

  ComPtr<AgileReference> previous;
  {
    ScopedLock hold(m_stateLock);
    previous = std::exchange(m_pHDAServer, std::move(kept));
  }
  previous.reset();

  // From here on the object is connected, whatever fails.
  TVX_RETURN_IF_FAILED(RefreshStatus());
  const HRESULT subscribed = SubscribeToShutdown(server.get(), historianInThisProcess);
  if (FAILED(subscribed)) return ReportConnectProblem(subscribed, ConnectProblem::kNoShutdownPoint, ProgID, node);
  return subscribed;
}

HRESULT COPCHDAServer::SubscribeToShutdown(IOPCHDA_Server* server, bool historianInThisProcess) noexcept {
  ComPtr<IConnectionPointContainer> container;
  if (FAILED(server->QueryInterface(IID_IConnectionPointContainer, container.put_void())) || !container) {
    return S_OK;  // an HDA server without shutdown notification
  }
  ComPtr<IConnectionPoint> point;
  const HRESULT found = container->FindConnectionPoint(IID_IOPCShutdown, point.put());
  container.reset();
  if (FAILED(found)) return found;
  if (!point) return E_FAIL;

  ComPtr<CShutdownRelay> relay = CShutdownRelay::Create(this, !historianInThisProcess);
  TVX_RETURN_IF_NULL_ALLOC(relay.get());
  DWORD cookie = 0;
  const HRESULT advised = point->Advise(static_cast<IOPCShutdown*>(relay.get()), &cookie);
  if (FAILED(advised)) {
    relay->End();
    return advised;
  }
  ComPtr<CShutdownRelay> previous;  // a relay left by an overlapping Connect
  {
    ScopedLock hold(m_stateLock);
    m_dwShutdownCookie = cookie;
    previous = std::exchange(m_pShutdownRelay, std::move(relay));
  }
  if (previous) previous->End();
  return S_OK;
}

void COPCHDAServer::EndShutdownRelay() noexcept {
  ComPtr<CShutdownRelay> relay;
  {
    ScopedLock hold(m_stateLock);
    relay = std::move(m_pShutdownRelay);
  }
  if (!relay) return;
  // A historian that let go of its sink has nothing left here. One whose process died without
  // letting go has a reference in COM's stub, which only End's cut ends: otherwise the relay,
  // and with it the module, would stay alive for as long as this process runs.
  relay->End();
}

HRESULT COPCHDAServer::Disconnect() noexcept {
  com::ClearErrorInfo();
  const ComPtr<AgileReference> connected = CopySlot(m_pHDAServer);
  if (!connected) return S_OK;

  DWORD cookie;
  {
    ScopedLock hold(m_stateLock);
    cookie = m_dwShutdownCookie;
  }
  // Also made when this connection never advised: the cookie is then 0, which no connection
  // point gives out.
  ComPtr<IOPCHDA_Server> server;
  if (SUCCEEDED(connected->Resolve(&server))) UnsubscribeFromShutdown(server.get(), cookie);
  server.reset();
  EndShutdownRelay();

  ComPtr<AgileReference> tvxSyncRead;
  ComPtr<AgileReference> syncUpdate;
  ComPtr<AgileReference> syncAnnotations;
  ComPtr<AgileReference> syncRead;
  ComPtr<AgileReference> common;
  ComPtr<AgileReference> hdaServer;
  UniqueBstr statusString;
  UniqueBstr vendorInfo;
  {
    ScopedLock hold(m_stateLock);
    tvxSyncRead = std::move(m_pTVXSyncRead);
    syncUpdate = std::move(m_pSyncUpdate);
    syncAnnotations = std::move(m_pSyncAnnotations);
    syncRead = std::move(m_pSyncRead);
    common = std::move(m_pCommon);
    hdaServer = std::move(m_pHDAServer);
    statusString = std::move(m_bstrStatusString);
    vendorInfo = std::move(m_bstrVendorInfo);
  }
  // Released outside the lock, the HDA server itself last.
  tvxSyncRead.reset();
  syncUpdate.reset();
  syncAnnotations.reset();
  syncRead.reset();
  common.reset();
  hdaServer.reset();
  return S_OK;
}

HRESULT COPCHDAServer::RefreshStatus() noexcept {
  ComPtr<IOPCHDA_Server> server;
  TVX_RETURN_IF_FAILED(AcquireHDAServer(&server));

  DWORD status = 0;
  FILETIME currentTime = {};
  FILETIME startTime = {};
  WORD majorVersion = 0;
  WORD minorVersion = 0;
  WORD buildNumber = 0;
  LPWSTR statusText = nullptr;
  LPWSTR vendorText = nullptr;
  const HRESULT fetched = server->GetHistorianStatus(&status, &currentTime, &startTime, &majorVersion,
                                                     &minorVersion, &buildNumber, &statusText, &vendorText);
  if (FAILED(fetched)) {
    return convert::ReportHistorianFailure(server.get(), fetched, fetched, OLESTR("the historian's status"));
  }
  const UniqueTaskMem<WCHAR> ownedStatusText(statusText);
  const UniqueTaskMem<WCHAR> ownedVendorText(vendorText);

  // The server's texts are not BSTRs; a null text becomes an empty one.
  UniqueBstr statusString;
  UniqueBstr vendorInfo;
  TVX_RETURN_IF_FAILED(com::CopyToBstr(statusText, com::NullText::kEmpty, &statusString));
  TVX_RETURN_IF_FAILED(com::CopyToBstr(vendorText, com::NullText::kEmpty, &vendorInfo));
  const DATE current = convert::FileTimeToLocalDate(currentTime);
  const DATE start = convert::FileTimeToLocalDate(startTime);

  ScopedLock hold(m_stateLock);
  m_wStatus = LOWORD(status);
  m_dtCurrentTime = current;
  m_dtStartTime = start;
  m_wMajorVersion = majorVersion;
  m_wMinorVersion = minorVersion;
  m_wBuildNumber = buildNumber;
  // The previous copies leave in the locals, freed after the lock.
  std::swap(m_bstrStatusString, statusString);
  std::swap(m_bstrVendorInfo, vendorInfo);
  return S_OK;
}

ComPtr<AgileReference> COPCHDAServer::CopySlot(const ComPtr<AgileReference>& slot) noexcept {
  ScopedLock hold(m_stateLock);
  return ComPtr<AgileReference>::Copy(slot.get());
}

// The pointers are taken out of their references after the lock is left: for a proxy that may
// take a while, and the reference copied under the lock stays valid whatever Disconnect does.
HRESULT COPCHDAServer::AcquireHDAServer(ComPtr<IOPCHDA_Server>* out) noexcept {
  out->reset();
  const ComPtr<AgileReference> connected = CopySlot(m_pHDAServer);
  if (!connected) return ReportNotConnected();
  return connected->Resolve(out);
}

template <class T>
HRESULT COPCHDAServer::AcquireCached(ComPtr<AgileReference>& slot, REFIID iid, LPCOLESTR name,
                                     ComPtr<T>* out) noexcept {
  out->reset();
  if (const ComPtr<AgileReference> cached = CopySlot(slot)) return cached->Resolve(out);

  const ComPtr<AgileReference> connected = CopySlot(m_pHDAServer);
  if (!connected) return ReportNotConnected();
  ComPtr<IOPCHDA_Server> server;
  TVX_RETURN_IF_FAILED(connected->Resolve(&server));
  ComPtr<T> queried;
  if (FAILED(server->QueryInterface(iid, queried.put_void())) || !queried) return ReportMissingInterface(name);

  // Should the reference not be made (out of memory), this call still completes with the
  // pointer it queried, and a later call tries to cache it again.
  ComPtr<AgileReference> made;
  if (SUCCEEDED(AgileReference::Create(queried.get(), iid, &made))) {
    ComPtr<AgileReference> surplus;  // released after the lock
    ScopedLock hold(m_stateLock);
    if (m_pHDAServer.get() != connected.get() || slot) {
      // Disconnected or reconnected meanwhile (this call completes against the server it started
      // with, and nothing of that server is cached), or another caller filled the slot first (its
      // reference is the one kept).
      surplus = std::move(made);
    } else {
      slot = std::move(made);
    }
  }
  *out = std::move(queried);
  return S_OK;
}

HRESULT COPCHDAServer::AcquireServerSubInterface(ComPtr<IOPCHDA_SyncRead>* out) noexcept {
  return AcquireCached(m_pSyncRead, IID_IOPCHDA_SyncRead, OLESTR("IOPCHDA_SyncRead"), out);
}

HRESULT COPCHDAServer::AcquireServerSubInterface(ComPtr<IOPCHDA_SyncUpdate>* out) noexcept {
  return AcquireCached(m_pSyncUpdate, IID_IOPCHDA_SyncUpdate, OLESTR("IOPCHDA_SyncUpdate"), out);
}

HRESULT COPCHDAServer::AcquireServerSubInterface(ComPtr<IOPCHDA_SyncAnnotations>* out) noexcept {
  return AcquireCached(m_pSyncAnnotations, IID_IOPCHDA_SyncAnnotations, OLESTR("IOPCHDA_SyncAnnotations"), out);
}

HRESULT COPCHDAServer::AcquireServerSubInterface(ComPtr<IOPCCommon>* out) noexcept {
  return AcquireCached(m_pCommon, IID_IOPCCommon, OLESTR("IOPCCommon"), out);
}

HRESULT COPCHDAServer::AcquireServerSubInterface(ComPtr<ITVXHDA_SyncRead>* out) noexcept {
  return AcquireCached(m_pTVXSyncRead, IID_ITVXHDA_SyncRead, OLESTR("ITVXHDA_SyncRead"), out);
}

}  // namespace tvx::server
