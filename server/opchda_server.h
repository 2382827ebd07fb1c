// COPCHDAServer: the creatable server object of the class OPCHDAServer. One object serves one
// client's connection to at most one HDA server at a time: Connect finds the HDA server's class
// by ProgID, creates it (locally or on a node), fetches its status and subscribes to its
// shutdown callback; Disconnect undoes all of it. The object relays the HDA server's
// ShutdownRequest to its own clients as the event ServerShutDown.
//
// Identity is the IOPCShutdown base. What Connect subscribes at the HDA server's shutdown point
// is a relay object of its own (CShutdownRelay) that holds no reference on the server object, so
// the object ends with its clients' last reference, and its destruction disconnects exactly as
// Disconnect does.
//
// Apartments: the object aggregates the free-threaded marshaler, so a caller in any apartment of
// the process holds it directly. It keeps no pointer that belongs to one apartment: the HDA
// server's interfaces and the clients' sinks are AgileReferences, taken out for the calling
// apartment on each use (a free-threaded historian of this process comes out as itself). Calls
// into the HDA server are made on the caller's thread.
//
// Threads: the object is free-threaded. Two locks, each held only briefly and never across a
// call into the HDA server or a client sink:
//   - the sink list's lock (SinkList) guards the clients' event sinks;
//   - m_stateLock guards the HDA server pointers, the shutdown relay and cookie, and the cached
//     status. It exists so that a call overlapping Disconnect (or a first use racing another)
//     never touches a released pointer or freed text: every user leaves the lock holding its own
//     reference (AcquireServerSubInterface, AcquireHDAServer), and the texts are copied under it.
// Connect and Disconnect themselves are not serialised against each other: two that overlap
// crash nothing, but which connection remains is not promised. A call that overlaps either of
// them completes against the old HDA server or returns E_FAIL.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#include <ocidl.h>
#include <olectl.h>

#include "TVXHDAAuto.h"
#include "com/agile_reference.h"
#include "com/critical_section.h"
#include "com/dual_dispatch.h"
#include "com/error_info.h"
#include "com/free_threaded.h"
#include "com/owners.h"
#include "com/sink_list.h"
#include "opchda.h"
#include "server/server_access.h"
#include "server/shutdown_relay.h"

