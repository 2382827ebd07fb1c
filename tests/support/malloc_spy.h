// Windows build: an IMallocSpy that counts the task allocator's live blocks.
#pragma once

#include <windows.h>

namespace tvx::test {

// Registers the spy (once per process). Returns false when registration failed.
bool InstallMallocSpy();
void RemoveMallocSpy();
LONG MallocSpyLiveBlocks();
LONG MallocSpyAllocationCount();

}  // namespace tvx::test
