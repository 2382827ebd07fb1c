// Every allocation failed, everywhere: each public member of every class of the DLL is called
// with its first, second, ... allocation failing, for the task allocator (task memory, BSTRs,
// SAFEARRAYs, VARIANT copies) and for `new (std::nothrow)` (every object), against the sample
// historian in this process. Each member is described as its steps in order, each with the
// allocations it makes and the one code the member answers when one of them fails: its argument
// copies (E_OUTOFMEMORY), its result arrays (E_FAIL, or the code its documentation gives), the
// historian's call (the historian's answer passed on, or the member's own code for any refusal),
// the objects and copies it makes of the reply. Where the historian's own answer depends on which
// of its allocations fails (a read fails the call for its reply arrays, only an item for an item's
// arrays), the historian is asked the same on a session of its own with each allocation failing
// in turn, and the member must answer as it does. A failed call leaves its outputs as they were,
// and no call leaves anything behind: no task memory and no object.
//
// The number of allocation points each member reached is printed; it is not asserted.
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#include <ocidl.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TVXHDAAuto.h"
#include "com/module_lock.h"
#include "com/owners.h"
#include "convert/array_argument.h"
#include "convert/hda_reply.h"
#include "convert/item_results.h"
#include "convert/result_array.h"
#include "convert/time_conversion.h"
#include "hardening/in_process_historian.h"
#include "module/module_exports.h"
#include "support/allocation_sweep.h"
#include "support/leak_check.h"
#include "support/nothrow_new_failure.h"

namespace tvx::test {
namespace {

using com::ComPtr;
using com::UniqueBstr;

// One step of a member under one allocator: the allocations it makes, and the code the member
// answers when the k-th of them fails.
struct Step {
  LONG allocations;  // kRest: those of the call that no other step of the list makes
  std::function<HRESULT(LONG k)> code;
};
constexpr LONG kRest = -1;

// A step whose every allocation gives `code`.
Step Fails(LONG allocations, HRESULT code) {
  return {allocations, [code](LONG) { return code; }};
}
// The allocations of the call that the other steps do not make (the historian's, whose
// internals are not this DLL's), each giving `code`. At most one per list.
Step Rest(HRESULT code) { return Fails(kRest, code); }

// The historian's call, answered as the historian answers the same call (`answers`, from
// HistorianAnswers): a failure passed on unchanged, a success (an item of the reply failed
// instead) as the member's `success`.
Step HistorianPassedOn(const std::vector<HRESULT>& answers, HRESULT success) {
  return {static_cast<LONG>(answers.size()) - 1,
          [answers, success](LONG k) { return FAILED(answers[k]) ? answers[k] : success; }};
}
// ... a failure as the member's own code for any refusal of the historian.
Step HistorianAs(const std::vector<HRESULT>& answers, HRESULT refused, HRESULT success) {
  return {static_cast<LONG>(answers.size()) - 1,
          [answers, refused, success](LONG k) { return FAILED(answers[k]) ? refused : success; }};
}

// The steps of one member, for the task allocator and for the objects (nothrow new).
struct Expected {
  std::vector<Step> task;
  std::vector<Step> objects;
};

// The historian's answers to a call made on it directly (`direct`, which frees what the
// historian hands out) with its first, second, ... allocation under `hook` failing; the last is
// its answer when nothing fails.
std::vector<HRESULT> HistorianAnswers(const AllocationHook& hook, const std::function<HRESULT()>& direct) {
  direct();  // what a session fills on first use is not the call's
  std::vector<HRESULT> answers;
  SweepAllocations(hook, direct, [&](HRESULT hr) { answers.push_back(hr); });
  return answers;
}

// What the DLL's own steps allocate, measured by doing the same work.
template <class T>
LONG ArgumentCopy(const VARIANT& argument, LONG count) {
  return CountAllocations([&] {
    convert::ArgumentArray<T> copy;
    convert::ReadArrayArgument(OLESTR("Argument"), argument, count, &copy);
  });
}
template <VARTYPE... Types>
LONG ResultArrays(ULONG count) {
  return (CountAllocations([count] { convert::ResultArray<Types>().Create(count); }) + ...);
}
LONG ItemResults(LONG count) {
  return CountAllocations([count] { convert::ItemResults().Create(count); });
}
LONG Bstrs(LONG count) {
  return count * CountAllocations([] { UniqueBstr copy(SysAllocString(OLESTR("copy"))); });
}

// A VARIANT output: after a failure it must still be empty.
struct OutVariant {
  VARIANT v;
  OutVariant() { VariantInit(&v); }
  // Runs as the swept lambda returns, so an array or string handed out is freed before Sweep
  // compares the allocation counts.
  ~OutVariant() { VariantClear(&v); }
};

// The condition is evaluated only after a failure; a success may fill the outputs freely. It uses
// EXPECT_TRUE because an ASSERT would return without a value from lambdas that must return an
// HRESULT, and would skip the clean-up that follows. The do/while makes the macro a single
// statement.
#define EXPECT_UNTOUCHED_IF_FAILED(hr, condition)        \
  do {                                                   \
    if (FAILED(hr)) {                                    \
      EXPECT_TRUE(condition) << "outputs written: " #condition; \
    }                                                    \
  } while (0)

class AllocationSweepTest : public LeakCheckedTest, protected ConnectedServer {
 protected:
  void SetUp() override {
    TVX_REQUIRE_NATIVE_HOOKS();
    LeakCheckedTest::SetUp();
    moduleLocks_ = com::ModuleLockCount();
    ConnectServer();
    if (HasFatalFailure()) return;
    FetchHandles();
    if (HasFatalFailure()) return;
    OpenDirectSession();
  }

  void TearDown() override {
    if (!server_) return;  // skipped
    direct_.reset();
    ReleaseServer();
    EXPECT_EQ(com::ModuleLockCount(), moduleLocks_) << "an object is left alive";
    LeakCheckedTest::TearDown();
  }

  void FetchHandles() {
    const std::vector<LONG> handles = DemoItemHandles(server_.get());
    ASSERT_EQ(handles.size(), 2u);
    handles_[0] = handles[0];
    handles_[1] = handles[1];
  }

  // A session of the historian of its own, with its handles of the same two items: the
  // historian's part of a member, called on it directly.
  void OpenDirectSession() {
    ASSERT_EQ(historian_->NewSession(IID_IOPCHDA_Server, direct_.put_void()), S_OK);
    LPWSTR ids[] = {const_cast<LPWSTR>(OLESTR("Plant.Boiler.Temperature")),
                    const_cast<LPWSTR>(OLESTR("Plant.Tank1.Level"))};
    OPCHANDLE clients[] = {1, 2};
    com::UniqueTaskArray<OPCHANDLE> servers;
    com::UniqueTaskArray<HRESULT> errors;
    ASSERT_EQ(direct_->GetItemHandles(2, ids, clients, servers.put(), errors.put()), S_OK);
    directHandles_[0] = servers.data()[0];
    directHandles_[1] = servers.data()[1];
  }
  template <class Interface>
  ComPtr<Interface> Direct(REFIID iid) {
    ComPtr<Interface> direct;
    EXPECT_EQ(direct_.As(iid, &direct), S_OK);
    return direct;
  }

