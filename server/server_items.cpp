// COPCHDAServer: item handles and the attribute and aggregate catalogues.
#include "server/opchda_server.h"

namespace tvx::server {

HRESULT COPCHDAServer::GetItemAttributes(LONG*, SAFEARRAY**, SAFEARRAY**, SAFEARRAY**,
                                         SAFEARRAY**) noexcept {
  return E_NOTIMPL;
}

HRESULT COPCHDAServer::GetAggregates(LONG*, SAFEARRAY**, SAFEARRAY**, SAFEARRAY**) noexcept {
  return E_NOTIMPL;
}

HRESULT COPCHDAServer::GetItemHandles(LONG, SAFEARRAY**, SAFEARRAY**, SAFEARRAY**, SAFEARRAY**) noexcept {
  return E_NOTIMPL;
}

HRESULT COPCHDAServer::ReleaseItemHandles(LONG, SAFEARRAY**, SAFEARRAY**) noexcept { return E_NOTIMPL; }

HRESULT COPCHDAServer::ValidateItemHandles(LONG, SAFEARRAY**, SAFEARRAY**) noexcept { return E_NOTIMPL; }

}  // namespace tvx::server
