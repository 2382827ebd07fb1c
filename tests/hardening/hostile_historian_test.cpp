// A historian that breaks its contract, against every method that reads its replies: success
// with null arrays or records, counts that disagree with what it hands out, records of failed
// items left with junk, by-reference VARIANTs, null texts and arrays where others are present,
// enumerators that claim more than they give. Every call must end with an error (E_FAIL for the
// call) or with the broken item reported as failed and its element empty; never a crash, never
// a leak (the fixture checks every task allocation and every object at the end of each test).
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TVXHDAAuto.h"
#include "fake/fake_hda_server.h"
#include "hardening/in_process_historian.h"
#include "server/server_fixture.h"

namespace tvx::test {
namespace {

// Splits a 64-bit count of 100-nanosecond ticks into the two halves of a FILETIME: the cast keeps
// the low 32 bits, the shift yields the high ones.
FILETIME Time(ULONGLONG ticks) { return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)}; }
// Exactly 155287 days of 864000000000 ticks after 1 January 1601, which is midnight UTC on 1 March
// 2026.
constexpr ULONGLONG kMarch2026 = 134167968000000000ULL;

// An element of a one-based result array.
template <class T>
T Element(const VARIANT& array, LONG k) {
  // Zero-initialised, so a failed fetch returns zero or null. SafeArrayGetElement hands out a
  // copy: the caller must release an interface pointer or clear a VARIANT obtained here, and must
  // know beforehand that the argument really holds an array.
  T value{};
  EXPECT_EQ(SafeArrayGetElement(array.parray, &k, &value), S_OK);
  return value;
}

class HostileHistorianTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    ASSERT_EQ(ConnectFake(), S_OK);
    ASSERT_EQ(server_.As(IID_IOPCHDA_SyncReadDisp, &read_), S_OK);
    ASSERT_EQ(server_.As(IID_IOPCHDA_SyncUpdateDisp, &update_), S_OK);
    ASSERT_EQ(server_.As(IID_IOPCHDA_SyncAnnotationsDisp, &annotations_), S_OK);
    ASSERT_EQ(server_.As(IID_ITVXHDA_SyncReadDisp, &search_), S_OK);
  }
  void TearDown() override {
    // GoogleTest runs TearDown even after a fatal failure in SetUp, when there may be no server
    // yet. The interfaces are dropped before the base TearDown so that they don't count as objects
    // left behind.
    if (server_.get()) server_->Disconnect();
    read_.reset();
    update_.reset();
    annotations_.reset();
    search_.reset();
    ServerTest::TearDown();
  }

  // The verdict on a call over one item whose reply was broken: E_FAIL and the outputs as they
  // were, or success with the item failed and its data element empty.
  void ExpectRefused(HRESULT hr, const Owned& data, const Owned& errors, bool hasData = true) {
    // Owned starts as VT_EMPTY, so finding that type here shows that nothing was handed out beside
    // the error.
    if (FAILED(hr)) {
      EXPECT_EQ(hr, E_FAIL);
      EXPECT_EQ(errors.v.vt, VT_EMPTY);
      if (hasData) {
        EXPECT_EQ(data.v.vt, VT_EMPTY);
      }
      return;
    }
    // A failed ASSERT leaves this helper at once, so no element is fetched from a VARIANT that
    // holds no array.
    ASSERT_EQ(errors.v.vt, VT_ARRAY | VT_I4);
    EXPECT_TRUE(FAILED(Element<LONG>(errors.v, 1))) << "the broken item is reported as failed";
    if (hasData) {
      ASSERT_EQ(data.v.vt, VT_ARRAY | VT_DISPATCH);
      // The fetch adds a reference. Releasing an unexpected object below keeps this failure from
      // also showing up as a leak.
      IDispatch* element = Element<IDispatch*>(data.v, 1);
      EXPECT_EQ(element, nullptr) << "no result object for the broken item";
      if (element) element->Release();
    }
  }

  // Every read of the read interface over one item, each checked with `check`.
  void EachRead(const std::function<void(const char*, HRESULT, const Owned&, const Owned&)>& check) {
    Owned start(DateArgument(46083.0)), end(DateArgument(46084.0)), handles(Vector<LONG>(VT_I4, {7}));
    Owned interval(BstrValue(OLESTR("1H"))), aggregates(Vector<LONG>(VT_I4, {1}));
    Owned times(Vector<DATE>(VT_DATE, {46083.5})), attributes(Vector<LONG>(VT_I4, {1}));
    {
      Owned data, errors;
      check("ReadRaw", read_->ReadRaw(&start.v, &end.v, 5, 0, 0, 1, handles.v, &data.v, &errors.v), data, errors);
    }
    {
      Owned data, errors;
      check("ReadProcessed",
            read_->ReadProcessed(&start.v, &end.v, interval.v, 0, 1, handles.v, aggregates.v, &data.v, &errors.v),
            data, errors);
    }
    {
      Owned data, errors;
      check("ReadAtTime", read_->ReadAtTime(0, 1, times.v, 1, handles.v, &data.v, &errors.v), data, errors);
    }
    {
      Owned data, errors;
      check("ReadModified", read_->ReadModified(&start.v, &end.v, 5, 1, handles.v, &data.v, &errors.v), data,
            errors);
    }
    {
      Owned data, errors;
      check("ReadAttribute", read_->ReadAttribute(&start.v, &end.v, 7, 1, attributes.v, &data.v, &errors.v),
            data, errors);
    }
  }

  ComPtr<IOPCHDA_SyncReadDisp> read_;
  ComPtr<IOPCHDA_SyncUpdateDisp> update_;
  ComPtr<IOPCHDA_SyncAnnotationsDisp> annotations_;
  ComPtr<ITVXHDA_SyncReadDisp> search_;
};

