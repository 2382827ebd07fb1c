// Callers in every apartment of the process: objects of the DLL made in a single-threaded
// apartment are the same objects, with the same answers, when another single-threaded apartment
// or the multithreaded one takes them out of the Global Interface Table (no proxy comes between),
// and ServerShutDown reaches each client's sink in the sink's own apartment.
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#include <ocidl.h>
#include <cguid.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "TVXHDAAuto.h"
#include "TVXHDASim.h"
#include "com/owners.h"
#include "support/leak_check.h"
#include "support/unfiltered_browser.h"
#include "tests/integration/client_helpers.h"
#include "tests/integration/integration_support.h"
#include "tests/integration/shutdown_event_sink.h"

namespace {

using tvx::com::ComPtr;
using tvx::test::Bstr;
using tvx::com::UniqueBstr;
using tvx::test::ShutdownEventSink;

// A thread of its own apartment that runs the tasks it is given, one at a time, and in between
// dispatches the calls that reach its apartment (a single-threaded apartment needs that to be
// called back).
class ApartmentThread {
 public:
  explicit ApartmentThread(DWORD model) : model_(model), thread_([this] { Loop(); }) {}
  ~ApartmentThread() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    thread_.join();
  }

  // Runs `work` on the thread and waits for it.
  void Run(const std::function<void()>& work) {
    std::unique_lock<std::mutex> hold(lock_);
    task_ = &work;
    changed_.wait(hold, [&] { return task_ == nullptr; });
  }

  DWORD id() const { return id_; }

 private:
  void Loop() {
    id_ = GetCurrentThreadId();
    const bool ok = SUCCEEDED(CoInitializeEx(nullptr, model_));
    for (;;) {
      const std::function<void()>* task = nullptr;
      {
        std::lock_guard<std::mutex> hold(lock_);
        if (stop_) break;
        task = task_;
      }
      if (task) {
        if (ok) (*task)();
        std::lock_guard<std::mutex> hold(lock_);
        task_ = nullptr;
        changed_.notify_all();
        continue;
      }
      Dispatch();
    }
    if (ok) CoUninitialize();
  }

  // Waits a little for calls to this apartment and dispatches them.
  static void Dispatch() {
#if defined(TVX_NATIVE_PLATFORM)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
#else
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 2, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
#endif
  }

  const DWORD model_;
  std::mutex lock_;
  std::condition_variable changed_;
  const std::function<void()>* task_ = nullptr;
  bool stop_ = false;
  std::atomic<DWORD> id_{0};
  std::thread thread_;
};

ComPtr<IGlobalInterfaceTable> Table() {
  ComPtr<IGlobalInterfaceTable> table;
  EXPECT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                             IID_IGlobalInterfaceTable, table.put_void()),
            S_OK);
  return table;
}

template <class T>
ComPtr<T> FromTable(DWORD cookie, REFIID iid) {
  ComPtr<T> out;
  EXPECT_EQ(Table()->GetInterfaceFromGlobal(cookie, iid, out.put_void()), S_OK);
  return out;
}

// The event connection point of the server object registered in the table under `cookie`, for
// the calling apartment.
void EventPointFromTable(DWORD cookie, ComPtr<IConnectionPoint>* point) {
  ComPtr<IOPCHDAAutoServer> server = FromTable<IOPCHDAAutoServer>(cookie, IID_IOPCHDAAutoServer);
  ComPtr<IConnectionPointContainer> container;
  ASSERT_EQ(server.As(IID_IConnectionPointContainer, &container), S_OK);
  ASSERT_EQ(container->FindConnectionPoint(DIID_DIOPCHDAServerEvent, point->put()), S_OK);
}

IUnknown* IdentityOf(IUnknown* object) {
  ComPtr<IUnknown> identity;
  object->QueryInterface(IID_IUnknown, identity.put_void());
  return identity.get();  // compared only, while the object lives
}

// What one apartment sees of a connected server object: its status and the names at the root of
// the historian's namespace, through the server object, a browser and its collection.
struct View {
  LONG status = 0;
  LONG handleCount = 0;
  LONG names = -1;
};

