// DllGetClassObject, the class object and DllCanUnloadNow, with the module library linked into
// the test program: DllMain is called here as the loader would call it for the DLL.
#include <windows.h>
#include <ole2.h>

#include <atomic>
#include <clocale>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TVXHDAAuto.h"
#include "com/module_lock.h"
#include "com/owners.h"
#include "module/module_exports.h"
#include "support/nothrow_new_failure.h"
#include "support/leak_check.h"

namespace {

using tvx::com::ComPtr;
using tvx::com::ModuleLockCount;

// Never a class of this module.
const CLSID kOtherClass = {0x6b1d7a40, 0x2f0e, 0x4c3b, {0x9a, 0x55, 0x10, 0x2e, 0x3c, 0x4d, 0x5e, 0x6f}};

// A non-null marker that is never dereferenced. Out pointers start with it, so finding null after
// a failed call proves that the callee cleared them.
void* const kSentinel = reinterpret_cast<void*>(static_cast<UINT_PTR>(0x1234));

// Tests how the module hands out its class object, creates server objects from it and decides
// whether it may be unloaded. All of this meets in the module lock count: a class object held by
// clients, each LockServer(TRUE) and a live server object keep it above zero, and DllCanUnloadNow
// answers S_OK once it is back at zero. The suite attaches the module before its first test, and
// each test must begin and end with a count of zero. Tests that need a fresh class object detach
// and attach again first.
class ClassObjectTest : public tvx::test::LeakCheckedTest {
 protected:
  // The derived parameterized fixtures inherit this pair, so each of their suites attaches and
  // detaches too. A test that calls Detach must call Attach again, since later tests in the suite
  // rely on it.
  static void SetUpTestSuite() { Attach(); }
  static void TearDownTestSuite() { Detach(); }

  // The module code is linked into the test program, so the program's own handle stands for the
  // DLL's. The null last argument is what the loader passes for a dynamic load or, in Detach, for
  // an unload by FreeLibrary.
  static void Attach() { DllMain(GetModuleHandleW(nullptr), DLL_PROCESS_ATTACH, nullptr); }
  static void Detach() { DllMain(GetModuleHandleW(nullptr), DLL_PROCESS_DETACH, nullptr); }

  void SetUp() override {
    LeakCheckedTest::SetUp();
    ASSERT_EQ(ModuleLockCount(), 0) << "an earlier test left objects or locks behind";
  }
  // By now the test's own pointers are gone, so a count above zero means a reference or a
  // LockServer call was not undone.
  void TearDown() override {
    EXPECT_EQ(ModuleLockCount(), 0) << "objects or locks left behind";
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    LeakCheckedTest::TearDown();
  }

