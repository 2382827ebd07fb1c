// The local server's registry entries: its ProgIDs and its class with LocalServer32, the path of
// the running executable.
#pragma once

#include <windows.h>

namespace tvx::simservice {

HRESULT RegisterService() noexcept;    // /RegServer
HRESULT UnregisterService() noexcept;  // /UnregServer

}  // namespace tvx::simservice
