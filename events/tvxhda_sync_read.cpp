#include "events/tvxhda_sync_read.h"

namespace tvx::events {

HRESULT CreateTVXHDASyncRead(server::ServerAccess* server, void** ppv) noexcept {
  return CTVXHDASyncRead::Create<CTVXHDASyncRead>(server, ppv);
}

// Not built yet: every member answers E_NOTIMPL.

HRESULT CTVXHDASyncRead::SearchRead(VARIANT*, VARIANT*, LONG, LONG, VARIANT, VARIANT, VARIANT, VARIANT*, LONG*, VARIANT*) noexcept { return E_NOTIMPL; }

}  // namespace tvx::events
