#include "read/opchda_sync_read.h"

namespace tvx::read {

HRESULT CreateOPCHDASyncRead(server::ServerAccess* server, void** ppv) noexcept {
  return COPCHDASyncRead::Create<COPCHDASyncRead>(server, ppv);
}

// Not built yet: every member answers E_NOTIMPL.

HRESULT COPCHDASyncRead::ReadRaw(VARIANT*, VARIANT*, LONG, LONG, LONG, LONG, VARIANT, VARIANT*, VARIANT*) noexcept { return E_NOTIMPL; }

HRESULT COPCHDASyncRead::ReadProcessed(VARIANT*, VARIANT*, VARIANT, LONG, LONG, VARIANT, VARIANT, VARIANT*, VARIANT*) noexcept { return E_NOTIMPL; }

HRESULT COPCHDASyncRead::ReadAtTime(LONG, LONG, VARIANT, LONG, VARIANT, VARIANT*, VARIANT*) noexcept { return E_NOTIMPL; }

HRESULT COPCHDASyncRead::ReadModified(VARIANT*, VARIANT*, LONG, LONG, VARIANT, VARIANT*, VARIANT*) noexcept { return E_NOTIMPL; }

HRESULT COPCHDASyncRead::ReadAttribute(VARIANT*, VARIANT*, LONG, LONG, VARIANT, VARIANT*, VARIANT*) noexcept { return E_NOTIMPL; }

}  // namespace tvx::read
