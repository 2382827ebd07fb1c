// Failure injection for `new (std::nothrow)`, the way every object of the product is allocated:
// this test program replaces the nothrow operator new, so code linked into it can be made to see
// an allocation fail.
#pragma once

#include <windows.h>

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

}  // namespace tvx::test