TEST_F(HostileHistorianTest, ReadsWithoutRecordsOrCodes) {
  // Pass 0 has null records only, pass 1 null codes only, and pass 2 both.
  for (int variant = 0; variant < 3; ++variant) {
    FakeReadScript& script = fake_->syncRead().script();
    // The reference leads to the script the fake keeps, so assigning a new one drops the flags of
    // the previous pass.
    script = FakeReadScript();
    script.nullRecords = variant != 1;
    script.nullErrors = variant != 0;
    EachRead([&](const char* method, HRESULT hr, const Owned& data, const Owned& errors) {
      SCOPED_TRACE(std::string(method) + (script.nullRecords ? " null records" : "") +
                   (script.nullErrors ? " null codes" : ""));
      ExpectRefused(hr, data, errors);
    });
  }
}

TEST_F(HostileHistorianTest, ReadsWithNullArraysInASuccessfulRecord) {
  FakeReadScript& script = fake_->syncRead().script();
  script = FakeReadScript();
  FakeItemReply item;
  // The second time lies 10000000 ticks, one second, after the first. The other arrays also have
  // two entries, so the null pointers are the only thing wrong with the record.
  item.times = {Time(kMarch2026), Time(kMarch2026 + 10000000)};
  item.values = {Number(1), Number(2)};
  item.secondTimes = item.times;
  item.editTypes = {1, 1};
  item.nullArrays = true;  // the record counts two values but points to none
  script.items = {item};
  // The same reply serves all five reads, raw and modified alike.
  EachRead([&](const char* method, HRESULT hr, const Owned& data, const Owned& errors) {
    SCOPED_TRACE(method);
    ExpectRefused(hr, data, errors);
  });
}

