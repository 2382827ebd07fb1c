// Sixteen threads on one server object and on sub-interface objects they share, for a bounded
// time, against the sample historian in this process: reads, updates, annotations, browsing and
// event search, mixed with Connect, Disconnect, shutdown announcements, and Advise and Unadvise
// of event sinks. Built with ThreadSanitizer by the tsan preset; in the other builds the same
// test runs under AddressSanitizer and under Wine.
//
// What must hold: no thread waits without bound (the test gives up after a generous deadline
// rather than hang), and every call answers what the sample historian answers, or E_FAIL when
// it found no connection; never another code, never a crash.
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#include <ocidl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "TVXHDAAuto.h"
#include "com/dual_dispatch.h"
#include "com/owners.h"
#include "hardening/in_process_historian.h"
#include "opchda.h"
#include "script/script_object.h"
#include "server/server_object_factory.h"
#include "support/leak_check.h"

namespace tvx::test {
namespace {

using com::ComPtr;
using com::UniqueBstr;
using Clock = std::chrono::steady_clock;

// The worker's switch maps thread numbers 0 to 15 to jobs, so this count and the case labels
// belong together: a larger value only adds threads to the default case, and a smaller one drops
// jobs from the end.
constexpr int kThreads = 16;
constexpr auto kRunTime = std::chrono::milliseconds(2000);
constexpr auto kHangLimit = std::chrono::seconds(120);  // far beyond any fair share of the run

// The COM apartment of one worker thread: the multithreaded one, or a single-threaded one of its
// own (as VBA's and the script hosts' threads are), which reaches the objects directly.
class ThreadApartment {
 public:
  explicit ThreadApartment(DWORD model = COINIT_MULTITHREADED) { ok_ = SUCCEEDED(CoInitializeEx(nullptr, model)); }
  ~ThreadApartment() {
    if (ok_) CoUninitialize();
  }

 private:
  bool ok_ = false;
};

// Runs `step(index, round)` on kThreads threads until the deadline, each in the multithreaded
// apartment unless bit `index` of `singleThreaded` puts it in a single-threaded apartment of its
// own; a thread still running far beyond the deadline is a deadlock, and the test aborts rather
// than hang.
void RunWorkers(Clock::time_point deadline, const std::function<void(int, int)>& step, DWORD singleThreaded = 0) {
  std::atomic<int> finished{0};
  std::mutex doneLock;
  std::condition_variable done;
  auto worker = [&](int index) {
    {
      ThreadApartment apartment((singleThreaded >> index) & 1 ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED);
      for (int round = 0; Clock::now() < deadline; ++round) step(index, round);
    }
    std::lock_guard<std::mutex> hold(doneLock);
    ++finished;
    done.notify_all();
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) threads.emplace_back(worker, i);
  {
    std::unique_lock<std::mutex> hold(doneLock);
    if (!done.wait_until(hold, deadline + kHangLimit, [&] { return finished == kThreads; })) {
      std::fprintf(stderr, "%d of %d threads still running long after the end of the run: a deadlock\n",
                   kThreads - finished.load(), kThreads);
      std::fflush(stderr);
      std::abort();  // the stuck threads cannot be joined
    }
  }
  for (std::thread& thread : threads) thread.join();
}

// The calls of one run that answered something other than what was allowed.
class Verdicts {
 public:
  // Runs on all threads at once. The call count is atomic and the lock is taken only for an answer
  // outside the allowed list, so calls that pass do not queue on the mutex and hide races between
  // the threads.
  void Check(const char* call, HRESULT hr, std::initializer_list<HRESULT> allowed) {
    ++calls_;
    for (HRESULT ok : allowed) {
      if (hr == ok) return;
    }
    std::lock_guard<std::mutex> hold(lock_);
    // A fault that repeats in every round would otherwise fill the report; the first 20 entries
    // are kept and later ones dropped.
    if (unexpected_.size() < 20) {
      char text[128];
      std::snprintf(text, sizeof text, "%s answered 0x%08lX", call, static_cast<unsigned long>(hr));
      unexpected_.push_back(text);
    }
  }
  // Hands out a copy made under the lock, so the caller can walk it without holding the mutex.
  std::vector<std::string> unexpected() {
    std::lock_guard<std::mutex> hold(lock_);
    return unexpected_;
  }
  LONG calls() const { return calls_; }

