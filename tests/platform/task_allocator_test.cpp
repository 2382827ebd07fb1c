// The task allocator: reallocation, IMalloc, and (natively) the counters and failure injection
// that every leak check depends on.
#include <cstring>
#include <thread>
#include <vector>

#include "platform_test_support.h"
#include "support/leak_check.h"

namespace {

class TaskAllocatorTest : public tvx::test::LeakCheckedTest {};

TEST_F(TaskAllocatorTest, ReallocationKeepsTheContents) {
  char* block = static_cast<char*>(CoTaskMemAlloc(4));
  ASSERT_NE(block, nullptr);
  std::memcpy(block, "abc", 4);
  block = static_cast<char*>(CoTaskMemRealloc(block, 4096));
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(block, "abc");
  CoTaskMemFree(block);

  void* fresh = CoTaskMemRealloc(nullptr, 16);  // from nothing: an allocation
  ASSERT_NE(fresh, nullptr);
  CoTaskMemFree(fresh);
  CoTaskMemFree(nullptr);

  void* empty = CoTaskMemAlloc(0);
  EXPECT_NE(empty, nullptr);
  CoTaskMemFree(empty);
}

TEST_F(TaskAllocatorTest, IMallocIsTheTaskAllocator) {
  IMalloc* allocator = nullptr;
  ASSERT_EQ(CoGetMalloc(MEMCTX_TASK, &allocator), S_OK);
  ASSERT_NE(allocator, nullptr);
  void* block = allocator->Alloc(24);
  ASSERT_NE(block, nullptr);
  EXPECT_GE(allocator->GetSize(block), static_cast<SIZE_T>(24));
  CoTaskMemFree(block);  // either side may free what the other allocated
  block = CoTaskMemAlloc(8);
  allocator->Free(block);
  allocator->Release();
}

// Blocks allocated and freed on many threads at once all come back (the fixture's leak check
// counts them).
TEST_F(TaskAllocatorTest, ManyThreadsAllocateAndFreeAtOnce) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 2000; ++i) {
        void* block = CoTaskMemAlloc(static_cast<SIZE_T>(16 + i % 64));
        block = CoTaskMemRealloc(block, 128);
        CoTaskMemFree(block);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
}

TEST_F(TaskAllocatorTest, CountsLiveBlocksAndAllocations) {
  TVX_REQUIRE_NATIVE_HOOKS();
  const LONG live = tvx::test::LiveAllocations();
  const LONG made = tvx::test::AllocationCount();
  void* block = CoTaskMemAlloc(10);
  EXPECT_EQ(tvx::test::LiveAllocations(), live + 1);
  block = CoTaskMemRealloc(block, 100);  // counts as an allocation, not as another block
  EXPECT_EQ(tvx::test::LiveAllocations(), live + 1);
  EXPECT_EQ(tvx::test::AllocationCount(), made + 2);
  EXPECT_EQ(CoTaskMemRealloc(block, 0), nullptr);  // frees
  EXPECT_EQ(tvx::test::LiveAllocations(), live);
}

TEST_F(TaskAllocatorTest, InjectedFailureOfAReallocationKeepsTheBlock) {
  TVX_REQUIRE_NATIVE_HOOKS();
  char* block = static_cast<char*>(CoTaskMemAlloc(4));
  ASSERT_NE(block, nullptr);
  std::memcpy(block, "abc", 4);
  const LONG made = tvx::test::AllocationCount();
  {
    tvx::test::ScopedAllocationFailure failNext(0);
    EXPECT_EQ(CoTaskMemRealloc(block, 64), nullptr);
  }
  EXPECT_EQ(tvx::test::AllocationCount(), made + 1);  // a failed allocation is counted too
  EXPECT_STREQ(block, "abc");
  // Only one failure was pending.
  void* next = CoTaskMemAlloc(4);
  EXPECT_NE(next, nullptr);
  CoTaskMemFree(next);
  CoTaskMemFree(block);
}

TEST_F(TaskAllocatorTest, FailureInjectionCanBeSwitchedOff) {
  TVX_REQUIRE_NATIVE_HOOKS();
  tvx::test::FailAllocationAfter(0);
  tvx::test::FailAllocationAfter(-1);
  void* block = CoTaskMemAlloc(4);
  EXPECT_NE(block, nullptr);
  CoTaskMemFree(block);
}

TEST_F(TaskAllocatorTest, UnknownMemoryContextIsRefused) {
  IMalloc* allocator = nullptr;
  EXPECT_EQ(CoGetMalloc(0, &allocator), E_INVALIDARG);
}

}  // namespace