TEST_F(HostileHistorianTest, ReadsWithJunkInFailedRecordsAndValuesByReference) {
  FakeReadScript& script = fake_->syncRead().script();
  script = FakeReadScript();
  script.poisonFailedRecords = true;  // a failed item's record holds pointers that lead nowhere
  FakeItemReply failed;
  failed.code = static_cast<HRESULT>(0xC0040001L);
  FakeItemReply byReference;
  byReference.times = {Time(kMarch2026)};
  byReference.values = {FakeValue{VT_BSTR, 0.0, OLESTR("kept by the historian"), true}};
  byReference.secondTimes = byReference.times;
  byReference.editTypes = {1};
  byReference.users = {FakeText{true, {}}};  // a null user name beside a present array
  script.items = {failed, byReference};
  Owned start(DateArgument(46083.0)), end(DateArgument(46084.0)), handles(Vector<LONG>(VT_I4, {7, 8}));
  for (int method = 0; method < 2; ++method) {
    Owned data, errors;
    const HRESULT hr = method == 0
                           ? read_->ReadRaw(&start.v, &end.v, 5, 0, 0, 2, handles.v, &data.v, &errors.v)
                           : read_->ReadModified(&start.v, &end.v, 5, 2, handles.v, &data.v, &errors.v);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(Element<LONG>(errors.v, 1), static_cast<LONG>(0xC0040001L));
    EXPECT_EQ(Element<IDispatch*>(data.v, 1), nullptr);
    ComPtr<IDispatch> second(Element<IDispatch*>(data.v, 2));
    ComPtr<IOPCHDA_DataDisp> object;
    ASSERT_EQ(second.As(IID_IOPCHDA_DataDisp, &object), S_OK);
    Owned values, times, qualities, modified, edits, users;
    if (method == 0) {
      ASSERT_EQ(object->UnpackData(&values.v, &times.v, &qualities.v), S_OK);
    } else {
      ASSERT_EQ(object->UnpackModification(&times.v, &qualities.v, &values.v, &modified.v, &edits.v, &users.v),
                S_OK);
    }
    // The value arrives as a copy of what it referred to, not as a pointer into the historian.
    VARIANT value = Element<VARIANT>(values.v, 1);
    EXPECT_EQ(value.vt, VT_BSTR);
    if (value.vt == VT_BSTR) {
      EXPECT_EQ(OleString(value.bstrVal), OLESTR("kept by the historian"));
    }
    VariantClear(&value);
  }
}

TEST_F(HostileHistorianTest, AnnotationReadsThatBreakTheContract) {
  struct Row {
    const char* name;
    std::function<void(FakeAnnotationsScript&)> script;
  };
  FakeAnnotation note{Time(kMarch2026), OLESTR("note"), Time(kMarch2026), OLESTR("someone")};
  const std::vector<Row> rows = {
      {"null records", [](FakeAnnotationsScript& s) { s.nullRecords = true; }},
      {"null codes", [](FakeAnnotationsScript& s) { s.nullErrors = true; }},
      {"null time arrays", [&](FakeAnnotationsScript& s) { s.items = {{S_OK, 0, {note}, false, false, true}}; }},
  };
  Owned start(DateArgument(46083.0)), end(DateArgument(46084.0)), handles(Vector<LONG>(VT_I4, {7}));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeAnnotationsScript& script = fake_->syncAnnotations().script();
    script = FakeAnnotationsScript();
    row.script(script);
    Owned data, errors;
    ExpectRefused(annotations_->Read(&start.v, &end.v, 1, handles.v, &data.v, &errors.v), data, errors);
  }
  // A null text or user array where the times are present: the annotations arrive with empty
  // texts (as null texts do), or the item is refused; either way nothing is read through it.
  for (int nullTexts = 0; nullTexts < 2; ++nullTexts) {
    FakeAnnotationsScript& script = fake_->syncAnnotations().script();
    script = FakeAnnotationsScript();
    script.items = {{S_OK, 0, {note}, nullTexts == 1, nullTexts == 0, false}};
    Owned data, errors;
    const HRESULT hr = annotations_->Read(&start.v, &end.v, 1, handles.v, &data.v, &errors.v);
    ASSERT_TRUE(hr == S_OK || hr == E_FAIL);
    if (FAILED(hr)) continue;
    ComPtr<IDispatch> element(Element<IDispatch*>(data.v, 1));
    ComPtr<IOPCHDA_DataDisp> object;
    if (!element.get() || FAILED(element.As(IID_IOPCHDA_DataDisp, &object))) continue;
    Owned texts, times, annotationTimes, users;
    EXPECT_EQ(object->UnpackAnnotation(&texts.v, &times.v, &annotationTimes.v, &users.v), S_OK);
  }
}

