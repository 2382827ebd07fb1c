// Finding an HDA server's class by its ProgID in the registry of this machine or of a node.
#pragma once

#include <windows.h>
#include <ole2.h>

namespace tvx::server {

// The class identifier under HKEY_CLASSES_ROOT\<progId>\CLSID. With a node, this machine's
// registry is still asked first; only when it lacks the ProgID is the node's HKEY_CLASSES_ROOT
// asked. Names reach the registry in the ANSI code page; the value is read into 256 bytes.
//   E_FAIL         empty ProgID, ProgID longer than a key name or node longer than a machine
//                  name (before the registry is asked), ProgID key missing, node's registry unreachable, "CLSID"
//                  subkey or value missing or empty, value longer than 255 bytes
//   CLSIDFromString's failure for a text that is no class identifier
//   E_OUTOFMEMORY
// Every key opened, the node's registry included, is closed again on every path. Each failure
// but E_OUTOFMEMORY is described in the thread's error object (server/server_errors.h).
HRESULT LookUpProgIdClass(LPCOLESTR progId, LPCOLESTR node, CLSID* clsid) noexcept;

}  // namespace tvx::server
