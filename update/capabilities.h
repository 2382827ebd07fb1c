// The Capabilities property of the update and annotation tear-offs: what the HDA server's
// QueryCapabilities of `Interface` answers.
#pragma once

#include <windows.h>

#include "com/hresult_macros.h"
#include "com/owners.h"
#include "server/server_access.h"

namespace tvx::update {

// E_INVALIDARG for a null out-pointer, E_FAIL when there is no such HDA server interface, the
// server's failure unchanged. The client's variable is written only on success.
template <class Interface>
HRESULT ReadCapabilities(server::ServerAccess& server, LONG* pCapabilities) noexcept {
  if (!pCapabilities) return E_INVALIDARG;
  com::ComPtr<Interface> hda;
  TVX_RETURN_IF_FAILED(server.AcquireServerSubInterface(&hda));
  DWORD capabilities = 0;
  TVX_RETURN_IF_FAILED(hda->QueryCapabilities(&capabilities));
  *pCapabilities = static_cast<LONG>(capabilities);
  return S_OK;
}

}  // namespace tvx::update
