// One table of client cases, run against the sample historian in the client's process
// (Quenvale.TarvixHDASim, a DLL) and, in the Windows build, against the same historian as a
// local server in a process of its own (Quenvale.TarvixHDASim.Service), where every call and
// callback crosses the process boundary through the HDA interfaces' proxy/stub.
//
// The historian is steered (status, shutdown announcements) through a session of the test's
// own: the local server hands every client of a running process the same historian, as the DLL
// does within a process.
#include <windows.h>
#include <ole2.h>
#include <ocidl.h>
#include <oleauto.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TVXHDAAuto.h"
#include "TVXHDASim.h"
#include "opchda.h"
#include "com/owners.h"
#include "support/leak_check.h"
#include "tests/integration/apartment.h"
#include "tests/integration/client_helpers.h"
#include "tests/integration/integration_support.h"
#include "tests/integration/shutdown_event_sink.h"
#include "support/ole_text.h"

namespace {

using tvx::com::ComPtr;
using tvx::test::Bstr;
using tvx::com::UniqueBstr;
using tvx::test::ShutdownEventSink;
using tvx::test::OleString;

struct Historian {
  const char* name;
  LPCOLESTR progId;
  bool outOfProcess;
};

const Historian kInProcess = {"InProcess", OLESTR("Quenvale.TarvixHDASim"), false};
// The local server's shared class, or the class of the run's own that TVX_TEST_HISTORIAN names.
const OleString kLocalServerProgId = tvx::test::ChosenHistorianProgId(OLESTR("Quenvale.TarvixHDASim.Service"));
const Historian kLocalServer = {"LocalServer", kLocalServerProgId.c_str(), true};

OleString Text(const UniqueBstr& text) { return OleString(text.get(), text.length()); }

// Sessions of the test program's own with each historian, held from the first test to the end
// of the program: a local server then runs for the whole program, rather than exit after one
// test just as the next one looks for it.
class HeldSessions {
 public:
  static HRESULT Hold(LPCOLESTR progId) {
    for (auto& held : sessions_) {
      if (held.progId == progId) return S_OK;
    }
    // Held by the main thread, whose apartment lasts as long as the program (a helper thread's
    // multithreaded apartment ends with the thread, and takes its proxies with it).
    ComPtr<IUnknown> session;
    HRESULT hr = tvx::test::CreateByProgId(progId, IID_IUnknown, &session);
    // A local server of an earlier program may be exiting just as this one asks for it; the
    // next activation starts a new process.
    if (hr == REGDB_E_CLASSNOTREG || HRESULT_FACILITY(hr) == FACILITY_RPC ||
        HRESULT_FACILITY(hr) == FACILITY_WIN32) {
      Sleep(600);
      hr = tvx::test::CreateByProgId(progId, IID_IUnknown, &session);
    }
    if (SUCCEEDED(hr)) sessions_.push_back({progId, std::move(session)});
    return hr;
  }
  static void ReleaseAll() { sessions_.clear(); }