  // The caller owns one reference through the returned pointer. A failed request is recorded but
  // does not stop the test, so the pointer can be empty.
  static ComPtr<IClassFactory> GetFactory() {
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(DllGetClassObject(CLSID_OPCHDAServer, IID_IClassFactory, factory.put_void()), S_OK);
    return factory;
  }
};

struct ClassObjectRequest {
  // Also becomes the test's name, so it must be unique in the table and hold only letters, digits
  // or underscores.
  const char* what;
  const CLSID* clsid;
  const IID* iid;
  bool nullOut;
  HRESULT expected;
};

// Names the row in test listings.
void PrintTo(const ClassObjectRequest& row, std::ostream* os) { *os << row.what; }

class DllGetClassObjectTest : public ClassObjectTest,
                              public ::testing::WithParamInterface<ClassObjectRequest> {};

TEST_P(DllGetClassObjectTest, AnswersAsTheTableSays) {
  const ClassObjectRequest& request = GetParam();
  void* out = kSentinel;
  const HRESULT hr = DllGetClassObject(*request.clsid, *request.iid, request.nullOut ? nullptr : &out);
  EXPECT_EQ(hr, request.expected);
  // With a null out argument there is no pointer to inspect, so only the result code is checked.
  if (request.nullOut) return;
  if (FAILED(hr)) {
    EXPECT_EQ(out, nullptr);
  } else {
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(ModuleLockCount(), 1) << "a client's class object keeps the module loaded";
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    // The rows that succeed ask for IClassFactory or IUnknown, so the pointer can be released as
    // IUnknown. Without this the teardown would find a count of 1.
    static_cast<IUnknown*>(out)->Release();
  }
}

// NullOutOtherClass pins the order of the checks: the null pointer is reported even when the class
// is unknown too. The Dispatch and ServerInterface rows show that the class object does not answer
// for interfaces of the server object.
INSTANTIATE_TEST_SUITE_P(
    Requests, DllGetClassObjectTest,
    ::testing::Values(
        ClassObjectRequest{"NullOut", &CLSID_OPCHDAServer, &IID_IClassFactory, true, E_POINTER},
        ClassObjectRequest{"NullOutOtherClass", &kOtherClass, &IID_IClassFactory, true, E_POINTER},
        ClassObjectRequest{"OtherClass", &kOtherClass, &IID_IClassFactory, false, CLASS_E_CLASSNOTAVAILABLE},
        ClassObjectRequest{"InterfaceIdAsClass", &IID_IOPCHDAAutoServer, &IID_IUnknown, false,
                           CLASS_E_CLASSNOTAVAILABLE},
        ClassObjectRequest{"Dispatch", &CLSID_OPCHDAServer, &IID_IDispatch, false, E_NOINTERFACE},
        ClassObjectRequest{"ServerInterface", &CLSID_OPCHDAServer, &IID_IOPCHDAAutoServer, false,
                           E_NOINTERFACE},
        ClassObjectRequest{"ClassFactory", &CLSID_OPCHDAServer, &IID_IClassFactory, false, S_OK},
        ClassObjectRequest{"Unknown", &CLSID_OPCHDAServer, &IID_IUnknown, false, S_OK}),
    [](const ::testing::TestParamInfo<ClassObjectRequest>& info) { return std::string(info.param.what); });

TEST_F(ClassObjectTest, IsMadeOnceAndKeptUntilProcessDetach) {
  // Drops a class object that an earlier test may have left cached, so that the allocation counted
  // below really happens.
  Detach();
  Attach();
  const LONG before = tvx::test::NothrowNewCount();
  ComPtr<IClassFactory> first = GetFactory();
  ComPtr<IUnknown> second;
  ASSERT_EQ(DllGetClassObject(CLSID_OPCHDAServer, IID_IUnknown, second.put_void()), S_OK);
  EXPECT_EQ(static_cast<IUnknown*>(first.get()), second.get());
  // Two requests for different interfaces cost one allocation. After the second Detach and Attach
  // the third request raises the difference to 2.
  EXPECT_EQ(tvx::test::NothrowNewCount() - before, 1);
  first.reset();
  second.reset();

  // Detach drops the cached one; the next request makes a new one.
  Detach();
  Attach();
  ComPtr<IClassFactory> third = GetFactory();
  EXPECT_TRUE(third);
  EXPECT_EQ(tvx::test::NothrowNewCount() - before, 2);
}

// Eight threads race for the first creation, and exactly one object may come out of it.
TEST_F(ClassObjectTest, ThreadsAskingAtOnceGetTheSameObject) {
  Detach();
  Attach();
  const LONG before = tvx::test::NothrowNewCount();
  constexpr int kThreads = 8;
  // Each thread writes only its own slot, so the vectors need no lock as long as they are not
  // resized. A slot left at E_FAIL would show a thread that never got its answer.
  std::vector<IUnknown*> got(kThreads, nullptr);
  std::vector<HRESULT> results(kThreads, E_FAIL);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // Holds each thread until all eight have arrived, so that the requests overlap as closely as
      // possible.
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      results[i] = DllGetClassObject(CLSID_OPCHDAServer, IID_IUnknown, reinterpret_cast<void**>(&got[i]));
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(results[i], S_OK);
    EXPECT_EQ(got[i], got[0]);
  }
  // One allocation means that no thread built a spare object and threw it away. The eight
  // references together count as a single module lock.
  EXPECT_EQ(tvx::test::NothrowNewCount() - before, 1);
  EXPECT_EQ(ModuleLockCount(), 1);
  // Each thread received a reference of its own, so the shared object is released once per slot.
  for (IUnknown* p : got) {
    if (p) p->Release();
  }
}

