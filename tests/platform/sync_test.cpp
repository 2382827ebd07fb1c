// Critical sections are recursive and exclusive; slim reader/writer locks share readers and keep
// a writer alone; interlocked operations are atomic and return what the documentation says.
#include <atomic>
#include <thread>
#include <vector>

#include "platform_test_support.h"
#include "support/leak_check.h"

namespace {

// Checks Win32 critical sections, slim reader/writer locks, interlocked operations and thread ids,
// both for their results and under contention. Lock ownership belongs to a thread, so a lock is
// probed from a short-lived second thread that tries without blocking and gives back what it took.
// The contention tests run several threads over one local counter and compare the total at the
// end. The lambdas capture locals by reference, so each thread must be joined before its results
// are read and before those locals go out of scope.
class SyncTest : public tvx::test::LeakCheckedTest {};

// Whether another thread can enter the section right now (it leaves again at once).
bool OtherThreadCanEnter(CRITICAL_SECTION* section) {
  bool entered = false;
  std::thread other([&] {
    // Only the try form works here: the caller may hold the section while it waits in join, so a
    // blocking enter would deadlock.
    entered = TryEnterCriticalSection(section) != FALSE;
    if (entered) LeaveCriticalSection(section);
  });
  other.join();
  return entered;
}

TEST_F(SyncTest, CriticalSectionIsRecursiveForItsOwner) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  EnterCriticalSection(&section);
  // A successful try counts as an entry like any other. With the enters before and after it the
  // section is held three times and needs three leaves.
  EXPECT_TRUE(TryEnterCriticalSection(&section));  // the owner enters again
  EnterCriticalSection(&section);
  EXPECT_FALSE(OtherThreadCanEnter(&section));
  LeaveCriticalSection(&section);
  LeaveCriticalSection(&section);
  EXPECT_FALSE(OtherThreadCanEnter(&section));  // still held once
  LeaveCriticalSection(&section);
  EXPECT_TRUE(OtherThreadCanEnter(&section));
  DeleteCriticalSection(&section);
}

TEST_F(SyncTest, CriticalSectionExcludesOtherThreads) {
  CRITICAL_SECTION section;
  ASSERT_TRUE(InitializeCriticalSectionAndSpinCount(&section, 4000));
  LONG counter = 0;  // guarded by the section
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        EnterCriticalSection(&section);
        // The read and the write are separate steps, so without the section two threads could read
        // the same value and lose an increment.
        counter = counter + 1;
        LeaveCriticalSection(&section);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(counter, 40000);
  DeleteCriticalSection(&section);
}

// What another thread can take of the lock right now (it lets go again at once).
struct OtherThreadTakes {
  bool shared = false;
  bool exclusive = false;
};
OtherThreadTakes WhatOtherThreadTakes(SRWLOCK* lock) {
  OtherThreadTakes takes;
  std::thread other([&] {
    // The shared hold is released before the exclusive attempt, which would otherwise fail because
    // of this thread's own hold.
    takes.shared = TryAcquireSRWLockShared(lock) != FALSE;
    if (takes.shared) ReleaseSRWLockShared(lock);
    takes.exclusive = TryAcquireSRWLockExclusive(lock) != FALSE;
    if (takes.exclusive) ReleaseSRWLockExclusive(lock);
  });
  other.join();
  return takes;
}

TEST_F(SyncTest, SlimLockSharesReadersAndKeepsAWriterAlone) {
  SRWLOCK lock;
  InitializeSRWLock(&lock);
  OtherThreadTakes free = WhatOtherThreadTakes(&lock);
  EXPECT_TRUE(free.shared && free.exclusive);
  AcquireSRWLockShared(&lock);
  OtherThreadTakes whileShared = WhatOtherThreadTakes(&lock);
  EXPECT_TRUE(whileShared.shared);
  EXPECT_FALSE(whileShared.exclusive);
  ReleaseSRWLockShared(&lock);
  ASSERT_TRUE(TryAcquireSRWLockExclusive(&lock));
  OtherThreadTakes whileExclusive = WhatOtherThreadTakes(&lock);
  EXPECT_FALSE(whileExclusive.shared || whileExclusive.exclusive);
  ReleaseSRWLockExclusive(&lock);
  free = WhatOtherThreadTakes(&lock);
  EXPECT_TRUE(free.shared && free.exclusive);
}

TEST_F(SyncTest, SlimLockKeepsWritersAloneAmongManyThreads) {
  SRWLOCK lock;
  InitializeSRWLock(&lock);
  LONG volatile counter = 0;  // written under the exclusive lock, read under the shared one
  std::atomic<bool> torn{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5000; ++i) {
        // Threads 1, 3 and 5 write; threads 0, 2 and 4 read.
        if (t % 2) {
          AcquireSRWLockExclusive(&lock);
          // Two single steps leave the counter odd in between, a state that a reader can see only
          // if the lock lets it in beside a writer.
          counter = counter + 1;
          counter = counter + 1;
          ReleaseSRWLockExclusive(&lock);
        } else {
          AcquireSRWLockShared(&lock);
          if (counter % 2) torn = true;  // a writer is halfway
          ReleaseSRWLockShared(&lock);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(counter, 3 * 5000 * 2);
  EXPECT_FALSE(torn);
}

TEST_F(SyncTest, InterlockedResults) {
  LONG volatile value = 5;
  EXPECT_EQ(InterlockedIncrement(&value), 6);
  EXPECT_EQ(InterlockedDecrement(&value), 5);
  EXPECT_EQ(InterlockedExchange(&value, 9), 5);
  EXPECT_EQ(value, 9);
  EXPECT_EQ(InterlockedExchangeAdd(&value, 3), 9);
  EXPECT_EQ(value, 12);
  // The arguments are target, new value, expected value. The old value comes back whether or not
  // the exchange happened, so comparing it with the expected value tells success.
  EXPECT_EQ(InterlockedCompareExchange(&value, 1, 7), 12);  // no match: unchanged
  EXPECT_EQ(value, 12);
  EXPECT_EQ(InterlockedCompareExchange(&value, 1, 12), 12);
  EXPECT_EQ(value, 1);

  int a = 0, b = 0;
  PVOID volatile pointer = &a;
  EXPECT_EQ(InterlockedExchangePointer(&pointer, &b), &a);
  EXPECT_EQ(InterlockedCompareExchangePointer(&pointer, &a, &a), &b);  // no match
  EXPECT_EQ(pointer, &b);
  EXPECT_EQ(InterlockedCompareExchangePointer(&pointer, &a, &b), &b);
  EXPECT_EQ(pointer, &a);
}

TEST_F(SyncTest, InterlockedCountsFromManyThreads) {
  LONG volatile count = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        // Each round adds 1 + 2 - 1 = 2, so 8 threads with 10000 rounds end at 160000 if no update
        // is lost.
        InterlockedIncrement(&count);
        InterlockedExchangeAdd(&count, 2);
        InterlockedDecrement(&count);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(count, 8 * 10000 * 2);
}

TEST_F(SyncTest, EachThreadHasItsOwnId) {
  const DWORD mine = GetCurrentThreadId();
  // Starting from this thread's id makes the check below fail if the thread never stores its own.
  DWORD other = mine;
  std::thread thread([&] {
    Sleep(1);
    other = GetCurrentThreadId();
  });
  thread.join();
  EXPECT_NE(other, mine);
  EXPECT_EQ(GetCurrentThreadId(), mine);
  EXPECT_NE(GetCurrentProcessId(), 0u);
}

}  // namespace
