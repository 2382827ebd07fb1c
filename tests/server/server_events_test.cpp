// The server object's event connection point (DIOPCHDAServerEvent) and the relay of the HDA
// server's ShutdownRequest to the clients' sinks.
#include <chrono>
#include <condition_variable>
#include <thread>

#include "server_fixture.h"

namespace tvx::test {
namespace {

// Exercises the server object's connection point as a client would: sinks are advised, listed,
// called and unadvised, and their reference counts show who still holds them. The relay is driven
// in two ways, either through a connected fake historian or by calling the object's own
// IOPCShutdown directly, which needs no connection. Each test starts with the event point already
// fetched. That point shares the server object's reference count, so it has to be let go before
// the base fixture checks that nothing leaked. Tests that connect must also disconnect, because
// the fake holds a reference on the server object while subscribed.
class EventTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    point_ = EventPoint();
    ASSERT_TRUE(point_);
  }
  // The order matters: point_ is a reference on the server object itself, so if it were still
  // held, the base's server_.reset() would not destroy the object and the module lock count would
  // not return to its starting value.
  void TearDown() override {
    point_.reset();
    ServerTest::TearDown();
  }

  // Zero is checked because it marks failure: a refused Advise sets the cookie to 0, and
  // Unadvise(0) finds no connection.
  DWORD AdviseOk(RecordingSink* sink) {
    DWORD cookie = 0;
    EXPECT_EQ(point_->Advise(sink, &cookie), S_OK);
    EXPECT_NE(cookie, 0u);
    return cookie;
  }

  // Lists the connections in slot order. The returned pUnk pointers carry no reference, so they
  // may be compared but not called unless the test still holds the sinks.
  std::vector<CONNECTDATA> Connections() {
    ComPtr<IEnumConnections> connections;
    EXPECT_EQ(point_->EnumConnections(connections.put()), S_OK);
    std::vector<CONNECTDATA> all;
    if (!connections) return all;
    CONNECTDATA data;
    ULONG fetched = 0;
    // Asking for one at a time makes S_FALSE the plain end of the list, with no partly filled
    // batch to handle.
    while (connections->Next(1, &data, &fetched) == S_OK) {
      all.push_back(data);
      data.pUnk->Release();  // identity is all a test compares
    }
    return all;
  }

  // Calls the object in the role of the historian, so the relay can be tested without ConnectFake
  // and without a Disconnect at the end.
  HRESULT Shutdown(LPCWSTR reason) {
    ComPtr<IOPCShutdown> callback;
    EXPECT_EQ(server_.As(IID_IOPCShutdown, &callback), S_OK);
    return callback->ShutdownRequest(reason);
  }

  ComPtr<IConnectionPoint> point_;
};

// ---- The container and the point ----