  // Each call builds a new array VARIANT, so the result needs an owner; the tests put it in an
  // Owned.
  VARIANT Handles() { return Vector<LONG>(VT_I4, {handles_[0], handles_[1]}); }

  // Sweeps one member with both allocators and checks that each failing allocation gives the code
  // of the step it belongs to, and every call past the last step the member's success. `call`
  // makes one call with fresh outputs (its arguments are made beforehand), checks them against its
  // result and releases them; `after` runs after each success, with nothing failing (to give back
  // what the call made at the historian). Prints the allocation points reached.
  void Sweep(const char* member, const Expected& expected, const std::function<HRESULT()>& call,
             const std::function<void()>& after = nullptr) {
    SCOPED_TRACE(member);
    const auto succeeded = [&](HRESULT hr) {
      if (SUCCEEDED(hr) && after) after();
    };
    // One call first: caches filled on first use (type information, sub-interface pointers) are
    // not what the sweep is after.
    const HRESULT success = call();
    succeeded(success);
    ASSERT_TRUE(SUCCEEDED(success)) << member << " answered 0x" << std::hex << static_cast<ULONG>(success);
    int points[2] = {0, 0};
    const AllocationHook* hooks[2] = {&kTaskAllocations, &kNothrowNewAllocations};
    for (int h = 0; h < 2; ++h) {
      SCOPED_TRACE(h == 0 ? "task allocations" : "objects");
      const std::vector<Step>& steps = h == 0 ? expected.task : expected.objects;
      HRESULT measured = S_OK;
      const LONG total = CountAllocations([&] { measured = call(); }, *hooks[h]);
      succeeded(measured);
      // Where each step ends.
      std::vector<LONG> ends;
      LONG known = 0;
      for (const Step& step : steps) known += step.allocations == kRest ? 0 : step.allocations;
      LONG end = 0;
      for (const Step& step : steps) {
        if (step.allocations == kRest) {
          EXPECT_GE(total, known) << member << ": the other steps make more allocations than the call";
        }
        end += step.allocations == kRest ? total - known : step.allocations;
        ends.push_back(end);
      }
      EXPECT_EQ(end, total) << member << ": the steps do not account for every allocation";
      const LONG live = LiveAllocations();
      const LONG locks = com::ModuleLockCount();
      const int calls = SweepAllocations(*hooks[h], call, [&](HRESULT hr, LONG n) {
        HRESULT want = success;
        for (size_t i = 0; i < steps.size(); ++i) {
          if (n < ends[i]) {
            want = steps[i].code(n - (i == 0 ? 0 : ends[i - 1]));
            break;
          }
        }
        EXPECT_EQ(hr, want) << member << ", allocation " << n << std::hex << ": 0x" << static_cast<ULONG>(hr)
                            << " instead of 0x" << static_cast<ULONG>(want);
        succeeded(hr);
        EXPECT_EQ(LiveAllocations(), live) << member << " left task memory behind";
        EXPECT_EQ(com::ModuleLockCount(), locks) << member << " left an object behind";
      });
      points[h] = calls - 1;
    }
    std::printf("  %-44s %4d task allocations, %3d objects\n", member, points[0], points[1]);
    std::fflush(stdout);
  }

  // A member that reads per item: its array arguments (`arguments` allocations, E_OUTOFMEMORY),
  // its two result arrays of `items` elements (E_FAIL), the historian's call (`direct`, answered as
  // the historian answers it: its reply arrays fail the call, an item's arrays only that item),
  // then the data objects made of the reply (an object or a copy that cannot be made is its
  // item's code, E_OUTOFMEMORY: the call succeeds).
  static Expected ReadPerItem(LONG arguments, LONG items, const std::function<HRESULT()>& direct) {
    return {{Fails(arguments, E_OUTOFMEMORY), Fails(ItemResults(items), E_FAIL),
             HistorianPassedOn(HistorianAnswers(kTaskAllocations, direct), S_OK), Rest(S_OK)},
            {HistorianPassedOn(HistorianAnswers(kNothrowNewAllocations, direct), S_OK), Rest(S_OK)}};
  }

  // A time argument as the members send it to the historian.
  static OPCHDA_TIME Sent(const VARIANT& argument) {
    OPCHDA_TIME time{};
    EXPECT_EQ(convert::ReadTimeArgument(OLESTR("Time"), &argument, &time), S_OK);
    return time;
  }
  static FILETIME Utc(DATE local) {
    FILETIME utc{};
    EXPECT_TRUE(convert::LocalDateToFileTime(local, &utc));
    return utc;
  }
  // The reply of a direct per-item call: held (and freed) as the members hold it.
  template <class Record>
  static HRESULT Replied(HRESULT hr, DWORD items, convert::HdaItemReply<Record>* reply) {
    if (SUCCEEDED(hr)) reply->SetCount(items);
    return hr;
  }

