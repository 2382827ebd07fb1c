/*
 * Binds the leak and failure-injection helpers at compile time to the native platform's hooks or
 * to the malloc spy, which counts but cannot make an allocation fail. The fixture stores the live
 * count in SetUp and compares against it in TearDown.
 */
#include "support/leak_check.h"

#include "support/malloc_spy.h"

#if defined(TVX_NATIVE_PLATFORM)
#include "platform/test_hooks.h"
#endif

namespace tvx::test {

LONG LiveAllocations() {
#if defined(TVX_NATIVE_PLATFORM)
  return platform::hooks::LiveTaskAllocations();
#else
  return MallocSpyLiveBlocks();
#endif
}

bool CanInjectAllocationFailures() {
#if defined(TVX_NATIVE_PLATFORM)
  return true;
#else
  return false;
#endif
}

void FailAllocationAfter(LONG n) {
#if defined(TVX_NATIVE_PLATFORM)
  platform::hooks::FailTaskAllocationAfter(n);
#else
  (void)n;
#endif
}

LONG AllocationCount() {
#if defined(TVX_NATIVE_PLATFORM)
  return platform::hooks::TaskAllocationCount();
#else
  return MallocSpyAllocationCount();
#endif
}

void LeakCheckedTest::SetUp() { baseline_ = LiveAllocations(); }

void LeakCheckedTest::ResetLeakBaseline() { baseline_ = LiveAllocations(); }

void LeakCheckedTest::TearDown() {
  // Injection still armed here would carry over into the next test.
  FailAllocationAfter(-1);
  const LONG live = LiveAllocations() - baseline_;
  // The match is exact: with 2 allowed, leaving 1 fails too.
  EXPECT_EQ(live, allowed_) << "task-allocator blocks (memory, BSTRs, SAFEARRAYs) left alive by the test";
}

}  // namespace tvx::test