TEST_F(EventTest, ContainerHasExactlyTheEventPoint) {
  ComPtr<IConnectionPointContainer> container;
  ASSERT_EQ(server_.As(IID_IConnectionPointContainer, &container), S_OK);

  // A non-null start value proves that a failed lookup clears the out pointer; starting from null
  // would pass even if it were left untouched.
  IConnectionPoint* other = reinterpret_cast<IConnectionPoint*>(0x1);
  EXPECT_EQ(container->FindConnectionPoint(IID_IOPCShutdown, &other), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(container->FindConnectionPoint(IID_IDispatch, &other), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(container->FindConnectionPoint(DIID_DIOPCHDAServerEvent, nullptr), E_POINTER);

  IID iid = IID_NULL;
  EXPECT_EQ(point_->GetConnectionInterface(&iid), S_OK);
  EXPECT_TRUE(IsEqualIID(iid, DIID_DIOPCHDAServerEvent));
  EXPECT_EQ(point_->GetConnectionInterface(nullptr), E_POINTER);

  ComPtr<IConnectionPointContainer> back;
  EXPECT_EQ(point_->GetConnectionPointContainer(back.put()), S_OK);
  EXPECT_EQ(back.get(), container.get());

  ComPtr<IEnumConnectionPoints> points;
  ASSERT_EQ(container->EnumConnectionPoints(points.put()), S_OK);
  IConnectionPoint* listed[2] = {nullptr, nullptr};
  ULONG fetched = 0;
  // Two are asked for and one exists, so the call returns S_FALSE yet still hands out one
  // referenced pointer, which is released below.
  EXPECT_EQ(points->Next(2, listed, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(listed[0], point_.get());
  listed[0]->Release();
  // The fetched count may be null only when one element is asked for: here the list is at its end
  // and gives S_FALSE, while a request for two without a count is refused with E_POINTER.
  EXPECT_EQ(points->Next(1, listed, nullptr), S_FALSE);
  EXPECT_EQ(points->Next(2, listed, nullptr), E_POINTER);
  EXPECT_EQ(points->Reset(), S_OK);
  EXPECT_EQ(points->Skip(2), S_FALSE);
  EXPECT_EQ(points->Reset(), S_OK);
  ComPtr<IEnumConnectionPoints> clone;
  // The clone is taken after the Reset, so it starts at the first element although the Skip before
  // had run past the end.
  ASSERT_EQ(points->Clone(clone.put()), S_OK);
  EXPECT_EQ(clone->Next(1, listed, nullptr), S_OK);
  EXPECT_EQ(listed[0], point_.get());
  listed[0]->Release();
}

// ---- Advise and Unadvise ----

TEST_F(EventTest, AdviseRefusesWhatItCannotConnect) {
  ComPtr<RecordingSink> sink = RecordingSink::Create();
  // The 77 shows that Advise itself writes the 0 on failure. It is set again before each further
  // attempt that passes a cookie.
  DWORD cookie = 77;
  EXPECT_EQ(point_->Advise(nullptr, &cookie), E_POINTER);
  EXPECT_EQ(cookie, 0u);
  EXPECT_EQ(point_->Advise(sink.get(), nullptr), E_POINTER);

  // A sink lacking the event interface is reported as CONNECT_E_CANNOTCONNECT, whereas a different
  // QueryInterface failure, such as E_UNEXPECTED below, is passed on unchanged.
  sink->queryResult = E_NOINTERFACE;
  cookie = 77;
  EXPECT_EQ(point_->Advise(sink.get(), &cookie), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(cookie, 0u);

  sink->queryResult = E_UNEXPECTED;
  cookie = 77;
  EXPECT_EQ(point_->Advise(sink.get(), &cookie), E_UNEXPECTED);
  EXPECT_EQ(cookie, 0u);

  // The one reference left is the test's own ComPtr.
  EXPECT_EQ(sink->references(), 1) << "a refused sink must not be kept";
  EXPECT_TRUE(Connections().empty());
}

TEST_F(EventTest, UnadviseEmptiesTheSlotAndTheNextAdviseReusesIt) {
  ComPtr<RecordingSink> a = RecordingSink::Create();
  ComPtr<RecordingSink> b = RecordingSink::Create();
  ComPtr<RecordingSink> c = RecordingSink::Create();
  ComPtr<RecordingSink> d = RecordingSink::Create();
  const DWORD cookieA = AdviseOk(a.get());
  const DWORD cookieB = AdviseOk(b.get());
  const DWORD cookieC = AdviseOk(c.get());
  EXPECT_NE(cookieA, cookieB);
  EXPECT_NE(cookieB, cookieC);
  EXPECT_GT(b->references(), 1) << "the list holds b";

  EXPECT_EQ(point_->Unadvise(cookieB), S_OK);
  EXPECT_EQ(b->references(), 1);
  EXPECT_EQ(point_->Unadvise(cookieB), CONNECT_E_NOCONNECTION);

  // The slots are now a, empty, c. The new sink fills the gap, so the list reads a, d, c and not
  // a, c, d.
  const DWORD cookieD = AdviseOk(d.get());
  const std::vector<CONNECTDATA> list = Connections();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].pUnk, static_cast<IUnknown*>(a.get()));
  EXPECT_EQ(list[1].pUnk, static_cast<IUnknown*>(d.get())) << "b's slot was not reused";
  EXPECT_EQ(list[2].pUnk, static_cast<IUnknown*>(c.get()));
  EXPECT_EQ(list[0].dwCookie, cookieA);
  EXPECT_EQ(list[1].dwCookie, cookieD);
  EXPECT_EQ(list[2].dwCookie, cookieC);

  // b's stale cookie does not cut off d, which now has b's slot.
  EXPECT_EQ(point_->Unadvise(cookieB), CONNECT_E_NOCONNECTION);
  EXPECT_GT(d->references(), 1) << "the list still holds d";

  EXPECT_EQ(point_->Unadvise(0), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(point_->Unadvise(0xDEADBEEF), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(point_->Unadvise(cookieA), S_OK);
  EXPECT_EQ(point_->Unadvise(cookieC), S_OK);
  EXPECT_EQ(point_->Unadvise(cookieD), S_OK);
  EXPECT_EQ(a->references(), 1);
  EXPECT_EQ(c->references(), 1);
  EXPECT_EQ(d->references(), 1);
}

// Forty sinks are advised with none removed in between, so the list has to grow while keeping
// earlier entries: each sink is called once and each cookie still works afterwards.
TEST_F(EventTest, ManySinksGrowTheList) {
  std::vector<ComPtr<RecordingSink>> sinks;
  std::vector<DWORD> cookies;
  for (int i = 0; i < 40; ++i) {
    sinks.push_back(RecordingSink::Create());
    cookies.push_back(AdviseOk(sinks.back().get()));
  }
  EXPECT_EQ(Connections().size(), 40u);
  EXPECT_EQ(Shutdown(OLESTR("all")), S_OK);
  for (auto& sink : sinks) EXPECT_EQ(sink->calls().size(), 1u);
  for (DWORD cookie : cookies) EXPECT_EQ(point_->Unadvise(cookie), S_OK);
}

TEST_F(EventTest, EnumConnectionsIsASnapshotHoldingItsOwnReferences) {
  ComPtr<RecordingSink> a = RecordingSink::Create();
  ComPtr<RecordingSink> b = RecordingSink::Create();
  const DWORD cookieA = AdviseOk(a.get());
  const DWORD cookieB = AdviseOk(b.get());

  ComPtr<IEnumConnections> connections;
  ASSERT_EQ(point_->EnumConnections(connections.put()), S_OK);
  EXPECT_EQ(point_->EnumConnections(nullptr), E_POINTER);
  EXPECT_EQ(point_->Unadvise(cookieA), S_OK);
  // One reference is the test's and one the enumerator's, since the list has dropped its own.
  EXPECT_EQ(a->references(), 2) << "the enumerator keeps its own reference";

  CONNECTDATA data[3] = {};
  ULONG fetched = 0;
  EXPECT_EQ(connections->Next(3, data, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 2u);
  EXPECT_EQ(data[0].pUnk, static_cast<IUnknown*>(a.get()));
  EXPECT_EQ(data[0].dwCookie, cookieA);
  EXPECT_EQ(data[1].pUnk, static_cast<IUnknown*>(b.get()));
  EXPECT_EQ(data[1].dwCookie, cookieB);
  // Next adds a reference for the caller, so a goes from 2 to 3 until data[0] is released.
  EXPECT_EQ(a->references(), 3);
  data[0].pUnk->Release();
  data[1].pUnk->Release();

  ComPtr<IEnumConnections> clone;
  EXPECT_EQ(connections->Reset(), S_OK);
  // The clone copies the position as well as the entries: after skipping a, it yields b and then
  // ends.
  EXPECT_EQ(connections->Skip(1), S_OK);
  ASSERT_EQ(connections->Clone(clone.put()), S_OK);
  EXPECT_EQ(clone->Next(1, data, nullptr), S_OK);
  EXPECT_EQ(data[0].pUnk, static_cast<IUnknown*>(b.get()));
  data[0].pUnk->Release();
  EXPECT_EQ(clone->Next(1, data, nullptr), S_FALSE);

  // Both enumerators hold a reference on a, so both must go before its count can fall back to 1.
  connections.reset();
  clone.reset();
  EXPECT_EQ(a->references(), 1);
  EXPECT_EQ(point_->Unadvise(cookieB), S_OK);
}

TEST_F(EventTest, SinksStillAdvisedAreReleasedWithTheObject) {
  ComPtr<RecordingSink> sink = RecordingSink::Create();
  AdviseOk(sink.get());
  // Both pointers count on the same object, so it is destroyed only by the second reset. The sink
  // is deliberately not unadvised first.
  point_.reset();
  server_.reset();
  EXPECT_EQ(sink->references(), 1);
}

// ---- The relay ----

TEST_F(EventTest, ShutdownRequestReachesEverySinkAsServerShutDown) {
  ASSERT_EQ(ConnectFake(), S_OK);
  ComPtr<RecordingSink> a = RecordingSink::Create();
  ComPtr<RecordingSink> b = RecordingSink::Create();
  ComPtr<RecordingSink> gone = RecordingSink::Create();
  const DWORD cookieA = AdviseOk(a.get());
  const DWORD cookieGone = AdviseOk(gone.get());
  const DWORD cookieB = AdviseOk(b.get());
  // Removing the middle sink leaves an empty slot between a and b, so the relay has to step over
  // it and still reach b.
  EXPECT_EQ(point_->Unadvise(cookieGone), S_OK);

  EXPECT_EQ(fake_->FireShutdown(OLESTR("maintenance")), 1);
  EXPECT_TRUE(gone->calls().empty());
  for (RecordingSink* sink : {a.get(), b.get()}) {
    const std::vector<RecordingSink::Call> calls = sink->calls();
    ASSERT_EQ(calls.size(), 1u);
    const RecordingSink::Call& call = calls[0];
    EXPECT_EQ(call.dispid, 1);
    EXPECT_TRUE(IsEqualIID(call.iid, IID_NULL));
    EXPECT_EQ(call.lcid, static_cast<LCID>(LOCALE_USER_DEFAULT));
    EXPECT_EQ(call.flags, DISPATCH_METHOD);
    EXPECT_EQ(call.argCount, 1u);
    EXPECT_EQ(call.namedCount, 0u);
    EXPECT_EQ(call.argType, VT_BSTR);
    EXPECT_EQ(call.text, OLESTR("maintenance"));
    EXPECT_FALSE(call.resultPointer);
    EXPECT_FALSE(call.exceptionPointer);
    EXPECT_FALSE(call.argErrorPointer);
  }
  // The relay changes nothing: still connected, still subscribed.
  EXPECT_TRUE(Connected());
  EXPECT_EQ(record().sinksHeld, 1);
  EXPECT_EQ(point_->Unadvise(cookieA), S_OK);
  EXPECT_EQ(point_->Unadvise(cookieB), S_OK);
  // Needed before TearDown: while subscribed, the fake keeps the server object alive, and
  // resetting server_ alone would not destroy it.
  EXPECT_EQ(server_->Disconnect(), S_OK);
}

TEST_F(EventTest, NullReasonArrivesAsNullBstrAndNoSinkIsFine) {
  // With no sink advised, the request still succeeds.
  EXPECT_EQ(Shutdown(nullptr), S_OK);
  ComPtr<RecordingSink> sink = RecordingSink::Create();
  const DWORD cookie = AdviseOk(sink.get());
  EXPECT_EQ(Shutdown(nullptr), S_OK);
  const std::vector<RecordingSink::Call> calls = sink->calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].argType, VT_BSTR);
  // Checked separately because the recorded text is empty for both a null BSTR and an empty one.
  EXPECT_TRUE(calls[0].nullText);
  EXPECT_EQ(point_->Unadvise(cookie), S_OK);
}

TEST_F(EventTest, FailingSinkDoesNotStopTheOthers) {
  ComPtr<RecordingSink> failing = RecordingSink::Create();
  ComPtr<RecordingSink> next = RecordingSink::Create();
  // The failing sink is advised first, so it is called before the other one, and its error must
  // neither end the loop nor change the S_OK of ShutdownRequest.
  failing->invokeResult = DISP_E_MEMBERNOTFOUND;
  const DWORD cookieFailing = AdviseOk(failing.get());
  const DWORD cookieNext = AdviseOk(next.get());
  EXPECT_EQ(Shutdown(OLESTR("x")), S_OK);
  EXPECT_EQ(failing->calls().size(), 1u);
  EXPECT_EQ(next->calls().size(), 1u);
  EXPECT_EQ(point_->Unadvise(cookieFailing), S_OK);
  EXPECT_EQ(point_->Unadvise(cookieNext), S_OK);
}

// The handler unadvises itself and advises another sink from a second thread and waits for it:
// were the list's lock held during the call, that thread would block until the relay ends.
TEST_F(EventTest, HandlerMayAdviseAndUnadviseFromAnotherThread) {
  ComPtr<RecordingSink> self = RecordingSink::Create();
  ComPtr<RecordingSink> newcomer = RecordingSink::Create();
  const DWORD selfCookie = AdviseOk(self.get());
  DWORD newcomerCookie = 0;
  HRESULT unadviseResult = E_FAIL;
  HRESULT adviseResult = E_FAIL;
  bool finishedInTime = false;
  std::thread worker;
  IConnectionPoint* point = point_.get();
  std::mutex lock;
  std::condition_variable done;
  bool finished = false;
  self->onInvoke = [&] {
    worker = std::thread([&, point] {
      unadviseResult = point->Unadvise(selfCookie);
      adviseResult = point->Advise(newcomer.get(), &newcomerCookie);
      // The flag is set under the same mutex the handler waits with, so the wake-up cannot be lost
      // between its check and its wait.
      std::lock_guard<std::mutex> hold(lock);
      finished = true;
      done.notify_one();
    });
    std::unique_lock<std::mutex> wait(lock);
    // The time limit turns a blocked relay into a failed expectation instead of a hang: the
    // handler returns after ten seconds, the relay ends and the worker can finish.
    finishedInTime = done.wait_for(wait, std::chrono::seconds(10), [&] { return finished; });
  };
  EXPECT_EQ(Shutdown(OLESTR("bye")), S_OK);
  // The handler ran inside Shutdown, so worker has been started by now. Joining comes before the
  // results are read, as the worker writes them without a lock when the wait has timed out.
  worker.join();
  EXPECT_TRUE(finishedInTime) << "Advise/Unadvise blocked while the sinks were being called";
  EXPECT_EQ(unadviseResult, S_OK);
  EXPECT_EQ(adviseResult, S_OK);
  // The relay has also given back any reference it took for the call, leaving only the test's.
  EXPECT_EQ(self->references(), 1);
  EXPECT_TRUE(newcomer->calls().empty()) << "a sink advised during the relay is not part of it";
  // The handler refers to locals of this test and would start another thread if called again, so
  // it is removed before the cleanup.
  self->onInvoke = nullptr;
  EXPECT_EQ(point_->Unadvise(newcomerCookie), S_OK);
}

TEST_F(EventTest, HandlerMayUnadviseItselfOnTheSameThread) {
  ComPtr<RecordingSink> self = RecordingSink::Create();
  ComPtr<RecordingSink> other = RecordingSink::Create();
  const DWORD selfCookie = AdviseOk(self.get());
  const DWORD otherCookie = AdviseOk(other.get());
  IConnectionPoint* point = point_.get();
  // A plain pointer is captured so that the handler holds no reference on the server object;
  // point_ outlives the call.
  self->onInvoke = [point, selfCookie] { point->Unadvise(selfCookie); };
  EXPECT_EQ(Shutdown(OLESTR("bye")), S_OK);
  // Removing the sink being called must not make the relay skip the one after it.
  EXPECT_EQ(other->calls().size(), 1u);
  EXPECT_EQ(self->references(), 1);
  EXPECT_EQ(point_->Unadvise(otherCookie), S_OK);
}

}  // namespace
}  // namespace tvx::test
