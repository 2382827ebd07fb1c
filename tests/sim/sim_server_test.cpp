// The sample historian's session object, driven through its vtables.
#include <windows.h>
#include <ole2.h>
#include <ocidl.h>
#include <olectl.h>

#include <functional>
#include <string>
#include <vector>

#include "com/text.h"
#include "TVXHDASim.h"
#include "com/module_lock.h"
#include "com/owners.h"
#include "opchda.h"
#include "sim/history_store.h"
#include "sim/session_registry.h"
#include "sim/sim_class_factory.h"
#include "sim/sim_server.h"
#include "sim/sim_version.h"
#include "support/leak_check.h"
#include "support/time_text.h"
#include "tests/sim/fake_shutdown_sink.h"
#include "support/ole_text.h"

namespace {

using tvx::com::ComPtr;
using tvx::com::UniqueTaskMem;
using tvx::sim::CTVXHDASimServer;
using tvx::sim::HistoryStore;
using tvx::sim::SessionRegistry;
using tvx::test::FakeShutdownSink;
using tvx::test::Ticks;
using tvx::test::OleString;

// Reads the UTC system clock as one integer, so a test can take a reading before and after a call
// and demand that the server's own time lies between the two.
ULONGLONG NowTicks() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return Ticks(now);
}

// T and iid must name the same interface: the result travels through an untyped pointer, so a
// mismatch would compile. A failed creation is recorded but does not end the test, because
// EXPECT_EQ lets the function return; a caller that cannot go on with a null session has to assert
// on it itself.
template <class T>
ComPtr<T> NewSession(REFIID iid) {
  ComPtr<T> session;
  EXPECT_EQ(CTVXHDASimServer::Create(iid, session.put_void()), S_OK);
  return session;
}

// Asks an object for a further interface and hands back an owned reference. As with NewSession, T
// and iid have to agree, and a refusal is recorded without stopping the caller.
template <class T, class U>
ComPtr<T> Query(U* from, REFIID iid) {
  ComPtr<T> result;
  EXPECT_EQ(from->QueryInterface(iid, result.put_void()), S_OK);
  return result;
}

// Everything GetHistorianStatus hands out, the two texts in owners.
struct Status {
  DWORD status = 0;
  FILETIME current{};
  FILETIME start{};
  WORD major = 0;
  WORD minor = 0;
  WORD build = 0;
  UniqueTaskMem<OLECHAR> statusText;
  UniqueTaskMem<OLECHAR> vendorText;

  // Returns the result unjudged so that the test can ASSERT on it before it looks at the fields.
  // On success the two texts belong to the owners, which is why the tests need no cleanup of their
  // own and declare a new Status for each reading.
  HRESULT Read(IOPCHDA_Server* server) {
    return server->GetHistorianStatus(&status, &current, &start, &major, &minor, &build,
                                      statusText.put(), vendorText.put());
  }
};

// Takes whichever interface of the session the caller holds and goes through the container to the
// one point. The container reference ends on return, so afterwards it is the returned point that
// keeps the session alive.
ComPtr<IConnectionPoint> ShutdownPoint(IUnknown* session) {
  ComPtr<IConnectionPointContainer> container = Query<IConnectionPointContainer>(session, IID_IConnectionPointContainer);
  ComPtr<IConnectionPoint> point;
  EXPECT_EQ(container->FindConnectionPoint(IID_IOPCShutdown, point.put()), S_OK);
  return point;
}