 private:
  struct Held {
    LPCOLESTR progId;
    ComPtr<IUnknown> session;
  };
  static std::vector<Held> sessions_;
};
std::vector<HeldSessions::Held> HeldSessions::sessions_;

class HeldSessionsRelease : public ::testing::Environment {
 public:
  void TearDown() override { HeldSessions::ReleaseAll(); }
};
const auto* const kHeldSessionsRelease = ::testing::AddGlobalTestEnvironment(new HeldSessionsRelease());

class HistorianCasesTest : public tvx::test::LeakCheckedTest,
                           public ::testing::WithParamInterface<Historian> {
 protected:
  void SetUp() override {
    ASSERT_EQ(tvx::test::EnsureServersRegistered(), S_OK);
    ASSERT_EQ(HeldSessions::Hold(GetParam().progId), S_OK);
    // The first session loads the historian (or starts its process) and fills the proxies'
    // caches; the control session keeps a local server running for the whole test.
    ASSERT_EQ(Control(&control_), S_OK);
    LeakCheckedTest::SetUp();
  }
  void TearDown() override {
    tvx::test::DispatchPendingCalls();
    // Marshalling keeps buffers and proxy state of its own across calls; only the in-process
    // case counts every block exactly.
    if (GetParam().outOfProcess || tvx::test::MarshallerKeepsBlocks()) ResetLeakBaseline();
    LeakCheckedTest::TearDown();
    if (control_) {
      tvx::test::RunInMultithreadedApartment([&] {
        control_.reset();
        return S_OK;
      });
    }
  }

  // A session of the test's own with the historian under test, made in (and used from) the
  // multithreaded apartment.
  HRESULT Control(ComPtr<ITVXHDASimControl>* out) {
    return tvx::test::RunInMultithreadedApartment([&] {
      return tvx::test::CreateByProgId(GetParam().progId, IID_ITVXHDASimControl, out);
    });
  }
  HRESULT AnnounceShutdown(LPCOLESTR reason) {
    return tvx::test::RunInMultithreadedApartment([&] { return control_->AnnounceShutdown(reason); });
  }
  HRESULT SetStatus(DWORD status, LPCOLESTR text) {
    return tvx::test::RunInMultithreadedApartment([&] { return control_->SetStatus(status, text); });
  }

  void ConnectNew(ComPtr<IOPCHDAAutoServer>* server) {
    ASSERT_EQ(tvx::test::CreateByProgId(tvx::test::AutomationServerProgId(), IID_IOPCHDAAutoServer, server), S_OK);
    UniqueBstr progId = Bstr(GetParam().progId);
    ASSERT_EQ((*server)->Connect(progId.get(), tvx::test::OmittedArgument()), S_OK);
  }

  ComPtr<ITVXHDASimControl> control_;
};

TEST_P(HistorianCasesTest, ConnectsByProgIdAndReadsTheStatus) {
  ComPtr<IOPCHDAAutoServer> server;
  ASSERT_NO_FATAL_FAILURE(ConnectNew(&server));

  LONG status = 0;
  ASSERT_EQ(server->get_HistorianStatus(&status), S_OK);
  EXPECT_EQ(status, 1);
  DATE start = 0.0, current = 0.0;
  ASSERT_EQ(server->get_HistorianStartTime(&start), S_OK);
  ASSERT_EQ(server->get_HistorianCurrentTime(&current), S_OK);
  EXPECT_GT(start, 0.0);
  EXPECT_LE(start, current);
  short major = -1, minor = -1, build = -1;
  ASSERT_EQ(server->get_HistorianMajorVersion(&major), S_OK);
  ASSERT_EQ(server->get_HistorianMinorVersion(&minor), S_OK);
  ASSERT_EQ(server->get_HistorianBuildNumber(&build), S_OK);
  EXPECT_EQ(major, 1);
  EXPECT_EQ(minor, 0);
  EXPECT_GT(build, 0);
  UniqueBstr statusText, vendor;
  ASSERT_EQ(server->get_HistorianStatusString(statusText.put()), S_OK);
  ASSERT_EQ(server->get_HistorianVendorInfo(vendor.put()), S_OK);
  EXPECT_TRUE(Text(statusText) == OLESTR("Running"));
  EXPECT_TRUE(Text(vendor) == OLESTR("Quenvale Tarvix HDA Sample Historian"));
  EXPECT_EQ(server->Disconnect(), S_OK);
  EXPECT_EQ(server->get_HistorianStatus(&status), E_FAIL);
}

TEST_P(HistorianCasesTest, AStatusChangeOfTheHistorianShowsAtTheNextRefresh) {
  ComPtr<IOPCHDAAutoServer> server;
  ASSERT_NO_FATAL_FAILURE(ConnectNew(&server));
  ASSERT_EQ(SetStatus(3, OLESTR("Rebuilding the archive")), S_OK);
  LONG status = 0;
  ASSERT_EQ(server->get_HistorianStatus(&status), S_OK);
  EXPECT_EQ(status, 3);
  UniqueBstr text;
  ASSERT_EQ(server->get_HistorianStatusString(text.put()), S_OK);
  EXPECT_TRUE(Text(text) == OLESTR("Rebuilding the archive"));
  ASSERT_EQ(SetStatus(1, nullptr), S_OK);
  EXPECT_EQ(server->Disconnect(), S_OK);
}

// The HDA interface itself, as the DLL calls it: every [out] argument arrives, the texts are the
// caller's to free with the task allocator.
TEST_P(HistorianCasesTest, GetHistorianStatusHandsOverEveryOutArgument) {
  ComPtr<IOPCHDA_Server> hda;
  ASSERT_EQ(tvx::test::CreateByProgId(GetParam().progId, IID_IOPCHDA_Server, &hda), S_OK);
  DWORD status = 0;
  FILETIME current = {}, start = {};
  WORD major = 0, minor = 0, build = 0;
  LPWSTR statusText = nullptr, vendor = nullptr;
  ASSERT_EQ(hda->GetHistorianStatus(&status, &current, &start, &major, &minor, &build, &statusText, &vendor), S_OK);
  const tvx::com::UniqueTaskMem<WCHAR> ownedStatus(statusText), ownedVendor(vendor);
  EXPECT_EQ(status, 1u);
  EXPECT_NE(start.dwHighDateTime, 0u);
  EXPECT_EQ(major, 1);
  ASSERT_NE(statusText, nullptr);
  ASSERT_NE(vendor, nullptr);
  EXPECT_TRUE(OleString(statusText) == OLESTR("Running"));
  EXPECT_TRUE(OleString(vendor) == OLESTR("Quenvale Tarvix HDA Sample Historian"));
}

// The announcement travels from the historian to the DLL's IOPCShutdown sink, and from there to
// the client's ServerShutDown sink; across processes, the first leg is a call back into the
// client's process.
TEST_P(HistorianCasesTest, TheShutdownAnnouncementReachesTheClientSink) {
  ComPtr<IOPCHDAAutoServer> server;
  ASSERT_NO_FATAL_FAILURE(ConnectNew(&server));
  ComPtr<IConnectionPointContainer> container;
  ASSERT_EQ(server.As(IID_IConnectionPointContainer, &container), S_OK);
  ComPtr<IConnectionPoint> point;
  ASSERT_EQ(container->FindConnectionPoint(DIID_DIOPCHDAServerEvent, point.put()), S_OK);
  auto* sink = new ShutdownEventSink();
  DWORD cookie = 0;
  ASSERT_EQ(point->Advise(sink, &cookie), S_OK);

  ASSERT_EQ(AnnounceShutdown(OLESTR("Historian going down for maintenance")), S_OK);
  ASSERT_EQ(AnnounceShutdown(nullptr), S_OK);
  const auto events = sink->Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(events[0].wellFormed);
  EXPECT_TRUE(events[0].reason == OLESTR("Historian going down for maintenance"));
  // A null reason stays null through the historian's proxy ([unique] string); in the client's
  // process the DLL makes it a null BSTR, and only a further apartment crossing (to a sink in a
  // single-threaded apartment) turns that into an empty one.
  EXPECT_TRUE(events[1].wellFormed);
  EXPECT_TRUE(events[1].reason.empty());
  if (!tvx::test::InSingleThreadedApartment()) {
    EXPECT_TRUE(events[1].nullReason);
  }

  EXPECT_EQ(point->Unadvise(cookie), S_OK);
  EXPECT_EQ(server->Disconnect(), S_OK);
  ASSERT_EQ(AnnounceShutdown(OLESTR("after the disconnect")), S_OK);
  EXPECT_EQ(sink->Events().size(), 2u);
  point.reset();
  container.reset();
  server.reset();
  tvx::test::DispatchPendingCalls();
  EXPECT_EQ(sink->References(), 1) << "a reference on the sink was kept";
  sink->Release();
}

std::string HistorianName(const ::testing::TestParamInfo<Historian>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(InProcess, HistorianCasesTest, ::testing::Values(kInProcess), HistorianName);
#if defined(TVX_TEST_LOCAL_SERVER)
INSTANTIATE_TEST_SUITE_P(LocalServer, HistorianCasesTest, ::testing::Values(kLocalServer), HistorianName);
#endif

}  // namespace
