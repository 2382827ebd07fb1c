// The server object as a COM object: creation, QueryInterface and identity, the members not
// offered yet, and the HDA server pointers that its sub-interface objects will share
// (AcquireServerSubInterface), including calls that overlap a Disconnect.
#include <thread>

#include "server/opchda_server.h"
#include "server_fixture.h"

namespace tvx::test {
namespace {

using server::COPCHDAServer;

ComPtr<IUnknown> Query(IUnknown* object, REFIID iid, HRESULT* hr) {
  ComPtr<IUnknown> result;
  *hr = object->QueryInterface(iid, result.put_void());
  return result;
}

TEST_F(ServerTest, CreationHandsOutTheFirstReference) {
  EXPECT_EQ(server_->AddRef(), 2u);
  EXPECT_EQ(server_->Release(), 1u);
  const LONG locks = com::ModuleLockCount();
  ComPtr<IUnknown> unknown;
  EXPECT_EQ(CreateServerObject(IID_IClassFactory, unknown.put_void()), E_NOINTERFACE);
  EXPECT_EQ(unknown.get(), nullptr);
  EXPECT_EQ(com::ModuleLockCount(), locks) << "an object whose first query failed was not destroyed";
  EXPECT_EQ(CreateServerObject(IID_IUnknown, nullptr), E_POINTER);
}

TEST_F(ServerTest, QueryInterfaceAnswersItsInterfacesWithOneIdentity) {
  HRESULT hr;
  ComPtr<IUnknown> identity = Query(server_.get(), IID_IUnknown, &hr);
  ASSERT_EQ(hr, S_OK);

  enum Answer { kNone, kOwn, kTearOff };
  struct Row {
    const char* name;
    const IID* iid;
    Answer answer;
  };
  const IID unknownIid = {0x0badf00d, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
  const Row rows[] = {
      {"IUnknown", &IID_IUnknown, kOwn},
      {"IOPCShutdown", &IID_IOPCShutdown, kOwn},
      {"IDispatch", &IID_IDispatch, kOwn},
      {"IOPCHDAAutoServer", &IID_IOPCHDAAutoServer, kOwn},
      {"IConnectionPointContainer", &IID_IConnectionPointContainer, kOwn},
      {"IConnectionPoint", &IID_IConnectionPoint, kOwn},
      {"IOPCHDA_SyncReadDisp", &IID_IOPCHDA_SyncReadDisp, kTearOff},
      {"IOPCHDA_SyncUpdateDisp", &IID_IOPCHDA_SyncUpdateDisp, kTearOff},
      {"IOPCHDA_SyncAnnotationsDisp", &IID_IOPCHDA_SyncAnnotationsDisp, kTearOff},
      {"ITVXHDA_SyncReadDisp", &IID_ITVXHDA_SyncReadDisp, kTearOff},
      {"IOPCHDA_Server", &IID_IOPCHDA_Server, kNone},
      {"IEnumConnections", &IID_IEnumConnections, kNone},
      {"IClassFactory", &IID_IClassFactory, kNone},
      {"DIOPCHDAServerEvent", &DIID_DIOPCHDAServerEvent, kNone},
      {"an unknown interface", &unknownIid, kNone},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ComPtr<IUnknown> answer = Query(server_.get(), *row.iid, &hr);
    if (row.answer == kNone) {
      EXPECT_EQ(hr, E_NOINTERFACE);
      EXPECT_EQ(answer.get(), nullptr);
      continue;
    }
    ASSERT_EQ(hr, S_OK);
    // Every interface leads back to the same identity. The server object's own interfaces are
    // reflexive; a sub-interface asked again, of itself, is a new tear-off.
    ComPtr<IUnknown> again = Query(answer.get(), *row.iid, &hr);
    EXPECT_EQ(hr, S_OK);
    if (row.answer == kOwn) {
      EXPECT_EQ(again.get(), answer.get());
    } else {
      EXPECT_NE(again.get(), answer.get());
    }
    ComPtr<IUnknown> back = Query(answer.get(), IID_IUnknown, &hr);
    EXPECT_EQ(back.get(), identity.get());
  }

  ComPtr<IUnknown> shutdown = Query(server_.get(), IID_IOPCShutdown, &hr);
  EXPECT_EQ(shutdown.get(), identity.get()) << "IOPCShutdown is the identity";
  ComPtr<IUnknown> dispatch = Query(server_.get(), IID_IDispatch, &hr);
  EXPECT_EQ(dispatch.get(), static_cast<IUnknown*>(server_.get())) << "IDispatch is the dual interface";
  EXPECT_EQ(server_->QueryInterface(IID_IUnknown, nullptr), E_POINTER);

  // One reference count for all interfaces: a reference taken through one is given back
  // through another.
  ComPtr<IConnectionPointContainer> container;
  ASSERT_EQ(server_.As(IID_IConnectionPointContainer, &container), S_OK);
  const ULONG count = server_->AddRef() - 1;
  server_->Release();
  container->AddRef();
  EXPECT_EQ(identity->Release(), count);
}

// ---- AcquireServerSubInterface ----

class AcquireTest : public ServerTest {
 protected:
  COPCHDAServer& object() { return *static_cast<COPCHDAServer*>(server_.get()); }
};

TEST_F(AcquireTest, QueriedOnceAndCachedUntilDisconnect) {
  ComPtr<IOPCCommon> common;
  EXPECT_EQ(object().AcquireServerSubInterface(&common), E_FAIL);
  EXPECT_FALSE(common);

  ASSERT_EQ(ConnectFake(), S_OK);
  const LONG connectedReferences = FakeReferences();
  ASSERT_EQ(object().AcquireServerSubInterface(&common), S_OK);
  ASSERT_TRUE(common);
  ComPtr<IOPCCommon> second;
  ASSERT_EQ(object().AcquireServerSubInterface(&second), S_OK);
  EXPECT_EQ(second.get(), common.get());
  EXPECT_EQ(record().commonQueries, 1);
  common.reset();
  second.reset();
  EXPECT_EQ(FakeReferences(), connectedReferences + 1) << "the cache keeps exactly one reference";

  // After Disconnect the cache is gone with the connection, and nothing is queried.
  ASSERT_EQ(server_->Disconnect(), S_OK);
  EXPECT_EQ(object().AcquireServerSubInterface(&common), E_FAIL);
  EXPECT_EQ(record().commonQueries, 1);
}

TEST_F(AcquireTest, MissingInterfaceFailsAndIsAskedForAgainLater) {
  script().offerCommon = false;
  ASSERT_EQ(ConnectFake(), S_OK);
  ComPtr<IOPCCommon> common;
  EXPECT_EQ(object().AcquireServerSubInterface(&common), E_FAIL);
  EXPECT_FALSE(common);
  script().offerSyncRead = false;
  ComPtr<IOPCHDA_SyncRead> read;
  EXPECT_EQ(object().AcquireServerSubInterface(&read), E_FAIL);

  script().offerCommon = true;
  EXPECT_EQ(object().AcquireServerSubInterface(&common), S_OK);
  EXPECT_EQ(record().commonQueries, 2);
  common.reset();
  EXPECT_EQ(server_->Disconnect(), S_OK);
}

TEST_F(AcquireTest, FirstUseFromManyThreadsKeepsOneReference) {
  ASSERT_EQ(ConnectFake(), S_OK);
  const LONG connectedReferences = FakeReferences();
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int round = 0; round < 50; ++round) {
        ComPtr<IOPCCommon> common;
        if (object().AcquireServerSubInterface(&common) != S_OK || !common) ++failures;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(FakeReferences(), connectedReferences + 1);
  EXPECT_EQ(server_->Disconnect(), S_OK);
  EXPECT_EQ(FakeReferences(), connectedReferences - 1);
}

// Callers on other threads use the HDA server while the object disconnects and reconnects:
// each call completes against a server it holds a reference on, or returns E_FAIL. Every
// connection gets a fake of its own, which Disconnect's Release destroys, so a call that used
// a pointer without holding a reference would touch freed memory (which AddressSanitizer
// reports natively).
TEST_F(AcquireTest, CallsOverlappingDisconnectCompleteOrFail) {
  registration_->factory().MakeFreshFakes(FakeHdaScript());
  ASSERT_EQ(ConnectFake(), S_OK);
  std::atomic<bool> stop{false};
  std::atomic<int> unexpected{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      while (!stop) {
        HRESULT hr;
        if (i % 2 == 0) {
          ComPtr<IOPCCommon> common;
          hr = object().AcquireServerSubInterface(&common);
          if (SUCCEEDED(hr)) {
            LCID lcid = 0;
            common->GetLocaleID(&lcid);  // a call through the pointer taken
          }
        } else {
          LONG status = 0;
          hr = server_->get_HistorianStatus(&status);
          UniqueBstr text;
          if (server_->get_HistorianStatusString(text.put()) != S_OK) ++unexpected;
        }
        if (hr != S_OK && hr != E_FAIL) ++unexpected;
      }
    });
  }
  for (int round = 0; round < 200; ++round) {
    EXPECT_EQ(server_->Disconnect(), S_OK);
    EXPECT_EQ(ConnectFake(), S_OK);
  }
  stop = true;
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(unexpected, 0);
  EXPECT_EQ(server_->Disconnect(), S_OK);
  const auto fakes = registration_->factory().FreshRecords();
  EXPECT_EQ(fakes.size(), 201u);
  for (const auto& fake : fakes) EXPECT_TRUE(fake->destroyed);
}

}  // namespace
}  // namespace tvx::test
