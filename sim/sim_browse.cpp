// CTVXHDASimServer: CreateBrowse (IOPCHDA_Server) and the namespace browser it hands out.
#include "sim/sim_server.h"

namespace tvx::sim {

HRESULT STDMETHODCALLTYPE CTVXHDASimServer::CreateBrowse(DWORD, DWORD*, WORD*, VARIANT*,
                                                         IOPCHDA_Browser**, WORD*,
                                                         HRESULT**) noexcept {
  return E_NOTIMPL;
}

}  // namespace tvx::sim