TEST_F(HostileHistorianTest, UpdatesWithoutCodes) {
  FakeUpdateScript& script = fake_->syncUpdate().script();
  script = FakeUpdateScript();
  script.nullErrors = true;
  fake_->syncAnnotations().script() = FakeAnnotationsScript();
  fake_->syncAnnotations().script().nullErrors = true;
  VARIANT one;
  VariantInit(&one);
  one.vt = VT_R8;
  one.dblVal = 1;
  UniqueBstr text(SysAllocString(OLESTR("note")));
  Owned handles(Vector<LONG>(VT_I4, {7})), times(Vector<DATE>(VT_DATE, {46083.5})),
      values(Vector<VARIANT>(VT_VARIANT, {one})), qualities(Vector<LONG>(VT_I4, {192})),
      notes(Vector<BSTR>(VT_BSTR, {text.get()})), start(DateArgument(46083.0)), end(DateArgument(46084.0));
  const Owned none;
  auto check = [&](const char* method, HRESULT hr, const Owned& errors) {
    SCOPED_TRACE(method);
    ExpectRefused(hr, none, errors, false);
  };
  {
    Owned errors;
    check("Insert", update_->Insert(1, handles.v, times.v, values.v, qualities.v, &errors.v), errors);
  }
  {
    Owned errors;
    check("Replace", update_->Replace(1, handles.v, times.v, values.v, qualities.v, &errors.v), errors);
  }
  {
    Owned errors;
    check("InsertReplace", update_->InsertReplace(1, handles.v, times.v, values.v, qualities.v, &errors.v), errors);
  }
  {
    Owned errors;
    check("DeleteRaw", update_->DeleteRaw(&start.v, &end.v, 1, handles.v, &errors.v), errors);
  }
  {
    Owned errors;
    check("DeleteAtTime", update_->DeleteAtTime(1, handles.v, times.v, &errors.v), errors);
  }
  {
    Owned errors;
    check("annotations Insert", annotations_->Insert(1, handles.v, times.v, notes.v, &errors.v), errors);
  }
}

