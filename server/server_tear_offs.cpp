// COPCHDAServer: the hand-out of the four sub-interfaces. Each request for one of them makes a
// new tear-off object that holds a reference on the server object; until those objects exist,
// a request is answered like one for any interface the object lacks.
#include "server/opchda_server.h"

namespace tvx::server {

bool COPCHDAServer::IsTearOffInterface(REFIID riid) noexcept {
  return IsEqualIID(riid, IID_IOPCHDA_SyncReadDisp) || IsEqualIID(riid, IID_IOPCHDA_SyncUpdateDisp) ||
         IsEqualIID(riid, IID_IOPCHDA_SyncAnnotationsDisp) || IsEqualIID(riid, IID_ITVXHDA_SyncReadDisp);
}

HRESULT COPCHDAServer::QueryTearOff(REFIID riid, void** ppv) noexcept {
  *ppv = nullptr;
  return E_NOINTERFACE;
}

}  // namespace tvx::server
