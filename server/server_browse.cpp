// COPCHDAServer: CreateBrowser, which hands out a browser over the HDA server's namespace.
#include "server/opchda_server.h"

namespace tvx::server {

HRESULT COPCHDAServer::CreateBrowser(LONG, SAFEARRAY**, SAFEARRAY**, SAFEARRAY**, short*, SAFEARRAY**,
                                     IOPCHDA_BrowserDisp**) noexcept {
  return E_NOTIMPL;
}

}  // namespace tvx::server
