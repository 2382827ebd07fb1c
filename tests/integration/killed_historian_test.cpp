// The historian's process dies in the middle of a session: the client's calls fail with the RPC
// code of a vanished server, nothing hangs or crashes, and a later Connect starts a new
// historian process and works.
//
// Windows build only: it needs the local server. Under Wine the local server is started by the
// client's process, so the test finds the one it started among its own child processes.
#include <windows.h>
#include <ole2.h>
#include <tlhelp32.h>

#include <vector>

#include <gtest/gtest.h>

#include "TVXHDAAuto.h"
#include "com/owners.h"
#include "tests/integration/client_helpers.h"

namespace {

using tvx::com::ComPtr;
using tvx::test::Bstr;
using tvx::com::UniqueBstr;

// The local server's class that starts a process of its own for every session, so that the
// process killed here is this test's alone (or the single-use class of the run's own that
// TVX_TEST_HISTORIAN names).
const std::basic_string<OLECHAR> kServiceProgId =
    tvx::test::ChosenHistorianProgId(OLESTR("Quenvale.TarvixHDASim.Service.SingleUse"));

// The local-server processes that this process started.
std::vector<DWORD> ServiceProcessesOfThisProcess() {
  std::vector<DWORD> found;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return found;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ParentProcessID == GetCurrentProcessId() &&
        lstrcmpiW(entry.szExeFile, L"TVXHDASimService.exe") == 0) {
      found.push_back(entry.th32ProcessID);
    }
  }
  CloseHandle(snapshot);
  return found;
}

bool Kill(DWORD processId) {
  HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, processId);
  if (!process) return false;
  const bool killed = TerminateProcess(process, 9) && WaitForSingleObject(process, 10000) == WAIT_OBJECT_0;
  CloseHandle(process);
  return killed;
}

// What COM reports for a call to an object whose server process is gone.
bool IsVanishedServerCode(HRESULT hr) {
  return hr == RPC_E_DISCONNECTED || hr == RPC_E_SERVER_DIED || hr == RPC_E_SERVER_DIED_DNE ||
         hr == HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE) ||
         hr == HRESULT_FROM_WIN32(RPC_S_CALL_FAILED) ||
         hr == HRESULT_FROM_WIN32(RPC_S_CALL_FAILED_DNE) || hr == CO_E_OBJNOTCONNECTED;
}

TEST(KilledHistorianTest, CallsFailWithAnRpcCodeAndALaterConnectWorks) {
  ComPtr<IOPCHDAAutoServer> server;
  ASSERT_EQ(tvx::test::CreateByProgId(tvx::test::AutomationServerProgId(), IID_IOPCHDAAutoServer, &server), S_OK);
  UniqueBstr progId = Bstr(kServiceProgId.c_str());
  ASSERT_EQ(server->Connect(progId.get(), tvx::test::OmittedArgument()), S_OK);
  const std::vector<DWORD> started = ServiceProcessesOfThisProcess();
  ASSERT_EQ(started.size(), 1u) << "the Connect was to start one historian process";

  ASSERT_TRUE(Kill(started[0]));
  LONG status = 99;
  const HRESULT afterKill = server->get_HistorianStatus(&status);
  EXPECT_TRUE(IsVanishedServerCode(afterKill)) << std::hex << afterKill;
  EXPECT_EQ(status, 99) << "a failed refresh writes nothing";
  // The cached texts of the last good refresh stay readable.
  UniqueBstr text;
  EXPECT_EQ(server->get_HistorianStatusString(text.put()), S_OK);
  EXPECT_EQ(server->Disconnect(), S_OK) << "a disconnect from a dead server releases, and succeeds";

  ASSERT_EQ(server->Connect(progId.get(), tvx::test::OmittedArgument()), S_OK);
  ASSERT_EQ(server->get_HistorianStatus(&status), S_OK);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(server->Disconnect(), S_OK);
}

}  // namespace
