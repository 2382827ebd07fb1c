// Native: every test program runs in the multithreaded apartment.
#include <windows.h>
#include <objbase.h>

#include <thread>

#include "tests/integration/apartment.h"

namespace tvx::test {

void DispatchPendingCalls() {}

HRESULT RunInMultithreadedApartment(const std::function<HRESULT()>& work) {
  HRESULT result = E_UNEXPECTED;
  std::thread worker([&] {
    const HRESULT initialized = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    result = SUCCEEDED(initialized) ? work() : initialized;
    if (SUCCEEDED(initialized)) CoUninitialize();
  });
  worker.join();
  return result;
}

}  // namespace tvx::test
