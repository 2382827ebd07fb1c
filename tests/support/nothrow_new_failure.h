// Failure injection for `new (std::nothrow)`, the way every object of the product is allocated:
// a test program that uses these functions links the replacement of the nothrow operator new
// (tests/support), so code linked into it can be made to see an allocation fail, in both builds.
#pragma once

#include <windows.h>

#include "support/allocation_sweep.h"

namespace tvx::test {

// Makes the nothrow allocation `n` allocations from now fail (0: the next one); negative
// switches injection off.
void FailNothrowNewAfter(LONG n);

// Nothrow allocations made so far.
LONG NothrowNewCount();

class ScopedNothrowNewFailure {
 public:
  explicit ScopedNothrowNewFailure(LONG n) { FailNothrowNewAfter(n); }
  ~ScopedNothrowNewFailure() { FailNothrowNewAfter(-1); }
  ScopedNothrowNewFailure(const ScopedNothrowNewFailure&) = delete;
  ScopedNothrowNewFailure& operator=(const ScopedNothrowNewFailure&) = delete;
};

// For SweepAllocations: each nothrow allocation of a call fails in turn (both builds: the
// replacement is part of the test program).
inline constexpr AllocationHook kNothrowNewAllocations{&NothrowNewCount, &FailNothrowNewAfter};

}  // namespace tvx::test