// Brackets each test with a count of live sessions and module locks. A test that forgets a
// reference to a session therefore fails in TearDown even if its own assertions all passed.
class SimServerTest : public tvx::test::LeakCheckedTest {
 protected:
  void SetUp() override {
    LeakCheckedTest::SetUp();
    // A baseline rather than an assumed zero: the registry and the lock count are process-wide, so
    // what matters is that the test returns them to where they were.
    sessionsBefore_ = SessionRegistry::Instance().SessionCount();
    locksBefore_ = tvx::com::ModuleLockCount();
  }
  void TearDown() override {
    // The status lives in the process-wide store and outlasts the session that set it. Without
    // this reset a test that ends with status 2 and its own text would make a later one miss the
    // expected "Running".
    HistoryStore::Instance().ResetStatus();
    // The test body has returned by now and its local ComPtrs are gone, so a count above the
    // baseline means a reference that was not given back.
    EXPECT_EQ(SessionRegistry::Instance().SessionCount(), sessionsBefore_) << "sessions left alive";
    EXPECT_EQ(tvx::com::ModuleLockCount(), locksBefore_) << "module lock count not back";
    // The base is set up first and torn down last, so the status reset above still happens within
    // the span it watches.
    LeakCheckedTest::TearDown();
  }

 private:
  size_t sessionsBefore_ = 0;
  LONG locksBefore_ = 0;
};

// ---- Identity ----

TEST_F(SimServerTest, AnswersItsInterfacesWithOneIdentity) {
  // One expectation per interface. IOPCShutdown is refused because it is the interface clients
  // implement: the session calls it on their sinks and does not offer it itself.
  struct Row {
    const char* name;
    const IID* iid;
    HRESULT expected;
  };
  const Row rows[] = {
      {"IUnknown", &IID_IUnknown, S_OK},
      {"IOPCHDA_Server", &IID_IOPCHDA_Server, S_OK},
      {"IConnectionPointContainer", &IID_IConnectionPointContainer, S_OK},
      {"ITVXHDASimControl", &IID_ITVXHDASimControl, S_OK},
      {"IOPCCommon", &IID_IOPCCommon, S_OK},
      {"IOPCHDA_SyncRead", &IID_IOPCHDA_SyncRead, S_OK},
      {"IOPCHDA_SyncUpdate", &IID_IOPCHDA_SyncUpdate, S_OK},
      {"IOPCHDA_SyncAnnotations", &IID_IOPCHDA_SyncAnnotations, S_OK},
      {"ITVXHDA_SyncRead", &IID_ITVXHDA_SyncRead, S_OK},
      {"IDispatch", &IID_IDispatch, E_NOINTERFACE},
      {"IOPCShutdown", &IID_IOPCShutdown, E_NOINTERFACE},
  };
  // Asking for IUnknown yields the pointer that serves as the object's COM identity. Every
  // supported interface must lead back to exactly this address, whatever address the interface
  // itself has.
  ComPtr<IUnknown> session = NewSession<IUnknown>(IID_IUnknown);
  ASSERT_TRUE(session);
  for (const Row& row : rows) {
    ComPtr<IUnknown> answer;
    EXPECT_EQ(session->QueryInterface(*row.iid, answer.put_void()), row.expected) << row.name;
    if (FAILED(row.expected)) {
      // A refused QueryInterface must also leave a null pointer, since a caller may look at the
      // pointer alone.
      EXPECT_EQ(answer.get(), nullptr) << row.name;
      continue;
    }
    ComPtr<IUnknown> identity;
    ASSERT_EQ(answer->QueryInterface(IID_IUnknown, identity.put_void()), S_OK) << row.name;
    EXPECT_EQ(identity.get(), session.get()) << row.name << " leads to another identity";
  }
}

TEST_F(SimServerTest, CreateRefusesANullOutPointerAndLeavesNoSession) {
  EXPECT_EQ(CTVXHDASimServer::Create(IID_IUnknown, nullptr), E_POINTER);
  // Starts as a non-null value that is no real object, so finding null afterwards proves that
  // Create wrote to it. The value is never dereferenced. A session built before the interface was
  // refused would show up in the fixture's session count.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(CTVXHDASimServer::Create(IID_IDispatch, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
}

