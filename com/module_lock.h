// The module's lock count: one unit per live COM object of this module, per outstanding
// LockServer(TRUE) and per outside reference to a class object. Each DLL links its own copy.
#pragma once

#include <windows.h>

namespace tvx::com {

void ModuleLockAdd() noexcept;
void ModuleLockRelease() noexcept;
LONG ModuleLockCount() noexcept;

}  // namespace tvx::com
