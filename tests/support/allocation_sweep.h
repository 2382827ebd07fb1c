// One allocation-failure sweep for every test: calls the code under test with the first, then the
// second, ... allocation failing until a call no longer reaches the failure.
//
// The task allocator (CoTaskMemAlloc, and so every BSTR and SAFEARRAY) can be made to fail only in
// the native build: a test that sweeps starts with TVX_REQUIRE_NATIVE_HOOKS(). Other allocators
// (a test program's nothrow operator new) plug in through an AllocationHook of their own.
#pragma once

#include <windows.h>

#include <type_traits>

#include <gtest/gtest.h>

#include "support/leak_check.h"

namespace tvx::test {

// How a sweep counts allocations and makes one of them fail (n from now; negative: off).
struct AllocationHook {
  LONG (*count)();
  void (*failAfter)(LONG n);
};

// The task allocator of the platform (the native build's test hooks).
inline constexpr AllocationHook kTaskAllocations{&AllocationCount, &FailAllocationAfter};

// Calls `call` with the n-th allocation from now failing, for n = 0, 1, ... until a call makes no
// more than n allocations (the failure was never reached), and hands each result to `check`,
// which runs with injection off. Returns the number of calls (at least 1). `call` returns what
// `check` takes (usually an HRESULT); a check that also takes a LONG is given n, so that it can
// name the exact code of the step whose allocation failed (CountAllocations tells the steps
// apart).
template <class Call, class Check>
int SweepAllocations(const AllocationHook& hook, Call call, Check check) {
  constexpr LONG kLimit = 1000;
  for (LONG n = 0; n < kLimit; ++n) {
    const LONG before = hook.count();
    hook.failAfter(n);
    auto result = call();
    hook.failAfter(-1);
    const bool reached = hook.count() - before > n;
    {
      SCOPED_TRACE(::testing::Message() << "allocation " << n << " failing");
      if constexpr (std::is_invocable_v<Check&, decltype(result), LONG>) {
        check(result, n);
      } else {
        check(result);
      }
    }
    if (!reached) return static_cast<int>(n) + 1;
  }
  ADD_FAILURE() << "the sweep did not end after " << kLimit << " allocations";
  return kLimit;
}

template <class Call, class Check>
int SweepAllocations(Call call, Check check) {
  return SweepAllocations(kTaskAllocations, call, check);
}

// How many allocations `steps` makes: run beside a sweep, it measures where one step of the swept
// call ends (the arguments a member reads, the result arrays it creates) by doing the same.
template <class Steps>
LONG CountAllocations(Steps steps, const AllocationHook& hook = kTaskAllocations) {
  const LONG before = hook.count();
  steps();
  return hook.count() - before;
}

}  // namespace tvx::test