TEST_F(SimServerTest, ClassFactoryCreatesSessionsRefusesAggregationAndLocksTheModule) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(tvx::sim::CTVXHDASimClassFactory::Create(IID_IClassFactory, factory.put_void()), S_OK);
  ComPtr<IOPCHDA_Server> server;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IOPCHDA_Server, server.put_void()), S_OK);
  EXPECT_TRUE(server);

  tvx::test::PlainUnknown outer;
  void* out = reinterpret_cast<void*>(1);
  // COM allows an aggregating caller to ask for IUnknown only, so this request is well formed and
  // the outer object is the sole reason for the refusal.
  EXPECT_EQ(factory->CreateInstance(&outer, IID_IUnknown, &out), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);

  // Taken while the factory and a session are alive, so whatever they add to the count is in the
  // baseline and the difference comes from LockServer alone.
  const LONG locks = tvx::com::ModuleLockCount();
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  EXPECT_EQ(tvx::com::ModuleLockCount(), locks + 1);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  EXPECT_EQ(tvx::com::ModuleLockCount(), locks);
}

// ---- Status ----

TEST_F(SimServerTest, HistorianStatusReportsARunningHistorian) {
  // Taken before the session exists and matched by a second reading after the call, so the
  // reported current time has to fall inside the interval.
  const ULONGLONG before = NowTicks();
  ComPtr<IOPCHDA_Server> server = NewSession<IOPCHDA_Server>(IID_IOPCHDA_Server);
  Status s;
  ASSERT_EQ(s.Read(server.get()), S_OK);
  const ULONGLONG after = NowTicks();

  // A historian whose status nobody has changed reports 1, which goes with the text "Running"
  // below. This depends on earlier tests having reset the shared store.
  EXPECT_EQ(s.status, 1u);
  EXPECT_EQ(s.major, TVX_SIM_VERSION_MAJOR);
  EXPECT_EQ(s.minor, TVX_SIM_VERSION_MINOR);
  EXPECT_EQ(s.build, TVX_SIM_BUILD_NUMBER);
  // The historian starts with the first session of the process, which may be this test's.
  EXPECT_LE(Ticks(s.start), Ticks(s.current));
  EXPECT_GE(Ticks(s.current), before);
  EXPECT_LE(Ticks(s.current), after);
  // ASSERT rather than EXPECT, because the comparisons below build strings from these pointers and
  // a null one must end the test first.
  ASSERT_TRUE(s.statusText);
  ASSERT_TRUE(s.vendorText);
  EXPECT_TRUE(OleString(s.statusText.get()) == OLESTR("Running"));
  EXPECT_TRUE(OleString(s.vendorText.get()) == OLESTR("Quenvale Tarvix HDA Sample Historian"));
}

TEST_F(SimServerTest, EverySessionSharesOneStartTimeAndTheCurrentTimeMoves) {
  ComPtr<IOPCHDA_Server> first = NewSession<IOPCHDA_Server>(IID_IOPCHDA_Server);
  Status a;
  ASSERT_EQ(a.Read(first.get()), S_OK);
  // The system time commonly advances in steps of up to about 16 ms. A pause of 20 ms crosses at
  // least one such step, which the strict comparison at the end needs.
  Sleep(20);
  ComPtr<IOPCHDA_Server> second = NewSession<IOPCHDA_Server>(IID_IOPCHDA_Server);
  Status b;
  ASSERT_EQ(b.Read(second.get()), S_OK);
  EXPECT_EQ(Ticks(a.start), Ticks(b.start));
  EXPECT_GT(Ticks(b.current), Ticks(a.current));
}