TEST_F(ClassObjectTest, CreationOutOfMemoryIsReportedAndTheNextRequestSucceeds) {
  // With a cached class object the request would allocate nothing, and the planned failure would
  // never be met.
  Detach();
  Attach();
  {
    // The argument 0 makes the very next allocation fail. The block ends before GetFactory, which
    // must succeed.
    tvx::test::ScopedNothrowNewFailure failNext(0);
    void* out = kSentinel;
    EXPECT_EQ(DllGetClassObject(CLSID_OPCHDAServer, IID_IClassFactory, &out), E_OUTOFMEMORY);
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_TRUE(GetFactory());
}

// The lock is taken with the first client reference and returned with the last; those in between
// change nothing. The reference the module keeps for its cache does not count.
TEST_F(ClassObjectTest, ClientReferencesCountAsOneModuleLock) {
  ComPtr<IClassFactory> factory = GetFactory();
  ASSERT_TRUE(factory);
  EXPECT_EQ(ModuleLockCount(), 1);
  factory->AddRef();
  factory->AddRef();
  EXPECT_EQ(ModuleLockCount(), 1);
  factory->Release();
  factory->Release();
  EXPECT_EQ(ModuleLockCount(), 1);
  ComPtr<IUnknown> unknown;
  ASSERT_EQ(factory.As(IID_IUnknown, &unknown), S_OK);
  EXPECT_EQ(static_cast<IUnknown*>(factory.get()), unknown.get());
  ComPtr<IUnknown> none;
  EXPECT_EQ(factory.As(IID_IDispatch, &none), E_NOINTERFACE);
  EXPECT_FALSE(none);
  unknown.reset();
  factory.reset();
  EXPECT_EQ(ModuleLockCount(), 0);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

// The locks go 1, 2, 1, so one survives the release of the factory. It is undone through a pointer
// fetched later, because the locks belong to the module and not to the reference that took them.
TEST_F(ClassObjectTest, LockServerKeepsTheModuleUntilEveryLockIsUndone) {
  ComPtr<IClassFactory> factory = GetFactory();
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  factory.reset();
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);  // one lock left

  factory = GetFactory();
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);  // the class object is held
  factory.reset();
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(ClassObjectTest, ALiveServerObjectKeepsTheModuleAfterTheClassObjectIsReleased) {
  ComPtr<IClassFactory> factory = GetFactory();
  ComPtr<IUnknown> server;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, server.put_void()), S_OK);
  ASSERT_TRUE(server);
  factory.reset();
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  // The second interface is obtained before the first is released, so the server object stays
  // alive throughout and the last release alone frees the module.
  ComPtr<IOPCHDAAutoServer> automation;
  EXPECT_EQ(server.As(IID_IOPCHDAAutoServer, &automation), S_OK);
  server.reset();
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  automation.reset();
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

struct InstanceRequest {
  const char* what;
  bool aggregate;
  const IID* iid;
  bool nullOut;
  HRESULT expected;
};

// Names the row in test listings.
void PrintTo(const InstanceRequest& row, std::ostream* os) { *os << row.what; }

class CreateInstanceTest : public ClassObjectTest,
                           public ::testing::WithParamInterface<InstanceRequest> {};

