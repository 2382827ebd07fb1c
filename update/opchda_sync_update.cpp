#include "update/opchda_sync_update.h"

namespace tvx::update {

HRESULT CreateOPCHDASyncUpdate(server::ServerAccess* server, void** ppv) noexcept {
  return COPCHDASyncUpdate::Create<COPCHDASyncUpdate>(server, ppv);
}

// Not built yet: every member answers E_NOTIMPL.

HRESULT COPCHDASyncUpdate::get_Capabilities(LONG*) noexcept { return E_NOTIMPL; }

HRESULT COPCHDASyncUpdate::Insert(LONG, VARIANT, VARIANT, VARIANT, VARIANT, VARIANT*) noexcept { return E_NOTIMPL; }

HRESULT COPCHDASyncUpdate::Replace(LONG, VARIANT, VARIANT, VARIANT, VARIANT, VARIANT*) noexcept { return E_NOTIMPL; }

HRESULT COPCHDASyncUpdate::InsertReplace(LONG, VARIANT, VARIANT, VARIANT, VARIANT, VARIANT*) noexcept { return E_NOTIMPL; }

HRESULT COPCHDASyncUpdate::DeleteRaw(VARIANT*, VARIANT*, LONG, VARIANT, VARIANT*) noexcept { return E_NOTIMPL; }

HRESULT COPCHDASyncUpdate::DeleteAtTime(LONG, VARIANT, VARIANT, VARIANT*) noexcept { return E_NOTIMPL; }

}  // namespace tvx::update
