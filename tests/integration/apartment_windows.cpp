// Windows: a single-threaded caller waits with a message loop, as COM requires of an STA.
#include <windows.h>
#include <objbase.h>

#include <thread>

#include "tests/integration/apartment.h"

namespace tvx::test {

void DispatchPendingCalls() {
  if (!InSingleThreadedApartment()) return;
  MSG message;
  // PeekMessageW doesn't wait, so the loop ends once the queue is empty.
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

HRESULT RunInMultithreadedApartment(const std::function<HRESULT()>& work) {
  // Manual-reset, so the event stays signalled however often it is waited on.
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!done) return HRESULT_FROM_WIN32(GetLastError());
  HRESULT result = E_UNEXPECTED;
  std::thread worker([&] {
    const HRESULT initialized = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    result = SUCCEEDED(initialized) ? work() : initialized;
    if (SUCCEEDED(initialized)) CoUninitialize();
    SetEvent(done);
  });
  if (InSingleThreadedApartment()) {
    // WAIT_OBJECT_0 means the work is done; a waiting message gives the next value up, and the
    // queue is then emptied before waiting again.
    while (MsgWaitForMultipleObjects(1, &done, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
      DispatchPendingCalls();
    }
  } else {
    WaitForSingleObject(done, INFINITE);
  }
  // The worker uses the handle and result by reference, so it must end first.
  worker.join();
  CloseHandle(done);
  return result;
}

}  // namespace tvx::test
