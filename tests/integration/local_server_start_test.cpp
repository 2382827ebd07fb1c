// Two clients that create a session of the local server's shared class at the same moment, before
// any process serves it. Windows starts one server process for both; Wine starts one for each,
// and both clients reach the one that registered first. Both sessions work, and the process that
// no client reached ends within seconds, while the sessions are still held, instead of waiting
// the minute that a server gets for its first client.
//
// Windows build only: it needs the local server, under the shared class of the run's own that
// TVX_TEST_HISTORIAN names (the default, Quenvale.TarvixHDASim.Service, may be served already).
#include <windows.h>
#include <ole2.h>

#include <cstdio>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "opchda.h"
#include "com/owners.h"
#include "tests/integration/client_helpers.h"
#include "tests/integration/service_processes.h"

namespace {

using tvx::com::ComPtr;
using tvx::test::ServiceProcessesOfThisProcess;

// Far beyond the few seconds the second process waits, and well below the minute it used to:
// only stops a hang.
constexpr DWORD kEndBoundMilliseconds = 30000;

// Creates a session in a thread of the multithreaded apartment once `go` is set.
void CreateWhenSet(HANDLE go, REFCLSID clsid, ComPtr<IOPCCommon>* session, HRESULT* created) {
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
    *created = E_UNEXPECTED;
    return;
  }
  WaitForSingleObject(go, INFINITE);
  *created = CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IOPCCommon, session->put_void());
  CoUninitialize();  // the sessions live in the process's multithreaded apartment, which the main thread keeps
}

TEST(SharedClassStart, TwoFirstClientsAtOnceAreServedAndNoIdleProcessStays) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  {
    CLSID clsid;
    ASSERT_EQ(CLSIDFromProgID(tvx::test::ChosenHistorianProgId(OLESTR("Quenvale.TarvixHDASim.Service")).c_str(),
                              &clsid),
              S_OK);
    ASSERT_TRUE(ServiceProcessesOfThisProcess().empty());

    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(go, nullptr);
    ComPtr<IOPCCommon> sessions[2];
    HRESULT created[2] = {E_FAIL, E_FAIL};
    std::thread first(CreateWhenSet, go, std::cref(clsid), &sessions[0], &created[0]);
    std::thread second(CreateWhenSet, go, std::cref(clsid), &sessions[1], &created[1]);
    SetEvent(go);
    first.join();
    second.join();
    CloseHandle(go);

    const size_t started = ServiceProcessesOfThisProcess().size();
    std::printf("server processes started for the two clients: %u\n", static_cast<unsigned>(started));
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      ASSERT_EQ(created[i], S_OK);
      LCID locale = 0;
      EXPECT_EQ(sessions[i]->GetLocaleID(&locale), S_OK);
    }
    // (None when a process of an earlier run of this program, still there for a moment after its
    // last client, served them.)
    EXPECT_LE(started, 2u);

    // The sessions are held: one process serves them, any other one ends.
    const DWORD since = GetTickCount();
    while (ServiceProcessesOfThisProcess().size() > 1 && GetTickCount() - since < kEndBoundMilliseconds) Sleep(100);
    EXPECT_LE(ServiceProcessesOfThisProcess().size(), 1u) << "a server process that no client reached still runs";
    for (int i = 0; i < 2; ++i) {
      LCID locale = 0;
      EXPECT_EQ(sessions[i]->GetLocaleID(&locale), S_OK) << i;
    }
  }
  CoUninitialize();
}

}  // namespace
