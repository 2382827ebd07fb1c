// Connect and Disconnect of the server object: the registry lookup, creation, status fetch and
// shutdown subscription, every way each can fail, and the object's lifetime.
#include <string>

#include "server_fixture.h"

#if defined(TVX_NATIVE_PLATFORM)
#include "platform/test_hooks.h"
#endif

namespace tvx::test {
namespace {

// ---- Successful connection ----

TEST_F(ServerTest, ConnectCreatesLocallyFetchesStatusAndSubscribes) {
  ASSERT_EQ(ConnectFake(), S_OK);
  EXPECT_EQ(registration_->factory().createCalls, 1);
  EXPECT_EQ(record().statusCalls, 1);
  EXPECT_EQ(record().adviseCalls, 1);
  EXPECT_EQ(record().sinksHeld, 1);
  EXPECT_NE(record().lastAdviseCookie, 0u);
  EXPECT_TRUE(Connected());
  EXPECT_EQ(server_->Disconnect(), S_OK);
  EXPECT_EQ(record().unadviseCalls, 1);
  EXPECT_EQ(record().lastUnadviseCookie, record().lastAdviseCookie.load());
  EXPECT_EQ(record().sinksHeld, 0);
  EXPECT_FALSE(Connected());
}

// ---- The Node argument ----

struct NodeForm {
  const char* name;
  bool namesNode;
  // Fills *node; `text` (the node's name) and `empty` (a zero-length text) are BSTRs and
  // `inner` a VARIANT that live through the call.
  void (*make)(VARIANT* node, BSTR* text, BSTR empty, VARIANT* inner);
};

const NodeForm kNodeForms[] = {
    {"omitted", false, [](VARIANT* node, BSTR*, BSTR, VARIANT*) { *node = OmittedArgument(); }},
    {"VT_EMPTY", false, [](VARIANT* node, BSTR*, BSTR, VARIANT*) { VariantInit(node); }},
    {"VT_NULL", false, [](VARIANT* node, BSTR*, BSTR, VARIANT*) {
       VariantInit(node);
       node->vt = VT_NULL;
     }},
    {"VT_I4", false, [](VARIANT* node, BSTR*, BSTR, VARIANT*) {
       VariantInit(node);
       node->vt = VT_I4;
       node->lVal = 7;
     }},
    {"null VT_BSTR", false, [](VARIANT* node, BSTR*, BSTR, VARIANT*) { *node = BstrArgument(nullptr); }},
    {"zero-length VT_BSTR", false, [](VARIANT* node, BSTR*, BSTR empty, VARIANT*) { *node = BstrArgument(empty); }},
    {"VT_BYREF|VT_BSTR with a zero-length text", false, [](VARIANT* node, BSTR*, BSTR empty, VARIANT* inner) {
       *inner = BstrArgument(empty);
       VariantInit(node);
       node->vt = VT_BYREF | VT_BSTR;
       node->pbstrVal = &inner->bstrVal;
     }},
    {"VT_BSTR", true, [](VARIANT* node, BSTR* text, BSTR, VARIANT*) { *node = BstrArgument(*text); }},
    {"VT_BYREF|VT_BSTR", true, [](VARIANT* node, BSTR* text, BSTR, VARIANT*) {
       VariantInit(node);
       node->vt = VT_BYREF | VT_BSTR;
       node->pbstrVal = text;
     }},
    {"VT_BYREF|VT_VARIANT holding VT_BSTR", true, [](VARIANT* node, BSTR* text, BSTR, VARIANT* inner) {
       *inner = BstrArgument(*text);
       VariantInit(node);
       node->vt = VT_BYREF | VT_VARIANT;
       node->pvarVal = inner;
     }},
    {"VT_BYREF|VT_VARIANT holding VT_I4", false, [](VARIANT* node, BSTR*, BSTR, VARIANT* inner) {
       VariantInit(inner);
       inner->vt = VT_I4;
       VariantInit(node);
       node->vt = VT_BYREF | VT_VARIANT;
       node->pvarVal = inner;
     }},
};

// Every form connects (the ProgID is registered here). Natively the node is a simulated
// machine of its own, so the forms that name it must create the HDA server there, with
// CLSCTX_SERVER and one MULTI_QI entry for IOPCHDA_Server, and the others must not.
TEST_F(ServerTest, NodeFormsChooseWhereTheServerIsCreated) {
  const OleString nodeName = OLESTR("HDANODE7");
  const bool remoteNodes = registration_->RegisterOnNode(nodeName, false);
  UniqueBstr nodeText = Bstr(nodeName);
  UniqueBstr emptyText(SysAllocString(OLESTR("")));
  for (const NodeForm& form : kNodeForms) {
    SCOPED_TRACE(form.name);
    VARIANT node;
    VARIANT inner;
    BSTR text = nodeText.get();
    form.make(&node, &text, emptyText.get(), &inner);
#if defined(TVX_NATIVE_PLATFORM)
    const ULONG activationsBefore = platform::hooks::RemoteActivationCount(nodeName.c_str());
#endif
    ASSERT_EQ(ConnectTo(registration_->progId(), node), S_OK);
    EXPECT_TRUE(Connected());
#if defined(TVX_NATIVE_PLATFORM)
    ASSERT_TRUE(remoteNodes);
    const ULONG activations = platform::hooks::RemoteActivationCount(nodeName.c_str()) - activationsBefore;
    EXPECT_EQ(activations, form.namesNode ? 1u : 0u);
    if (form.namesNode && activations == 1) {
      platform::hooks::RemoteActivation activation;
      ASSERT_TRUE(platform::hooks::GetRemoteActivation(nodeName.c_str(), activationsBefore, &activation));
      EXPECT_TRUE(IsEqualCLSID(activation.clsid, registration_->clsid()));
      EXPECT_EQ(activation.clsctx, static_cast<DWORD>(CLSCTX_SERVER));
      EXPECT_EQ(activation.interfaceCount, 1u);
      EXPECT_TRUE(IsEqualIID(activation.firstInterface, IID_IOPCHDA_Server));
    }
    // The ProgID is known here, so the node's registry is never asked.
    EXPECT_EQ(platform::hooks::RemoteRegistryConnectionCount(nodeName.c_str()), 0u);
#else
    (void)remoteNodes;
#endif
    EXPECT_EQ(server_->Disconnect(), S_OK);
  }
  EXPECT_EQ(record().sinksHeld, 0);
}

TEST_F(ServerTest, ProgIdKnownOnlyOnTheNodeIsReadFromTheNodesRegistry) {
  TVX_REQUIRE_NATIVE_HOOKS();
  FakeHdaRegistration remoteOnly(fake_->unknown(), false);
  ASSERT_TRUE(remoteOnly.ok());
  const OleString nodeName = OLESTR("HDANODE8");
  ASSERT_TRUE(remoteOnly.RegisterOnNode(nodeName, true));
  UniqueBstr nodeText = Bstr(nodeName);
#if defined(TVX_NATIVE_PLATFORM)
  const ULONG registryConnections = platform::hooks::RemoteRegistryConnectionCount(nodeName.c_str());
#endif

  // Without the node the ProgID is unknown here.
  EXPECT_EQ(ConnectTo(remoteOnly.progId(), OmittedArgument()), E_FAIL);
  EXPECT_FALSE(Connected());

  ASSERT_EQ(ConnectTo(remoteOnly.progId(), BstrArgument(nodeText.get())), S_OK);
  EXPECT_TRUE(Connected());
#if defined(TVX_NATIVE_PLATFORM)
  EXPECT_EQ(platform::hooks::RemoteRegistryConnectionCount(nodeName.c_str()) - registryConnections, 1u);
  EXPECT_EQ(platform::hooks::RemoteActivationCount(nodeName.c_str()), 1u);
#endif
  EXPECT_EQ(server_->Disconnect(), S_OK);
}

// ---- Failures before the HDA server exists: the object stays not connected ----

struct RegistryRow {
  const char* name;
  bool createKey;
  bool withClsidKey;
  OleString clsidText;  // empty: no value
  // The expected result; E_FAIL unless the text reaches CLSIDFromString or creation.
  enum class Expect { Fail, ParseResult, CreationResult } expect;
};

TEST_F(ServerTest, RegistryLookupFailuresLeaveTheObjectNotConnected) {
  const OleString unregisteredClass = ClassIdText(UniqueClassId());
  const RegistryRow rows[] = {
      {"ProgID key missing", false, false, OleString(), RegistryRow::Expect::Fail},
      {"CLSID subkey missing", true, false, OleString(), RegistryRow::Expect::Fail},
      {"CLSID value missing", true, true, OleString(), RegistryRow::Expect::Fail},
      {"CLSID value of 256 characters", true, true, OleString(256, OLECHAR('A')), RegistryRow::Expect::Fail},
      {"CLSID value of 255 characters reaches CLSIDFromString", true, true, OleString(255, OLECHAR('A')),
       RegistryRow::Expect::ParseResult},
      {"CLSID text not a class identifier", true, true, OLESTR("not a class"), RegistryRow::Expect::ParseResult},
      {"class not registered", true, true, unregisteredClass, RegistryRow::Expect::CreationResult},
  };
  // Connected first, so each row also shows that a failing Connect lets go of the old server.
  for (const RegistryRow& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(ConnectFake(), S_OK);
    const LONG unadvisesBefore = record().unadviseCalls;
    const OleString progId = UniqueProgId("Row");
    std::unique_ptr<ScopedProgIdKey> key;
    if (row.createKey) {
      key = std::make_unique<ScopedProgIdKey>(progId, row.clsidText.empty() ? nullptr : row.clsidText.c_str(),
                                              row.withClsidKey);
      ASSERT_TRUE(key->ok());
    }
    HRESULT expected = E_FAIL;
    if (row.expect == RegistryRow::Expect::ParseResult) {
      CLSID ignored;
      expected = CLSIDFromString(row.clsidText.c_str(), &ignored);
      ASSERT_TRUE(FAILED(expected));
    } else if (row.expect == RegistryRow::Expect::CreationResult) {
      CLSID clsid;
      ASSERT_EQ(CLSIDFromString(row.clsidText.c_str(), &clsid), S_OK);
      ComPtr<IUnknown> none;
      expected = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, none.put_void());
      ASSERT_TRUE(FAILED(expected));
    }
    EXPECT_EQ(ConnectTo(progId, OmittedArgument()), expected);
    EXPECT_EQ(record().unadviseCalls, unadvisesBefore + 1);
    EXPECT_EQ(record().sinksHeld, 0);
    EXPECT_FALSE(Connected());
  }
}

TEST_F(ServerTest, EmptyProgIdIsNotFound) {
  EXPECT_EQ(server_->Connect(nullptr, OmittedArgument()), E_FAIL);
  UniqueBstr empty(SysAllocString(OLESTR("")));
  EXPECT_EQ(server_->Connect(empty.get(), OmittedArgument()), E_FAIL);
  EXPECT_FALSE(Connected());
}

// A registry key name has at most 255 characters: a longer ProgID names no class, even when the
// registry would truncate it to a name that exists.
TEST_F(ServerTest, ProgIdLongerThanAKeyNameIsNotFound) {
  const OleString known = registration_->progId();
  const OleString cases[] = {known + OleString(65536, ' '), OleString(65536, 'A'),
                             known + OleString(256 - known.size(), ' ')};
  for (const OleString& progId : cases) {
    SCOPED_TRACE(progId.size());
    EXPECT_EQ(ConnectTo(progId, OmittedArgument()), E_FAIL);
  }
  EXPECT_EQ(registration_->factory().createCalls, 0);
  EXPECT_FALSE(Connected());
  // 255 characters are still looked up: a padded name is simply not registered.
  EXPECT_EQ(ConnectTo(known + OleString(255 - known.size(), ' '), OmittedArgument()), E_FAIL);
  EXPECT_EQ(ConnectFake(), S_OK);
  EXPECT_EQ(server_->Disconnect(), S_OK);
}

// A machine name has at most 255 characters (a fully qualified DNS name), after the UNC form's
// two backslashes: a longer node names no machine and reaches neither registry nor creation.
TEST_F(ServerTest, NodeLongerThanAMachineNameIsRefusedBeforeAnyCall) {
  const OleString cases[] = {OleString(100000, 'N'), OleString(256, 'N'), OLESTR("\\\\") + OleString(256, 'N')};
  for (const OleString& name : cases) {
    SCOPED_TRACE(name.size());
    UniqueBstr node = Bstr(name.c_str());
    // Known here, the ProgID would create the HDA server on the node; unknown, it would make
    // the node's registry be asked.
    EXPECT_EQ(ConnectTo(registration_->progId(), BstrArgument(node.get())), E_FAIL);
    EXPECT_EQ(ConnectTo(UniqueProgId("Nowhere"), BstrArgument(node.get())), E_FAIL);
  }
  EXPECT_EQ(registration_->factory().createCalls, 0);
  EXPECT_FALSE(Connected());

  // The longest names are machine names like any other.
  for (const OleString& name : {OleString(255, 'N'), OLESTR("\\\\") + OleString(255, 'M')}) {
    SCOPED_TRACE(name.size());
    const bool remoteNodes = registration_->RegisterOnNode(name, false);
    UniqueBstr node = Bstr(name.c_str());
    EXPECT_EQ(ConnectTo(registration_->progId(), BstrArgument(node.get())), S_OK);
#if defined(TVX_NATIVE_PLATFORM)
    EXPECT_TRUE(remoteNodes);
    EXPECT_EQ(platform::hooks::RemoteActivationCount(name.c_str()), 1u);
#else
    (void)remoteNodes;
#endif
    EXPECT_EQ(server_->Disconnect(), S_OK);
  }
}

TEST_F(ServerTest, UnreachableNodeWithoutLocalProgIdFails) {
  UniqueBstr node = Bstr(OLESTR("NO-SUCH-NODE-4711"));
  EXPECT_EQ(ConnectTo(UniqueProgId("Nowhere"), BstrArgument(node.get())), E_FAIL);
  EXPECT_EQ(registration_->factory().createCalls, 0);
  EXPECT_FALSE(Connected());
}

TEST_F(ServerTest, CreationFailureIsReturnedUnchanged) {
  const HRESULT refused = static_cast<HRESULT>(0x80041234);
  registration_->factory().createResult = refused;
  EXPECT_EQ(ConnectFake(), refused);
  EXPECT_FALSE(Connected());
  EXPECT_EQ(record().statusCalls, 0);
}

// A local server that withdraws its class object as the activation reaches it (its last client
// has just gone) answers CO_E_SERVER_STOPPING, under Wine REGDB_E_CLASSNOTREG: Connect activates
// again, up to three times in all, and a later activation starts a new server. Other failures
// are answered at once.
TEST_F(ServerTest, ActivationOfAStoppingServerIsRepeated) {
  struct Case {
    HRESULT failure;
    LONG failingCreates;
    HRESULT connected;
    LONG createCalls;
  };
  const Case cases[] = {
      {CO_E_SERVER_STOPPING, 1, S_OK, 2},
      {REGDB_E_CLASSNOTREG, 2, S_OK, 3},
      {CO_E_SERVER_STOPPING, -1, CO_E_SERVER_STOPPING, 3},
      {REGDB_E_CLASSNOTREG, -1, REGDB_E_CLASSNOTREG, 3},
      {E_OUTOFMEMORY, 1, E_OUTOFMEMORY, 1},
      {CO_E_SERVER_EXEC_FAILURE, 1, CO_E_SERVER_EXEC_FAILURE, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.failure << " x" << c.failingCreates);
    tvx::test::FakeClassFactory& factory = registration_->factory();
    factory.createCalls = 0;
    factory.createResult = c.failure;
    factory.failingCreates = c.failingCreates;
    EXPECT_EQ(ConnectFake(), c.connected);
    EXPECT_EQ(factory.createCalls, c.createCalls);
    EXPECT_EQ(Connected(), SUCCEEDED(c.connected));
    server_->Disconnect();
  }
}

TEST_F(ServerTest, RemoteCreationFailureIsReturnedUnchanged) {
  TVX_REQUIRE_NATIVE_HOOKS();
  const OleString nodeName = OLESTR("HDANODE9");
  ASSERT_TRUE(registration_->RegisterOnNode(nodeName, false));
  UniqueBstr node = Bstr(nodeName);
  const HRESULT refused = static_cast<HRESULT>(0x80041235);
  registration_->factory().createResult = refused;
  EXPECT_EQ(ConnectTo(registration_->progId(), BstrArgument(node.get())), refused);
  EXPECT_FALSE(Connected());
}

// Created on a node, the object is asked for IOPCHDA_Server in the creation call itself; the
// entry's failure is the answer. (Under Wine the node is ignored and the object made here, with
// the same outcome.)
TEST_F(ServerTest, NodeObjectWithoutServerInterfaceFailsWithTheEntrysResult) {
  const OleString nodeName = OLESTR("HDANODE10");
  registration_->RegisterOnNode(nodeName, false);
  UniqueBstr node = Bstr(nodeName);
  script().offerServer = false;
  EXPECT_EQ(ConnectTo(registration_->progId(), BstrArgument(node.get())), E_NOINTERFACE);
  EXPECT_FALSE(Connected());
  EXPECT_EQ(record().statusCalls, 0);
}

TEST_F(ServerTest, LocalObjectWithoutServerInterfaceIsNotConnected) {
  script().offerServer = false;
  EXPECT_EQ(ConnectFake(), E_FAIL);
  EXPECT_FALSE(Connected());
  EXPECT_EQ(record().statusCalls, 0);
  EXPECT_EQ(record().adviseCalls, 0);
}

// ---- Failures once the HDA server exists: connected, without subscription ----

struct SubscriptionRow {
  const char* name;
  void (*arrange)(FakeHdaScript& script);
  HRESULT expected;
  LONG adviseCalls;
};

const SubscriptionRow kSubscriptionRows[] = {
    {"GetHistorianStatus fails", [](FakeHdaScript& s) { s.statusResult = static_cast<HRESULT>(0x80041001); },
     static_cast<HRESULT>(0x80041001), 0},
    {"no IConnectionPointContainer", [](FakeHdaScript& s) { s.offerContainer = false; }, S_OK, 0},
    {"no IOPCShutdown point", [](FakeHdaScript& s) {
       s.offerShutdownPoint = false;
       s.findPointFailure = static_cast<HRESULT>(0x80041002);
     },
     static_cast<HRESULT>(0x80041002), 0},
    {"Advise fails", [](FakeHdaScript& s) { s.adviseResult = CONNECT_E_ADVISELIMIT; }, CONNECT_E_ADVISELIMIT, 1},
};

TEST_F(ServerTest, LaterFailuresLeaveTheObjectConnectedWithoutSubscription) {
  for (const SubscriptionRow& row : kSubscriptionRows) {
    SCOPED_TRACE(row.name);
    script() = FakeHdaScript();
    row.arrange(script());
    const LONG advisesBefore = record().adviseCalls;
    EXPECT_EQ(ConnectFake(), row.expected);
    EXPECT_EQ(record().adviseCalls - advisesBefore, row.adviseCalls);
    EXPECT_EQ(record().sinksHeld, 0);
    // Still connected: the status comes from this HDA server once it answers.
    script().statusResult = S_OK;
    script().status = 3;
    LONG status = 0;
    EXPECT_EQ(server_->get_HistorianStatus(&status), S_OK);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(server_->Disconnect(), S_OK);
    EXPECT_FALSE(Connected());
  }
}

// ---- Connect while connected ----

TEST_F(ServerTest, ConnectWhileConnectedLetsGoOfThePreviousServer) {
  ComPtr<FakeHdaServer> second = FakeHdaServer::Create();
  const std::shared_ptr<FakeHdaRecord> secondRecord = second->record();
  {
    FakeHdaRegistration secondRegistration(second->unknown());
    ASSERT_TRUE(secondRegistration.ok());

    ASSERT_EQ(ConnectFake(), S_OK);
    const DWORD firstCookie = record().lastAdviseCookie;
    const LONG firstReferences = FakeReferences();

    ASSERT_EQ(ConnectTo(secondRegistration.progId(), OmittedArgument()), S_OK);
    EXPECT_EQ(record().unadviseCalls, 1);
    EXPECT_EQ(record().lastUnadviseCookie, firstCookie);
    EXPECT_EQ(record().sinksHeld, 0);
    EXPECT_EQ(FakeReferences(), firstReferences - 1) << "the first server was not released";
    EXPECT_EQ(secondRecord->sinksHeld, 1);

    // Statuses now come from the second server only.
    const LONG firstCalls = record().statusCalls;
    LONG status = 0;
    EXPECT_EQ(server_->get_HistorianStatus(&status), S_OK);
    EXPECT_EQ(record().statusCalls, firstCalls);
    EXPECT_EQ(secondRecord->statusCalls, 2);

    EXPECT_EQ(server_->Disconnect(), S_OK);
    EXPECT_EQ(secondRecord->sinksHeld, 0);
  }
  second.reset();
  EXPECT_TRUE(secondRecord->destroyed);
}

// A later connection never unadvises the cookie of an earlier one: that cookie may by now
// belong to another client of the same HDA server.
TEST_F(ServerTest, DisconnectUnadvisesOnlyThisConnectionsCookie) {
  ASSERT_EQ(ConnectFake(), S_OK);
  ASSERT_NE(record().lastAdviseCookie, 0u);
  ASSERT_EQ(server_->Disconnect(), S_OK);

  script().adviseResult = E_ACCESSDENIED;
  EXPECT_EQ(ConnectFake(), E_ACCESSDENIED);
  ASSERT_EQ(server_->Disconnect(), S_OK);
  EXPECT_EQ(record().unadviseCalls, 2);
  EXPECT_EQ(record().lastUnadviseCookie, 0u);
}

// ---- Disconnect ----

TEST_F(ServerTest, DisconnectWhenNotConnectedChangesNothing) {
  EXPECT_EQ(server_->Disconnect(), S_OK);
  ASSERT_EQ(ConnectFake(), S_OK);
  EXPECT_EQ(server_->Disconnect(), S_OK);
  EXPECT_EQ(server_->Disconnect(), S_OK);
  EXPECT_EQ(record().unadviseCalls, 1);
  EXPECT_EQ(record().findPointCalls, 2);  // one to advise, one to unadvise
}

// ---- Lifetime ----

// A client that lets go without Disconnect (a script that ends, a macro stopped by an error)
// ends the connection: the HDA server's sink is a relay that does not keep the object.
TEST_F(ServerTest, ReleasedWithoutDisconnectEndsTheConnection) {
  ASSERT_EQ(ConnectFake(), S_OK);
  ComPtr<RecordingSink> sink = RecordingSink::Create();
  const LONG sinkReferences = sink->references();
  DWORD cookie = 0;
  ASSERT_EQ(EventPoint()->Advise(sink.get(), &cookie), S_OK);
  registration_.reset();
  fake_.reset();

  server_.reset();
  EXPECT_EQ(record().unadviseCalls, 1);
  EXPECT_EQ(record().lastUnadviseCookie, record().lastAdviseCookie.load());
  EXPECT_EQ(record().sinksHeld, 0);
  EXPECT_TRUE(record().destroyed) << "the HDA server did not get its last Release";
  EXPECT_EQ(sink->references(), sinkReferences) << "the client's sink is released with the object";
  EXPECT_EQ(com::ModuleLockCount(), moduleLocks_);
}

// A historian that keeps its sink after the object is gone (its process died, say) keeps the
// small relay alone; a request through it reaches nothing.
TEST_F(ServerTest, AShutdownRequestAfterTheLastReleaseIsDropped) {
  script().unadviseResult = RPC_E_DISCONNECTED;
  ASSERT_EQ(ConnectFake(), S_OK);
  ComPtr<RecordingSink> sink = RecordingSink::Create();
  DWORD cookie = 0;
  ASSERT_EQ(EventPoint()->Advise(sink.get(), &cookie), S_OK);
  server_.reset();
  EXPECT_EQ(record().unadviseCalls, 1);
  EXPECT_EQ(record().sinksHeld, 1);
  EXPECT_EQ(com::ModuleLockCount(), moduleLocks_ + 1) << "only the relay is left";

  EXPECT_EQ(fake_->FireShutdown(OLESTR("going")), 1);
  EXPECT_TRUE(sink->calls().empty());
  fake_->DropSinks();
  EXPECT_EQ(com::ModuleLockCount(), moduleLocks_);
}

TEST_F(ServerTest, DisconnectThenReleaseDestroysAndReleasesTheHdaServer) {
  ASSERT_EQ(ConnectFake(), S_OK);
  registration_.reset();
  fake_.reset();
  EXPECT_FALSE(record().destroyed);
  EXPECT_EQ(server_->Disconnect(), S_OK);
  EXPECT_EQ(record().unadviseCalls, 1);
  EXPECT_TRUE(record().destroyed) << "the HDA server did not get its last Release";
  server_.reset();
  EXPECT_EQ(com::ModuleLockCount(), moduleLocks_);
}

TEST_F(ServerTest, DestructionDisconnectsAnUnsubscribedConnection) {
  script().offerContainer = false;
  ASSERT_EQ(ConnectFake(), S_OK);
  registration_.reset();
  fake_.reset();
  EXPECT_FALSE(record().destroyed);
  server_.reset();
  EXPECT_TRUE(record().destroyed);
  EXPECT_EQ(com::ModuleLockCount(), moduleLocks_);
}

}  // namespace
}  // namespace tvx::test
