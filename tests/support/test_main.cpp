// Entry point of every test program: COM is initialised for the multithreaded apartment, as the
// DLL's clients use it, and the allocation counter is in place before the first test.
#include <windows.h>
#include <objbase.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "support/malloc_spy.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!tvx::test::InstallMallocSpy()) {
    std::fprintf(stderr, "cannot install the allocation counter\n");
    return 2;
  }
  const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(hr)) {
    std::fprintf(stderr, "CoInitializeEx failed: 0x%08lx\n", static_cast<unsigned long>(hr));
    return 2;
  }
  const int result = RUN_ALL_TESTS();
  CoUninitialize();
  return result;
}
