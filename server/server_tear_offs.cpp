// COPCHDAServer: the hand-out of the four sub-interfaces. Each request for one of them makes a
// new tear-off object that holds a reference on the server object; tear-offs are never cached.
#include "events/tvxhda_sync_read.h"
#include "read/opchda_sync_read.h"
#include "server/opchda_server.h"
#include "update/opchda_sync_annotations.h"
#include "update/opchda_sync_update.h"

namespace tvx::server {

namespace {

struct TearOffRow {
  const IID* iid;
  TearOffFactory create;
};

const TearOffRow kTearOffs[] = {
    {&IID_IOPCHDA_SyncReadDisp, read::CreateOPCHDASyncRead},
    {&IID_IOPCHDA_SyncUpdateDisp, update::CreateOPCHDASyncUpdate},
    {&IID_IOPCHDA_SyncAnnotationsDisp, update::CreateOPCHDASyncAnnotations},
    {&IID_ITVXHDA_SyncReadDisp, events::CreateTVXHDASyncRead},
};

}  // namespace

TearOffFactory COPCHDAServer::FindTearOff(REFIID riid) noexcept {
  for (const TearOffRow& row : kTearOffs) {
    if (IsEqualIID(riid, *row.iid)) return row.create;
  }
  return nullptr;
}

}  // namespace tvx::server
