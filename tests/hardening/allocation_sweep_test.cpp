// Every allocation failed, everywhere: each public member of every class of the DLL is called
// with its first, second, ... allocation failing, for the task allocator (task memory, BSTRs,
// SAFEARRAYs, VARIANT copies) and for `new (std::nothrow)` (every object), against the sample
// historian in this process. Each call must answer a documented code (success, E_OUTOFMEMORY,
// E_FAIL where a result array cannot be made, or what the historian answered), leave its outputs
// as they were when it fails, and leave nothing behind: no task memory and no object.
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
#include "hardening/in_process_historian.h"
#include "module/module_exports.h"
#include "support/allocation_sweep.h"
#include "support/leak_check.h"
#include "support/nothrow_new_failure.h"

namespace tvx::test {
namespace {

using com::ComPtr;
using com::UniqueBstr;

// Codes a member may answer when an allocation fails somewhere below it.
const std::vector<HRESULT> kMemory = {S_OK, E_OUTOFMEMORY};
// ... and E_FAIL, the code for a result array that cannot be made, or a sub-interface that could
// not be reached.
const std::vector<HRESULT> kMemoryOrFail = {S_OK, E_OUTOFMEMORY, E_FAIL};
// ... and S_FALSE, which GetEnum and SearchRead pass on.
const std::vector<HRESULT> kPassOn = {S_OK, S_FALSE, E_OUTOFMEMORY, E_FAIL};

// A VARIANT output: after a failure it must still be empty.
struct OutVariant {
  VARIANT v;
  OutVariant() { VariantInit(&v); }
  ~OutVariant() { VariantClear(&v); }
};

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
  }

