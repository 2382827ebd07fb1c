// COPCHDAServer: locale, client name and error texts, passed through to the HDA server's
// IOPCCommon.
#include "server/opchda_server.h"

namespace tvx::server {

HRESULT COPCHDAServer::get_LocaleID(LONG*) noexcept { return E_NOTIMPL; }

HRESULT COPCHDAServer::put_LocaleID(LONG) noexcept { return E_NOTIMPL; }

HRESULT COPCHDAServer::GetErrorString(LONG, VARIANT, BSTR*) noexcept { return E_NOTIMPL; }

HRESULT COPCHDAServer::put_ClientName(BSTR) noexcept { return E_NOTIMPL; }

HRESULT COPCHDAServer::QueryAvailableLocaleIDs(VARIANT*) noexcept { return E_NOTIMPL; }

}  // namespace tvx::server
