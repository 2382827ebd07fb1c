// CTVXHDASimServer: IOPCCommon (locale, client name and error texts of a session).
#include "sim/sim_server.h"

namespace tvx::sim {

HRESULT STDMETHODCALLTYPE CTVXHDASimServer::SetLocaleID(LCID) noexcept {
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CTVXHDASimServer::GetLocaleID(LCID*) noexcept {
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CTVXHDASimServer::QueryAvailableLocaleIDs(DWORD*, LCID**) noexcept {
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CTVXHDASimServer::GetErrorString(HRESULT, LPWSTR*) noexcept {
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CTVXHDASimServer::SetClientName(LPCWSTR) noexcept {
  return E_NOTIMPL;
}

}  // namespace tvx::sim
