// ServerShutDown end to end: clients advise an event sink at the DLL's server object, the server
// objects are connected to the sample historian, and the historian announces its shutdown.
//
// The historian is reached for the announcement through a session of its own: a sample-historian
// object created by the test, beside the ones the DLL created. An announcement made through any
// session goes to the clients of every session of the process, so every connected server object
// hears it.
#include <windows.h>
#include <ole2.h>
#include <ocidl.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include "TVXHDAAuto.h"
#include "TVXHDASim.h"
#include "com/owners.h"
#include "support/leak_check.h"
#include "tests/integration/apartment.h"
#include "tests/integration/client_helpers.h"
#include "tests/integration/integration_support.h"
#include "tests/integration/shutdown_event_sink.h"

namespace {

using tvx::com::ComPtr;
using tvx::test::Bstr;
using tvx::com::UniqueBstr;
using tvx::test::ShutdownEventSink;

// One client: a connected server object with one advised event sink.
struct Client {
  ComPtr<IOPCHDAAutoServer> server;
  ComPtr<IConnectionPoint> point;
  ShutdownEventSink* sink = nullptr;
  DWORD cookie = 0;

  void Open() {
    ASSERT_EQ(tvx::test::CreateByProgId(tvx::test::AutomationServerProgId(), IID_IOPCHDAAutoServer, &server), S_OK);
    UniqueBstr progId = Bstr(tvx::test::SampleHistorianProgId());
    ASSERT_EQ(server->Connect(progId.get(), tvx::test::OmittedArgument()), S_OK);
    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(server.As(IID_IConnectionPointContainer, &container), S_OK);
    ASSERT_EQ(container->FindConnectionPoint(DIID_DIOPCHDAServerEvent, point.put()), S_OK);
    sink = new ShutdownEventSink();
    ASSERT_EQ(point->Advise(sink, &cookie), S_OK);
    EXPECT_NE(cookie, 0u);
  }
  void Close() {
    if (point && cookie) {
      EXPECT_EQ(point->Unadvise(cookie), S_OK);
    }
    if (server) {
      EXPECT_EQ(server->Disconnect(), S_OK);
    }
    point.reset();
    server.reset();
    if (sink) {
      EXPECT_EQ(sink->References(), 1) << "the DLL kept a reference on the sink";
      sink->Release();
    }
    sink = nullptr;
  }
};

// The historian announces its shutdown through a session of its own, used from the
// multithreaded apartment where the historian lives (its control interface has no proxy). A
// client in a single-threaded apartment keeps dispatching meanwhile, so its sink is called back.
class Historian {
 public:
  HRESULT AnnounceShutdown(LPCOLESTR reason) {
    return tvx::test::RunInMultithreadedApartment([&] {
      ComPtr<ITVXHDASimControl> control;
      const HRESULT hr =
          tvx::test::CreateByProgId(tvx::test::SampleHistorianProgId(), IID_ITVXHDASimControl, &control);
      return SUCCEEDED(hr) ? control->AnnounceShutdown(reason) : hr;
    });
  }
};

class ShutdownEventTest : public tvx::test::LeakCheckedTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(tvx::test::EnsureServersRegistered(), S_OK);
    // The first session loads the historian and fills its caches; that stays for the process.
    ASSERT_EQ(historian_.AnnounceShutdown(OLESTR("warm-up")), S_OK);
    LeakCheckedTest::SetUp();
  }
  void TearDown() override {
    tvx::test::DispatchPendingCalls();
    if (tvx::test::MarshallerKeepsBlocks()) ResetLeakBaseline();
    LeakCheckedTest::TearDown();
  }
  Historian historian_;
};