TEST_F(HostileHistorianTest, EventSearchesThatBreakTheContract) {
  FakeEvent event;
  event.source = OLESTR("Plant.Tank1.Level");
  event.time = Time(kMarch2026);
  // message, condition names and actor left null: null texts beside present ones
  struct Row {
    const char* name;
    std::function<void(FakeEventSearchScript&)> script;
    bool refused;  // the call must fail; otherwise it succeeds with what can be read
  };
  const std::vector<Row> rows = {
      {"null codes", [](FakeEventSearchScript& s) { s.nullErrors = true; }, true},
      {"null records with a count", [&](FakeEventSearchScript& s) { s.events = {event}; s.nullEvents = true; }, true},
      {"a count and no records", [](FakeEventSearchScript& s) { s.reportedCount = 3; s.nullEvents = true; }, true},
      {"attributes counted but null",
       [&](FakeEventSearchScript& s) {
         FakeEvent broken = event;
         broken.attributes.resize(2);
         broken.nullAttributes = true;
         s.events = {broken};
       },
       false},
      {"null texts", [&](FakeEventSearchScript& s) { s.events = {event, FakeEvent()}; }, false},
  };
  Owned start(DateArgument(46083.0)), end(DateArgument(46084.0)), ids(Vector<LONG>(VT_I4, {1}));
  Owned filter(BstrValue(OLESTR("*")));
  VARIANT filterValue = filter.v;
  Owned filters(Vector<VARIANT>(VT_VARIANT, {filterValue})), categories(Vector<LONG>(VT_I4, {0}));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeEventSearchScript& script = fake_->eventSearch().script();
    script = FakeEventSearchScript();
    row.script(script);
    Owned errors, events;
    LONG count = -1;
    const HRESULT hr =
        search_->SearchRead(&start.v, &end.v, 0, 1, ids.v, filters.v, categories.v, &errors.v, &count, &events.v);
    if (FAILED(hr) || row.refused) {
      EXPECT_EQ(hr, E_FAIL);
      EXPECT_EQ(count, -1);
      EXPECT_EQ(events.v.vt, VT_EMPTY);
      EXPECT_EQ(errors.v.vt, VT_EMPTY);
      continue;
    }
    ASSERT_EQ(events.v.vt, VT_ARRAY | VT_DISPATCH);
    LONG upper = 0;
    SafeArrayGetUBound(events.v.parray, 1, &upper);
    EXPECT_EQ(upper, count) << "the count handed out is the number of events handed out";
    EXPECT_LE(count, static_cast<LONG>(script.events.size()));
    for (LONG k = 1; k <= upper; ++k) {
      ComPtr<IDispatch> element(Element<IDispatch*>(events.v, k));
      ComPtr<ITVXHDA_EventDisp> e;
      if (!element.get() || FAILED(element.As(IID_ITVXHDA_EventDisp, &e))) continue;
      UniqueBstr message, actor;
      EXPECT_EQ(e->get_Message(message.put()), S_OK);
      EXPECT_EQ(e->get_ActorID(actor.put()), S_OK);
      Owned attributes;
      EXPECT_EQ(e->get_OpcEventAttributeIDs(&attributes.v), S_OK);
    }
  }
}

TEST_F(HostileHistorianTest, ItemsAndCataloguesWithNullArrays) {
  fake_->items().nullReplyArrays = true;
  fake_->items().attributes = {{1, OLESTR("A"), OLESTR("B"), VT_R8, true, false}};
  fake_->items().aggregates = {{1, OLESTR("A"), OLESTR("B"), VT_EMPTY, false, true}};
  // One-based arrays of one element, left at their initial null string and zero: what matters here
  // is the reply, not the arguments.
  SAFEARRAY* ids = SafeArrayCreateVector(VT_BSTR, 1, 1);
  SAFEARRAY* clients = SafeArrayCreateVector(VT_I4, 1, 1);
  SAFEARRAY *servers = nullptr, *errors = nullptr;
  EXPECT_EQ(server_->GetItemHandles(1, &ids, &clients, &servers, &errors), E_FAIL);
  // The failed call must leave both outputs null, which also lets errors be reused for the next
  // calls.
  EXPECT_TRUE(!servers && !errors);
  EXPECT_EQ(server_->ReleaseItemHandles(1, &clients, &errors), E_FAIL);
  EXPECT_EQ(server_->ValidateItemHandles(1, &ids, &errors), E_FAIL);
  EXPECT_EQ(errors, nullptr);
  SafeArrayDestroy(ids);
  SafeArrayDestroy(clients);
  LONG count = -1;
  SAFEARRAY *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
  const HRESULT attributes = server_->GetItemAttributes(&count, &a, &b, &c, &d);
  // Both outcomes are accepted; the point is that the null arrays are not read through.
  EXPECT_TRUE(attributes == E_FAIL || attributes == S_OK);
  SafeArrayDestroy(a), SafeArrayDestroy(b), SafeArrayDestroy(c), SafeArrayDestroy(d);
  const HRESULT aggregates = server_->GetAggregates(&count, &a, &b, &c);
  EXPECT_TRUE(aggregates == E_FAIL || aggregates == S_OK);
  SafeArrayDestroy(a), SafeArrayDestroy(b), SafeArrayDestroy(c);
}

