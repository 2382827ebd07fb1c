// The module's lock count: one unit per live COM object of this module, per outstanding
// LockServer(TRUE) and per outside reference to a class object. Each DLL links its own copy.
#pragma once

#include <windows.h>

namespace tvx::com {

void ModuleLockAdd() noexcept;
void ModuleLockRelease() noexcept;
LONG ModuleLockCount() noexcept;

// IClassFactory::LockServer for a class object of this module: TRUE adds a unit, FALSE removes
// one. Always S_OK.
HRESULT ModuleLockServer(BOOL lock) noexcept;

}  // namespace tvx::com
