// Self-registration of the module: its registration script and its type library.
#pragma once

#include <windows.h>

namespace tvx::module {

// The registration script's resource id (type "REGISTRY").
constexpr WORD kRegistryScriptId = 101;

// Writes the entries of the module's script (resource REGISTRY scriptId), then registers the
// type library: the module's own TYPELIB 1, or else the file named like the module with the
// extension ".tlb". A failing script stops before the type library; a type library that cannot
// be loaded leaves the script's entries written.
HRESULT RegisterModule(HMODULE module, WORD scriptId = kRegistryScriptId) noexcept;

// Removes the script's entries (the type library stays registered). Always S_OK.
HRESULT UnregisterModule(HMODULE module, WORD scriptId = kRegistryScriptId) noexcept;

}  // namespace tvx::module