 private:
  std::mutex lock_;
  std::vector<std::string> unexpected_;
  std::atomic<LONG> calls_{0};
};

constexpr std::initializer_list<HRESULT> kCall = {S_OK, E_FAIL};
// SearchRead passes the historian's success code on (S_FALSE: a filter failed or fewer events).
constexpr std::initializer_list<HRESULT> kSearch = {S_OK, S_FALSE, E_FAIL};

class ConcurrencyTest : public LeakCheckedTest {
 protected:
  void SetUp() override {
    LeakCheckedTest::SetUp();
    // Created after the base class has set up and destroyed before it tears down, so the
    // historian's whole life lies inside the base fixture's.
    historian_ = std::make_unique<InProcessHistorian>();
    ASSERT_TRUE(historian_->ok());
  }
  void TearDown() override {
    historian_.reset();
    LeakCheckedTest::TearDown();
  }

  std::unique_ptr<InProcessHistorian> historian_;
};

// Handles of two demo items and one unknown, from the server object's current session.
void ItemHandles(IOPCHDAAutoServer* server, Verdicts& verdicts, std::vector<LONG>* handles) {
  // The vector has three elements even when the call below fails. Callers index 0 to 2 without
  // checking, and after an E_FAIL they go on with zero handles.
  handles->assign(3, 0);
  SAFEARRAY* names = SafeArrayCreateVector(VT_BSTR, 1, 3);
  const OLECHAR* items[] = {OLESTR("Plant.Boiler.Temperature"), OLESTR("Plant.Tank1.Level"), OLESTR("No.Such.Item")};
  for (LONG k = 1; k <= 3; ++k) {
    UniqueBstr text(SysAllocString(items[k - 1]));
    // SafeArrayPutElement stores its own copy of the string, so the BSTR in text is freed at the
    // end of each pass and the copy goes with the array.
    SafeArrayPutElement(names, &k, text.get());
  }
  SAFEARRAY* clients = SafeArrayCreateVector(VT_I4, 1, 3);
  // k serves as both index and value, which makes the client handles 1, 2 and 3.
  for (LONG k = 1; k <= 3; ++k) SafeArrayPutElement(clients, &k, &k);
  SAFEARRAY* servers = nullptr;
  SAFEARRAY* errors = nullptr;
  // Another thread may disconnect or reconnect at any point after this call, so the handles can
  // belong to a session that is gone by the time the caller uses them.
  const HRESULT hr = server->GetItemHandles(3, &names, &clients, &servers, &errors);
  verdicts.Check("GetItemHandles", hr, kCall);
  if (SUCCEEDED(hr)) {
    for (LONG k = 1; k <= 3; ++k) SafeArrayGetElement(servers, &k, &(*handles)[static_cast<size_t>(k - 1)]);
  }
  // Reached on success and failure alike. SafeArrayDestroy accepts null, so arrays the call never
  // filled need no test.
  SafeArrayDestroy(servers);
  SafeArrayDestroy(errors);
  SafeArrayDestroy(names);
  SafeArrayDestroy(clients);
}

VARIANT HandleVector(const std::vector<LONG>& handles) {
  return Vector<LONG>(VT_I4, {handles[0], handles[1], handles[2]});
}

void Reads(IOPCHDAAutoServer* server, IOPCHDA_SyncReadDisp* read, Verdicts& verdicts, int round) {
  std::vector<LONG> handles;
  ItemHandles(server, verdicts, &handles);
  Owned serverHandles(HandleVector(handles));
  // An hour of the demo plant's history (2026-03-02), a different one each round.
  const DATE hour = 46083.0 + (round % 24) / 24.0;
  Owned start(DateArgument(hour));
  Owned end(DateArgument(hour + 1.0 / 24));
  Owned data, errors;
  switch (round % 5) {
    case 0:
      verdicts.Check("ReadRaw",
                     read->ReadRaw(&start.v, &end.v, 10, 0, 0, 3, serverHandles.v, &data.v, &errors.v), kCall);
      break;
    case 1: {
      Owned interval(BstrValue(OLESTR("10M")));
      Owned aggregates(Vector<LONG>(VT_I4, {1, 2, 3}));
      verdicts.Check("ReadProcessed",
                     read->ReadProcessed(&start.v, &end.v, interval.v, 0, 3, serverHandles.v, aggregates.v,
                                         &data.v, &errors.v),
                     kCall);
      break;
    }
    case 2: {
      Owned times(Vector<DATE>(VT_DATE, {hour, hour + 0.01}));
      verdicts.Check("ReadAtTime", read->ReadAtTime(0, 2, times.v, 3, serverHandles.v, &data.v, &errors.v),
                     kCall);
      break;
    }
    case 3:
      verdicts.Check("ReadModified",
                     read->ReadModified(&start.v, &end.v, 10, 3, serverHandles.v, &data.v, &errors.v), kCall);
      break;
    default: {
      Owned attributes(Vector<LONG>(VT_I4, {1, 2}));
      verdicts.Check("ReadAttribute",
                     read->ReadAttribute(&start.v, &end.v, handles[0], 2, attributes.v, &data.v, &errors.v),
                     kCall);
      break;
    }
  }
}

void Updates(IOPCHDAAutoServer* server, IOPCHDA_SyncUpdateDisp* update, IOPCHDA_SyncAnnotationsDisp* annotations,
             Verdicts& verdicts, int round) {
  std::vector<LONG> handles;
  ItemHandles(server, verdicts, &handles);
  Owned serverHandles(HandleVector(handles));
  const DATE when = 80000.0 + (round % 50) / 1000.0;  // in 2119: far from the demo history
  Owned times(Vector<DATE>(VT_DATE, {when, when, when}));
  Owned errors;
  switch (round % 4) {
    case 0: {
      VARIANT one;
      VariantInit(&one);
      one.vt = VT_R8;
      one.dblVal = round;
      Owned values(Vector<VARIANT>(VT_VARIANT, {one, one, one}));
      Owned qualities(Vector<LONG>(VT_I4, {192, 192, 192}));
      verdicts.Check("InsertReplace",
                     update->InsertReplace(3, serverHandles.v, times.v, values.v, qualities.v, &errors.v), kCall);
      break;
    }
    case 1:
      verdicts.Check("DeleteAtTime", update->DeleteAtTime(3, serverHandles.v, times.v, &errors.v), kCall);
      break;
    case 2: {
      UniqueBstr text(SysAllocString(OLESTR("checked")));
      Owned notes(Vector<BSTR>(VT_BSTR, {text.get(), text.get(), text.get()}));
      verdicts.Check("annotations Insert", annotations->Insert(3, serverHandles.v, times.v, notes.v, &errors.v),
                     kCall);
      break;
    }
    default: {
      Owned start(DateArgument(when - 1));
      Owned end(DateArgument(when + 1));
      Owned data;
      verdicts.Check("annotations Read",
                     annotations->Read(&start.v, &end.v, 3, serverHandles.v, &data.v, &errors.v), kCall);
      break;
    }
  }
}

void Browse(IOPCHDAAutoServer* server, Verdicts& verdicts) {
  ComPtr<IOPCHDA_BrowserDisp> browser;
  const HRESULT hr = CreateUnfilteredBrowser(server, browser.put());
  verdicts.Check("CreateBrowser", hr, kCall);
  if (FAILED(hr)) return;
  // The browser holds the historian's browser and outlives any Disconnect.
  ComPtr<IDispatch> collection;
  verdicts.Check("GetEnum", browser->GetEnum(OPCFlat, collection.put()), {S_OK, S_FALSE});
  ComPtr<IOPCHDA_EnumItemIDsDisp> ids;
  if (collection && SUCCEEDED(collection.As(IID_IOPCHDA_EnumItemIDsDisp, &ids))) {
    LONG count = 0;
    verdicts.Check("item IDs Count", ids->get_Count(&count), {S_OK});
  }
  UniqueBstr position;
  verdicts.Check("BranchPosition", browser->get_BranchPosition(position.put()), {S_OK});
}

void Search(ITVXHDA_SyncReadDisp* search, Verdicts& verdicts) {
  Owned start(DateArgument(46082.0));  // the demo plant's week of events
  Owned end(DateArgument(46090.0));
  Owned ids(Vector<LONG>(VT_I4, {3}));
  VARIANT severity;
  VariantInit(&severity);
  severity.vt = VT_I4;
  severity.lVal = 500;
  Owned values(Vector<VARIANT>(VT_VARIANT, {severity}));
  Owned categories(Vector<LONG>(VT_I4, {0}));
  Owned errors, events;
  LONG count = 0;
  verdicts.Check("SearchRead",
                 search->SearchRead(&start.v, &end.v, 20, 1, ids.v, values.v, categories.v, &errors.v, &count,
                                    &events.v),
                 kSearch);
}

TEST_F(ConcurrencyTest, SixteenThreadsOnOneServerObject) {
  ComPtr<IOPCHDAAutoServer> server;
  ASSERT_EQ(CreateServerObject(IID_IOPCHDAAutoServer, server.put_void()), S_OK);
  ASSERT_EQ(historian_->Connect(server.get()), S_OK);
  // The sub-interfaces every worker shares (tear-offs made once, used from all threads).
  ComPtr<IOPCHDA_SyncReadDisp> read;
  ComPtr<IOPCHDA_SyncUpdateDisp> update;
  ComPtr<IOPCHDA_SyncAnnotationsDisp> annotations;
  ComPtr<ITVXHDA_SyncReadDisp> search;
  ASSERT_EQ(server.As(IID_IOPCHDA_SyncReadDisp, &read), S_OK);
  ASSERT_EQ(server.As(IID_IOPCHDA_SyncUpdateDisp, &update), S_OK);
  ASSERT_EQ(server.As(IID_IOPCHDA_SyncAnnotationsDisp, &annotations), S_OK);
  ASSERT_EQ(server.As(IID_ITVXHDA_SyncReadDisp, &search), S_OK);
  ComPtr<IConnectionPointContainer> container;
  ASSERT_EQ(server.As(IID_IConnectionPointContainer, &container), S_OK);
  ComPtr<IConnectionPoint> point;
  ASSERT_EQ(container->FindConnectionPoint(DIID_DIOPCHDAServerEvent, point.put()), S_OK);

  Verdicts verdicts;
  std::atomic<LONG> connects{0}, disconnects{0}, announcements{0}, advises{0};
  const auto deadline = Clock::now() + kRunTime;

  auto step = [&](int index, int round) {
    switch (index) {
      case 0: case 1: case 2: case 3: case 4: case 5:
        Reads(server.get(), read.get(), verdicts, round + index);
        break;
      case 6: case 7:
        Updates(server.get(), update.get(), annotations.get(), verdicts, round + index);
        break;
      case 8: case 9:
        Browse(server.get(), verdicts);
        break;
      case 10: case 11:
        Search(search.get(), verdicts);
        break;
      case 12:
        // E_FAIL when a Disconnect took the new connection away before Connect was done.
        verdicts.Check("Connect", historian_->Connect(server.get()), kCall);
        ++connects;
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        break;
      case 13:
        verdicts.Check("Disconnect", server->Disconnect(), {S_OK});
        ++disconnects;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        break;
      case 14: {
        // The historian announces its shutdown to every session; the server object relays it
        // to its sinks while others advise and unadvise.
        verdicts.Check("AnnounceShutdown", historian_->control()->AnnounceShutdown(OLESTR("maintenance")), {S_OK});
        ++announcements;
        LONG status = 0;
        verdicts.Check("HistorianStatus", server->get_HistorianStatus(&status), kCall);
        UniqueBstr text;
        verdicts.Check("HistorianStatusString", server->get_HistorianStatusString(text.put()), kCall);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        break;
      }
      default: {
        CountingSink* sink = new CountingSink();
        DWORD cookie = 0;
        verdicts.Check("Advise", point->Advise(sink, &cookie), {S_OK});
        ++advises;
        std::this_thread::yield();
        verdicts.Check("Unadvise", point->Unadvise(cookie), {S_OK});
        sink->Release();
        break;
      }
    }
  };

  // Some of the readers, browsers and searchers call from single-threaded apartments; nothing
  // calls back into those, so they need no message loop.
  constexpr DWORD kSingleThreadedWorkers = (1u << 0) | (1u << 2) | (1u << 4) | (1u << 8) | (1u << 10);
  RunWorkers(deadline, step, kSingleThreadedWorkers);

  for (const std::string& call : verdicts.unexpected()) ADD_FAILURE() << call;
  std::printf("%ld calls, %ld connects, %ld disconnects, %ld shutdown announcements, %ld advises\n",
              static_cast<long>(verdicts.calls()), static_cast<long>(connects.load()),
              static_cast<long>(disconnects.load()), static_cast<long>(announcements.load()),
              static_cast<long>(advises.load()));
  EXPECT_GT(connects.load(), 0);
  EXPECT_GT(disconnects.load(), 0);

  server->Disconnect();
  point.reset();
  container.reset();
  read.reset();
  update.reset();
  annotations.reset();
  search.reset();
  server.reset();
}

// ReadRaw late-bound, as VBScript sends it: the times and the outputs as variables, the handles
// as an array of VARIANTs from 0 (the script object) or a typed array (the dual interface).
HRESULT LateBoundReadRaw(IDispatch* object, bool leaveOutputsOut, LONG handle, bool typedHandles) {
  Owned start(DateArgument(46083.0)), end(DateArgument(46083.0 + 1.0 / 24)), data, errors, result;
  VARIANT element;
  VariantInit(&element);
  element.vt = VT_R8;
  element.dblVal = handle;
  Owned handles(typedHandles ? Vector<LONG>(VT_I4, {handle}) : Vector<VARIANT>(VT_VARIANT, {element}));
  auto number = [](LONG n) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = n;
    return v;
  };
  auto reference = [](VARIANT* target) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BYREF | VT_VARIANT;
    v.pvarVal = target;
    return v;
  };
  // Reversed: pError, pData, ServerHandle, NumItems, Annotations, Bounds, NumValues, EndTime, StartTime.
  VARIANTARG args[9] = {reference(&errors.v), reference(&data.v), handles.v, number(1), number(0), number(0),
                        number(10), reference(&end.v), reference(&start.v)};
  DISPPARAMS params{leaveOutputsOut ? args + 2 : args, nullptr, leaveOutputsOut ? 7u : 9u, 0};
  EXCEPINFO exception{};
  const HRESULT hr = object->Invoke(0x60020000, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result.v,
                                    &exception, nullptr);
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);
  return hr == DISP_E_EXCEPTION ? exception.scode : hr;
}

