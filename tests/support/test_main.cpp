// Entry point of every test program: COM is initialised for the multithreaded apartment, as the
// DLL's clients use it, and the allocation counter is in place before the first test. With
// TVX_TEST_APARTMENT=sta in the environment the main thread joins a single-threaded apartment
// instead, as VBA, VB6 and the script hosts do, so that every call to the "Free" objects crosses
// an apartment through a proxy.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "support/malloc_spy.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!tvx::test::InstallMallocSpy()) {
    std::fprintf(stderr, "cannot install the allocation counter\n");
    return 2;
  }
  const char* apartment = std::getenv("TVX_TEST_APARTMENT");
  const bool singleThreaded = apartment && std::strcmp(apartment, "sta") == 0;
  const HRESULT hr = CoInitializeEx(nullptr, singleThreaded ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED);
  if (FAILED(hr)) {
    std::fprintf(stderr, "CoInitializeEx failed: 0x%08lx\n", static_cast<unsigned long>(hr));
    return 2;
  }
  const int result = RUN_ALL_TESTS();
  CoUninitialize();
  return result;
}
