// COPCHDAServer: identity, the event connection point, the shutdown relay and the status
// properties. Connect, Disconnect and the HDA server pointers are in server_connection.cpp.
#include "server/opchda_server.h"

#include <new>

#include "com/error_info.h"
#include "com/hresult_macros.h"
#include "com/text.h"

namespace tvx::server {

using com::ComPtr;
using com::ScopedLock;
using com::UniqueBstr;

namespace {

constexpr DISPID kDispidServerShutDown = 1;

}  // namespace

COPCHDAServer* COPCHDAServer::Create() noexcept { return new (std::nothrow) COPCHDAServer(); }

// The relay is detached first of all, so that no shutdown request reaches the object from here
// on. The sinks still advised are released by the sink list, after the HDA server is let go.
COPCHDAServer::~COPCHDAServer() {
  EndShutdownRelay();
  Disconnect();
}

IOPCShutdown* COPCHDAServer::AcquireShutdownHandler() noexcept {
  return TryAddRefImpl() ? static_cast<IOPCShutdown*>(this) : nullptr;
}

HRESULT COPCHDAServer::QueryInterfaceImpl(REFIID riid, void** ppv) noexcept {
  if (!ppv) return E_POINTER;
  if (const TearOffFactory makeTearOff = FindTearOff(riid)) return makeTearOff(this, ppv);
  IOPCShutdown* const identity = this;
  IOPCHDAAutoServer* const dual = this;
  IConnectionPoint* const point = this;
  IConnectionPointContainer* const container = this;
  ISupportErrorInfo* const errors = this;
  // IConnectionPoint is answered too, so that the point handed out by FindConnectionPoint
  // answers a query for itself (and can be marshalled to another apartment).
  return com::QueryInterfaceFromTable(riid, ppv,
                                      {{&IID_IUnknown, identity},
                                       {&IID_IOPCShutdown, identity},
                                       {&IID_IDispatch, dual},
                                       {&IID_IOPCHDAAutoServer, dual},
                                       {&IID_IConnectionPointContainer, container},
                                       {&IID_IConnectionPoint, point},
                                       {&IID_ISupportErrorInfo, errors}});
}

// ---- IOPCShutdown ----

HRESULT COPCHDAServer::ShutdownRequest(LPCWSTR szReason) noexcept {
  // A null reason gives a null BSTR, which clients see as an empty text. Should the copy fail
  // for lack of memory, the event still goes out, without its text.
  UniqueBstr reason;
  com::CopyToBstr(szReason, com::NullText::kNull, &reason);
  // Each sink is taken out for this thread's apartment: one in a single-threaded apartment is
  // called there, through its message loop.
  m_sinks.ForEachSink([&reason](IUnknown* sink) {
    VARIANT argument;
    VariantInit(&argument);
    argument.vt = VT_BSTR;
    argument.bstrVal = reason.get();  // still owned by `reason`
    DISPPARAMS parameters = {&argument, nullptr, 1, 0};
    // The list holds each sink as queried for DIOPCHDAServerEvent: a dispinterface, so an
    // IDispatch. Its result is ignored; the next sink is called whatever this one answers.
    static_cast<IDispatch*>(sink)->Invoke(kDispidServerShutDown, IID_NULL, LOCALE_USER_DEFAULT,
                                          DISPATCH_METHOD, &parameters, nullptr, nullptr, nullptr);
  });
  return S_OK;
}

// ---- IConnectionPoint ----

HRESULT COPCHDAServer::GetConnectionInterface(IID* pIID) noexcept {
  if (!pIID) return E_POINTER;
  *pIID = DIID_DIOPCHDAServerEvent;
  return S_OK;
}

HRESULT COPCHDAServer::GetConnectionPointContainer(IConnectionPointContainer** ppCPC) noexcept {
  if (!ppCPC) return E_POINTER;
  IConnectionPointContainer* const container = this;
  container->AddRef();
  *ppCPC = container;
  return S_OK;
}

HRESULT COPCHDAServer::Advise(IUnknown* pUnkSink, DWORD* pdwCookie) noexcept {
  // A DIOPCHDAServerEvent pointer is an IDispatch: kept as one, it travels to another apartment
  // by the system's own IDispatch proxy.
  return m_sinks.Advise(pUnkSink, DIID_DIOPCHDAServerEvent, IID_IDispatch, pdwCookie);
}

HRESULT COPCHDAServer::Unadvise(DWORD dwCookie) noexcept { return m_sinks.Unadvise(dwCookie); }

HRESULT COPCHDAServer::EnumConnections(IEnumConnections** ppEnum) noexcept {
  return m_sinks.EnumConnections(ppEnum);
}

// ---- IConnectionPointContainer ----

HRESULT COPCHDAServer::EnumConnectionPoints(IEnumConnectionPoints** ppEnum) noexcept {
  IConnectionPoint* const point = this;
  return com::CreateConnectionPointEnumerator(&point, 1, ppEnum);
}

HRESULT COPCHDAServer::FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) noexcept {
  if (!ppCP) return E_POINTER;
  *ppCP = nullptr;
  if (!IsEqualIID(riid, DIID_DIOPCHDAServerEvent)) return CONNECT_E_NOCONNECTION;
  IConnectionPoint* const point = this;
  point->AddRef();
  *ppCP = point;
  return S_OK;
}

