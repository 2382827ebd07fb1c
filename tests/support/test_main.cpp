// Entry point of every test program: COM is initialised for the multithreaded apartment, as the
// DLL's clients use it, and the allocation counter is in place before the first test. With
// TVX_TEST_APARTMENT=sta in the environment the main thread joins a single-threaded apartment
// instead, as VBA, VB6 and the script hosts do (the "Free" objects are then reached directly, as
// they aggregate the free-threaded marshaler; what the historian's own registration puts in
// another process is still reached through a proxy).
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "support/malloc_spy.h"

namespace {

// Writes `text` to the file that TVX_MAIN_RECORD names: the Wine runner's record that main started
// and, as it returns, of its exit code, whatever the loader does while the process ends.
void Record(const char* text) {
  const char* path = std::getenv("TVX_MAIN_RECORD");
  if (!path || !*path) return;
  std::fflush(stdout);
  std::fflush(stderr);
  if (FILE* file = std::fopen(path, "w")) {
    std::fputs(text, file);
    std::fclose(file);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Record("started");
  ::testing::InitGoogleTest(&argc, argv);
  // On Windows GoogleTest starts a thread that waits for a thread's end the first time that
  // thread reports a result (a failure, a skip) or traces. Still starting as the process ends,
  // such a thread can crash Wine's 32-bit loader: the main thread's watcher is started here.
  { SCOPED_TRACE("main"); }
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
  Record(std::to_string(result).c_str());
  return result;
}
