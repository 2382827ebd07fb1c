// The historian's process and the client's lifetime. When it dies in the middle of a session,
// the client's calls fail with the RPC code of a vanished server, nothing hangs or crashes, a
// later Connect starts a new historian process and works, and once the client has let go of
// everything nothing of the DLL stays alive. A client that lets go without Disconnect ends the
// connection, so the historian's process exits as it does after a Disconnect.
//
// Windows build only: it needs the local server. Under Wine the local server is started by the
// client's process, so the test finds the one it started among its own child processes.
#include <windows.h>
#include <ole2.h>

#include <vector>

#include <gtest/gtest.h>

#include "TVXHDAAuto.h"
#include "com/owners.h"
#include "support/unfiltered_browser.h"
#include "tests/integration/client_helpers.h"
#include "tests/integration/service_processes.h"

namespace {

using tvx::com::ComPtr;
using tvx::test::Bstr;
using tvx::com::UniqueBstr;
using tvx::test::ServiceProcessesOfThisProcess;

// The local server's class that starts a process of its own for every session, so that the
// process killed here is this test's alone (or the single-use class of the run's own that
// TVX_TEST_HISTORIAN names).
const std::basic_string<OLECHAR> kServiceProgId =
    tvx::test::ChosenHistorianProgId(OLESTR("Quenvale.TarvixHDASim.Service.SingleUse"));

// The local-server processes of this process that are not in `before`.
std::vector<DWORD> StartedSince(const std::vector<DWORD>& before) {
  std::vector<DWORD> started;
  for (DWORD id : ServiceProcessesOfThisProcess()) {
    bool earlier = false;
    for (DWORD old : before) earlier = earlier || old == id;
    if (!earlier) started.push_back(id);
  }
  return started;
}

bool Kill(DWORD processId) {
  HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, processId);
  if (!process) return false;
  const bool killed = TerminateProcess(process, 9) && WaitForSingleObject(process, 10000) == WAIT_OBJECT_0;
  CloseHandle(process);
  return killed;
}

// The DLL's own answer to whether it can be unloaded (it is loaded by the first creation).
HRESULT DllCanUnloadNowOfTheDll() {
  HMODULE module = GetModuleHandleW(L"TVXHDAAuto.dll");
  if (!module) return E_UNEXPECTED;
  using CanUnload = HRESULT(STDAPICALLTYPE*)();
  auto canUnload = reinterpret_cast<CanUnload>(reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
  return canUnload ? canUnload() : E_UNEXPECTED;
}

// Waits for a process to end; false after `milliseconds`, a bound far beyond its idle time that
// only stops a hang.
bool Ends(DWORD processId, DWORD milliseconds) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
  if (!process) return true;  // already gone
  const bool ended = WaitForSingleObject(process, milliseconds) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

// What COM reports for a call to an object whose server process is gone.
bool IsVanishedServerCode(HRESULT hr) {
  return hr == RPC_E_DISCONNECTED || hr == RPC_E_SERVER_DIED || hr == RPC_E_SERVER_DIED_DNE ||
         hr == HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE) ||
         hr == HRESULT_FROM_WIN32(RPC_S_CALL_FAILED) ||
         hr == HRESULT_FROM_WIN32(RPC_S_CALL_FAILED_DNE) || hr == CO_E_OBJNOTCONNECTED;
}

// Makes a server object and connects it to the local server, which starts one historian process
// of its own for it: `*process` is that process.
void ConnectToANewHistorianProcess(ComPtr<IOPCHDAAutoServer>* server, DWORD* process) {
  ASSERT_EQ(tvx::test::CreateByProgId(tvx::test::AutomationServerProgId(), IID_IOPCHDAAutoServer, server), S_OK);
  UniqueBstr progId = Bstr(kServiceProgId.c_str());
  const std::vector<DWORD> before = ServiceProcessesOfThisProcess();
  ASSERT_EQ((*server)->Connect(progId.get(), tvx::test::OmittedArgument()), S_OK);
  const std::vector<DWORD> started = StartedSince(before);
  ASSERT_EQ(started.size(), 1u);
  *process = started[0];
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

// The historian's reference on the shutdown sink dies with its process, in COM's stub: it must
// not keep the server object, its browsers or the module alive once the client lets go.
TEST(KilledHistorianTest, AfterTheClientLetsGoTheDllCanUnload) {
  ComPtr<IOPCHDAAutoServer> server;
  DWORD historianProcess = 0;
  ASSERT_NO_FATAL_FAILURE(ConnectToANewHistorianProcess(&server, &historianProcess));
  ComPtr<IOPCHDA_BrowserDisp> browser;
  ASSERT_EQ(tvx::test::CreateUnfilteredBrowser(server.get(), browser.put()), S_OK);
  EXPECT_EQ(DllCanUnloadNowOfTheDll(), S_FALSE);

  ASSERT_TRUE(Kill(historianProcess));
  ComPtr<IDispatch> names;
  EXPECT_TRUE(IsVanishedServerCode(browser->GetEnum(3, names.put())));
  // Let go without Disconnect, as a script that ends does.
  browser.reset();
  server.reset();
  EXPECT_EQ(DllCanUnloadNowOfTheDll(), S_OK);
}

// A client that lets go without Disconnect (a script that ends, `Set server = Nothing`) ends the
// connection: the historian's process sees its last client go and exits after its idle time.
TEST(KilledHistorianTest, ReleasedWithoutDisconnectTheHistorianProcessEnds) {
  ComPtr<IOPCHDAAutoServer> server;
  DWORD historianProcess = 0;
  ASSERT_NO_FATAL_FAILURE(ConnectToANewHistorianProcess(&server, &historianProcess));
  server.reset();
  EXPECT_TRUE(Ends(historianProcess, 60000)) << "the historian still runs: the connection was not ended";
  EXPECT_EQ(DllCanUnloadNowOfTheDll(), S_OK);
}

// The script object (a client of the DLL) let go without Disconnect, as a script that simply
// ends: its server object goes with it, and so does the connection.
TEST(KilledHistorianTest, TheScriptObjectReleasedWithoutDisconnectEndsTheConnection) {
  ComPtr<IDispatch> script;
  ASSERT_EQ(tvx::test::CreateByProgId(OLESTR("Quenvale.TarvixHDAScript"), IID_IDispatch, &script), S_OK);
  LPOLESTR name = const_cast<LPOLESTR>(OLESTR("Connect"));
  DISPID connect = 0;
  ASSERT_EQ(script->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &connect), S_OK);
  UniqueBstr progId = Bstr(kServiceProgId.c_str());
  VARIANT argument;
  VariantInit(&argument);
  argument.vt = VT_BSTR;
  argument.bstrVal = progId.get();
  DISPPARAMS parameters = {&argument, nullptr, 1, 0};
  const std::vector<DWORD> before = ServiceProcessesOfThisProcess();
  ASSERT_EQ(script->Invoke(connect, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &parameters, nullptr, nullptr,
                           nullptr),
            S_OK);
  const std::vector<DWORD> started = StartedSince(before);
  ASSERT_EQ(started.size(), 1u);
  script.reset();
  EXPECT_TRUE(Ends(started[0], 60000)) << "the historian still runs: the connection was not ended";
}

}  // namespace
