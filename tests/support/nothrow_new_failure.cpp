#include "support/nothrow_new_failure.h"

#include <atomic>
#include <cstddef>
#include <new>

namespace tvx::test {

std::atomic<LONG> g_failAfter{-1};
std::atomic<LONG> g_count{0};

void FailNothrowNewAfter(LONG n) { g_failAfter.store(n); }

LONG NothrowNewCount() { return g_count.load(); }

}  // namespace tvx::test

namespace {

// True when this allocation is the one to fail.
bool TakeInjectedFailure() noexcept {
  using namespace tvx::test;
  g_count.fetch_add(1);
  LONG pending = g_failAfter.load();
  while (pending >= 0) {
    if (g_failAfter.compare_exchange_weak(pending, pending - 1)) return pending == 0;
  }
  return false;
}

}  // namespace

// The replacements keep the ordinary allocator underneath, so the matching operator delete (and
// a sanitizer's bookkeeping) stays as it is.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (TakeInjectedFailure()) return nullptr;
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (TakeInjectedFailure()) return nullptr;
  try {
    return ::operator new[](size);
  } catch (...) {
    return nullptr;
  }
}