// The same mix through IDispatch: the dual interfaces' Invoke (where the type information is
// there: under Wine) and the script objects over the same server object and its read
// tear-off, beside Connect and Disconnect. The script objects are shared by all threads too.
TEST_F(ConcurrencyTest, SixteenThreadsThroughIDispatchAndTheScriptObjects) {
  // What the first late-bound calls load for the process (the type information, the member
  // descriptions) is not the test's: one pass of the calls on objects of their own first.
  ComPtr<ITypeInfo> info;
  const HRESULT typeInfo = com::GetInterfaceTypeInfo(IID_IOPCHDA_SyncReadDisp, LOCALE_USER_DEFAULT, info.put());
  info.reset();
  {
    ComPtr<IOPCHDAAutoServer> warm;
    ComPtr<IOPCHDA_SyncReadDisp> warmRead;
    ASSERT_EQ(CreateServerObject(IID_IOPCHDAAutoServer, warm.put_void()), S_OK);
    ASSERT_EQ(historian_->Connect(warm.get()), S_OK);
    ASSERT_EQ(warm.As(IID_IOPCHDA_SyncReadDisp, &warmRead), S_OK);
    LateBoundReadRaw(warmRead.get(), false, 1, true);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    Owned status;
    warm->Invoke(0x60020000, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &status.v, nullptr, nullptr);
    LPOLESTR names[] = {const_cast<LPOLESTR>(OLESTR("ReadRaw"))};
    DISPID id = 0;
    warmRead->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    warm->Disconnect();
  }
  ResetLeakBaseline();
  ComPtr<IOPCHDAAutoServer> server;
  ASSERT_EQ(CreateServerObject(IID_IOPCHDAAutoServer, server.put_void()), S_OK);
  ASSERT_EQ(historian_->Connect(server.get()), S_OK);
  ComPtr<IOPCHDA_SyncReadDisp> read;
  ASSERT_EQ(server.As(IID_IOPCHDA_SyncReadDisp, &read), S_OK);
  ComPtr<IDispatch> scriptServer, scriptRead;
  ASSERT_EQ(script::CScriptObject<IOPCHDAAutoServer>::Create(server.get(), server.get(), scriptServer.put()), S_OK);
  ASSERT_EQ(script::CScriptObject<IOPCHDA_SyncReadDisp>::Create(read.get(), server.get(), scriptRead.put()), S_OK);
  std::vector<LONG> handles;
  Verdicts verdicts;
  ItemHandles(server.get(), verdicts, &handles);
  const LONG handle = handles[0];

  // Without type information (natively) the dual interfaces' Invoke answers its failure.
  const std::initializer_list<HRESULT> kLateBound = {S_OK, E_FAIL, typeInfo};
  // The script object reports a member's failure with its code, and a handle of an earlier
  // session that this one does not know as the read's per-item error (the call succeeds).
  std::atomic<LONG> connects{0}, disconnects{0};
  const auto deadline = Clock::now() + kRunTime;

  auto step = [&](int index, int round) {
    switch (index % 8) {
      case 0: case 1:
        verdicts.Check("ReadRaw through the dual interface", LateBoundReadRaw(read.get(), false, handle, true),
                       kLateBound);
        break;
      case 2: case 3:
        verdicts.Check("ReadRaw through the script object", LateBoundReadRaw(scriptRead.get(), round % 2 == 0, handle,
                                                                              false),
                       kCall);
        break;
      case 4: {
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        Owned status, version;
        verdicts.Check("HistorianStatus through the dual interface",
                       server->Invoke(0x60020000, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none,
                                      &status.v, nullptr, nullptr),
                       kLateBound);
        verdicts.Check("HistorianMajorVersion through the script object",
                       scriptServer->Invoke(0x60020003, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none,
                                            &version.v, nullptr, nullptr),
                       kCall);
        break;
      }
      case 5:
        if (index == 5) {
          verdicts.Check("Connect", historian_->Connect(server.get()), kCall);
          ++connects;
          std::this_thread::sleep_for(std::chrono::milliseconds(3));
        } else {
          verdicts.Check("Disconnect", server->Disconnect(), {S_OK});
          ++disconnects;
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        break;
      default: {
        // The type information and member descriptions looked up from every thread.
        LPOLESTR names[] = {const_cast<LPOLESTR>(OLESTR("ReadRaw"))};
        DISPID id = 0;
        const HRESULT found = read->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
        verdicts.Check("GetIDsOfNames", found, {S_OK, typeInfo});
        const HRESULT scriptFound = scriptRead->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
        verdicts.Check("GetIDsOfNames of the script object", scriptFound, {S_OK});
        break;
      }
    }
  };

  RunWorkers(deadline, step);
  for (const std::string& call : verdicts.unexpected()) ADD_FAILURE() << call;
  std::printf("%ld calls, %ld connects, %ld disconnects\n", static_cast<long>(verdicts.calls()),
              static_cast<long>(connects.load()), static_cast<long>(disconnects.load()));
  EXPECT_GT(connects.load(), 0);

  server->Disconnect();
  scriptRead.reset();
  scriptServer.reset();
  read.reset();
  server.reset();
}

// The historian announces its shutdown while clients let go of their server objects without
// Disconnect: each announcement is relayed to an object that still lives, or dropped, and every
// object ends with its connection (the sanitizers see any use of a destroyed one).
TEST_F(ConcurrencyTest, ShutdownRacingTheLastReleaseIsRelayedOrDropped) {
  std::atomic<bool> stop{false};
  std::atomic<LONG> announcements{0};
  std::thread announcer([&] {
    ThreadApartment apartment;
    while (!stop) {
      historian_->control()->AnnounceShutdown(OLESTR("racing"));
      ++announcements;
    }
  });
  LONG rounds = 0;
  std::atomic<LONG> heard{0};
  for (const auto until = Clock::now() + kRunTime / 2; Clock::now() < until; ++rounds) {
    ComPtr<IOPCHDAAutoServer> server;
    ASSERT_EQ(CreateServerObject(IID_IOPCHDAAutoServer, server.put_void()), S_OK);
    ASSERT_EQ(historian_->Connect(server.get()), S_OK);
    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(server.As(IID_IConnectionPointContainer, &container), S_OK);
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(DIID_DIOPCHDAServerEvent, point.put()), S_OK);
    CountingSink* sink = new CountingSink();
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(sink, &cookie), S_OK);
    point.reset();
    container.reset();
    std::this_thread::yield();
    server.reset();  // the last reference: no Disconnect, no Unadvise
    heard += sink->calls.load();
    sink->Release();
  }
  stop = true;
  announcer.join();
  std::printf("%ld objects released while %ld announcements ran, %ld relayed\n", static_cast<long>(rounds),
              static_cast<long>(announcements.load()), static_cast<long>(heard.load()));
  EXPECT_GT(rounds, 0);
}

}  // namespace
}  // namespace tvx::test