TEST_F(SimServerTest, HistorianStatusRefusesEveryNullOutPointerAndTouchesNothing) {
  ComPtr<IOPCHDA_Server> server = NewSession<IOPCHDA_Server>(IID_IOPCHDA_Server);
  // Each pass nulls one of the eight out pointers and keeps the other seven valid. With nulled ==
  // 3, for instance, the major version gets null while the status, both times and the rest point
  // to the locals.
  for (int nulled = 0; nulled < 8; ++nulled) {
    // Every output starts with a recognisable value, so a method that filled some outputs before
    // it noticed the null one would be caught.
    DWORD status = 77;
    FILETIME current{5, 5};
    FILETIME start{6, 6};
    WORD major = 7, minor = 8, build = 9;
    // Raw pointers instead of owners: these marker values were never allocated, and an owner would
    // try to free them.
    LPWSTR statusText = reinterpret_cast<LPWSTR>(1);
    LPWSTR vendorText = reinterpret_cast<LPWSTR>(2);
    const HRESULT hr = server->GetHistorianStatus(
        nulled == 0 ? nullptr : &status, nulled == 1 ? nullptr : &current,
        nulled == 2 ? nullptr : &start, nulled == 3 ? nullptr : &major,
        nulled == 4 ? nullptr : &minor, nulled == 5 ? nullptr : &build,
        nulled == 6 ? nullptr : &statusText, nulled == 7 ? nullptr : &vendorText);
    EXPECT_EQ(hr, E_INVALIDARG) << "argument " << nulled;
    EXPECT_EQ(status, 77u);
    EXPECT_EQ(current.dwLowDateTime, 5u);
    EXPECT_EQ(start.dwLowDateTime, 6u);
    EXPECT_EQ(major + minor + build, 7 + 8 + 9);
    EXPECT_EQ(statusText, reinterpret_cast<LPWSTR>(1));
    EXPECT_EQ(vendorText, reinterpret_cast<LPWSTR>(2));
  }
}

TEST_F(SimServerTest, HistorianStatusOutOfMemoryGivesBackWhatItTook) {
  TVX_REQUIRE_NATIVE_HOOKS();
  ComPtr<IOPCHDA_Server> server = NewSession<IOPCHDA_Server>(IID_IOPCHDA_Server);
  // The two passes fail one allocation each, matching the two texts the method returns. When the
  // second fails, the first has already been taken and must be freed again inside the method.
  for (LONG failing = 0; failing < 2; ++failing) {
    DWORD status = 77;
    LPWSTR statusText = reinterpret_cast<LPWSTR>(1);
    LPWSTR vendorText = reinterpret_cast<LPWSTR>(2);
    FILETIME current{}, start{};
    WORD major = 0, minor = 0, build = 0;
    HRESULT hr;
    {
      // Confined to the single call, so that allocations made by the assertions below are not the
      // ones that fail.
      tvx::test::ScopedAllocationFailure fail(failing);
      hr = server->GetHistorianStatus(&status, &current, &start, &major, &minor, &build,
                                      &statusText, &vendorText);
    }
    EXPECT_EQ(hr, E_OUTOFMEMORY) << "allocation " << failing;
    // The markers survive in both passes, which means that nothing is written to the caller until
    // both texts have been obtained.
    EXPECT_EQ(status, 77u);
    EXPECT_EQ(statusText, reinterpret_cast<LPWSTR>(1));
    EXPECT_EQ(vendorText, reinterpret_cast<LPWSTR>(2));
  }
}

