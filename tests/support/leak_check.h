// Live-allocation checks shared by every test, in both builds.
//
// Natively the platform layer counts the blocks of its task allocator (BSTRs and SAFEARRAYs are
// allocated through it). Under Wine an IMallocSpy sees every task allocation; with OANOCACHE=1
// (set by the wine-run wrapper) that includes BSTRs.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <gtest/gtest.h>

namespace tvx::test {

// Task-allocator blocks allocated since the test program started and not yet freed.
LONG LiveAllocations();

// True where allocations can be made to fail on purpose (the native build).
bool CanInjectAllocationFailures();

// Makes the allocation `n` allocations from now fail (0: the next one); negative switches off.
// Does nothing where CanInjectAllocationFailures() is false.
void FailAllocationAfter(LONG n);

// Number of task allocations made so far (0 where it is not known).
LONG AllocationCount();

// Fixture base for every test: fails the test when it ends with more live allocations than it
// started with. A test that keeps something on purpose (a cache filled on first use) calls
// AllowLiveAllocations() with the count it expects to stay behind.
class LeakCheckedTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  void AllowLiveAllocations(LONG n) { allowed_ = n; }
  // Starts counting afresh from now, e.g. after a deliberate warm-up.
  void ResetLeakBaseline();

 private:
  LONG baseline_ = 0;
  LONG allowed_ = 0;
};

// RAII: fail the allocation `n` allocations from now, switched off again at scope exit.
class ScopedAllocationFailure {
 public:
  explicit ScopedAllocationFailure(LONG n) { FailAllocationAfter(n); }
  ~ScopedAllocationFailure() { FailAllocationAfter(-1); }
  ScopedAllocationFailure(const ScopedAllocationFailure&) = delete;
  ScopedAllocationFailure& operator=(const ScopedAllocationFailure&) = delete;
};

}  // namespace tvx::test

// Skips the current test where a native-only hook is needed.
#define TVX_REQUIRE_NATIVE_HOOKS()                                          \
  do {                                                                      \
    if (!::tvx::test::CanInjectAllocationFailures())                        \
      GTEST_SKIP() << "needs the native platform's test hooks";             \
  } while (0)
