#include "update/opchda_sync_annotations.h"

namespace tvx::update {

HRESULT CreateOPCHDASyncAnnotations(server::ServerAccess* server, void** ppv) noexcept {
  return COPCHDASyncAnnotations::Create<COPCHDASyncAnnotations>(server, ppv);
}

// Not built yet: every member answers E_NOTIMPL.

HRESULT COPCHDASyncAnnotations::get_Capabilities(LONG*) noexcept { return E_NOTIMPL; }

HRESULT COPCHDASyncAnnotations::Read(VARIANT*, VARIANT*, LONG, VARIANT, VARIANT*, VARIANT*) noexcept { return E_NOTIMPL; }

HRESULT COPCHDASyncAnnotations::Insert(LONG, VARIANT, VARIANT, VARIANT, VARIANT*) noexcept { return E_NOTIMPL; }

}  // namespace tvx::update