TEST_F(SimServerTest, SetStatusThroughOneSessionIsSeenByEveryOther) {
  ComPtr<IOPCHDA_Server> observer = NewSession<IOPCHDA_Server>(IID_IOPCHDA_Server);
  ComPtr<ITVXHDASimControl> control = NewSession<ITVXHDASimControl>(IID_ITVXHDASimControl);

  // The status belongs to the shared store and not to the controlling session, so the observer, a
  // separate session, reads it back.
  ASSERT_EQ(control->SetStatus(2, OLESTR("Maintenance")), S_OK);
  Status down;
  ASSERT_EQ(down.Read(observer.get()), S_OK);
  EXPECT_EQ(down.status, 2u);
  EXPECT_TRUE(OleString(down.statusText.get()) == OLESTR("Maintenance"));

  ASSERT_EQ(control->SetStatus(3, OLESTR("")), S_OK);
  Status empty;
  ASSERT_EQ(empty.Read(observer.get()), S_OK);
  EXPECT_EQ(empty.status, 3u);
  ASSERT_TRUE(empty.statusText);
  EXPECT_EQ(empty.statusText[0], 0) << "an empty text is a text, not the default";

  // A null text asks for the default of the status, here "Running" for 1, in contrast to the empty
  // text just before, which is kept as given.
  ASSERT_EQ(control->SetStatus(1, nullptr), S_OK);
  Status back;
  ASSERT_EQ(back.Read(observer.get()), S_OK);
  EXPECT_EQ(back.status, 1u);
  EXPECT_TRUE(OleString(back.statusText.get()) == OLESTR("Running"));
}

TEST_F(SimServerTest, SetStatusRefusesValuesOutsideTheEnumerationAndKeepsTheOldOne) {
  ComPtr<ITVXHDASimControl> control = NewSession<ITVXHDASimControl>(IID_ITVXHDASimControl);
  // Sets something other than the default first. Otherwise a refusal that fell back to the default
  // status could not be told from one that left the old value alone.
  ASSERT_EQ(control->SetStatus(2, OLESTR("Down for a while")), S_OK);
  // The accepted values are 1 to 3. The list takes the neighbour on either side, 0 and 4, and the
  // largest DWORD.
  for (DWORD bad : {0u, 4u, 0xFFFFFFFFu}) {
    EXPECT_EQ(control->SetStatus(bad, OLESTR("bad")), E_INVALIDARG) << bad;
  }
  ComPtr<IOPCHDA_Server> server = Query<IOPCHDA_Server>(control.get(), IID_IOPCHDA_Server);
  Status s;
  ASSERT_EQ(s.Read(server.get()), S_OK);
  EXPECT_EQ(s.status, 2u);
  EXPECT_TRUE(OleString(s.statusText.get()) == OLESTR("Down for a while"));
}

// ---- Connection point ----

