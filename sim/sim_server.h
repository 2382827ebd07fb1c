// CTVXHDASimServer: one client session with the sample historian. It answers IOPCHDA_Server
// (the historian's status; the other members come with the history store), offers the
// IOPCShutdown connection point through IConnectionPointContainer, and takes commands through
// ITVXHDASimControl.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <ocidl.h>

#include <vector>

#include "TVXHDASim.h"
#include "com/object_base.h"
#include "com/owners.h"
#include "opchda.h"
#include "sim/shutdown_connection_point.h"

namespace tvx::sim {

class CTVXHDASimServer final : public com::ObjectBase,
                               public IOPCHDA_Server,
                               public IConnectionPointContainer,
                               public ITVXHDASimControl {
 public:
  // Creates a session and queries it for `riid`. A null ppv gives E_POINTER, a failed
  // allocation E_OUTOFMEMORY; on failure *ppv is null and no session remains.
  static HRESULT Create(REFIID riid, void** ppv) noexcept;

  TVX_IUNKNOWN_METHODS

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

  // ITVXHDASimControl
  HRESULT STDMETHODCALLTYPE AnnounceShutdown(LPCWSTR reason) noexcept override;
  HRESULT STDMETHODCALLTYPE SetStatus(DWORD status, LPCWSTR statusText) noexcept override;

  // For the session registry: this session's shutdown sinks, appended with a reference each.
  HRESULT CopyShutdownSinks(std::vector<com::ComPtr<IOPCShutdown>>* sinks) noexcept;

 private:
  CTVXHDASimServer() noexcept;
  ~CTVXHDASimServer() override;

  HRESULT QueryInterfaceImpl(REFIID riid, void** ppv) noexcept;

  CTVXHDASimShutdownPoint m_shutdownPoint;
};

}  // namespace tvx::sim
