// The sub-interface objects (tear-offs): one new object per request, the server object's
// identity, the server object kept alive by any of them, the module kept loaded, and a tear-off
// made before Connect that reaches the HDA server after it.
#include "server/opchda_server.h"
#include "server/tear_off.h"
#include "server_fixture.h"
#include "support/nothrow_new_failure.h"

namespace tvx::test {
namespace {

using server::COPCHDAServer;

// The server object's reference count, read through an AddRef/Release pair.
ULONG References(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

template <class Interface>
ComPtr<Interface> QueryFor(IUnknown* object, REFIID iid) {
  ComPtr<Interface> result;
  EXPECT_EQ(object->QueryInterface(iid, result.put_void()), S_OK);
  return result;
}

ComPtr<IUnknown> Identity(IUnknown* object) { return QueryFor<IUnknown>(object, IID_IUnknown); }

// A tear-off of the test's own on the tear-off base, whose Capabilities property reports what
// AcquireServerSubInterface answers it (1 when it reached the HDA server's interface).
class ProbeTearOff final
    : public server::TearOff<IOPCHDA_SyncAnnotationsDisp, IID_IOPCHDA_SyncAnnotationsDisp> {
 public:
  explicit ProbeTearOff(server::ServerAccess* server) noexcept : TearOff(server) {}

  HRESULT STDMETHODCALLTYPE get_Capabilities(LONG* capabilities) noexcept override {
    com::ComPtr<IOPCHDA_SyncAnnotations> annotations;
    const HRESULT hr = server().AcquireServerSubInterface(&annotations);
    if (FAILED(hr)) return hr;
    *capabilities = annotations ? 1 : 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Read(VARIANT*, VARIANT*, LONG, VARIANT, VARIANT*, VARIANT*) noexcept override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Insert(LONG, VARIANT, VARIANT, VARIANT, VARIANT*) noexcept override {
    return E_NOTIMPL;
  }
};

class TearOffTest : public ServerTest {
 protected:
  COPCHDAServer& object() { return *static_cast<COPCHDAServer*>(server_.get()); }
};

TEST_F(TearOffTest, EachRequestMakesANewObjectThatHoldsTheServer) {
  const LONG locks = com::ModuleLockCount();
  const ULONG serverReferences = References(server_.get());
  ComPtr<IOPCHDA_SyncReadDisp> first = QueryFor<IOPCHDA_SyncReadDisp>(server_.get(), IID_IOPCHDA_SyncReadDisp);
  ComPtr<IOPCHDA_SyncReadDisp> second = QueryFor<IOPCHDA_SyncReadDisp>(server_.get(), IID_IOPCHDA_SyncReadDisp);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(com::ModuleLockCount(), locks + 2) << "each tear-off counts towards the module's lock";
  EXPECT_EQ(References(server_.get()), serverReferences + 2) << "each holds one reference on the server";
  // A tear-off's own count is its own: the client's AddRef and Release do not reach the server.
  EXPECT_EQ(first->AddRef(), 2u);
  EXPECT_EQ(References(server_.get()), serverReferences + 2);
  EXPECT_EQ(first->Release(), 1u);
  first.reset();
  EXPECT_EQ(com::ModuleLockCount(), locks + 1);
  second.reset();
  EXPECT_EQ(com::ModuleLockCount(), locks);
  EXPECT_EQ(References(server_.get()), serverReferences);
}

TEST_F(TearOffTest, ATearOffAloneKeepsTheServerObjectAlive) {
  const LONG locks = com::ModuleLockCount();  // the server object's unit included
  ComPtr<IOPCHDA_SyncUpdateDisp> update = QueryFor<IOPCHDA_SyncUpdateDisp>(server_.get(), IID_IOPCHDA_SyncUpdateDisp);
  ASSERT_TRUE(update);
  server_.reset();  // the client lets go of the default interface
  EXPECT_EQ(com::ModuleLockCount(), locks + 1) << "the server object is still alive";
  // It still answers, through the tear-off.
  UINT count = 0;
  EXPECT_EQ(update->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  ComPtr<IOPCHDAAutoServer> again = QueryFor<IOPCHDAAutoServer>(update.get(), IID_IOPCHDAAutoServer);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Disconnect(), S_OK);
  again.reset();
  EXPECT_EQ(com::ModuleLockCount(), locks + 1);
  update.reset();
  EXPECT_EQ(com::ModuleLockCount(), locks - 1) << "both objects went with the last reference";
}

TEST_F(TearOffTest, ATearOffHandsOutOtherTearOffsOfTheSameServer) {
  ComPtr<IUnknown> identity = Identity(server_.get());
  ComPtr<IOPCHDA_SyncAnnotationsDisp> annotations =
      QueryFor<IOPCHDA_SyncAnnotationsDisp>(server_.get(), IID_IOPCHDA_SyncAnnotationsDisp);
  ASSERT_TRUE(annotations);
  const LONG locks = com::ModuleLockCount();
  ComPtr<ITVXHDA_SyncReadDisp> events = QueryFor<ITVXHDA_SyncReadDisp>(annotations.get(), IID_ITVXHDA_SyncReadDisp);
  ASSERT_TRUE(events);
  EXPECT_NE(static_cast<IUnknown*>(events.get()), static_cast<IUnknown*>(annotations.get()));
  EXPECT_EQ(com::ModuleLockCount(), locks + 1) << "a new event-search tear-off";
  EXPECT_EQ(Identity(events.get()).get(), identity.get());
  EXPECT_EQ(Identity(annotations.get()).get(), identity.get());
  // IDispatch of a tear-off is the server object's default interface.
  ComPtr<IDispatch> dispatch = QueryFor<IDispatch>(events.get(), IID_IDispatch);
  EXPECT_EQ(static_cast<IUnknown*>(dispatch.get()), static_cast<IUnknown*>(server_.get()));
}

TEST_F(TearOffTest, ObtainedBeforeConnectItWorksAfterConnect) {
  const LONG locks = com::ModuleLockCount();
  ComPtr<IOPCHDA_SyncReadDisp> read = QueryFor<IOPCHDA_SyncReadDisp>(server_.get(), IID_IOPCHDA_SyncReadDisp);
  ComPtr<IOPCHDA_SyncAnnotationsDisp> probe;
  const HRESULT made = ProbeTearOff::Create<ProbeTearOff>(&object(), probe.put_void());
  ASSERT_EQ(made, S_OK);
  LONG capabilities = -1;
  EXPECT_EQ(probe->get_Capabilities(&capabilities), E_FAIL) << "no HDA server yet";

  ASSERT_EQ(ConnectFake(), S_OK);
  EXPECT_EQ(probe->get_Capabilities(&capabilities), S_OK);
  EXPECT_EQ(capabilities, 1) << "the tear-off reaches the HDA server connected after it was made";
  // The read tear-off made before Connect is still the connected server object's.
  EXPECT_EQ(Identity(read.get()).get(), Identity(server_.get()).get());
  ComPtr<IOPCHDAAutoServer> viaTearOff = QueryFor<IOPCHDAAutoServer>(read.get(), IID_IOPCHDAAutoServer);
  const LONG statusCalls = record().statusCalls;
  LONG status = 0;
  EXPECT_EQ(viaTearOff->get_HistorianStatus(&status), S_OK);
  EXPECT_EQ(record().statusCalls, statusCalls + 1);
  // The two tear-offs, and the shutdown relay that the connection subscribed.
  EXPECT_EQ(com::ModuleLockCount(), locks + 3);

  // It survives Disconnect and Connect.
  EXPECT_EQ(server_->Disconnect(), S_OK);
  EXPECT_EQ(probe->get_Capabilities(&capabilities), E_FAIL);
  ASSERT_EQ(ConnectFake(), S_OK);
  EXPECT_EQ(probe->get_Capabilities(&capabilities), S_OK);
  EXPECT_EQ(server_->Disconnect(), S_OK);
}

TEST_F(TearOffTest, TheModuleCannotUnloadWhileATearOffLives) {
  ComPtr<ITVXHDA_SyncReadDisp> events = QueryFor<ITVXHDA_SyncReadDisp>(server_.get(), IID_ITVXHDA_SyncReadDisp);
  server_.reset();
  // The module's lock count is what DllCanUnloadNow answers from: only the tear-off (and the
  // server object it keeps) hold it now.
  EXPECT_EQ(com::ModuleLockCount(), moduleLocks_ + 2);
  events.reset();
  EXPECT_EQ(com::ModuleLockCount(), moduleLocks_);
}

TEST_F(TearOffTest, AllocationFailureGivesOutOfMemory) {
  const LONG locks = com::ModuleLockCount();
  const ULONG serverReferences = References(server_.get());
  for (const IID* iid : {&IID_IOPCHDA_SyncReadDisp, &IID_IOPCHDA_SyncUpdateDisp, &IID_IOPCHDA_SyncAnnotationsDisp,
                         &IID_ITVXHDA_SyncReadDisp}) {
    void* out = reinterpret_cast<void*>(0x1);
    {
      ScopedNothrowNewFailure failure(0);
      EXPECT_EQ(server_->QueryInterface(*iid, &out), E_OUTOFMEMORY);
    }
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(com::ModuleLockCount(), locks);
    EXPECT_EQ(References(server_.get()), serverReferences);
  }
  // The next request succeeds.
  ComPtr<IOPCHDA_SyncReadDisp> read = QueryFor<IOPCHDA_SyncReadDisp>(server_.get(), IID_IOPCHDA_SyncReadDisp);
  EXPECT_TRUE(read);
}

}  // namespace
}  // namespace tvx::test