View Look(IOPCHDAAutoServer* server, IOPCHDA_BrowserDisp* browser) {
  View view;
  EXPECT_EQ(server->get_HistorianStatus(&view.status), S_OK);
  ComPtr<IDispatch> collection;
  EXPECT_TRUE(SUCCEEDED(browser->GetEnum(1, collection.put())));  // the branches at the root
  ComPtr<IOPCHDA_EnumItemIDsDisp> names;
  if (collection && SUCCEEDED(collection.As(IID_IOPCHDA_EnumItemIDsDisp, &names))) {
    EXPECT_EQ(names->get_Count(&view.names), S_OK);
  }
  SAFEARRAY* items = SafeArrayCreateVector(VT_BSTR, 1, 1);
  SAFEARRAY* clients = SafeArrayCreateVector(VT_I4, 1, 1);
  const tvx::com::UniqueSafeArray ownedItems(items), ownedClients(clients);
  LONG index = 1, client = 7;
  UniqueBstr item = Bstr(OLESTR("Plant.Boiler.Temperature"));
  SafeArrayPutElement(items, &index, item.get());
  SafeArrayPutElement(clients, &index, &client);
  tvx::com::UniqueSafeArray handles, errors;
  if (SUCCEEDED(server->GetItemHandles(1, &items, &clients, handles.put(), errors.put()))) {
    view.handleCount = static_cast<LONG>(handles.get()->rgsabound[0].cElements);
    SAFEARRAY* release = handles.get();
    tvx::com::UniqueSafeArray releaseErrors;
    server->ReleaseItemHandles(1, &release, releaseErrors.put());
  }
  return view;
}

class ApartmentClientTest : public tvx::test::LeakCheckedTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(tvx::test::EnsureServersRegistered(), S_OK);
    // The first creation loads both DLLs and fills their caches; that stays for the process.
    ComPtr<IOPCHDAAutoServer> warmUp;
    ASSERT_EQ(tvx::test::CreateByProgId(tvx::test::AutomationServerProgId(), IID_IOPCHDAAutoServer, &warmUp), S_OK);
    warmUp.reset();
    LeakCheckedTest::SetUp();
  }
};

TEST_F(ApartmentClientTest, ObjectsMadeInOneApartmentAreTheSameObjectsInEveryOther) {
  ApartmentThread first(COINIT_APARTMENTTHREADED), second(COINIT_APARTMENTTHREADED), mta(COINIT_MULTITHREADED);
  DWORD serverCookie = 0, browserCookie = 0;
  IUnknown* identity = nullptr;
  View made;
  first.Run([&] {
    ComPtr<IOPCHDAAutoServer> server;
    ASSERT_EQ(tvx::test::CreateByProgId(tvx::test::AutomationServerProgId(), IID_IOPCHDAAutoServer, &server), S_OK);
    UniqueBstr progId = Bstr(tvx::test::SampleHistorianProgId());
    ASSERT_EQ(server->Connect(progId.get(), tvx::test::OmittedArgument()), S_OK);
    ComPtr<IOPCHDA_BrowserDisp> browser;
    ASSERT_EQ(tvx::test::CreateUnfilteredBrowser(server.get(), browser.put()), S_OK);
    made = Look(server.get(), browser.get());
    identity = IdentityOf(server.get());
    ASSERT_EQ(Table()->RegisterInterfaceInGlobal(server.get(), IID_IOPCHDAAutoServer, &serverCookie), S_OK);
    ASSERT_EQ(Table()->RegisterInterfaceInGlobal(browser.get(), IID_IOPCHDA_BrowserDisp, &browserCookie), S_OK);
  });
  ASSERT_NE(serverCookie, 0u);
  EXPECT_EQ(made.status, 1);
  EXPECT_EQ(made.handleCount, 1);
  EXPECT_GT(made.names, 0);

  for (ApartmentThread* other : {&second, &mta}) {
    other->Run([&] {
      ComPtr<IOPCHDAAutoServer> server = FromTable<IOPCHDAAutoServer>(serverCookie, IID_IOPCHDAAutoServer);
      ComPtr<IOPCHDA_BrowserDisp> browser = FromTable<IOPCHDA_BrowserDisp>(browserCookie, IID_IOPCHDA_BrowserDisp);
      ASSERT_TRUE(server && browser);
      EXPECT_EQ(IdentityOf(server.get()), identity) << "a proxy came between";
      const View seen = Look(server.get(), browser.get());
      EXPECT_EQ(seen.status, made.status);
      EXPECT_EQ(seen.handleCount, made.handleCount);
      EXPECT_EQ(seen.names, made.names);
      // The read tear-off made here is direct too: its identity is the server object's.
      ComPtr<IOPCHDA_SyncReadDisp> read;
      ASSERT_EQ(server.As(IID_IOPCHDA_SyncReadDisp, &read), S_OK);
      EXPECT_EQ(IdentityOf(read.get()), identity);
    });
  }
  first.Run([&] {
    ComPtr<IOPCHDAAutoServer> server = FromTable<IOPCHDAAutoServer>(serverCookie, IID_IOPCHDAAutoServer);
    EXPECT_EQ(Table()->RevokeInterfaceFromGlobal(browserCookie), S_OK);
    EXPECT_EQ(Table()->RevokeInterfaceFromGlobal(serverCookie), S_OK);
    // Released without Disconnect, in another apartment than the one that connected.
  });
}

