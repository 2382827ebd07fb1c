// CTVXHDASimServer: item handles and the attribute and aggregate catalogues (IOPCHDA_Server).
#include "sim/sim_server.h"

namespace tvx::sim {

HRESULT STDMETHODCALLTYPE CTVXHDASimServer::GetItemAttributes(DWORD*, DWORD**, LPWSTR**, LPWSTR**,
                                                              VARTYPE**) noexcept {
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CTVXHDASimServer::GetAggregates(DWORD*, DWORD**, LPWSTR**,
                                                          LPWSTR**) noexcept {
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CTVXHDASimServer::GetItemHandles(DWORD, LPWSTR*, OPCHANDLE*, OPCHANDLE**,
                                                           HRESULT**) noexcept {
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CTVXHDASimServer::ReleaseItemHandles(DWORD, OPCHANDLE*,
                                                               HRESULT**) noexcept {
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CTVXHDASimServer::ValidateItemIDs(DWORD, LPWSTR*, HRESULT**) noexcept {
  return E_NOTIMPL;
}

}  // namespace tvx::sim