TEST_P(CreateInstanceTest, AnswersAsTheTableSays) {
  const InstanceRequest& request = GetParam();
  ComPtr<IClassFactory> factory = GetFactory();
  ASSERT_TRUE(factory);
  // Any IUnknown serves as the would-be outer object: it is never called.
  IUnknown* outer = request.aggregate ? static_cast<IUnknown*>(factory.get()) : nullptr;
  void* out = kSentinel;
  const HRESULT hr = factory->CreateInstance(outer, *request.iid, request.nullOut ? nullptr : &out);
  EXPECT_EQ(hr, request.expected);
  if (!request.nullOut && FAILED(hr)) {
    EXPECT_EQ(out, nullptr);
  }
  // Nothing but the held class object is alive: a refused or failed creation destroyed the object.
  EXPECT_EQ(ModuleLockCount(), SUCCEEDED(hr) ? 2 : 1);
  // Success means a count of 2, the held class object plus the new server object; the latter is
  // released here so that the teardown finds zero.
  if (SUCCEEDED(hr)) {
    ASSERT_NE(out, nullptr);
    static_cast<IUnknown*>(out)->Release();
  }
}

// NullOutAggregated shows that the null pointer is reported before the aggregation.
// AggregatedUnknown is refused although IUnknown is the one interface COM lets an outer object ask
// for.
INSTANTIATE_TEST_SUITE_P(
    Requests, CreateInstanceTest,
    ::testing::Values(
        InstanceRequest{"NullOut", false, &IID_IOPCHDAAutoServer, true, E_POINTER},
        InstanceRequest{"NullOutAggregated", true, &IID_IUnknown, true, E_POINTER},
        InstanceRequest{"AggregatedUnknown", true, &IID_IUnknown, false, CLASS_E_NOAGGREGATION},
        InstanceRequest{"AggregatedServer", true, &IID_IOPCHDAAutoServer, false, CLASS_E_NOAGGREGATION},
        InstanceRequest{"InterfaceTheServerLacks", false, &IID_IClassFactory, false, E_NOINTERFACE},
        InstanceRequest{"Unknown", false, &IID_IUnknown, false, S_OK},
        InstanceRequest{"Dispatch", false, &IID_IDispatch, false, S_OK},
        InstanceRequest{"Server", false, &IID_IOPCHDAAutoServer, false, S_OK}),
    [](const ::testing::TestParamInfo<InstanceRequest>& info) { return std::string(info.param.what); });

// If a creation makes three allocations, n = 0, 1 and 2 each fail one of them and n = 3 succeeds
// and ends the loop.
TEST_F(ClassObjectTest, CreateInstanceOutOfMemoryLeavesNothingBehind) {
  ComPtr<IClassFactory> factory = GetFactory();
  ASSERT_TRUE(factory);
  // Each allocation of the creation fails in turn, until the creation needs none of them to fail.
  for (LONG n = 0;; ++n) {
    // Stops the otherwise endless loop if creation keeps failing for some other reason.
    ASSERT_LT(n, 50) << "creation never succeeded";
    void* out = kSentinel;
    HRESULT hr;
    {
      tvx::test::ScopedNothrowNewFailure fail(n);
      hr = factory->CreateInstance(nullptr, IID_IOPCHDAAutoServer, &out);
    }
    if (hr == S_OK) {
      // Success at n = 0 would mean that the failure hit nothing and the loop proved nothing.
      EXPECT_GT(n, 0) << "the creation allocated nothing";
      static_cast<IUnknown*>(out)->Release();
      break;
    }
    EXPECT_EQ(hr, E_OUTOFMEMORY) << "allocation " << n;
    EXPECT_EQ(out, nullptr);
    // The 1 is the factory held by this test; a half-built server object left alive would raise
    // it.
    EXPECT_EQ(ModuleLockCount(), 1) << "allocation " << n;
  }
}

TEST_F(ClassObjectTest, ProcessAttachSetsTheEnvironmentsLocale) {
  const char* fromEnvironment = std::setlocale(LC_ALL, "");
  ASSERT_NE(fromEnvironment, nullptr);
  // Copied at once, because later setlocale calls may overwrite the string behind the returned
  // pointer.
  const std::string expected = fromEnvironment;
  // Moves away from the environment's locale, so that Attach has to set it again.
  std::setlocale(LC_ALL, "C");
  Attach();
  const char* now = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(std::string(now), expected);
  // Puts back the locale every C program starts with, for the tests that follow.
  std::setlocale(LC_ALL, "C");
}

}  // namespace
