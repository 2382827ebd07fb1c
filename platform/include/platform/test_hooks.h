// Test hooks of the native platform layer. Compiled only natively; tests reach them through
// tests/support so that the same test source builds for Windows too.
#pragma once

#include "platform/basetypes.h"

namespace tvx::platform::hooks {

// Blocks handed out by the task allocator (CoTaskMemAlloc/Realloc, and so every BSTR and
// SAFEARRAY, which are allocated through it) and not yet freed.
LONG LiveTaskAllocations();

// Number of task allocations made so far in the process (successful or failed).
LONG TaskAllocationCount();

// Makes the allocation that comes `n` allocations from now fail (0: the very next one).
// A negative n switches failure injection off. Only one pending failure at a time.
void FailTaskAllocationAfter(LONG n);

}  // namespace tvx::platform::hooks