// One server object, three sinks: one of the apartment that created the object, one of a second
// single-threaded apartment, one of the multithreaded apartment. The historian's announcement
// reaches each on a thread of its own apartment.
TEST_F(ApartmentClientTest, ShutdownReachesEachSinkInItsOwnApartment) {
#if defined(TVX_NATIVE_PLATFORM)
  GTEST_SKIP() << "natively every apartment calls every pointer as it is";
#endif
  ApartmentThread first(COINIT_APARTMENTTHREADED), second(COINIT_APARTMENTTHREADED), mta(COINIT_MULTITHREADED);
  DWORD serverCookie = 0;
  struct Advised {
    ShutdownEventSink* sink = nullptr;
    DWORD cookie = 0;
    std::atomic<DWORD> calledOn{0};
  } sinks[3];
  ApartmentThread* threads[3] = {&first, &second, &mta};
  first.Run([&] {
    ComPtr<IOPCHDAAutoServer> server;
    ASSERT_EQ(tvx::test::CreateByProgId(tvx::test::AutomationServerProgId(), IID_IOPCHDAAutoServer, &server), S_OK);
    UniqueBstr progId = Bstr(tvx::test::SampleHistorianProgId());
    ASSERT_EQ(server->Connect(progId.get(), tvx::test::OmittedArgument()), S_OK);
    ASSERT_EQ(Table()->RegisterInterfaceInGlobal(server.get(), IID_IOPCHDAAutoServer, &serverCookie), S_OK);
  });
  for (int i = 0; i < 3; ++i) {
    threads[i]->Run([&, i] {
      ComPtr<IConnectionPoint> point;
      ASSERT_NO_FATAL_FAILURE(EventPointFromTable(serverCookie, &point));
      sinks[i].sink = new ShutdownEventSink();
      std::atomic<DWORD>* calledOn = &sinks[i].calledOn;
      sinks[i].sink->onEvent = [calledOn] { *calledOn = GetCurrentThreadId(); };
      ASSERT_EQ(point->Advise(sinks[i].sink, &sinks[i].cookie), S_OK);
    });
  }

  // The announcement comes from yet another thread of the multithreaded apartment.
  std::thread announcer([&] {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    {
      ComPtr<ITVXHDASimControl> control;
      ASSERT_EQ(tvx::test::CreateByProgId(tvx::test::SampleHistorianProgId(), IID_ITVXHDASimControl, &control), S_OK);
      EXPECT_EQ(control->AnnounceShutdown(OLESTR("apartments")), S_OK);
    }
    CoUninitialize();
  });
  announcer.join();

  EXPECT_EQ(sinks[0].calledOn.load(), first.id());
  EXPECT_EQ(sinks[1].calledOn.load(), second.id());
  EXPECT_NE(sinks[2].calledOn.load(), 0u);
  EXPECT_NE(sinks[2].calledOn.load(), first.id());
  EXPECT_NE(sinks[2].calledOn.load(), second.id());
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(sinks[i].sink->Events().size(), 1u) << "sink " << i;
    EXPECT_TRUE(sinks[i].sink->Events()[0].reason == OLESTR("apartments"));
  }

  for (int i = 0; i < 3; ++i) {
    threads[i]->Run([&, i] {
      ComPtr<IConnectionPoint> point;
      ASSERT_NO_FATAL_FAILURE(EventPointFromTable(serverCookie, &point));
      EXPECT_EQ(point->Unadvise(sinks[i].cookie), S_OK);
      EXPECT_EQ(sinks[i].sink->References(), 1) << "the DLL kept a reference on sink " << i;
      sinks[i].sink->Release();
    });
  }
  first.Run([&] {
    ComPtr<IOPCHDAAutoServer> server = FromTable<IOPCHDAAutoServer>(serverCookie, IID_IOPCHDAAutoServer);
    EXPECT_EQ(server->Disconnect(), S_OK);
    EXPECT_EQ(Table()->RevokeInterfaceFromGlobal(serverCookie), S_OK);
  });
}

}  // namespace