namespace tvx::server {

class COPCHDAServer final : public IOPCShutdown,
                            public IConnectionPoint,
                            public IConnectionPointContainer,
                            public com::DualDispatch<IOPCHDAAutoServer, IID_IOPCHDAAutoServer>,
                            public com::SupportErrorInfo<IID_IOPCHDAAutoServer, IID_IOPCHDA_SyncReadDisp,
                                                         IID_IOPCHDA_SyncUpdateDisp, IID_IOPCHDA_SyncAnnotationsDisp,
                                                         IID_ITVXHDA_SyncReadDisp>,
                            public com::FreeThreadedObjectBase,
                            public ServerAccess,
                            public ShutdownTarget {
 public:
  // A new, unconnected object with reference count 0; null when out of memory.
  static COPCHDAServer* Create() noexcept;

  TVX_FREE_THREADED_IUNKNOWN_METHODS
  HRESULT QueryInterfaceImpl(REFIID riid, void** ppv) noexcept;

  // ---- IOPCShutdown (called by the HDA server through the relay) ----
  HRESULT STDMETHODCALLTYPE ShutdownRequest(LPCWSTR szReason) noexcept override;

  // ---- IConnectionPoint for DIOPCHDAServerEvent ----
  HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* pIID) noexcept override;
  HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** ppCPC) noexcept override;
  HRESULT STDMETHODCALLTYPE Advise(IUnknown* pUnkSink, DWORD* pdwCookie) noexcept override;
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD dwCookie) noexcept override;
  HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** ppEnum) noexcept override;

  // ---- IConnectionPointContainer ----
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** ppEnum) noexcept override;
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) noexcept override;

  // ---- IOPCHDAAutoServer: status ----
  HRESULT STDMETHODCALLTYPE get_HistorianStatus(LONG* pStatus) noexcept override;
  HRESULT STDMETHODCALLTYPE get_HistorianStartTime(DATE* pStartTime) noexcept override;
  HRESULT STDMETHODCALLTYPE get_HistorianCurrentTime(DATE* pCurrentTime) noexcept override;
  HRESULT STDMETHODCALLTYPE get_HistorianMajorVersion(short* pMajorVersion) noexcept override;
  HRESULT STDMETHODCALLTYPE get_HistorianMinorVersion(short* pMinorVersion) noexcept override;
  HRESULT STDMETHODCALLTYPE get_HistorianBuildNumber(short* pBuildNumber) noexcept override;
  HRESULT STDMETHODCALLTYPE get_HistorianStatusString(BSTR* pStatusString) noexcept override;
  HRESULT STDMETHODCALLTYPE get_HistorianVendorInfo(BSTR* pVendorInfo) noexcept override;

  // ---- IOPCHDAAutoServer: locale, client name, error texts ----
  HRESULT STDMETHODCALLTYPE get_LocaleID(LONG* LocaleID) noexcept override;
  HRESULT STDMETHODCALLTYPE put_LocaleID(LONG LocaleID) noexcept override;
  HRESULT STDMETHODCALLTYPE GetErrorString(LONG ErrorCode, VARIANT LocaleID, BSTR* ErrorString) noexcept override;
  HRESULT STDMETHODCALLTYPE put_ClientName(BSTR ClientName) noexcept override;
  HRESULT STDMETHODCALLTYPE QueryAvailableLocaleIDs(VARIANT* pLocaleID) noexcept override;

  // ---- IOPCHDAAutoServer: attribute and aggregate catalogue ----
  HRESULT STDMETHODCALLTYPE GetItemAttributes(LONG* NumAttrs, SAFEARRAY** AttrID, SAFEARRAY** AttrName,
                                              SAFEARRAY** AttrDesc, SAFEARRAY** AttrDataType) noexcept override;
  HRESULT STDMETHODCALLTYPE GetAggregates(LONG* NumAggrs, SAFEARRAY** AggrID, SAFEARRAY** AggrName,
                                          SAFEARRAY** AggrDesc) noexcept override;

  // ---- IOPCHDAAutoServer: item handles ----
  HRESULT STDMETHODCALLTYPE GetItemHandles(LONG NumItems, SAFEARRAY** ItemIDs, SAFEARRAY** ClientHandles,
                                           SAFEARRAY** ServerHandles, SAFEARRAY** Errors) noexcept override;
  HRESULT STDMETHODCALLTYPE ReleaseItemHandles(LONG NumItems, SAFEARRAY** ServerHandles,
                                               SAFEARRAY** Errors) noexcept override;
  HRESULT STDMETHODCALLTYPE ValidateItemHandles(LONG NumItems, SAFEARRAY** ItemIDs,
                                                SAFEARRAY** Errors) noexcept override;

  // ---- IOPCHDAAutoServer: browsing ----
  HRESULT STDMETHODCALLTYPE CreateBrowser(LONG NumFilters, SAFEARRAY** AttrID, SAFEARRAY** Operator,
                                          SAFEARRAY** Filter, short* pNameSpaceType, SAFEARRAY** Errors,
                                          IOPCHDA_BrowserDisp** ppBrowser) noexcept override;

  // ---- IOPCHDAAutoServer: connection ----
  HRESULT STDMETHODCALLTYPE Connect(BSTR ProgID, VARIANT Node) noexcept override;
  HRESULT STDMETHODCALLTYPE Disconnect() noexcept override;

  // ---- For the object's own members and its sub-interface objects ----

  // Fetches the historian status into the cached status fields. E_FAIL when not connected; a
  // failing GetHistorianStatus is returned unchanged and leaves every field as it was, and so
  // does E_OUTOFMEMORY.
  HRESULT RefreshStatus() noexcept;

  // The connected HDA server, AddRef-ed for the caller; E_FAIL (and an empty *out) when not
  // connected.
  HRESULT AcquireHDAServer(com::ComPtr<IOPCHDA_Server>* out) noexcept;

  // ---- ServerAccess, for the tear-offs ----
  IUnknown* ServerIdentity() noexcept override { return static_cast<IOPCShutdown*>(this); }

  // One of the HDA server's further interfaces, queried on first use and cached until
  // Disconnect, AddRef-ed for the caller. E_FAIL (and an empty *out) when not connected or when
  // the HDA server lacks the interface; a later call tries again.
  HRESULT AcquireServerSubInterface(com::ComPtr<IOPCHDA_SyncRead>* out) noexcept override;
  HRESULT AcquireServerSubInterface(com::ComPtr<IOPCHDA_SyncUpdate>* out) noexcept override;
  HRESULT AcquireServerSubInterface(com::ComPtr<IOPCHDA_SyncAnnotations>* out) noexcept override;
  HRESULT AcquireServerSubInterface(com::ComPtr<IOPCCommon>* out) noexcept override;
  HRESULT AcquireServerSubInterface(com::ComPtr<ITVXHDA_SyncRead>* out) noexcept override;

  // ---- ShutdownTarget, for the relay ----
  IOPCShutdown* AcquireShutdownHandler() noexcept override;

 private:
  COPCHDAServer() noexcept = default;
  ~COPCHDAServer() override;

  // The four sub-interfaces, each served by a new tear-off object per request
  // (server_tear_offs.cpp): the tear-off's factory for riid, or null when riid is not one of them.
  static TearOffFactory FindTearOff(REFIID riid) noexcept;

  // Connect's last step: advise a new relay at the HDA server's IOPCShutdown point.
  HRESULT SubscribeToShutdown(IOPCHDA_Server* server, bool historianInThisProcess) noexcept;
  // Ends the relay of the last subscription (if any): detached, and what other processes hold
  // on it cut; the HDA server is not called.
  void EndShutdownRelay() noexcept;

  // A cached status field handed out under m_stateLock (a text as a new BSTR that the caller
  // owns); E_INVALIDARG and nothing written for a null out-pointer.
  template <class Out, class Field>
  HRESULT ReadStatusField(const Field& field, Out* out) noexcept;
  HRESULT ReadStatusText(const com::UniqueBstr& field, BSTR* out) noexcept;

  com::ComPtr<com::AgileReference> CopySlot(const com::ComPtr<com::AgileReference>& slot) noexcept;
  template <class T>
  HRESULT AcquireCached(com::ComPtr<com::AgileReference>& slot, REFIID iid, LPCOLESTR name,
                        com::ComPtr<T>* out) noexcept;

  // The clients' DIOPCHDAServerEvent sinks, with the lock that guards them.
  com::SinkList m_sinks;

  // Everything below is guarded by m_stateLock (see the top of this file).
  com::CriticalSection m_stateLock;

  // The HDA server's interfaces, each as an agile reference to the interface its comment names.
  com::ComPtr<com::AgileReference> m_pHDAServer;  // IOPCHDA_Server; null exactly while not connected
  com::ComPtr<com::AgileReference> m_pSyncRead;         // IOPCHDA_SyncRead
  com::ComPtr<com::AgileReference> m_pSyncUpdate;       // IOPCHDA_SyncUpdate
  com::ComPtr<com::AgileReference> m_pSyncAnnotations;  // IOPCHDA_SyncAnnotations
  com::ComPtr<com::AgileReference> m_pCommon;           // IOPCCommon
  com::ComPtr<com::AgileReference> m_pTVXSyncRead;      // ITVXHDA_SyncRead
  com::ComPtr<CShutdownRelay> m_pShutdownRelay;  // advised at the HDA server; null while there is none
  DWORD m_dwShutdownCookie = 0;  // of this connection's advise; 0 while there is none

  // The historian status of the last successful refresh.
  WORD m_wStatus = 0;
  DATE m_dtCurrentTime = 0.0;  // local time
  DATE m_dtStartTime = 0.0;    // local time
  WORD m_wMajorVersion = 0;
  WORD m_wMinorVersion = 0;
  WORD m_wBuildNumber = 0;
  com::UniqueBstr m_bstrStatusString;
  com::UniqueBstr m_bstrVendorInfo;
};

}  // namespace tvx::server
