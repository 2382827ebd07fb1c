// CTVXHDASimServer: one client session with the sample historian. It answers IOPCHDA_Server,
// IOPCCommon, IOPCHDA_SyncRead, IOPCHDA_SyncUpdate, IOPCHDA_SyncAnnotations (through its part
// CTVXHDASimAnnotations, whose QueryCapabilities and Insert would clash with the update
// interface's) and ITVXHDA_SyncRead, offers the IOPCShutdown connection point through
// IConnectionPointContainer, and takes commands through ITVXHDASimControl.
//
// The members are defined one file per interface: sim_server.cpp (identity, status, connection
// point, control), sim_items.cpp (handles and catalogues), sim_browse.cpp, sim_common.cpp,
// sim_read.cpp, sim_update.cpp, sim_annotations.cpp and sim_events.cpp.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <ocidl.h>

#include <vector>

#include "TVXHDASim.h"
#include "com/free_threaded.h"
#include "com/owners.h"
#include "com/critical_section.h"
#include "com/text.h"
#include "opchda.h"
#include "sim/history_item.h"
#include "sim/item_handle_table.h"
#include "sim/shutdown_connection_point.h"
#include "sim/sim_annotations.h"

namespace tvx::sim {

class CTVXHDASimServer final : public com::FreeThreadedObjectBase,
                               public IOPCHDA_Server,
                               public IConnectionPointContainer,
                               public IOPCCommon,
                               public IOPCHDA_SyncRead,
                               public IOPCHDA_SyncUpdate,
                               public ITVXHDA_SyncRead,
                               public ITVXHDASimControl {
 public:
  // Creates a session and queries it for `riid`. A null ppv gives E_POINTER, a failed
  // allocation E_OUTOFMEMORY; on failure *ppv is null and no session remains.
  static HRESULT Create(REFIID riid, void** ppv) noexcept;

  TVX_FREE_THREADED_IUNKNOWN_METHODS

  // IOPCHDA_Server
  HRESULT STDMETHODCALLTYPE GetItemAttributes(DWORD* pdwCount, DWORD** ppdwAttrID,
                                              LPWSTR** ppszAttrName, LPWSTR** ppszAttrDesc,
                                              VARTYPE** ppvtAttrDataType) noexcept override;
  HRESULT STDMETHODCALLTYPE GetAggregates(DWORD* pdwCount, DWORD** ppdwAggrID,
                                          LPWSTR** ppszAggrName,
                                          LPWSTR** ppszAggrDesc) noexcept override;
  HRESULT STDMETHODCALLTYPE GetHistorianStatus(DWORD* pdwStatus, FILETIME* pftCurrentTime,
                                               FILETIME* pftStartTime, WORD* pwMajorVersion,
                                               WORD* pwMinorVersion, WORD* pwBuildNumber,
                                               LPWSTR* pszStatusString,
                                               LPWSTR* pszVendorInfo) noexcept override;
  HRESULT STDMETHODCALLTYPE GetItemHandles(DWORD dwCount, LPWSTR* pszItemID, OPCHANDLE* phClient,
                                           OPCHANDLE** pphServer,
                                           HRESULT** ppErrors) noexcept override;
  HRESULT STDMETHODCALLTYPE ReleaseItemHandles(DWORD dwCount, OPCHANDLE* phServer,
                                               HRESULT** ppErrors) noexcept override;
  HRESULT STDMETHODCALLTYPE ValidateItemIDs(DWORD dwCount, LPWSTR* pszItemID,
                                            HRESULT** ppErrors) noexcept override;
  HRESULT STDMETHODCALLTYPE CreateBrowse(DWORD dwCount, DWORD* pdwAttrID, WORD* pwOperator,
                                         VARIANT* vFilter, IOPCHDA_Browser** pphBrowser,
                                         WORD* pwNamespaceType,
                                         HRESULT** ppErrors) noexcept override;

  // IConnectionPointContainer
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** ppEnum) noexcept override;
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) noexcept override;

  // IOPCCommon
  HRESULT STDMETHODCALLTYPE SetLocaleID(LCID dwLcid) noexcept override;
  HRESULT STDMETHODCALLTYPE GetLocaleID(LCID* pdwLcid) noexcept override;
  HRESULT STDMETHODCALLTYPE QueryAvailableLocaleIDs(DWORD* pdwCount, LCID** pdwLcid) noexcept override;
  HRESULT STDMETHODCALLTYPE GetErrorString(HRESULT dwError, LPWSTR* ppString) noexcept override;
  HRESULT STDMETHODCALLTYPE SetClientName(LPCWSTR szName) noexcept override;

  // IOPCHDA_SyncRead
  HRESULT STDMETHODCALLTYPE ReadRaw(OPCHDA_TIME* htStartTime, OPCHDA_TIME* htEndTime, DWORD dwNumValues, BOOL bBounds, BOOL bAnnotations, DWORD dwNumItems, OPCHANDLE* phServer, OPCHDA_ITEM** ppItemValues, HRESULT** ppErrors) noexcept override;
  HRESULT STDMETHODCALLTYPE ReadProcessed(OPCHDA_TIME* htStartTime, OPCHDA_TIME* htEndTime, OPCHDA_TIME htResampleInterval, DWORD dwNumItems, OPCHANDLE* phServer, DWORD* haAggregate, BOOL bIncludeTimeStamps, OPCHDA_ITEM** ppItemValues, HRESULT** ppErrors) noexcept override;
  HRESULT STDMETHODCALLTYPE ReadAtTime(BOOL bAnnotations, DWORD dwNumTimeStamps, FILETIME* ftTimeStamps, DWORD dwNumItems, OPCHANDLE* phServer, OPCHDA_ITEM** ppItemValues, HRESULT** ppErrors) noexcept override;
  HRESULT STDMETHODCALLTYPE ReadModified(OPCHDA_TIME* htStartTime, OPCHDA_TIME* htEndTime, DWORD dwNumValues, DWORD dwNumItems, OPCHANDLE* phServer, OPCHDA_MODIFIEDITEM** ppItemValues, HRESULT** ppErrors) noexcept override;
  HRESULT STDMETHODCALLTYPE ReadAttribute(OPCHDA_TIME* htStartTime, OPCHDA_TIME* htEndTime, OPCHANDLE hServer, DWORD dwNumAttributes, DWORD* pdwAttributeIDs, OPCHDA_ATTRIBUTE** ppAttributeValues, HRESULT** ppErrors) noexcept override;

  // IOPCHDA_SyncUpdate
  HRESULT STDMETHODCALLTYPE QueryCapabilities(DWORD* pdwCapabilities) noexcept override;
  HRESULT STDMETHODCALLTYPE Insert(DWORD dwNumItems, OPCHANDLE* phServer, FILETIME* ftTimeStamps, VARIANT* vDataValues, DWORD* pdwQualities, HRESULT** ppErrors) noexcept override;
  HRESULT STDMETHODCALLTYPE Replace(DWORD dwNumItems, OPCHANDLE* phServer, FILETIME* ftTimeStamps, VARIANT* vDataValues, DWORD* pdwQualities, HRESULT** ppErrors) noexcept override;
  HRESULT STDMETHODCALLTYPE InsertReplace(DWORD dwNumItems, OPCHANDLE* phServer, FILETIME* ftTimeStamps, VARIANT* vDataValues, DWORD* pdwQualities, HRESULT** ppErrors) noexcept override;
  HRESULT STDMETHODCALLTYPE DeleteRaw(OPCHDA_TIME* htStartTime, OPCHDA_TIME* htEndTime, DWORD dwNumItems, OPCHANDLE* phServer, HRESULT** ppErrors) noexcept override;
  HRESULT STDMETHODCALLTYPE DeleteAtTime(DWORD dwNumItems, OPCHANDLE* phServer, FILETIME* ftTimeStamps, HRESULT** ppErrors) noexcept override;

  // ITVXHDA_SyncRead
  HRESULT STDMETHODCALLTYPE SearchRead(OPCHDA_TIME* htStartTime, OPCHDA_TIME* htEndTime, DWORD dwNumValues, DWORD dwNumFilters, DWORD* pdwSearchID, VARIANT* pvSearchString, DWORD* pdwSearchCategory, HRESULT** ppErrors, DWORD* pdwCount, ONEVENTSTRUCT** ppEvents) noexcept override;

  // ITVXHDASimControl
  HRESULT STDMETHODCALLTYPE AnnounceShutdown(LPCWSTR reason) noexcept override;
  HRESULT STDMETHODCALLTYPE SetStatus(DWORD status, LPCWSTR statusText) noexcept override;
  HRESULT STDMETHODCALLTYPE ResetHistory() noexcept override;  // in sim_update.cpp

  // For the session registry: this session's shutdown sinks, appended with a reference each.
  HRESULT CopyShutdownSinks(std::vector<com::ComPtr<IOPCShutdown>>* sinks) noexcept;

  // ---- For the other interfaces of the session (thread-safe) ----

  // The store item and client handle behind a server handle this session gave out and has not
  // released. False, with the outputs untouched, for any other handle (answer it with
  // OPC_E_INVALIDHANDLE). Either output may be null. The item lives for the process.
  bool ResolveHandle(OPCHANDLE serverHandle, HistoryItem** item,
                     OPCHANDLE* clientHandle) const noexcept;

  // The name the client gave with SetClientName (empty until then); the user recorded with the
  // session's edits and annotations, which share this one copy of it.
  SharedText ClientName() const noexcept;

  // The locale set with SetLocaleID (0x0409 until then).
  LCID LocaleId() const noexcept;

 private:
  CTVXHDASimServer() noexcept;
  ~CTVXHDASimServer() override;

  HRESULT QueryInterfaceImpl(REFIID riid, void** ppv) noexcept;

  CTVXHDASimShutdownPoint m_shutdownPoint;
  CTVXHDASimAnnotations m_annotations;

  // Item handles (sim_items.cpp).
  ItemHandleTable m_itemHandles;

  // Locale and client name (sim_common.cpp), guarded by m_commonLock.
  mutable com::CriticalSection m_commonLock;
  LCID m_lcid;
  SharedText m_clientName;
};

}  // namespace tvx::sim