TEST_F(ShutdownEventTest, EveryConnectedClientHearsTheReason) {
  Client first, second;
  ASSERT_NO_FATAL_FAILURE(first.Open());
  ASSERT_NO_FATAL_FAILURE(second.Open());

  ASSERT_EQ(historian_.AnnounceShutdown(OLESTR("Historian going down for maintenance")), S_OK);
  for (Client* client : {&first, &second}) {
    const auto events = client->sink->Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].wellFormed) << "ServerShutDown is DISPID 1, a method with one BSTR";
    EXPECT_FALSE(events[0].nullReason);
    EXPECT_TRUE(events[0].reason == OLESTR("Historian going down for maintenance"));
  }

  // The event changes nothing: the client is still connected and asks the historian.
  LONG status = 0;
  EXPECT_EQ(first.server->get_HistorianStatus(&status), S_OK);
  EXPECT_EQ(status, 1);

  first.Close();
  second.Close();
}

TEST_F(ShutdownEventTest, AClientThatUnadvisedOrDisconnectedHearsNothingMore) {
  Client advised, unadvised, disconnected;
  ASSERT_NO_FATAL_FAILURE(advised.Open());
  ASSERT_NO_FATAL_FAILURE(unadvised.Open());
  ASSERT_NO_FATAL_FAILURE(disconnected.Open());
  ASSERT_EQ(unadvised.point->Unadvise(unadvised.cookie), S_OK);
  unadvised.cookie = 0;
  ASSERT_EQ(disconnected.server->Disconnect(), S_OK);

  ASSERT_EQ(historian_.AnnounceShutdown(OLESTR("bye")), S_OK);
  EXPECT_EQ(advised.sink->Events().size(), 1u);
  EXPECT_EQ(unadvised.sink->Events().size(), 0u);
  EXPECT_EQ(disconnected.sink->Events().size(), 0u);

  advised.Close();
  unadvised.Close();
  disconnected.Close();
}

// A handler may call back into the server object that is relaying the event: unadvise itself,
// disconnect and connect again, without deadlock, and the object works afterwards.
TEST_F(ShutdownEventTest, AHandlerCanUnadviseDisconnectAndConnectAgain) {
  Client client;
  ASSERT_NO_FATAL_FAILURE(client.Open());
  HRESULT unadvised = E_UNEXPECTED, disconnected = E_UNEXPECTED, reconnected = E_UNEXPECTED;
  client.sink->onEvent = [&] {
    unadvised = client.point->Unadvise(client.cookie);
    disconnected = client.server->Disconnect();
    UniqueBstr progId = Bstr(tvx::test::SampleHistorianProgId());
    reconnected = client.server->Connect(progId.get(), tvx::test::OmittedArgument());
  };
  ASSERT_EQ(historian_.AnnounceShutdown(OLESTR("calling back")), S_OK);
  EXPECT_EQ(client.sink->Events().size(), 1u);
  EXPECT_EQ(unadvised, S_OK);
  EXPECT_EQ(disconnected, S_OK);
  EXPECT_EQ(reconnected, S_OK);
  client.sink->onEvent = nullptr;
  client.cookie = 0;

  LONG status = 0;
  EXPECT_EQ(client.server->get_HistorianStatus(&status), S_OK);
  EXPECT_EQ(status, 1);
  ASSERT_EQ(historian_.AnnounceShutdown(OLESTR("again")), S_OK);
  EXPECT_EQ(client.sink->Events().size(), 1u) << "the unadvised sink heard a second event";
  client.Close();
}

TEST_F(ShutdownEventTest, ANullReasonArrivesAsANullString) {
  Client client;
  ASSERT_NO_FATAL_FAILURE(client.Open());
  ASSERT_EQ(historian_.AnnounceShutdown(nullptr), S_OK);
  const auto events = client.sink->Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].wellFormed);
  // A sink in another apartment gets what the marshaller makes of the null BSTR: Automation reads
  // null and empty alike, and Wine's marshaller delivers an empty one.
  if (tvx::test::InSingleThreadedApartment()) {
    EXPECT_TRUE(events[0].reason.empty());
  } else {
    EXPECT_TRUE(events[0].nullReason);
  }
  client.Close();
}

}  // namespace