  LONG moduleLocks_ = 0;
  LONG handles_[2] = {};
  ComPtr<IOPCHDA_Server> direct_;
  OPCHANDLE directHandles_[2] = {};
};

// A demo-plant interval with values in it.
constexpr DATE kStart = 46083.0;  // 2026-03-02, inside the demo plant's history
constexpr DATE kEnd = 46085.0;  // two days, with edits and annotations in them

TEST_F(AllocationSweepTest, ServerObject) {
  IOPCHDAAutoServer* s = server_.get();
  const LONG bstr = Bstrs(1);
  // The status refresh: the historian's two texts (its failure passed on), then the copies of
  // them (E_OUTOFMEMORY).
  const Expected refresh{{Rest(E_OUTOFMEMORY)}, {}};
  const Expected nothing{{}, {}};
  Sweep("server HistorianStatus", refresh, [&] { LONG v = -1; return s->get_HistorianStatus(&v); });
  Sweep("server HistorianStartTime", nothing, [&] { DATE v = 0; return s->get_HistorianStartTime(&v); });
  Sweep("server HistorianCurrentTime", refresh, [&] { DATE v = 0; return s->get_HistorianCurrentTime(&v); });
  Sweep("server HistorianMajorVersion", nothing, [&] { short v = 0; return s->get_HistorianMajorVersion(&v); });
  Sweep("server HistorianMinorVersion", nothing, [&] { short v = 0; return s->get_HistorianMinorVersion(&v); });
  Sweep("server HistorianBuildNumber", nothing, [&] { short v = 0; return s->get_HistorianBuildNumber(&v); });
  // The cached text's copy.
  const Expected copy{{Fails(bstr, E_OUTOFMEMORY)}, {}};
  Sweep("server HistorianStatusString", copy, [&] {
    BSTR v = nullptr;
    const HRESULT hr = s->get_HistorianStatusString(&v);
    EXPECT_UNTOUCHED_IF_FAILED(hr, v == nullptr);
    SysFreeString(v);
    return hr;
  });
  Sweep("server HistorianVendorInfo", copy, [&] {
    BSTR v = nullptr;
    const HRESULT hr = s->get_HistorianVendorInfo(&v);
    EXPECT_UNTOUCHED_IF_FAILED(hr, v == nullptr);
    SysFreeString(v);
    return hr;
  });
  Sweep("server LocaleID get", nothing, [&] { LONG v = 0; return s->get_LocaleID(&v); });
  Sweep("server LocaleID put", nothing, [&] { return s->put_LocaleID(0x0409); });
  // The historian's text for the code (its failure passed on), then its copy.
  Sweep("server GetErrorString", {{Rest(E_OUTOFMEMORY)}, {}}, [&] {
    BSTR v = nullptr;
    VARIANT locale;
    VariantInit(&locale);
    const HRESULT hr = s->GetErrorString(E_FAIL, locale, &v);
    EXPECT_UNTOUCHED_IF_FAILED(hr, v == nullptr);
    SysFreeString(v);
    return hr;
  });
  UniqueBstr clientName(SysAllocString(OLESTR("sweep")));
  Sweep("server ClientName put", nothing, [&] { return s->put_ClientName(clientName.get()); });
  // The historian's list (its failure passed on), then the result array (E_FAIL).
  OutVariant locales;
  ASSERT_EQ(s->QueryAvailableLocaleIDs(&locales.v), S_OK);
  const ULONG localeCount = locales.v.parray->rgsabound[0].cElements;
  Sweep("server QueryAvailableLocaleIDs", {{Rest(E_OUTOFMEMORY), Fails(ResultArrays<VT_I4>(localeCount), E_FAIL)}, {}},
        [&] {
          OutVariant v;
          const HRESULT hr = s->QueryAvailableLocaleIDs(&v.v);
          EXPECT_UNTOUCHED_IF_FAILED(hr, v.v.vt == VT_EMPTY);
          return hr;
        });
  // The catalogues: the historian's reply (any refusal is E_FAIL), the result arrays (E_FAIL),
  // then two text copies an entry (E_OUTOFMEMORY).
  LONG attributeCount = 0;
  {
    SAFEARRAY *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
    ASSERT_EQ(s->GetItemAttributes(&attributeCount, &a, &b, &c, &d), S_OK);
    SafeArrayDestroy(a), SafeArrayDestroy(b), SafeArrayDestroy(c), SafeArrayDestroy(d);
  }
  Sweep("server GetItemAttributes",
        {{Rest(E_FAIL), Fails(ResultArrays<VT_I4, VT_BSTR, VT_BSTR, VT_I2>(attributeCount), E_FAIL),
          Fails(Bstrs(2 * attributeCount), E_OUTOFMEMORY)},
         {}},
        [&] {
          LONG n = -1;
          SAFEARRAY *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
          const HRESULT hr = s->GetItemAttributes(&n, &a, &b, &c, &d);
          EXPECT_UNTOUCHED_IF_FAILED(hr, n == -1 && !a && !b && !c && !d);
          SafeArrayDestroy(a), SafeArrayDestroy(b), SafeArrayDestroy(c), SafeArrayDestroy(d);
          return hr;
        });
  LONG aggregateCount = 0;
  {
    SAFEARRAY *a = nullptr, *b = nullptr, *c = nullptr;
    ASSERT_EQ(s->GetAggregates(&aggregateCount, &a, &b, &c), S_OK);
    SafeArrayDestroy(a), SafeArrayDestroy(b), SafeArrayDestroy(c);
  }
  Sweep("server GetAggregates",
        {{Rest(E_FAIL), Fails(ResultArrays<VT_I4, VT_BSTR, VT_BSTR>(aggregateCount), E_FAIL),
          Fails(Bstrs(2 * aggregateCount), E_OUTOFMEMORY)},
         {}},
        [&] {
          LONG n = -1;
          SAFEARRAY *a = nullptr, *b = nullptr, *c = nullptr;
          const HRESULT hr = s->GetAggregates(&n, &a, &b, &c);
          EXPECT_UNTOUCHED_IF_FAILED(hr, n == -1 && !a && !b && !c);
          SafeArrayDestroy(a), SafeArrayDestroy(b), SafeArrayDestroy(c);
          return hr;
        });
  // The handle members: the argument copies (E_OUTOFMEMORY), the result arrays (E_FAIL), then the
  // historian's call (any refusal is E_FAIL).
  UniqueBstr itemId(SysAllocString(OLESTR("Plant.Boiler.Temperature")));
  Owned ids(Vector<BSTR>(VT_BSTR, {itemId.get()})), clients(Vector<LONG>(VT_I4, {1})),
      unknownHandles(Vector<LONG>(VT_I4, {0x7FFF0000})), emptyIds(Vector<BSTR>(VT_BSTR, {nullptr}));
  SAFEARRAY* made = nullptr;  // the handle a GetItemHandles made, given back by `after`
  Sweep("server GetItemHandles",
        {{Fails(ArgumentCopy<BSTR>(ids.v, 1), E_OUTOFMEMORY), Fails(ArgumentCopy<DWORD>(clients.v, 1), E_OUTOFMEMORY),
          Fails(ResultArrays<VT_I4, VT_I4>(1), E_FAIL), Rest(E_FAIL)},
         {}},
        [&] {
          SAFEARRAY *servers = nullptr, *errors = nullptr;
          const HRESULT hr = s->GetItemHandles(1, &ids.v.parray, &clients.v.parray, &servers, &errors);
          EXPECT_UNTOUCHED_IF_FAILED(hr, !servers && !errors);
          SafeArrayDestroy(errors);
          made = servers;
          return hr;
        },
        [&] {  // the historian's table of handles stays as it was
          SAFEARRAY* released = nullptr;
          EXPECT_EQ(s->ReleaseItemHandles(1, &made, &released), S_OK);
          SafeArrayDestroy(released);
          SafeArrayDestroy(made);
          made = nullptr;
        });
  const auto perEntry = [&](const char* member, LONG copy, Owned* entries,
                            HRESULT (STDMETHODCALLTYPE IOPCHDAAutoServer::*method)(LONG, SAFEARRAY**, SAFEARRAY**)) {
    Sweep(member, {{Fails(copy, E_OUTOFMEMORY), Fails(ResultArrays<VT_I4>(1), E_FAIL), Rest(E_FAIL)}, {}}, [&] {
      SAFEARRAY* errors = nullptr;
      const HRESULT hr = (s->*method)(1, &entries->v.parray, &errors);
      EXPECT_UNTOUCHED_IF_FAILED(hr, !errors);
      SafeArrayDestroy(errors);
      return hr;
    });
  };
  // No handle of the session: nothing is really released.
  perEntry("server ReleaseItemHandles", ArgumentCopy<DWORD>(unknownHandles.v, 1), &unknownHandles,
           &IOPCHDAAutoServer::ReleaseItemHandles);
  // A null BSTR: an empty ID.
  perEntry("server ValidateItemHandles", ArgumentCopy<BSTR>(emptyIds.v, 1), &emptyIds,
           &IOPCHDAAutoServer::ValidateItemHandles);
  // CreateBrowser: the filter copies (E_OUTOFMEMORY), the filters' result array (E_FAIL), the
  // historian's CreateBrowse (any refusal is E_FAIL). Objects: the browser object, the
  // historian's browser (as the historian answers, any refusal E_FAIL), the references the
  // browser keeps to the historian and to its browser (E_OUTOFMEMORY). Between those two, the
  // historian's browser is asked for its marshaler, which it makes then: when it cannot, its
  // browser is kept in the Global Interface Table instead and the call succeeds all the same.
  Owned attributes(Vector<LONG>(VT_I4, {})), operators(Vector<short>(VT_I2, {})), filters(Vector<VARIANT>(VT_VARIANT, {}));
  const auto createBrowse = [&] {
    DWORD attribute = 0;
    WORD op = 0;
    VARIANT filter;
    VariantInit(&filter);
    ComPtr<IOPCHDA_Browser> browser;
    WORD type = 0;
    com::UniqueTaskArray<HRESULT> errors;
    return direct_->CreateBrowse(0, &attribute, &op, &filter, browser.put(), &type, errors.put());
  };
  Sweep("server CreateBrowser",
        {{Fails(ArgumentCopy<DWORD>(attributes.v, 0) + ArgumentCopy<WORD>(operators.v, 0) +
                    ArgumentCopy<VARIANT>(filters.v, 0),
                E_OUTOFMEMORY),
          Fails(ResultArrays<VT_I4>(0), E_FAIL), Rest(E_FAIL)},
         {Fails(1, E_OUTOFMEMORY), HistorianAs(HistorianAnswers(kNothrowNewAllocations, createBrowse), E_FAIL, S_OK),
          Fails(1, E_OUTOFMEMORY), Fails(1, S_OK), Fails(1, E_OUTOFMEMORY)}},
        [&] {
          SAFEARRAY* errors = nullptr;
          IOPCHDA_BrowserDisp* browser = nullptr;
          short type = -1;
          const HRESULT hr =
              s->CreateBrowser(0, &attributes.v.parray, &operators.v.parray, &filters.v.parray, &type, &errors, &browser);
          EXPECT_UNTOUCHED_IF_FAILED(hr, !errors && !browser && type == -1);
          if (browser) browser->Release();
          SafeArrayDestroy(errors);
          return hr;
        });
  // From a disconnected object, ending disconnected: a connection holds the historian's status
  // and a session, which are not left behind. Task allocations: the ProgID's lookup, the
  // historian's status texts (its failure passed on) and their copies (E_OUTOFMEMORY), then the
  // historian's Advise, whose list of sinks grows and answers CONNECT_E_ADVISELIMIT when it
  // cannot (passed on). Objects: the historian (its creation fails: E_OUTOFMEMORY passed on), its
  // marshaler, made when the server object first asks for it (when it cannot be made, the
  // historian is kept in the Global Interface Table instead: success all the same), the server
  // object's reference to the historian, the relay it subscribes, and the historian's reference to
  // the relay (its Advise's E_OUTOFMEMORY passed on).
  s->Disconnect();
  UniqueBstr progId(SysAllocString(historian_->progId().c_str()));
  const VARIANT localNode = OmittedArgument();
  Sweep("server Connect and Disconnect",
        {{Rest(E_OUTOFMEMORY), Fails(1, CONNECT_E_ADVISELIMIT)},
         {Fails(1, E_OUTOFMEMORY), Fails(1, S_OK), Fails(1, E_OUTOFMEMORY), Fails(1, E_OUTOFMEMORY),
          Fails(1, E_OUTOFMEMORY)}},
        [&] {
          const HRESULT hr = s->Connect(progId.get(), localNode);
          s->Disconnect();
          return hr;
        });
  ASSERT_EQ(historian_->Connect(s), S_OK);
  FetchHandles();  // the connection is a new session now

  ComPtr<IConnectionPointContainer> container;
  ASSERT_EQ(server_.As(IID_IConnectionPointContainer, &container), S_OK);
  Sweep("server FindConnectionPoint", nothing, [&] {
    IConnectionPoint* point = nullptr;
    const HRESULT hr = container->FindConnectionPoint(DIID_DIOPCHDAServerEvent, &point);
    if (point) point->Release();
    return hr;
  });
  // An enumerator: its snapshot (task memory), the snapshot's shared holder and the enumerator
  // (objects), each E_OUTOFMEMORY.
  Sweep("server EnumConnectionPoints", {{Fails(1, E_OUTOFMEMORY)}, {Fails(2, E_OUTOFMEMORY)}}, [&] {
    IEnumConnectionPoints* points = nullptr;
    const HRESULT hr = container->EnumConnectionPoints(&points);
    EXPECT_UNTOUCHED_IF_FAILED(hr, !points);
    if (points) points->Release();
    return hr;
  });
  ComPtr<IConnectionPoint> point;
  ASSERT_EQ(container->FindConnectionPoint(DIID_DIOPCHDAServerEvent, point.put()), S_OK);
  ComPtr<CountingSink> sink(new CountingSink());
  // The list of sinks has room: only the reference kept to the sink is made (E_OUTOFMEMORY).
  Sweep("server Advise and Unadvise", {{}, {Fails(1, E_OUTOFMEMORY)}}, [&] {
    DWORD cookie = 0;
    const HRESULT hr = point->Advise(sink.get(), &cookie);
    EXPECT_UNTOUCHED_IF_FAILED(hr, cookie == 0);
    if (SUCCEEDED(hr)) {
      EXPECT_EQ(point->Unadvise(cookie), S_OK);
    }
    return hr;
  });
  DWORD cookie = 0;
  ASSERT_EQ(point->Advise(sink.get(), &cookie), S_OK);
  // The snapshot's two arrays, its shared holder and the enumerator: E_OUTOFMEMORY.
  Sweep("server EnumConnections", {{Fails(2, E_OUTOFMEMORY)}, {Fails(2, E_OUTOFMEMORY)}}, [&] {
    IEnumConnections* connections = nullptr;
    const HRESULT hr = point->EnumConnections(&connections);
    EXPECT_UNTOUCHED_IF_FAILED(hr, !connections);
    if (connections) {
      CONNECTDATA data[2] = {};
      ULONG fetched = 0;
      if (SUCCEEDED(connections->Next(2, data, &fetched))) {
        for (ULONG i = 0; i < fetched && i < 2; ++i) data[i].pUnk->Release();
      }
      connections->Release();
    }
    return hr;
  });
  // The relay reaches every sink whatever fails (the reason's copy, the snapshot's two arrays):
  // it answers S_OK to the historian.
  ComPtr<IOPCShutdown> shutdown;
  ASSERT_EQ(server_.As(IID_IOPCShutdown, &shutdown), S_OK);
  Sweep("server ShutdownRequest (relayed to a sink)", {{Fails(bstr + 2, S_OK)}, {}},
        [&] { return shutdown->ShutdownRequest(OLESTR("sweep")); });
  EXPECT_EQ(point->Unadvise(cookie), S_OK);
}

TEST_F(AllocationSweepTest, Reads) {
  // The arguments are made once, outside the calls swept.
  Owned start(DateArgument(kStart)), end(DateArgument(kEnd)), longAgo(DateArgument(kStart - 30)), handles(Handles());
  Owned interval(BstrValue(OLESTR("6H"))), aggregates(Vector<LONG>(VT_I4, {1, 2}));
  Owned times(Vector<DATE>(VT_DATE, {kStart + 0.25, kStart + 0.5})), ids(Vector<LONG>(VT_I4, {1, 2, 3}));
  // The same reads on the historian directly.
  ComPtr<IOPCHDA_SyncRead> reader = Direct<IOPCHDA_SyncRead>(IID_IOPCHDA_SyncRead);
  ASSERT_TRUE(reader);
  OPCHDA_TIME from = Sent(start.v), to = Sent(end.v), since = Sent(longAgo.v), every = Sent(interval.v);
  DWORD aggregateIds[] = {1, 2}, attributeIds[] = {1, 2, 3};
  FILETIME at[] = {Utc(kStart + 0.25), Utc(kStart + 0.5)};
  const LONG handleCopy = ArgumentCopy<DWORD>(handles.v, 2);

  Sweep("read ReadRaw",
        ReadPerItem(handleCopy, 2,
                    [&] {
                      convert::HdaItemReply<OPCHDA_ITEM> reply;
                      return Replied(reader->ReadRaw(&from, &to, 4, FALSE, FALSE, 2, directHandles_,
                                                     reply.records_put(), reply.errors_put()),
                                     2, &reply);
                    }),
        [&] {
          OutVariant data, errors;
          const HRESULT hr = read_->ReadRaw(&start.v, &end.v, 4, 0, 0, 2, handles.v, &data.v, &errors.v);
          EXPECT_UNTOUCHED_IF_FAILED(hr, data.v.vt == VT_EMPTY && errors.v.vt == VT_EMPTY);
          return hr;
        });
  Sweep("read ReadProcessed",
        ReadPerItem(handleCopy + ArgumentCopy<DWORD>(aggregates.v, 2), 2,
                    [&] {
                      convert::HdaItemReply<OPCHDA_ITEM> reply;
                      return Replied(reader->ReadProcessed(&from, &to, every, 2, directHandles_, aggregateIds, FALSE,
                                                           reply.records_put(), reply.errors_put()),
                                     2, &reply);
                    }),
        [&] {
          OutVariant data, errors;
          const HRESULT hr =
              read_->ReadProcessed(&start.v, &end.v, interval.v, 0, 2, handles.v, aggregates.v, &data.v, &errors.v);
          EXPECT_UNTOUCHED_IF_FAILED(hr, data.v.vt == VT_EMPTY && errors.v.vt == VT_EMPTY);
          return hr;
        });
  Sweep("read ReadAtTime",
        ReadPerItem(ArgumentCopy<FILETIME>(times.v, 2) + handleCopy, 2,
                    [&] {
                      convert::HdaItemReply<OPCHDA_ITEM> reply;
                      return Replied(reader->ReadAtTime(FALSE, 2, at, 2, directHandles_, reply.records_put(),
                                                        reply.errors_put()),
                                     2, &reply);
                    }),
        [&] {
          OutVariant data, errors;
          const HRESULT hr = read_->ReadAtTime(0, 2, times.v, 2, handles.v, &data.v, &errors.v);
          EXPECT_UNTOUCHED_IF_FAILED(hr, data.v.vt == VT_EMPTY && errors.v.vt == VT_EMPTY);
          return hr;
        });
  Sweep("read ReadModified",
        ReadPerItem(handleCopy, 2,
                    [&] {
                      convert::HdaItemReply<OPCHDA_MODIFIEDITEM> reply;
                      return Replied(reader->ReadModified(&since, &to, 4, 2, directHandles_, reply.records_put(),
                                                          reply.errors_put()),
                                     2, &reply);
                    }),
        [&] {
          OutVariant data, errors;
          const HRESULT hr = read_->ReadModified(&longAgo.v, &end.v, 4, 2, handles.v, &data.v, &errors.v);
          EXPECT_UNTOUCHED_IF_FAILED(hr, data.v.vt == VT_EMPTY && errors.v.vt == VT_EMPTY);
          return hr;
        });
  Sweep("read ReadAttribute",
        ReadPerItem(ArgumentCopy<DWORD>(ids.v, 3), 3,
                    [&] {
                      convert::HdaItemReply<OPCHDA_ATTRIBUTE> reply;
                      return Replied(reader->ReadAttribute(&from, &to, directHandles_[0], 3, attributeIds,
                                                           reply.records_put(), reply.errors_put()),
                                     3, &reply);
                    }),
        [&] {
          OutVariant data, errors;
          const HRESULT hr = read_->ReadAttribute(&start.v, &end.v, handles_[0], 3, ids.v, &data.v, &errors.v);
          EXPECT_UNTOUCHED_IF_FAILED(hr, data.v.vt == VT_EMPTY && errors.v.vt == VT_EMPTY);
          return hr;
        });
}

// The data result object: filled by a read, then every member swept.
TEST_F(AllocationSweepTest, DataObject) {
  // The first result object that holds values (or the first at all).
  auto first = [](const VARIANT& data) {
    ComPtr<IOPCHDA_DataDisp> found;
    LONG upper = 0;
    SafeArrayGetUBound(data.parray, 1, &upper);
    for (LONG k = 1; k <= upper; ++k) {
      ComPtr<IDispatch> element;
      ComPtr<IOPCHDA_DataDisp> object;
      if (FAILED(SafeArrayGetElement(data.parray, &k, element.put())) || !element.get() ||
          FAILED(element.As(IID_IOPCHDA_DataDisp, &object)))
        continue;
      LONG count = 0;
      object->get_Count(&count);
      if (!found.get() || count > 0) found = std::move(object);
      if (count > 0) break;
    }
    return found;
  };
  Owned start(DateArgument(kStart)), end(DateArgument(kEnd)), handles(Handles());
  OutVariant raw, rawErrors, modified, modifiedErrors, attributes, attributeErrors, notes, noteErrors;
  ASSERT_EQ(read_->ReadRaw(&start.v, &end.v, 5, 0, 0, 2, handles.v, &raw.v, &rawErrors.v), S_OK);
  Owned longAgo(DateArgument(kStart - 30));
  ASSERT_EQ(read_->ReadModified(&longAgo.v, &end.v, 5, 2, handles.v, &modified.v, &modifiedErrors.v), S_OK);
  Owned ids(Vector<LONG>(VT_I4, {1, 2}));
  ASSERT_EQ(read_->ReadAttribute(&start.v, &end.v, handles_[0], 2, ids.v, &attributes.v, &attributeErrors.v), S_OK);
  ASSERT_EQ(annotations_->Read(&longAgo.v, &end.v, 2, handles.v, &notes.v, &noteErrors.v), S_OK);
  ComPtr<IOPCHDA_DataDisp> values = first(raw.v), edits = first(modified.v), attribute = first(attributes.v),
                           note = first(notes.v);
  ASSERT_TRUE(values && edits && attribute && note);

  const Expected nothing{{}, {}};
  Sweep("data Count", nothing, [&] { LONG v = 0; return values->get_Count(&v); });
  Sweep("data Aggregate", nothing, [&] { LONG v = 0; return values->get_Aggregate(&v); });
  Sweep("data Attribute", nothing, [&] { LONG v = 0; return attribute->get_Attribute(&v); });
  Sweep("data ClientHandle", nothing, [&] { LONG v = 0; return values->get_ClientHandle(&v); });
  // Every result array is created before anything is copied into one: the arrays (E_FAIL), then
  // the copies of texts and of values that hold them (E_OUTOFMEMORY).
  const auto count = [](IOPCHDA_DataDisp* object) {
    LONG n = 0;
    EXPECT_EQ(object->get_Count(&n), S_OK);
    return static_cast<ULONG>(n);
  };
  Sweep("data UnpackData", {{Fails(ResultArrays<VT_VARIANT, VT_DATE, VT_I2>(count(values.get())), E_FAIL), Rest(E_OUTOFMEMORY)}, {}},
        [&] {
          OutVariant a, b, c;
          const HRESULT hr = values->UnpackData(&a.v, &b.v, &c.v);
          EXPECT_UNTOUCHED_IF_FAILED(hr, a.v.vt == VT_EMPTY && b.v.vt == VT_EMPTY && c.v.vt == VT_EMPTY);
          return hr;
        });
  Sweep("data UnpackAttribute", {{Fails(ResultArrays<VT_VARIANT, VT_DATE>(count(attribute.get())), E_FAIL), Rest(E_OUTOFMEMORY)}, {}},
        [&] {
          OutVariant a, b;
          const HRESULT hr = attribute->UnpackAttribute(&a.v, &b.v);
          EXPECT_UNTOUCHED_IF_FAILED(hr, a.v.vt == VT_EMPTY && b.v.vt == VT_EMPTY);
          return hr;
        });
  Sweep("data UnpackAnnotation",
        {{Fails(ResultArrays<VT_BSTR, VT_DATE, VT_DATE, VT_BSTR>(count(note.get())), E_FAIL), Rest(E_OUTOFMEMORY)}, {}},
        [&] {
          OutVariant a, b, c, d;
          const HRESULT hr = note->UnpackAnnotation(&a.v, &b.v, &c.v, &d.v);
          EXPECT_UNTOUCHED_IF_FAILED(hr, a.v.vt == VT_EMPTY && b.v.vt == VT_EMPTY && c.v.vt == VT_EMPTY &&
                                             d.v.vt == VT_EMPTY);
          return hr;
        });
  Sweep("data UnpackModification",
        {{Fails(ResultArrays<VT_VARIANT, VT_DATE, VT_I2, VT_DATE, VT_I4, VT_BSTR>(count(edits.get())), E_FAIL),
          Rest(E_OUTOFMEMORY)},
         {}},
        [&] {
          OutVariant a, b, c, d, e, f;
          const HRESULT hr = edits->UnpackModification(&a.v, &b.v, &c.v, &d.v, &e.v, &f.v);
          EXPECT_UNTOUCHED_IF_FAILED(hr, a.v.vt == VT_EMPTY && b.v.vt == VT_EMPTY && c.v.vt == VT_EMPTY &&
                                             d.v.vt == VT_EMPTY && e.v.vt == VT_EMPTY && f.v.vt == VT_EMPTY);
          return hr;
        });
}

TEST_F(AllocationSweepTest, UpdatesAndAnnotations) {
  // Far in the future: nothing of the demo history is touched. The arguments are made once.
  constexpr DATE kWhen = 80000.0;
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_R8;
  value.dblVal = 1.5;
  UniqueBstr text(SysAllocString(OLESTR("swept")));
  Owned handles(Handles()), times(Vector<DATE>(VT_DATE, {kWhen, kWhen})),
      values(Vector<VARIANT>(VT_VARIANT, {value, value})), qualities(Vector<LONG>(VT_I4, {192, 192})),
      notes(Vector<BSTR>(VT_BSTR, {text.get(), text.get()})), start(DateArgument(kWhen - 1)),
      end(DateArgument(kWhen + 1));
  const Expected nothing{{}, {}};
  Sweep("update Capabilities", nothing, [&] { LONG v = 0; return update_->get_Capabilities(&v); });
  // A write: its array arguments (E_OUTOFMEMORY), the result array of the entries' codes
  // (E_FAIL), then the historian's array of codes (its failure passed on).
  const LONG handleCopy = ArgumentCopy<DWORD>(handles.v, 2);
  const LONG timeCopy = ArgumentCopy<FILETIME>(times.v, 2);
  const auto write = [&](LONG arguments) {
    return Expected{{Fails(arguments, E_OUTOFMEMORY), Fails(ResultArrays<VT_I4>(2), E_FAIL), Rest(E_OUTOFMEMORY)}, {}};
  };
  const Expected written =
      write(handleCopy + timeCopy + ArgumentCopy<VARIANT>(values.v, 2) + ArgumentCopy<DWORD>(qualities.v, 2));
  const auto writeValues = [&](const char* member, auto method) {
    Sweep(member, written, [&] {
      OutVariant errors;
      const HRESULT hr = (update_.get()->*method)(2, handles.v, times.v, values.v, qualities.v, &errors.v);
      EXPECT_UNTOUCHED_IF_FAILED(hr, errors.v.vt == VT_EMPTY);
      return hr;
    });
  };
  writeValues("update Insert", &IOPCHDA_SyncUpdateDisp::Insert);
  writeValues("update Replace", &IOPCHDA_SyncUpdateDisp::Replace);
  writeValues("update InsertReplace", &IOPCHDA_SyncUpdateDisp::InsertReplace);
  Sweep("update DeleteRaw", write(handleCopy), [&] {
    OutVariant errors;
    const HRESULT hr = update_->DeleteRaw(&start.v, &end.v, 2, handles.v, &errors.v);
    EXPECT_UNTOUCHED_IF_FAILED(hr, errors.v.vt == VT_EMPTY);
    return hr;
  });
  Sweep("update DeleteAtTime", write(handleCopy + timeCopy), [&] {
    OutVariant errors;
    const HRESULT hr = update_->DeleteAtTime(2, handles.v, times.v, &errors.v);
    EXPECT_UNTOUCHED_IF_FAILED(hr, errors.v.vt == VT_EMPTY);
    return hr;
  });
  Sweep("annotations Capabilities", nothing, [&] { LONG v = 0; return annotations_->get_Capabilities(&v); });
  // The records sent are three arrays (records, annotation times, users) made after the
  // arguments: E_OUTOFMEMORY as well.
  Sweep("annotations Insert", write(handleCopy + timeCopy + ArgumentCopy<BSTR>(notes.v, 2) + 3), [&] {
    OutVariant errors;
    const HRESULT hr = annotations_->Insert(2, handles.v, times.v, notes.v, &errors.v);
    EXPECT_UNTOUCHED_IF_FAILED(hr, errors.v.vt == VT_EMPTY);
    return hr;
  });
  ComPtr<IOPCHDA_SyncAnnotations> direct = Direct<IOPCHDA_SyncAnnotations>(IID_IOPCHDA_SyncAnnotations);
  ASSERT_TRUE(direct);
  OPCHDA_TIME from = Sent(start.v), to = Sent(end.v);
  Sweep("annotations Read",
        ReadPerItem(handleCopy, 2,
                    [&] {
                      convert::HdaItemReply<OPCHDA_ANNOTATION> reply;
                      return Replied(direct->Read(&from, &to, 2, directHandles_, reply.records_put(), reply.errors_put()),
                                     2, &reply);
                    }),
        [&] {
          OutVariant data, errors;
          const HRESULT hr = annotations_->Read(&start.v, &end.v, 2, handles.v, &data.v, &errors.v);
          EXPECT_UNTOUCHED_IF_FAILED(hr, data.v.vt == VT_EMPTY && errors.v.vt == VT_EMPTY);
          return hr;
        });
}

TEST_F(AllocationSweepTest, EventSearchAndEventObject) {
  Owned start(DateArgument(kStart - 1)), end(DateArgument(kStart + 7)), ids(Vector<LONG>(VT_I4, {3}));
  VARIANT severity;
  VariantInit(&severity);
  severity.vt = VT_I4;
  severity.lVal = 1;
  Owned values(Vector<VARIANT>(VT_VARIANT, {severity})), categories(Vector<LONG>(VT_I4, {0}));
  auto search = [&](OutVariant* errors, OutVariant* events, LONG* count) {
    return search_->SearchRead(&start.v, &end.v, 3, 1, ids.v, values.v, categories.v, &errors->v, count,
                               &events->v);
  };
  OutVariant errors, events;
  LONG count = 0;
  const HRESULT searched = search(&errors, &events, &count);
  ASSERT_TRUE(SUCCEEDED(searched));
  ASSERT_GT(count, 0);
  // The filter copies (E_OUTOFMEMORY), the filters' result array (E_FAIL), the historian's search
  // (as the historian answers it), the events' result array (E_FAIL), then the event objects and
  // their copies (E_OUTOFMEMORY: an event that cannot be shown whole fails the search).
  ComPtr<ITVXHDA_SyncRead> direct = Direct<ITVXHDA_SyncRead>(IID_ITVXHDA_SyncRead);
  ASSERT_TRUE(direct);
  OPCHDA_TIME from = Sent(start.v), to = Sent(end.v);
  DWORD searchIds[] = {3}, searchCategories[] = {0};
  const auto directSearch = [&] {
    com::UniqueTaskArray<HRESULT> codes;
    convert::HdaRecordArray<ONEVENTSTRUCT> records;
    DWORD found = 0;
    const HRESULT hr = direct->SearchRead(&from, &to, 3, 1, searchIds, &severity, searchCategories, codes.put(),
                                          &found, records.put());
    if (SUCCEEDED(hr)) records.SetCount(found);
    return hr;
  };
  Sweep("events SearchRead",
        {{Fails(ArgumentCopy<DWORD>(ids.v, 1) + ArgumentCopy<VARIANT>(values.v, 1) + ArgumentCopy<DWORD>(categories.v, 1),
                E_OUTOFMEMORY),
          Fails(ResultArrays<VT_I4>(1), E_FAIL), HistorianPassedOn(HistorianAnswers(kTaskAllocations, directSearch), searched),
          Fails(ResultArrays<VT_DISPATCH>(static_cast<ULONG>(count)), E_FAIL), Rest(E_OUTOFMEMORY)},
         {HistorianPassedOn(HistorianAnswers(kNothrowNewAllocations, directSearch), searched), Rest(E_OUTOFMEMORY)}},
        [&] {
          OutVariant errors, events;
          LONG count = -1;
          const HRESULT hr = search(&errors, &events, &count);
          EXPECT_UNTOUCHED_IF_FAILED(hr, errors.v.vt == VT_EMPTY && events.v.vt == VT_EMPTY && count == -1);
          return hr;
        });
  LONG k = 1;
  ComPtr<IDispatch> element;
  ASSERT_EQ(SafeArrayGetElement(events.v.parray, &k, element.put()), S_OK);
  ComPtr<ITVXHDA_EventDisp> e;
  ASSERT_EQ(element.As(IID_ITVXHDA_EventDisp, &e), S_OK);
  // A text is copied (E_OUTOFMEMORY); numbers and dates allocate nothing.
  const Expected copy{{Fails(Bstrs(1), E_OUTOFMEMORY)}, {}};
  const Expected nothing{{}, {}};
  auto text = [&](const char* member, HRESULT (STDMETHODCALLTYPE ITVXHDA_EventDisp::*get)(BSTR*)) {
    Sweep(member, copy, [&] {
      BSTR v = nullptr;
      const HRESULT hr = (e.get()->*get)(&v);
      EXPECT_UNTOUCHED_IF_FAILED(hr, v == nullptr);
      SysFreeString(v);
      return hr;
    });
  };
  auto number = [&](const char* member, HRESULT (STDMETHODCALLTYPE ITVXHDA_EventDisp::*get)(LONG*)) {
    Sweep(member, nothing, [&] { LONG v = 0; return (e.get()->*get)(&v); });
  };
  auto date = [&](const char* member, HRESULT (STDMETHODCALLTYPE ITVXHDA_EventDisp::*get)(DATE*)) {
    Sweep(member, nothing, [&] { DATE v = 0; return (e.get()->*get)(&v); });
  };
  text("event Source", &ITVXHDA_EventDisp::get_Source);
  date("event Time", &ITVXHDA_EventDisp::get_Time);
  text("event Message", &ITVXHDA_EventDisp::get_Message);
  number("event EventCategory", &ITVXHDA_EventDisp::get_EventCategory);
  number("event Severity", &ITVXHDA_EventDisp::get_Severity);
  // Its array, whose failure's code its documentation leaves open (E_OUTOFMEMORY), and the
  // copies of the values: E_OUTOFMEMORY throughout.
  Sweep("event OpcEventAttributeIDs", {{Rest(E_OUTOFMEMORY)}, {}}, [&] {
    OutVariant v;
    const HRESULT hr = e->get_OpcEventAttributeIDs(&v.v);
    EXPECT_UNTOUCHED_IF_FAILED(hr, v.v.vt == VT_EMPTY);
    return hr;
  });
  text("event ConditionName", &ITVXHDA_EventDisp::get_ConditionName);
  text("event SubConditionName", &ITVXHDA_EventDisp::get_SubConditionName);
  number("event ChangeActiveState", &ITVXHDA_EventDisp::get_ChangeActiveState);
  number("event ChangeAckState", &ITVXHDA_EventDisp::get_ChangeAckState);
  number("event ChangeEnableState", &ITVXHDA_EventDisp::get_ChangeEnableState);
  number("event ChangeQuality", &ITVXHDA_EventDisp::get_ChangeQuality);
  number("event ChangeServerity", &ITVXHDA_EventDisp::get_ChangeServerity);
  number("event ChangeSubCondition", &ITVXHDA_EventDisp::get_ChangeSubCondition);
  number("event ChangeMessage", &ITVXHDA_EventDisp::get_ChangeMessage);
  number("event ChangeAttribute", &ITVXHDA_EventDisp::get_ChangeAttribute);
  number("event ConditionEnabled", &ITVXHDA_EventDisp::get_ConditionEnabled);
  number("event ConditionAcknowledged", &ITVXHDA_EventDisp::get_ConditionAcknowledged);
  number("event Quality", &ITVXHDA_EventDisp::get_Quality);
  number("event AckRequired", &ITVXHDA_EventDisp::get_AckRequired);
  date("event ActiveTime", &ITVXHDA_EventDisp::get_ActiveTime);
  number("event Cookie", &ITVXHDA_EventDisp::get_Cookie);
  text("event ActorID", &ITVXHDA_EventDisp::get_ActorID);
  number("event ConditionActive", &ITVXHDA_EventDisp::get_ConditionActive);
  text("event FileTimeActive", &ITVXHDA_EventDisp::get_FileTimeActive);
}

TEST_F(AllocationSweepTest, BrowserCollectionAndEnumerator) {
  ComPtr<IOPCHDA_BrowserDisp> browser;
  ASSERT_EQ(CreateUnfilteredBrowser(server_.get(), browser.put()), S_OK);
  const Expected nothing{{}, {}};
  // A text of the historian's (its failure passed on) and its copy: E_OUTOFMEMORY throughout.
  const Expected historianText{{Rest(E_OUTOFMEMORY)}, {}};

  // The same GetEnum on a browser of the historian's, directly.
  ComPtr<IOPCHDA_Browser> directBrowser;
  {
    DWORD attribute = 0;
    WORD op = 0;
    VARIANT filter;
    VariantInit(&filter);
    WORD type = 0;
    com::UniqueTaskArray<HRESULT> errors;
    ASSERT_EQ(direct_->CreateBrowse(0, &attribute, &op, &filter, directBrowser.put(), &type, errors.put()), S_OK);
  }
  const auto directEnum = [&] {
    ComPtr<IEnumString> names;
    return directBrowser->GetEnum(OPCFlat, names.put());
  };
  // Task allocations: the historian's enumerator and its copies of the names (its failure passed
  // on), interleaved with the collection's list and its copies (E_OUTOFMEMORY). Objects: the
  // historian's enumerator (as the historian answers), its marshaler, made when the collection
  // first asks for it (when it cannot be made, the enumerator is kept in the Global Interface
  // Table instead: success all the same), the collection's reference to it and the collection
  // (E_OUTOFMEMORY).
  Sweep("browser GetEnum",
        {{Rest(E_OUTOFMEMORY)},
         {HistorianPassedOn(HistorianAnswers(kNothrowNewAllocations, directEnum), S_FALSE), Fails(1, S_FALSE),
          Fails(1, E_OUTOFMEMORY), Fails(1, E_OUTOFMEMORY)}},
        [&] {
          IDispatch* collection = nullptr;
          const HRESULT hr = browser->GetEnum(OPCFlat, &collection);
          EXPECT_UNTOUCHED_IF_FAILED(hr, collection == nullptr);
          if (collection) collection->Release();
          return hr;
        });
  UniqueBstr branch(SysAllocString(OLESTR("Plant")));
  Sweep("browser ChangeBrowsePosition", nothing, [&] {
    HRESULT hr = browser->ChangeBrowsePosition(OPCBrowseDown, branch.get());
    if (SUCCEEDED(hr)) hr = browser->ChangeBrowsePosition(OPCBrowseUp, nullptr);
    return hr;
  });
  Sweep("browser GetItemID", historianText, [&] {
    BSTR id = nullptr;
    const HRESULT hr = browser->GetItemID(branch.get(), &id);
    EXPECT_UNTOUCHED_IF_FAILED(hr, id == nullptr);
    SysFreeString(id);
    return hr;
  });
  Sweep("browser BranchPosition", historianText, [&] {
    BSTR position = nullptr;
    const HRESULT hr = browser->get_BranchPosition(&position);
    EXPECT_UNTOUCHED_IF_FAILED(hr, position == nullptr);
    SysFreeString(position);
    return hr;
  });

  ComPtr<IDispatch> dispatch;
  ASSERT_TRUE(SUCCEEDED(browser->GetEnum(OPCFlat, dispatch.put())));
  ComPtr<IOPCHDA_EnumItemIDsDisp> collection;
  ASSERT_EQ(dispatch.As(IID_IOPCHDA_EnumItemIDsDisp, &collection), S_OK);
  Sweep("item IDs CurrentPosition", historianText, [&] {
    BSTR position = nullptr;
    const HRESULT hr = collection->get_CurrentPosition(&position);
    EXPECT_UNTOUCHED_IF_FAILED(hr, position == nullptr);
    SysFreeString(position);
    return hr;
  });
  Sweep("item IDs Count", nothing, [&] { LONG v = -1; return collection->get_Count(&v); });
  // An enumerator shares the collection's names: only the object is made.
  const Expected enumerator{{}, {Fails(1, E_OUTOFMEMORY)}};
  Sweep("item IDs _NewEnum", enumerator, [&] {
    IUnknown* made = nullptr;
    const HRESULT hr = collection->get__NewEnum(&made);
    EXPECT_UNTOUCHED_IF_FAILED(hr, made == nullptr);
    if (made) made->Release();
    return hr;
  });
  ComPtr<IUnknown> unknown;
  ASSERT_EQ(collection->get__NewEnum(unknown.put()), S_OK);
  ComPtr<IEnumVARIANT> names;
  ASSERT_EQ(unknown.As(IID_IEnumVARIANT, &names), S_OK);
  // The caller's copies of the names: E_OUTOFMEMORY, and the copies already made cleared.
  Sweep("item IDs enumerator Next", {{Rest(E_OUTOFMEMORY)}, {}}, [&] {
    VARIANT slots[3];
    for (VARIANT& slot : slots) VariantInit(&slot);
    ULONG fetched = 0;
    names->Reset();
    const HRESULT hr = names->Next(3, slots, &fetched);
    if (FAILED(hr)) {
      EXPECT_EQ(fetched, 0u);
      for (VARIANT& slot : slots) EXPECT_EQ(slot.vt, VT_EMPTY);
    }
    for (VARIANT& slot : slots) VariantClear(&slot);
    return hr;
  });
  Sweep("item IDs enumerator Skip and Reset", nothing, [&] {
    names->Reset();
    return names->Skip(2);
  });
  Sweep("item IDs enumerator Clone", enumerator, [&] {
    IEnumVARIANT* clone = nullptr;
    const HRESULT hr = names->Clone(&clone);
    EXPECT_UNTOUCHED_IF_FAILED(hr, clone == nullptr);
    if (clone) clone->Release();
    return hr;
  });
}

TEST_F(AllocationSweepTest, ModuleAndClassObject) {
  // The class object is kept once made: only the server object is made (E_OUTOFMEMORY).
  Sweep("module DllGetClassObject and CreateInstance", {{}, {Fails(1, E_OUTOFMEMORY)}}, [&] {
    IClassFactory* factory = nullptr;
    HRESULT hr = DllGetClassObject(CLSID_OPCHDAServer, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    EXPECT_UNTOUCHED_IF_FAILED(hr, factory == nullptr);
    if (FAILED(hr)) return hr;
    IOPCHDAAutoServer* object = nullptr;
    hr = factory->CreateInstance(nullptr, IID_IOPCHDAAutoServer, reinterpret_cast<void**>(&object));
    EXPECT_UNTOUCHED_IF_FAILED(hr, object == nullptr);
    if (object) object->Release();
    factory->Release();
    return hr;
  });
  const Expected nothing{{}, {}};
  Sweep("module class object LockServer", nothing, [&] {
    IClassFactory* factory = nullptr;
    HRESULT hr = DllGetClassObject(CLSID_OPCHDAServer, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    hr = factory->LockServer(TRUE);
    if (SUCCEEDED(hr)) factory->LockServer(FALSE);
    factory->Release();
    return hr;
  });
  Sweep("module DllCanUnloadNow", nothing, [&] { return DllCanUnloadNow(); });
}

}  // namespace
}  // namespace tvx::test