// ---- IOPCHDAAutoServer: status ----
// Only HistorianStatus and HistorianCurrentTime fetch the status afresh; the others hand out
// what the last refresh stored. Nothing is refreshed or written for a null out-pointer.

template <class Out, class Field>
HRESULT COPCHDAServer::ReadStatusField(const Field& field, Out* out) noexcept {
  if (!out) return E_INVALIDARG;
  ScopedLock hold(m_stateLock);
  *out = static_cast<Out>(field);
  return S_OK;
}

// The texts: a new BSTR for every call, owned by the client; whatever *out held is overwritten.
HRESULT COPCHDAServer::ReadStatusText(const UniqueBstr& field, BSTR* out) noexcept {
  if (!out) return E_INVALIDARG;
  UniqueBstr copy;
  {
    ScopedLock hold(m_stateLock);
    TVX_RETURN_IF_FAILED(com::CopyBstr(field.get(), com::NullText::kEmpty, &copy));
  }
  *out = copy.release();
  return S_OK;
}

HRESULT COPCHDAServer::get_HistorianStatus(LONG* pStatus) noexcept {
  com::ClearErrorInfo();
  if (!pStatus) return E_INVALIDARG;
  TVX_RETURN_IF_FAILED(RefreshStatus());
  return ReadStatusField(m_wStatus, pStatus);
}

HRESULT COPCHDAServer::get_HistorianStartTime(DATE* pStartTime) noexcept {
  com::ClearErrorInfo();
  return ReadStatusField(m_dtStartTime, pStartTime);
}

HRESULT COPCHDAServer::get_HistorianCurrentTime(DATE* pCurrentTime) noexcept {
  com::ClearErrorInfo();
  if (!pCurrentTime) return E_INVALIDARG;
  TVX_RETURN_IF_FAILED(RefreshStatus());
  return ReadStatusField(m_dtCurrentTime, pCurrentTime);
}

// The version words reach the client as the same 16 bits, so 40000 reads as -25536.
HRESULT COPCHDAServer::get_HistorianMajorVersion(short* pMajorVersion) noexcept {
  com::ClearErrorInfo();
  return ReadStatusField(m_wMajorVersion, pMajorVersion);
}

HRESULT COPCHDAServer::get_HistorianMinorVersion(short* pMinorVersion) noexcept {
  com::ClearErrorInfo();
  return ReadStatusField(m_wMinorVersion, pMinorVersion);
}

HRESULT COPCHDAServer::get_HistorianBuildNumber(short* pBuildNumber) noexcept {
  com::ClearErrorInfo();
  return ReadStatusField(m_wBuildNumber, pBuildNumber);
}

HRESULT COPCHDAServer::get_HistorianStatusString(BSTR* pStatusString) noexcept {
  com::ClearErrorInfo();
  return ReadStatusText(m_bstrStatusString, pStatusString);
}

HRESULT COPCHDAServer::get_HistorianVendorInfo(BSTR* pVendorInfo) noexcept {
  com::ClearErrorInfo();
  return ReadStatusText(m_bstrVendorInfo, pVendorInfo);
}

}  // namespace tvx::server
