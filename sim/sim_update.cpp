// CTVXHDASimServer: IOPCHDA_SyncUpdate (edits of the history store).
#include "sim/sim_server.h"

namespace tvx::sim {

HRESULT STDMETHODCALLTYPE CTVXHDASimServer::QueryCapabilities(DWORD*) noexcept {
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CTVXHDASimServer::Insert(DWORD, OPCHANDLE*, FILETIME*, VARIANT*, DWORD*, HRESULT**) noexcept {
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CTVXHDASimServer::Replace(DWORD, OPCHANDLE*, FILETIME*, VARIANT*, DWORD*, HRESULT**) noexcept {
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CTVXHDASimServer::InsertReplace(DWORD, OPCHANDLE*, FILETIME*, VARIANT*, DWORD*, HRESULT**) noexcept {
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CTVXHDASimServer::DeleteRaw(OPCHDA_TIME*, OPCHDA_TIME*, DWORD, OPCHANDLE*, HRESULT**) noexcept {
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CTVXHDASimServer::DeleteAtTime(DWORD, OPCHANDLE*, FILETIME*, HRESULT**) noexcept {
  return E_NOTIMPL;
}

}  // namespace tvx::sim
