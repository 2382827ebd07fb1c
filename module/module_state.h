// The module's process-wide state: its instance handle and the cached class object of
// OPCHDAServer (the module's lock count is com/module_lock.h, the type-information cache
// type_info_cache.h).
#pragma once

#include <windows.h>
#include <ole2.h>

namespace tvx::module {

// Process attach and detach, as DllMain does them.
void AttachProcess(HINSTANCE instance) noexcept;
void DetachProcess() noexcept;

// The instance handle given at process attach.
HINSTANCE ModuleInstance() noexcept;

// The class object of OPCHDAServer, created on first use and kept until process detach. The
// pointer is borrowed: it carries no reference for the caller.
HRESULT GetServerClassObject(IClassFactory** borrowed) noexcept;

}  // namespace tvx::module