  void TearDown() override {
    if (!server_) return;  // skipped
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

  VARIANT Handles() { return Vector<LONG>(VT_I4, {handles_[0], handles_[1]}); }

  // Sweeps one member with both allocators; `call` makes one call with fresh outputs, checks them
  // against its result and releases them. Prints the allocation points reached.
  void Sweep(const char* member, const std::vector<HRESULT>& allowed, const std::function<HRESULT()>& call) {
    SCOPED_TRACE(member);
    // One call first: caches filled on first use (type information, sub-interface pointers) are
    // not what the sweep is after.
    call();
    int points[2] = {0, 0};
    const AllocationHook* hooks[2] = {&kTaskAllocations, &kNothrowNewAllocations};
    for (int h = 0; h < 2; ++h) {
      const LONG live = LiveAllocations();
      const LONG locks = com::ModuleLockCount();
      const int calls = SweepAllocations(*hooks[h], call, [&](HRESULT hr) {
        bool documented = false;
        for (HRESULT ok : allowed) documented = documented || hr == ok;
        EXPECT_TRUE(documented) << member << " answered 0x" << std::hex << static_cast<unsigned long>(hr);
        EXPECT_EQ(LiveAllocations(), live) << member << " left task memory behind";
        EXPECT_EQ(com::ModuleLockCount(), locks) << member << " left an object behind";
      });
      points[h] = calls - 1;
    }
    std::printf("  %-44s %4d task allocations, %3d objects\n", member, points[0], points[1]);
    std::fflush(stdout);
  }

  LONG moduleLocks_ = 0;
  LONG handles_[2] = {};
};

// A demo-plant interval with values in it.
constexpr DATE kStart = 46083.0;  // 2026-03-02, inside the demo plant's history
constexpr DATE kEnd = 46085.0;  // two days, with edits and annotations in them

TEST_F(AllocationSweepTest, ServerObject) {
  IOPCHDAAutoServer* s = server_.get();
  Sweep("server HistorianStatus", kMemory, [&] { LONG v = -1; return s->get_HistorianStatus(&v); });
  Sweep("server HistorianStartTime", kMemory, [&] { DATE v = 0; return s->get_HistorianStartTime(&v); });
  Sweep("server HistorianCurrentTime", kMemory, [&] { DATE v = 0; return s->get_HistorianCurrentTime(&v); });
  Sweep("server HistorianMajorVersion", kMemory, [&] { short v = 0; return s->get_HistorianMajorVersion(&v); });
  Sweep("server HistorianMinorVersion", kMemory, [&] { short v = 0; return s->get_HistorianMinorVersion(&v); });
  Sweep("server HistorianBuildNumber", kMemory, [&] { short v = 0; return s->get_HistorianBuildNumber(&v); });
  Sweep("server HistorianStatusString", kMemory, [&] {
    BSTR v = nullptr;
    const HRESULT hr = s->get_HistorianStatusString(&v);
    EXPECT_UNTOUCHED_IF_FAILED(hr, v == nullptr);
    SysFreeString(v);
    return hr;
  });
  Sweep("server HistorianVendorInfo", kMemory, [&] {
    BSTR v = nullptr;
    const HRESULT hr = s->get_HistorianVendorInfo(&v);
    EXPECT_UNTOUCHED_IF_FAILED(hr, v == nullptr);
    SysFreeString(v);
    return hr;
  });
  Sweep("server LocaleID get", kMemoryOrFail, [&] { LONG v = 0; return s->get_LocaleID(&v); });
  Sweep("server LocaleID put", kMemoryOrFail, [&] { return s->put_LocaleID(0x0409); });
  Sweep("server GetErrorString", kMemoryOrFail, [&] {
    BSTR v = nullptr;
    VARIANT locale;
    VariantInit(&locale);
    const HRESULT hr = s->GetErrorString(E_FAIL, locale, &v);
    EXPECT_UNTOUCHED_IF_FAILED(hr, v == nullptr);
    SysFreeString(v);
    return hr;
  });
  Sweep("server ClientName put", kMemoryOrFail, [&] {
    UniqueBstr name(SysAllocString(OLESTR("sweep")));
    return name.get() ? s->put_ClientName(name.get()) : E_OUTOFMEMORY;
  });
  Sweep("server QueryAvailableLocaleIDs", kMemoryOrFail, [&] {
    OutVariant v;
    const HRESULT hr = s->QueryAvailableLocaleIDs(&v.v);
    EXPECT_UNTOUCHED_IF_FAILED(hr, v.v.vt == VT_EMPTY);
    return hr;
  });
  Sweep("server GetItemAttributes", kMemoryOrFail, [&] {
    LONG n = -1;
    SAFEARRAY *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
    const HRESULT hr = s->GetItemAttributes(&n, &a, &b, &c, &d);
    EXPECT_UNTOUCHED_IF_FAILED(hr, n == -1 && !a && !b && !c && !d);
    SafeArrayDestroy(a), SafeArrayDestroy(b), SafeArrayDestroy(c), SafeArrayDestroy(d);
    return hr;
  });
  Sweep("server GetAggregates", kMemoryOrFail, [&] {
    LONG n = -1;
    SAFEARRAY *a = nullptr, *b = nullptr, *c = nullptr;
    const HRESULT hr = s->GetAggregates(&n, &a, &b, &c);
    EXPECT_UNTOUCHED_IF_FAILED(hr, n == -1 && !a && !b && !c);
    SafeArrayDestroy(a), SafeArrayDestroy(b), SafeArrayDestroy(c);
    return hr;
  });
  Sweep("server GetItemHandles", kMemoryOrFail, [&] {
    SAFEARRAY* names = SafeArrayCreateVector(VT_BSTR, 1, 1);
    SAFEARRAY* clients = SafeArrayCreateVector(VT_I4, 1, 1);
    if (!names || !clients) {
      SafeArrayDestroy(names), SafeArrayDestroy(clients);
      return E_OUTOFMEMORY;
    }
    SAFEARRAY *servers = nullptr, *errors = nullptr;
    HRESULT hr = E_OUTOFMEMORY;
    LONG k = 1;
    UniqueBstr text(SysAllocString(OLESTR("Plant.Boiler.Temperature")));
    if (text.get() && SUCCEEDED(SafeArrayPutElement(names, &k, text.get()))) {
      hr = s->GetItemHandles(1, &names, &clients, &servers, &errors);
      EXPECT_UNTOUCHED_IF_FAILED(hr, !servers && !errors);
    }
    if (SUCCEEDED(hr)) {  // give the handle back, so that the historian's table stays as it was
      SAFEARRAY* released = nullptr;
      if (SUCCEEDED(s->ReleaseItemHandles(1, &servers, &released))) SafeArrayDestroy(released);
    }
    SafeArrayDestroy(servers), SafeArrayDestroy(errors), SafeArrayDestroy(names), SafeArrayDestroy(clients);
    return hr;
  });
  Sweep("server ReleaseItemHandles", kMemoryOrFail, [&] {
    LONG unknown = 0x7FFF0000;  // no handle of the session: nothing is really released
    SAFEARRAY* handles = SafeArrayCreateVector(VT_I4, 1, 1);
    if (!handles) return E_OUTOFMEMORY;
    LONG k = 1;
    SafeArrayPutElement(handles, &k, &unknown);
    SAFEARRAY* errors = nullptr;
    const HRESULT hr = s->ReleaseItemHandles(1, &handles, &errors);
    EXPECT_UNTOUCHED_IF_FAILED(hr, !errors);
    SafeArrayDestroy(errors), SafeArrayDestroy(handles);
    return hr;
  });
  Sweep("server ValidateItemHandles", kMemoryOrFail, [&] {
    SAFEARRAY* names = SafeArrayCreateVector(VT_BSTR, 1, 1);
    if (!names) return E_OUTOFMEMORY;
    SAFEARRAY* errors = nullptr;
    const HRESULT hr = s->ValidateItemHandles(1, &names, &errors);  // a null BSTR: an empty ID
    EXPECT_UNTOUCHED_IF_FAILED(hr, !errors);
    SafeArrayDestroy(errors), SafeArrayDestroy(names);
    return hr;
  });
  Sweep("server CreateBrowser", kMemoryOrFail, [&] {
    SAFEARRAY* a = SafeArrayCreateVector(VT_I4, 1, 0);
    SAFEARRAY* o = SafeArrayCreateVector(VT_I2, 1, 0);
    SAFEARRAY* f = SafeArrayCreateVector(VT_VARIANT, 1, 0);
    HRESULT hr = E_OUTOFMEMORY;
    SAFEARRAY* errors = nullptr;
    IOPCHDA_BrowserDisp* browser = nullptr;
    short type = -1;
    if (a && o && f) {
      hr = s->CreateBrowser(0, &a, &o, &f, &type, &errors, &browser);
      EXPECT_UNTOUCHED_IF_FAILED(hr, !errors && !browser && type == -1);
    }
    if (browser) browser->Release();
    SafeArrayDestroy(errors), SafeArrayDestroy(a), SafeArrayDestroy(o), SafeArrayDestroy(f);
    return hr;
  });
  // From a disconnected object, ending disconnected: a connection holds the historian's status
  // and a session, which are not left behind. A historian whose Advise fails for lack of memory
  // answers CONNECT_E_ADVISELIMIT, passed on.
  s->Disconnect();
  Sweep("server Connect and Disconnect", {S_OK, E_OUTOFMEMORY, E_FAIL, CONNECT_E_ADVISELIMIT}, [&] {
    const HRESULT hr = historian_->Connect(s);
    s->Disconnect();
    return hr;
  });
  ASSERT_EQ(historian_->Connect(s), S_OK);
  FetchHandles();  // the connection is a new session now

  ComPtr<IConnectionPointContainer> container;
  ASSERT_EQ(server_.As(IID_IConnectionPointContainer, &container), S_OK);
  Sweep("server FindConnectionPoint", kMemory, [&] {
    IConnectionPoint* point = nullptr;
    const HRESULT hr = container->FindConnectionPoint(DIID_DIOPCHDAServerEvent, &point);
    if (point) point->Release();
    return hr;
  });
  Sweep("server EnumConnectionPoints", kMemory, [&] {
    IEnumConnectionPoints* points = nullptr;
    const HRESULT hr = container->EnumConnectionPoints(&points);
    EXPECT_UNTOUCHED_IF_FAILED(hr, !points);
    if (points) points->Release();
    return hr;
  });
  ComPtr<IConnectionPoint> point;
  ASSERT_EQ(container->FindConnectionPoint(DIID_DIOPCHDAServerEvent, point.put()), S_OK);
  ComPtr<CountingSink> sink(new CountingSink());
  Sweep("server Advise and Unadvise", kMemory, [&] {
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
  Sweep("server EnumConnections", kMemory, [&] {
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
  Sweep("server ShutdownRequest (relayed to a sink)", kMemory, [&] {
    ComPtr<IOPCShutdown> shutdown;
    if (FAILED(server_.As(IID_IOPCShutdown, &shutdown))) return E_NOINTERFACE;
    return shutdown->ShutdownRequest(OLESTR("sweep"));
  });
  EXPECT_EQ(point->Unadvise(cookie), S_OK);
}

TEST_F(AllocationSweepTest, Reads) {
  // The arguments are made once, outside the calls swept.
  Owned start(DateArgument(kStart)), end(DateArgument(kEnd)), longAgo(DateArgument(kStart - 30)), handles(Handles());
  Owned interval(BstrValue(OLESTR("6H"))), aggregates(Vector<LONG>(VT_I4, {1, 2}));
  Owned times(Vector<DATE>(VT_DATE, {kStart + 0.25, kStart + 0.5})), ids(Vector<LONG>(VT_I4, {1, 2, 3}));
  Sweep("read ReadRaw", kMemoryOrFail, [&] {
    OutVariant data, errors;
    const HRESULT hr = read_->ReadRaw(&start.v, &end.v, 4, 0, 0, 2, handles.v, &data.v, &errors.v);
    EXPECT_UNTOUCHED_IF_FAILED(hr, data.v.vt == VT_EMPTY && errors.v.vt == VT_EMPTY);
    return hr;
  });
  Sweep("read ReadProcessed", kMemoryOrFail, [&] {
    OutVariant data, errors;
    const HRESULT hr =
        read_->ReadProcessed(&start.v, &end.v, interval.v, 0, 2, handles.v, aggregates.v, &data.v, &errors.v);
    EXPECT_UNTOUCHED_IF_FAILED(hr, data.v.vt == VT_EMPTY && errors.v.vt == VT_EMPTY);
    return hr;
  });
  Sweep("read ReadAtTime", kMemoryOrFail, [&] {
    OutVariant data, errors;
    const HRESULT hr = read_->ReadAtTime(0, 2, times.v, 2, handles.v, &data.v, &errors.v);
    EXPECT_UNTOUCHED_IF_FAILED(hr, data.v.vt == VT_EMPTY && errors.v.vt == VT_EMPTY);
    return hr;
  });
  Sweep("read ReadModified", kMemoryOrFail, [&] {
    OutVariant data, errors;
    const HRESULT hr = read_->ReadModified(&longAgo.v, &end.v, 4, 2, handles.v, &data.v, &errors.v);
    EXPECT_UNTOUCHED_IF_FAILED(hr, data.v.vt == VT_EMPTY && errors.v.vt == VT_EMPTY);
    return hr;
  });
  Sweep("read ReadAttribute", kMemoryOrFail, [&] {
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

  Sweep("data Count", kMemory, [&] { LONG v = 0; return values->get_Count(&v); });
  Sweep("data Aggregate", kMemory, [&] { LONG v = 0; return values->get_Aggregate(&v); });
  Sweep("data Attribute", kMemory, [&] { LONG v = 0; return attribute->get_Attribute(&v); });
  Sweep("data ClientHandle", kMemory, [&] { LONG v = 0; return values->get_ClientHandle(&v); });
  Sweep("data UnpackData", kMemoryOrFail, [&] {
    OutVariant a, b, c;
    const HRESULT hr = values->UnpackData(&a.v, &b.v, &c.v);
    EXPECT_UNTOUCHED_IF_FAILED(hr, a.v.vt == VT_EMPTY && b.v.vt == VT_EMPTY && c.v.vt == VT_EMPTY);
    return hr;
  });
  Sweep("data UnpackAttribute", kMemoryOrFail, [&] {
    OutVariant a, b;
    const HRESULT hr = attribute->UnpackAttribute(&a.v, &b.v);
    EXPECT_UNTOUCHED_IF_FAILED(hr, a.v.vt == VT_EMPTY && b.v.vt == VT_EMPTY);
    return hr;
  });
  Sweep("data UnpackAnnotation", kMemoryOrFail, [&] {
    OutVariant a, b, c, d;
    const HRESULT hr = note->UnpackAnnotation(&a.v, &b.v, &c.v, &d.v);
    EXPECT_UNTOUCHED_IF_FAILED(hr, a.v.vt == VT_EMPTY && b.v.vt == VT_EMPTY && c.v.vt == VT_EMPTY && d.v.vt == VT_EMPTY);
    return hr;
  });
  Sweep("data UnpackModification", kMemoryOrFail, [&] {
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
  Sweep("update Capabilities", kMemoryOrFail, [&] { LONG v = 0; return update_->get_Capabilities(&v); });
  auto write = [&](const char* member, auto method) {
    Sweep(member, kMemoryOrFail, [&] {
      OutVariant errors;
      const HRESULT hr = (update_.get()->*method)(2, handles.v, times.v, values.v, qualities.v, &errors.v);
      EXPECT_UNTOUCHED_IF_FAILED(hr, errors.v.vt == VT_EMPTY);
      return hr;
    });
  };
  write("update Insert", &IOPCHDA_SyncUpdateDisp::Insert);
  write("update Replace", &IOPCHDA_SyncUpdateDisp::Replace);
  write("update InsertReplace", &IOPCHDA_SyncUpdateDisp::InsertReplace);
  Sweep("update DeleteRaw", kMemoryOrFail, [&] {
    OutVariant errors;
    const HRESULT hr = update_->DeleteRaw(&start.v, &end.v, 2, handles.v, &errors.v);
    EXPECT_UNTOUCHED_IF_FAILED(hr, errors.v.vt == VT_EMPTY);
    return hr;
  });
  Sweep("update DeleteAtTime", kMemoryOrFail, [&] {
    OutVariant errors;
    const HRESULT hr = update_->DeleteAtTime(2, handles.v, times.v, &errors.v);
    EXPECT_UNTOUCHED_IF_FAILED(hr, errors.v.vt == VT_EMPTY);
    return hr;
  });
  Sweep("annotations Capabilities", kMemoryOrFail, [&] { LONG v = 0; return annotations_->get_Capabilities(&v); });
  Sweep("annotations Insert", kMemoryOrFail, [&] {
    OutVariant errors;
    const HRESULT hr = annotations_->Insert(2, handles.v, times.v, notes.v, &errors.v);
    EXPECT_UNTOUCHED_IF_FAILED(hr, errors.v.vt == VT_EMPTY);
    return hr;
  });
  Sweep("annotations Read", kMemoryOrFail, [&] {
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
  Sweep("events SearchRead", kPassOn, [&] {
    OutVariant errors, events;
    LONG count = -1;
    const HRESULT hr = search(&errors, &events, &count);
    EXPECT_UNTOUCHED_IF_FAILED(hr, errors.v.vt == VT_EMPTY && events.v.vt == VT_EMPTY && count == -1);
    return hr;
  });
  OutVariant errors, events;
  LONG count = 0;
  ASSERT_TRUE(SUCCEEDED(search(&errors, &events, &count)));
  ASSERT_GT(count, 0);
  LONG k = 1;
  ComPtr<IDispatch> element;
  ASSERT_EQ(SafeArrayGetElement(events.v.parray, &k, element.put()), S_OK);
  ComPtr<ITVXHDA_EventDisp> e;
  ASSERT_EQ(element.As(IID_ITVXHDA_EventDisp, &e), S_OK);
  auto text = [&](const char* member, HRESULT (STDMETHODCALLTYPE ITVXHDA_EventDisp::*get)(BSTR*)) {
    Sweep(member, kMemory, [&] {
      BSTR v = nullptr;
      const HRESULT hr = (e.get()->*get)(&v);
      EXPECT_UNTOUCHED_IF_FAILED(hr, v == nullptr);
      SysFreeString(v);
      return hr;
    });
  };
  auto number = [&](const char* member, HRESULT (STDMETHODCALLTYPE ITVXHDA_EventDisp::*get)(LONG*)) {
    Sweep(member, kMemory, [&] { LONG v = 0; return (e.get()->*get)(&v); });
  };
  auto date = [&](const char* member, HRESULT (STDMETHODCALLTYPE ITVXHDA_EventDisp::*get)(DATE*)) {
    Sweep(member, kMemory, [&] { DATE v = 0; return (e.get()->*get)(&v); });
  };
  text("event Source", &ITVXHDA_EventDisp::get_Source);
  date("event Time", &ITVXHDA_EventDisp::get_Time);
  text("event Message", &ITVXHDA_EventDisp::get_Message);
  number("event EventCategory", &ITVXHDA_EventDisp::get_EventCategory);
  number("event Severity", &ITVXHDA_EventDisp::get_Severity);
  Sweep("event OpcEventAttributeIDs", kMemoryOrFail, [&] {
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

  Sweep("browser GetEnum", kPassOn, [&] {
    IDispatch* collection = nullptr;
    const HRESULT hr = browser->GetEnum(OPCFlat, &collection);
    EXPECT_UNTOUCHED_IF_FAILED(hr, collection == nullptr);
    if (collection) collection->Release();
    return hr;
  });
  Sweep("browser ChangeBrowsePosition", kPassOn, [&] {
    UniqueBstr branch(SysAllocString(OLESTR("Plant")));
    if (!branch.get()) return E_OUTOFMEMORY;
    HRESULT hr = browser->ChangeBrowsePosition(OPCBrowseDown, branch.get());
    if (SUCCEEDED(hr)) hr = browser->ChangeBrowsePosition(OPCBrowseUp, nullptr);
    return hr;
  });
  Sweep("browser GetItemID", kPassOn, [&] {
    UniqueBstr node(SysAllocString(OLESTR("Plant")));
    BSTR id = nullptr;
    const HRESULT hr = node.get() ? browser->GetItemID(node.get(), &id) : E_OUTOFMEMORY;
    EXPECT_UNTOUCHED_IF_FAILED(hr, id == nullptr);
    SysFreeString(id);
    return hr;
  });
  Sweep("browser BranchPosition", kPassOn, [&] {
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
  Sweep("item IDs CurrentPosition", kPassOn, [&] {
    BSTR position = nullptr;
    const HRESULT hr = collection->get_CurrentPosition(&position);
    EXPECT_UNTOUCHED_IF_FAILED(hr, position == nullptr);
    SysFreeString(position);
    return hr;
  });
  Sweep("item IDs Count", kMemory, [&] { LONG v = -1; return collection->get_Count(&v); });
  Sweep("item IDs _NewEnum", kMemoryOrFail, [&] {
    IUnknown* enumerator = nullptr;
    const HRESULT hr = collection->get__NewEnum(&enumerator);
    EXPECT_UNTOUCHED_IF_FAILED(hr, enumerator == nullptr);
    if (enumerator) enumerator->Release();
    return hr;
  });
  ComPtr<IUnknown> unknown;
  ASSERT_EQ(collection->get__NewEnum(unknown.put()), S_OK);
  ComPtr<IEnumVARIANT> enumerator;
  ASSERT_EQ(unknown.As(IID_IEnumVARIANT, &enumerator), S_OK);
  Sweep("item IDs enumerator Next", {S_OK, S_FALSE, E_OUTOFMEMORY}, [&] {
    VARIANT slots[3];
    for (VARIANT& slot : slots) VariantInit(&slot);
    ULONG fetched = 0;
    enumerator->Reset();
    const HRESULT hr = enumerator->Next(3, slots, &fetched);
    if (FAILED(hr)) {
      EXPECT_EQ(fetched, 0u);
      for (VARIANT& slot : slots) EXPECT_EQ(slot.vt, VT_EMPTY);
    }
    for (VARIANT& slot : slots) VariantClear(&slot);
    return hr;
  });
  Sweep("item IDs enumerator Skip and Reset", {S_OK, S_FALSE}, [&] {
    enumerator->Reset();
    return enumerator->Skip(2);
  });
  Sweep("item IDs enumerator Clone", kMemory, [&] {
    IEnumVARIANT* clone = nullptr;
    const HRESULT hr = enumerator->Clone(&clone);
    EXPECT_UNTOUCHED_IF_FAILED(hr, clone == nullptr);
    if (clone) clone->Release();
    return hr;
  });
}

TEST_F(AllocationSweepTest, ModuleAndClassObject) {
  Sweep("module DllGetClassObject and CreateInstance", kMemoryOrFail, [&] {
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
  Sweep("module class object LockServer", kMemoryOrFail, [&] {
    IClassFactory* factory = nullptr;
    HRESULT hr = DllGetClassObject(CLSID_OPCHDAServer, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    hr = factory->LockServer(TRUE);
    if (SUCCEEDED(hr)) factory->LockServer(FALSE);
    factory->Release();
    return hr;
  });
  Sweep("module DllCanUnloadNow", {S_OK, S_FALSE}, [&] { return DllCanUnloadNow(); });
}

}  // namespace
}  // namespace tvx::test
