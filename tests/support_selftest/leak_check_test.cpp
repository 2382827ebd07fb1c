// The allocation counter must see task memory and BSTRs, or no leak check means anything.
#include "support/leak_check.h"

#include <oleauto.h>

namespace {

using tvx::test::LiveAllocations;

class LeakCounterTest : public tvx::test::LeakCheckedTest {};

TEST_F(LeakCounterTest, SeesTaskMemoryAndBstrsComeAndGo) {
  const LONG before = LiveAllocations();
  void* block = CoTaskMemAlloc(16);
  ASSERT_NE(block, nullptr);
  BSTR text = SysAllocString(OLESTR("counted"));
  ASSERT_NE(text, nullptr);
  SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 1, 3);
  ASSERT_NE(array, nullptr);
  // A lower bound, because an array may take separate blocks for its descriptor and its data.
  EXPECT_GE(LiveAllocations() - before, 3);
  SafeArrayDestroy(array);
  SysFreeString(text);
  CoTaskMemFree(block);
  EXPECT_EQ(LiveAllocations(), before);
}

TEST_F(LeakCounterTest, InjectedFailureHitsTheChosenAllocation) {
  // The skip returns from the function it is used in, so it has to stand in the test body itself.
  TVX_REQUIRE_NATIVE_HOOKS();
  // The index starts at 0, so 1 lets the first allocation through and fails the second. The third
  // must succeed again: one failure is injected, not a lasting one.
  tvx::test::ScopedAllocationFailure failSecond(1);
  void* first = CoTaskMemAlloc(8);
  void* second = CoTaskMemAlloc(8);
  void* third = CoTaskMemAlloc(8);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(third, nullptr);
  CoTaskMemFree(first);
  CoTaskMemFree(third);
}

}  // namespace
