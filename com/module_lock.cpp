/*
 * Keeps one counter for the module, changed only by interlocked operations so that concurrent
 * callers lose no unit.
 */
#include "com/module_lock.h"

namespace tvx::com {
namespace {
LONG volatile g_moduleLocks = 0;
}  // namespace

void ModuleLockAdd() noexcept { InterlockedIncrement(&g_moduleLocks); }
void ModuleLockRelease() noexcept { InterlockedDecrement(&g_moduleLocks); }
// Exchanges 0 for 0, so the value is read atomically and never changed.
LONG ModuleLockCount() noexcept { return InterlockedCompareExchange(&g_moduleLocks, 0, 0); }

HRESULT ModuleLockServer(BOOL lock) noexcept {
  if (lock) {
    ModuleLockAdd();
  } else {
    ModuleLockRelease();
  }
  return S_OK;
}

}  // namespace tvx::com