TEST_F(SimServerTest, FindsOnlyTheShutdownPointWhichKnowsItsContainer) {
  ComPtr<IConnectionPointContainer> container =
      NewSession<IConnectionPointContainer>(IID_IConnectionPointContainer);
  // Starts non-null so that the check below proves the failing lookup cleared it.
  IConnectionPoint* none = reinterpret_cast<IConnectionPoint*>(1);
  EXPECT_EQ(container->FindConnectionPoint(IID_IDispatch, &none), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(container->FindConnectionPoint(IID_IOPCShutdown, nullptr), E_POINTER);

  ComPtr<IConnectionPoint> point = ShutdownPoint(container.get());
  ASSERT_TRUE(point);
  // Begins as the null IID, so the comparison can succeed only if the call really filled it in.
  IID iid = IID_NULL;
  EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
  EXPECT_TRUE(IsEqualIID(iid, IID_IOPCShutdown));
  EXPECT_EQ(point->GetConnectionInterface(nullptr), E_POINTER);
  ComPtr<IConnectionPointContainer> back;
  ASSERT_EQ(point->GetConnectionPointContainer(back.put()), S_OK);
  // Both pointers are the same interface of the same object, so comparing addresses is enough here
  // without going through IUnknown.
  EXPECT_EQ(back.get(), container.get());
  ComPtr<IConnectionPoint> again = ShutdownPoint(container.get());
  EXPECT_EQ(again.get(), point.get()) << "one point per session";
  ComPtr<IConnectionPoint> self = Query<IConnectionPoint>(point.get(), IID_IConnectionPoint);
  EXPECT_EQ(self.get(), point.get());
}

TEST_F(SimServerTest, ThePointKeepsItsSessionAlive) {
  ComPtr<IConnectionPoint> point;
  {
    ComPtr<IUnknown> session = NewSession<IUnknown>(IID_IUnknown);
    // The session's own reference ends with this block, and from there on the point is the only
    // thing the test still holds.
    point = ShutdownPoint(session.get());
  }
  ComPtr<IConnectionPointContainer> container;
  EXPECT_EQ(point->GetConnectionPointContainer(container.put()), S_OK);
  // An absolute count, unlike the fixture's comparison with a baseline: the test relies on no
  // other session being alive in the process.
  EXPECT_EQ(SessionRegistry::Instance().SessionCount(), 1u);
}

TEST_F(SimServerTest, AdviseRefusesWhatIsNoShutdownSinkAndKeepsNoReference) {
  ComPtr<IUnknown> session = NewSession<IUnknown>(IID_IUnknown);
  ComPtr<IConnectionPoint> point = ShutdownPoint(session.get());
  // Preset to 99 so that the zero after each refusal shows that Advise cleared it. A client can
  // then not mistake a stale number for a connection.
  DWORD cookie = 99;
  EXPECT_EQ(point->Advise(nullptr, &cookie), E_POINTER);
  EXPECT_EQ(cookie, 0u);
  tvx::test::PlainUnknown plain;
  cookie = 99;
  EXPECT_EQ(point->Advise(&plain, &cookie), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(cookie, 0u);
  // The object lies on the stack with a count of 1. Advise has to query it to learn that it is no
  // shutdown sink, and must be back at 1 afterwards.
  EXPECT_EQ(plain.References(), 1);
  // Created with one reference, which the test owns and gives back with the Release at the end. In
  // between, a count of 1 means nobody else holds the sink.
  FakeShutdownSink* sink = new FakeShutdownSink();
  EXPECT_EQ(point->Advise(sink, nullptr), E_POINTER);
  EXPECT_EQ(sink->References(), 1);
  sink->Release();
}

TEST_F(SimServerTest, AdviseGivesDistinctCookiesAndUnadviseTakesEachBackOnce) {
  ComPtr<IUnknown> session = NewSession<IUnknown>(IID_IUnknown);
  ComPtr<IConnectionPoint> point = ShutdownPoint(session.get());
  FakeShutdownSink* first = new FakeShutdownSink();
  FakeShutdownSink* second = new FakeShutdownSink();
  DWORD a = 0, b = 0;
  ASSERT_EQ(point->Advise(first, &a), S_OK);
  ASSERT_EQ(point->Advise(second, &b), S_OK);
  EXPECT_NE(a, 0u);
  EXPECT_NE(b, 0u);
  EXPECT_NE(a, b);
  // Only "more than one" is required, which leaves open how many references the point keeps per
  // connection. The exact check comes after Unadvise, when the count must be back to 1.
  EXPECT_GT(first->References(), 1) << "the point holds the sink";

  EXPECT_EQ(point->Unadvise(0), CONNECT_E_NOCONNECTION);
  // Makes a number that differs from both cookies unless one of them is itself 0x5A5A. Cookies 1
  // and 2, for example, give 0x5A59.
  EXPECT_EQ(point->Unadvise(a ^ b ^ 0x5A5A), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(point->Unadvise(a), S_OK);
  EXPECT_EQ(first->References(), 1);
  EXPECT_EQ(point->Unadvise(a), CONNECT_E_NOCONNECTION);

  // The session releases what is still advised when it goes.
  point.reset();
  // Both references have to go, since the point alone would keep the session alive. The second
  // sink was never unadvised, so its count shows whether the session let go of it.
  session.reset();
  EXPECT_EQ(second->References(), 1);
  first->Release();
  second->Release();
}

TEST_F(SimServerTest, EnumeratorsListThePointAndItsConnections) {
  ComPtr<IConnectionPointContainer> container =
      NewSession<IConnectionPointContainer>(IID_IConnectionPointContainer);
  ComPtr<IConnectionPoint> point = ShutdownPoint(container.get());

  ComPtr<IEnumConnectionPoints> points;
  ASSERT_EQ(container->EnumConnectionPoints(points.put()), S_OK);
  // Room for two where one point exists: Next hands out one and answers S_FALSE because it
  // delivered fewer than were asked for.
  IConnectionPoint* listed[2] = {};
  ULONG fetched = 0;
  EXPECT_EQ(points->Next(2, listed, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(listed[0], point.get());
  // Next passes a reference to the caller with each pointer, and a raw array does not release it.
  listed[0]->Release();
  EXPECT_EQ(container->EnumConnectionPoints(nullptr), E_POINTER);

  FakeShutdownSink* first = new FakeShutdownSink();
  FakeShutdownSink* second = new FakeShutdownSink();
  DWORD a = 0, b = 0;
  ASSERT_EQ(point->Advise(first, &a), S_OK);
  ASSERT_EQ(point->Advise(second, &b), S_OK);
  ComPtr<IEnumConnections> connections;
  ASSERT_EQ(point->EnumConnections(connections.put()), S_OK);
  // Taken at the call: a later Unadvise does not change what the enumerator hands out.
  ASSERT_EQ(point->Unadvise(a), S_OK);
  CONNECTDATA data[3] = {};
  fetched = 0;
  EXPECT_EQ(connections->Next(3, data, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 2u);
  // The entries come in the order of the Advise calls. The first is still listed although its
  // connection has ended, because the enumerator keeps its own reference to the sink.
  EXPECT_EQ(data[0].dwCookie, a);
  EXPECT_EQ(data[1].dwCookie, b);
  EXPECT_EQ(data[0].pUnk, static_cast<IUnknown*>(first));
  EXPECT_EQ(data[1].pUnk, static_cast<IUnknown*>(second));
  for (ULONG i = 0; i < fetched; ++i) data[i].pUnk->Release();
  // The enumerator's references have to go before the count is checked; the first sink would
  // otherwise still be held by it.
  connections.reset();
  EXPECT_EQ(first->References(), 1);
  EXPECT_EQ(point->Unadvise(b), S_OK);
  first->Release();
  second->Release();
}

// ---- Shutdown announcement ----

TEST_F(SimServerTest, AnnouncementReachesTheSinksOfEveryLiveSession) {
  ComPtr<IUnknown> one = NewSession<IUnknown>(IID_IUnknown);
  ComPtr<IUnknown> two = NewSession<IUnknown>(IID_IUnknown);
  FakeShutdownSink* first = new FakeShutdownSink();
  FakeShutdownSink* second = new FakeShutdownSink();
  FakeShutdownSink* third = new FakeShutdownSink();
  DWORD cookie = 0;
  // The point is a temporary that is released at the end of the statement, and the connection
  // lasts because the session keeps it. The cookie is overwritten by each call, as nothing here is
  // unadvised by hand.
  ASSERT_EQ(ShutdownPoint(one.get())->Advise(first, &cookie), S_OK);
  ASSERT_EQ(ShutdownPoint(one.get())->Advise(second, &cookie), S_OK);
  ASSERT_EQ(ShutdownPoint(two.get())->Advise(third, &cookie), S_OK);

  // A third session, advised by nobody, announces.
  ComPtr<ITVXHDASimControl> announcer = NewSession<ITVXHDASimControl>(IID_ITVXHDASimControl);
  ASSERT_EQ(announcer->AnnounceShutdown(OLESTR("Going down for maintenance")), S_OK);
  for (FakeShutdownSink* sink : {first, second, third}) {
    ASSERT_EQ(sink->Calls().size(), 1u);
    EXPECT_FALSE(sink->Calls()[0].nullReason);
    EXPECT_TRUE(sink->Calls()[0].reason == OLESTR("Going down for maintenance"));
  }

  // A session that is gone takes its sinks with it.
  one.reset();
  EXPECT_EQ(first->References(), 1);
  // The second round separates dead from living sessions: the first sink stays at one call, while
  // the third, advised on a session that still exists, reaches two.
  ASSERT_EQ(announcer->AnnounceShutdown(OLESTR("again")), S_OK);
  EXPECT_EQ(first->Calls().size(), 1u);
  EXPECT_EQ(third->Calls().size(), 2u);

  // Ends the last session with a sink attached, so that the third sink is left with the test's
  // reference alone.
  two.reset();
  first->Release();
  second->Release();
  third->Release();
}

TEST_F(SimServerTest, AnnouncementPassesANullReasonAndNeedsNoListener) {
  ComPtr<ITVXHDASimControl> control = NewSession<ITVXHDASimControl>(IID_ITVXHDASimControl);
  EXPECT_EQ(control->AnnounceShutdown(OLESTR("nobody listens")), S_OK);
  FakeShutdownSink* sink = new FakeShutdownSink();
  DWORD cookie = 0;
  ASSERT_EQ(ShutdownPoint(control.get())->Advise(sink, &cookie), S_OK);
  // A null reason must reach the sink as null and not as an empty text, which is why the sink
  // records the difference. The announcing session also serves its own sinks.
  EXPECT_EQ(control->AnnounceShutdown(nullptr), S_OK);
  ASSERT_EQ(sink->Calls().size(), 1u);
  EXPECT_TRUE(sink->Calls()[0].nullReason);
  control.reset();
  sink->Release();
}

TEST_F(SimServerTest, AFailingOrUnadvisingSinkDoesNotStopTheOthers) {
  ComPtr<IUnknown> session = NewSession<IUnknown>(IID_IUnknown);
  ComPtr<IConnectionPoint> point = ShutdownPoint(session.get());
  FakeShutdownSink* failing = new FakeShutdownSink();
  FakeShutdownSink* leaving = new FakeShutdownSink();
  FakeShutdownSink* last = new FakeShutdownSink();
  failing->SetAnswer(E_FAIL);
  DWORD failingCookie = 0, leavingCookie = 0, lastCookie = 0;
  // The order of the calls matters: the failing and the leaving sink are advised ahead of the last
  // one, whose call then proves that neither of them ended the round.
  ASSERT_EQ(point->Advise(failing, &failingCookie), S_OK);
  ASSERT_EQ(point->Advise(leaving, &leavingCookie), S_OK);
  ASSERT_EQ(point->Advise(last, &lastCookie), S_OK);
  // From inside its handler a client unadvises and drops its session: no lock may be held.
  HRESULT unadvised = E_UNEXPECTED;
  leaving->SetOnRequest([&] {
    unadvised = point->Unadvise(leavingCookie);
    // Together with the next statement this drops the test's last references to the session in the
    // middle of the announcement. The last sink must still be called, so the announcement cannot
    // depend on the client to keep things alive.
    point.reset();
    session.reset();
  });
  // A separate session announces, because the one that holds the sinks is let go by the handler
  // while the call is running.
  ComPtr<ITVXHDASimControl> announcer = NewSession<ITVXHDASimControl>(IID_ITVXHDASimControl);
  // One sink answered E_FAIL and the announcement still succeeds: a client's answer is not passed
  // on to the announcer.
  EXPECT_EQ(announcer->AnnounceShutdown(OLESTR("bye")), S_OK);
  EXPECT_EQ(unadvised, S_OK);
  EXPECT_EQ(failing->Calls().size(), 1u);
  EXPECT_EQ(leaving->Calls().size(), 1u);
  EXPECT_EQ(last->Calls().size(), 1u);
  announcer.reset();
  for (FakeShutdownSink* sink : {failing, leaving, last}) {
    EXPECT_EQ(sink->References(), 1);
    sink->Release();
  }
}

}  // namespace