TEST_F(HostileHistorianTest, BrowsersThatBreakTheContract) {
  auto create = [&](ComPtr<IOPCHDA_BrowserDisp>* browser) {
    SAFEARRAY* a = SafeArrayCreateVector(VT_I4, 1, 0);
    SAFEARRAY* o = SafeArrayCreateVector(VT_I2, 1, 0);
    SAFEARRAY* f = SafeArrayCreateVector(VT_VARIANT, 1, 0);
    SAFEARRAY* errors = nullptr;
    short type = -1;
    const HRESULT hr = server_->CreateBrowser(0, &a, &o, &f, &type, &errors, browser->put());
    if (FAILED(hr)) {
      EXPECT_TRUE(!errors && !browser->get() && type == -1);
    }
    SafeArrayDestroy(errors), SafeArrayDestroy(a), SafeArrayDestroy(o), SafeArrayDestroy(f);
    return hr;
  };
  {
    fake_->script().createBrowse.nullBrowser = true;
    ComPtr<IOPCHDA_BrowserDisp> browser;
    EXPECT_EQ(create(&browser), E_FAIL) << "a success without a browser";
    fake_->script().createBrowse.nullBrowser = false;
  }
  auto& script = *fake_->script().createBrowse.browser;
  script.names = {OLESTR("A"), OLESTR("B"), OLESTR("C")};
  script.overclaimAt = 0;  // claims more names than asked for
  script.nullNameAt = 1;   // a null string
  script.nullItemId = true;
  script.nullPosition = true;
  ComPtr<IOPCHDA_BrowserDisp> browser;
  ASSERT_EQ(create(&browser), S_OK);
  ComPtr<IDispatch> collection;
  const HRESULT hr = browser->GetEnum(OPCFlat, collection.put());
  EXPECT_TRUE(hr == S_OK || hr == S_FALSE || hr == E_FAIL);
  if (collection.get()) {
    ComPtr<IOPCHDA_EnumItemIDsDisp> ids;
    ASSERT_EQ(collection.As(IID_IOPCHDA_EnumItemIDsDisp, &ids), S_OK);
    LONG count = 0;
    EXPECT_EQ(ids->get_Count(&count), S_OK);
    EXPECT_LE(count, 3) << "never more names than the historian gave";
  }
  UniqueBstr node(SysAllocString(OLESTR("A")));
  BSTR id = nullptr;
  const HRESULT idResult = browser->GetItemID(node.get(), &id);
  EXPECT_TRUE(idResult == E_FAIL || (idResult == S_OK && id != nullptr));
  SysFreeString(id);
  BSTR position = nullptr;
  const HRESULT positionResult = browser->get_BranchPosition(&position);
  EXPECT_TRUE(positionResult == E_FAIL || (positionResult == S_OK && position != nullptr));
  SysFreeString(position);
  script.nullEnumerator = true;
  ComPtr<IDispatch> none;
  EXPECT_EQ(browser->GetEnum(OPCFlat, none.put()), E_FAIL) << "a success without an enumerator";
  EXPECT_EQ(none.get(), nullptr);
}

TEST_F(HostileHistorianTest, StatusWithNullTexts) {
  script().nullStatusText = true;
  script().nullVendorText = true;
  // SetUp has already connected, so the test connects again with the null texts in place.
  ASSERT_EQ(server_->Disconnect(), S_OK);
  ASSERT_EQ(ConnectFake(), S_OK);
  UniqueBstr status, vendor;
  // Both getters must succeed despite the missing texts; what they return isn't compared.
  EXPECT_EQ(server_->get_HistorianStatusString(status.put()), S_OK);
  EXPECT_EQ(server_->get_HistorianVendorInfo(vendor.put()), S_OK);
}

}  // namespace
}  // namespace tvx::test
