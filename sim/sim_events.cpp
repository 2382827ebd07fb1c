// CTVXHDASimServer: ITVXHDA_SyncRead (the search over stored event messages).
#include "sim/sim_server.h"

namespace tvx::sim {

HRESULT STDMETHODCALLTYPE CTVXHDASimServer::SearchRead(OPCHDA_TIME*, OPCHDA_TIME*, DWORD, DWORD, DWORD*, VARIANT*, DWORD*, HRESULT**, DWORD*, ONEVENTSTRUCT**) noexcept {
  return E_NOTIMPL;
}

}  // namespace tvx::sim
