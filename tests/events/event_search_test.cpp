// SearchRead through the vtable of the server object's event-search tear-off, against the fake
// HDA server: what reaches the server, what the client gets, the status codes, refused
// arguments, replies that break the server's contract, and allocation failures.
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <vector>

#include <gtest/gtest.h>

#include "convert/array_argument.h"
#include "convert/hda_reply.h"
#include "convert/result_array.h"
#include "convert/time_conversion.h"
#include "support/allocation_sweep.h"
#include "server/server_fixture.h"
#include "support/time_text.h"

namespace tvx::test {
namespace {

using com::UniqueSafeArray;
using com::UniqueVariant;
using Text = std::basic_string<OLECHAR>;

// The top bit is clear, so SUCCEEDED is true for this status. A caller that tests for failure
// alone would take it for an ordinary success and go on to the records.
constexpr HRESULT kNoEventsStatus = static_cast<HRESULT>(0x00048B00L);

// A VT_ARRAY | vt argument with the given lower bound, owning its array.
class ArrayArgument {
 public:
  // array_ owns the SAFEARRAY and v_ borrows the pointer, so v_ is never cleared: VariantClear
  // would destroy the array a second time. The argument must outlive the call it is passed to.
  ArrayArgument(VARTYPE vt, LONG lower, ULONG count) {
    // SAFEARRAYBOUND lists the element count first and the lower bound second, the reverse of this
    // constructor's parameters.
    SAFEARRAYBOUND bound{count, lower};
    array_.reset(SafeArrayCreate(vt, 1, &bound));
    VariantInit(&v_);
    V_VT(&v_) = VT_ARRAY | vt;
    V_ARRAY(&v_) = array_.get();
  }
  // Indices start at the lower bound, not at 0: Longs({1, 2}, 0) fills elements 0 and 1, while the
  // default fills 1 and 2.
  static ArrayArgument Longs(std::initializer_list<LONG> values, LONG lower = 1) {
    ArrayArgument a(VT_I4, lower, static_cast<ULONG>(values.size()));
    LONG i = lower;
    for (LONG value : values) {
      LONG copy = value;
      SafeArrayPutElement(a.array_.get(), &i, &copy);
      ++i;
    }
    return a;
  }
  static ArrayArgument Variants(std::initializer_list<ScriptVariant> values) {
    ArrayArgument a(VT_VARIANT, 1, static_cast<ULONG>(values.size()));
    LONG i = 1;
    for (const ScriptVariant& value : values) {
      // SafeArrayPutElement copies a VARIANT element together with its string, so the source is
      // not changed in spite of the cast, and the temporaries of the list may end after the call.
      SafeArrayPutElement(a.array_.get(), &i, const_cast<VARIANT*>(&value.get()));
      ++i;
    }
    return a;
  }
  const VARIANT& get() const { return v_; }
  VARIANT& get() { return v_; }

 private:
  UniqueSafeArray array_;
  VARIANT v_;
};

// The one-dimensional array of an [out] VARIANT: its vt, bounds and elements.
template <class T>
std::vector<T> Elements(const VARIANT& v, VARTYPE vt) {
  // A function that returns a value cannot use the ASSERT macros, so a wrong type is recorded here
  // and the early return below keeps V_ARRAY from being read out of a variant that holds no array.
  EXPECT_EQ(V_VT(&v), VT_ARRAY | vt);
  std::vector<T> out;
  if (V_VT(&v) != (VT_ARRAY | vt)) return out;
  LONG lower = 0, upper = 0;
  EXPECT_EQ(SafeArrayGetLBound(V_ARRAY(&v), 1, &lower), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(V_ARRAY(&v), 1, &upper), S_OK);
  EXPECT_EQ(lower, 1);
  T* data = nullptr;
  EXPECT_EQ(SafeArrayAccessData(V_ARRAY(&v), reinterpret_cast<void**>(&data)), S_OK);
  // The elements are copied as they are. Interface pointers get no extra reference and strings are
  // not duplicated, so the result is valid only while v keeps its array. Bounds 1 to 0 give 0 - 1
  // + 1 = 0 passes.
  for (LONG i = 0; i < upper - lower + 1; ++i) out.push_back(data[i]);
  SafeArrayUnaccessData(V_ARRAY(&v));
  return out;
}

// Builds a complete event in which only the time and the cookie vary. Tests use the cookie to
// recognise an event and its place in the result.
FakeEvent Alarm(const char* utc, LONG cookie) {
  FakeEvent e;
  // Bit 0x0002 is what get_ChangeAckState reads as 1 in the test where the events outlive the
  // connection.
  e.changeMask = 0x0003;
  e.newState = 0x0003;
  e.source = Text(OLESTR("Plant.Tank1.Level"));
  e.time = UtcFileTime(utc);
  e.message = Text(OLESTR("Level high"));
  e.eventType = 4;
  e.category = 2;
  e.severity = 600;
  e.conditionName = Text(OLESTR("LevelAlarm"));
  e.subConditionName = Text(OLESTR("HI"));
  e.quality = 192;
  e.ackRequired = TRUE;
  e.activeTime = e.time;
  e.cookie = static_cast<DWORD>(cookie);
  e.attributes = {ScriptVariant::Double(87.5), ScriptVariant::Text(OLESTR("m"))};
  e.actorId = Text(OLESTR("system"));
  return e;
}

class EventSearchTest : public ServerTest {
 protected:
  // The connection comes first, then the search interface is queried from the same server object.
  // A fatal failure here keeps the test body from running. The default range is the local day from
  // 1 May to 2 May 2024.
  void SetUp() override {
    ServerTest::SetUp();
    ASSERT_EQ(ConnectFake(), S_OK);
    ASSERT_EQ(server_.As(IID_ITVXHDA_SyncReadDisp, &search_), S_OK);
    start_ = DateArgument(LocalDate(2024, 5, 1));
    end_ = DateArgument(LocalDate(2024, 5, 2));
  }
  // The results and the search interface are released before the disconnect and the base
  // tear-down, so the fixture holds none of them when that runs. The result of Disconnect is
  // ignored because some tests have disconnected already.
  void TearDown() override {
    error_.reset();
    events_.reset();
    search_.reset();
    server_->Disconnect();
    ServerTest::TearDown();
  }

  static DATE LocalDate(WORD y, WORD m, WORD d) {
    SYSTEMTIME st{};
    st.wYear = y;
    st.wMonth = m;
    st.wDay = d;
    DATE date = 0;
    convert::SystemTimeToDate(st, &date);
    return date;
  }

  FakeEventSearch& fakeSearch() { return fake_->eventSearch(); }

  // SearchRead with the fixture's range and the given filters.
  HRESULT Search(LONG numValues, LONG numFilters, const VARIANT& ids, const VARIANT& values,
                 const VARIANT& categories) {
    return search_->SearchRead(&start_, &end_, numValues, numFilters, ids, values, categories, error_.put(),
                               &count_, events_.put());
  }
  // Without filters the three arguments are still typed arrays, only with zero elements. An empty
  // VARIANT in place of the ids is refused even when the filter count is 0.
  HRESULT SearchWithoutFilters() {
    ArrayArgument ids = ArrayArgument::Longs({});
    ArrayArgument values = ArrayArgument::Variants({});
    ArrayArgument categories = ArrayArgument::Longs({});
    return Search(0, 0, ids.get(), values.get(), categories.get());
  }

  // Elements returns borrowed pointers; QueryInterface gives each result a reference of its own,
  // so the events remain usable after events_ is reset.
  std::vector<ComPtr<ITVXHDA_EventDisp>> Events() {
    std::vector<ComPtr<ITVXHDA_EventDisp>> out;
    for (IDispatch* d : Elements<IDispatch*>(*events_.get(), VT_DISPATCH)) {
      ComPtr<ITVXHDA_EventDisp> event;
      EXPECT_NE(d, nullptr);
      if (d) {
        EXPECT_EQ(d->QueryInterface(IID_ITVXHDA_EventDisp, event.put_void()), S_OK);
      }
      // An empty pointer is added as well, so positions in the result match positions in the
      // array.
      out.push_back(std::move(event));
    }
    return out;
  }

  ComPtr<ITVXHDA_SyncReadDisp> search_;
  // Plain variants without cleanup: a date owns nothing, and a text put into end_ by a test still
  // belongs to that test.
  VARIANT start_;
  VARIANT end_;
  UniqueVariant error_;
  UniqueVariant events_;
  LONG count_ = -1;
};

TEST_F(EventSearchTest, ArgumentsReachTheServerInOrder) {
  UniqueBstr endText(SysAllocString(OLESTR("NOW-1D")));
  end_ = BstrArgument(endText.get());
  ArrayArgument ids = ArrayArgument::Longs({1, 3});
  ArrayArgument values = ArrayArgument::Variants({ScriptVariant::Text(OLESTR("Plant.*")), ScriptVariant::Long(500)});
  ArrayArgument categories = ArrayArgument::Longs({0, 7});
  ASSERT_EQ(Search(25, 2, ids.get(), values.get(), categories.get()), S_OK);

  const auto calls = fakeSearch().calls();
  ASSERT_EQ(calls.size(), 1u);
  const FakeEventSearchCall& call = calls[0];
  FILETIME expectedStart{};
  ASSERT_TRUE(convert::LocalDateToFileTime(LocalDate(2024, 5, 1), &expectedStart));
  EXPECT_EQ(call.start.bString, FALSE);
  EXPECT_EQ(Ticks(call.start.ftTime), Ticks(expectedStart));
  EXPECT_EQ(call.end.bString, TRUE);
  EXPECT_EQ(call.endText, Text(OLESTR("NOW-1D")));
  EXPECT_EQ(call.numValues, 25u);
  EXPECT_EQ(call.numFilters, 2u);
  EXPECT_EQ(call.ids, (std::vector<DWORD>{1, 3}));
  EXPECT_EQ(call.categories, (std::vector<DWORD>{0, 7}));
  ASSERT_EQ(call.values.size(), 2u);
  EXPECT_EQ(V_VT(&call.values[0].get()), VT_BSTR);
  EXPECT_EQ(Text(V_BSTR(&call.values[0].get())), Text(OLESTR("Plant.*")));
  EXPECT_EQ(V_VT(&call.values[1].get()), VT_I4);
  EXPECT_EQ(V_I4(&call.values[1].get()), 500);
  // The time arguments are never written back.
  EXPECT_EQ(V_VT(&start_), VT_DATE);
  EXPECT_EQ(V_DATE(&start_), LocalDate(2024, 5, 1));
  EXPECT_EQ(V_VT(&end_), VT_BSTR);
  EXPECT_EQ(V_BSTR(&end_), endText.get());
  // Two filters, no events.
  EXPECT_EQ(Elements<LONG>(*error_.get(), VT_I4), (std::vector<LONG>{0, 0}));
  EXPECT_EQ(count_, 0);
  EXPECT_TRUE(Events().empty());
}

TEST_F(EventSearchTest, NoFiltersSendsBuffersAndGetsEmptyArrays) {
  ASSERT_EQ(SearchWithoutFilters(), S_OK);
  const auto calls = fakeSearch().calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].numFilters, 0u);
  // Even with zero filters the server has to be given real buffers, not null pointers.
  EXPECT_FALSE(calls[0].nullIds || calls[0].nullValues || calls[0].nullCategories);
  EXPECT_TRUE(Elements<LONG>(*error_.get(), VT_I4).empty());
  EXPECT_TRUE(Elements<IDispatch*>(*events_.get(), VT_DISPATCH).empty());
  EXPECT_EQ(count_, 0);
}

TEST_F(EventSearchTest, SuccessCodesAndFilterCodesPassThrough) {
  fakeSearch().script().result = S_FALSE;
  // A filter code may be a failure while the call as a whole succeeds. The codes must arrive
  // unchanged and in filter order.
  fakeSearch().script().filterErrors = {E_INVALIDARG, S_OK, static_cast<HRESULT>(0xC004100AL)};
  fakeSearch().script().events = {Alarm("2024-05-01 01:00:00", 1), Alarm("2024-05-01 02:00:00", 2),
                                  Alarm("2024-05-01 03:00:00", 3)};
  ArrayArgument ids = ArrayArgument::Longs({9, 1, 3});
  ArrayArgument values = ArrayArgument::Variants(
      {ScriptVariant::Long(1), ScriptVariant::Text(OLESTR("x")), ScriptVariant::Text(OLESTR("y"))});
  ArrayArgument categories = ArrayArgument::Longs({0, 0, 0});
  // The event array follows the server's count, not NumValues nor the number of filters.
  ASSERT_EQ(Search(1, 3, ids.get(), values.get(), categories.get()), S_FALSE);
  EXPECT_EQ(count_, 3);
  EXPECT_EQ(Elements<LONG>(*error_.get(), VT_I4),
            (std::vector<LONG>{static_cast<LONG>(E_INVALIDARG), 0, static_cast<LONG>(0xC004100AL)}));
  auto events = Events();
  ASSERT_EQ(events.size(), 3u);
  for (LONG k = 0; k < 3; ++k) {
    LONG cookie = 0;
    ASSERT_TRUE(events[k]);
    EXPECT_EQ(events[k]->get_Cookie(&cookie), S_OK);
    // Cookies 1, 2 and 3 were scripted in this order, so the check also proves that the events
    // keep the server's order.
    EXPECT_EQ(cookie, k + 1);
  }
}

TEST_F(EventSearchTest, EventObjectsOutliveTheSearchAndTheConnection) {
  fakeSearch().script().events = {Alarm("2024-05-01 01:02:03.456", 77)};
  ASSERT_EQ(SearchWithoutFilters(), S_OK);
  auto events = Events();
  ASSERT_EQ(events.size(), 1u);
  error_.reset();
  events_.reset();
  search_.reset();
  ASSERT_EQ(server_->Disconnect(), S_OK);
  ITVXHDA_EventDisp* event = events[0].get();
  UniqueBstr text;
  ASSERT_EQ(event->get_Source(text.put()), S_OK);
  EXPECT_EQ(Text(text.get()), Text(OLESTR("Plant.Tank1.Level")));
  ASSERT_EQ(event->get_SubConditionName(text.put()), S_OK);
  EXPECT_EQ(Text(text.get()), Text(OLESTR("HI")));
  DATE time = 0;
  ASSERT_EQ(event->get_Time(&time), S_OK);
  EXPECT_EQ(time, convert::FileTimeToLocalDate(UtcFileTime("2024-05-01 01:02:03.456")));
  LONG severity = 0, category = 0, active = 0;
  ASSERT_EQ(event->get_Severity(&severity), S_OK);
  ASSERT_EQ(event->get_EventCategory(&category), S_OK);
  ASSERT_EQ(event->get_ChangeAckState(&active), S_OK);
  EXPECT_EQ(severity, 600);
  EXPECT_EQ(category, 2);
  EXPECT_EQ(active, 1);
  UniqueVariant attributes;
  ASSERT_EQ(event->get_OpcEventAttributeIDs(attributes.put()), S_OK);
  EXPECT_EQ(Elements<VARIANT>(*attributes.get(), VT_VARIANT).size(), 2u);
}

// A status of the vendor interface that hands over no events: the event array is empty and the
// count 0 whatever the server reported, the filter codes arrive, and the records the server
// reported are neither read nor freed (the test frees them).
TEST_F(EventSearchTest, TheNoEventsStatusHandsOutNothing) {
  fakeSearch().script().result = kNoEventsStatus;
  fakeSearch().script().filterErrors = {S_FALSE};
  fakeSearch().script().events = {Alarm("2024-05-01 01:00:00", 1), Alarm("2024-05-01 02:00:00", 2)};
  ArrayArgument ids = ArrayArgument::Longs({1});
  ArrayArgument values = ArrayArgument::Variants({ScriptVariant::Text(OLESTR("*"))});
  ArrayArgument categories = ArrayArgument::Longs({0});
  ASSERT_EQ(Search(0, 1, ids.get(), values.get(), categories.get()), kNoEventsStatus);
  EXPECT_EQ(count_, 0);
  EXPECT_EQ(Elements<LONG>(*error_.get(), VT_I4), (std::vector<LONG>{S_FALSE}));
  EXPECT_TRUE(Elements<IDispatch*>(*events_.get(), VT_DISPATCH).empty());
  // The search left these records to the caller. They are freed before the second search, while
  // the fake's last records are still these two.
  FreeEventRecords(fakeSearch().lastRecords(), fakeSearch().lastRecordCount());

  // The same status with null records and a count: nothing is touched.
  fakeSearch().script().events.clear();
  fakeSearch().script().reportedCount = 5;
  // The result and the filter code are still scripted from above. Under an ordinary success, a
  // count without records is an error instead, as the test of contract-breaking replies shows.
  ASSERT_EQ(Search(0, 1, ids.get(), values.get(), categories.get()), kNoEventsStatus);
  EXPECT_EQ(count_, 0);
}

TEST_F(EventSearchTest, RefusedArgumentsReachNoServer) {
  // These arguments are valid together, two elements per array. The rows below spoil such a call
  // in one respect each, so a refusal can be traced to that respect.
  ArrayArgument ids = ArrayArgument::Longs({1, 2});
  ArrayArgument values = ArrayArgument::Variants({ScriptVariant::Long(1), ScriptVariant::Long(2)});
  ArrayArgument categories = ArrayArgument::Longs({0, 0});
  ArrayArgument zeroBased = ArrayArgument::Longs({1, 2}, 0);
  ArrayArgument variantIds = ArrayArgument::Variants({ScriptVariant::Long(1), ScriptVariant::Long(2)});
  ArrayArgument textValues(VT_BSTR, 1, 2);
  VARIANT byRefIds;
  VariantInit(&byRefIds);
  V_VT(&byRefIds) = VT_BYREF | VT_VARIANT;
  // Refers to the variant inside ids, which is itself acceptable. What is refused here is the
  // extra level of reference.
  V_VARIANTREF(&byRefIds) = &ids.get();
  DATE date = LocalDate(2024, 5, 1);
  VARIANT byRefDate;
  VariantInit(&byRefDate);
  V_VT(&byRefDate) = VT_BYREF | VT_DATE;
  V_DATEREF(&byRefDate) = &date;
  // A FILETIME counts from 1 January 1601, so a date in 1500 has no valid value to send.
  VARIANT early = DateArgument(LocalDate(1500, 1, 1));
  VARIANT empty;
  VariantInit(&empty);

  // The rows hold addresses, so the variants above must live until the loop ends. start and end
  // may be null and are passed on as pointers; ids, values and categories are dereferenced for the
  // call and may not be null.
  struct Row {
    const char* what;
    VARIANT* start;
    VARIANT* end;
    LONG numValues;
    LONG numFilters;
    const VARIANT* ids;
    const VARIANT* values;
    const VARIANT* categories;
    bool nullError, nullCount, nullEvents;
  };
  const Row rows[] = {
      {"null StartTime", nullptr, &end_, 0, 2, &ids.get(), &values.get(), &categories.get(), false, false, false},
      {"null EndTime", &start_, nullptr, 0, 2, &ids.get(), &values.get(), &categories.get(), false, false, false},
      {"null pError", &start_, &end_, 0, 2, &ids.get(), &values.get(), &categories.get(), true, false, false},
      {"null pCount", &start_, &end_, 0, 2, &ids.get(), &values.get(), &categories.get(), false, true, false},
      {"null pEvent", &start_, &end_, 0, 2, &ids.get(), &values.get(), &categories.get(), false, false, true},
      {"empty start", &empty, &end_, 0, 2, &ids.get(), &values.get(), &categories.get(), false, false, false},
      {"by-reference end", &start_, &byRefDate, 0, 2, &ids.get(), &values.get(), &categories.get(), false, false, false},
      {"start in 1500", &early, &end_, 0, 2, &ids.get(), &values.get(), &categories.get(), false, false, false},
      {"ids as variants", &start_, &end_, 0, 2, &variantIds.get(), &values.get(), &categories.get(), false, false, false},
      {"ids by reference", &start_, &end_, 0, 2, &byRefIds, &values.get(), &categories.get(), false, false, false},
      {"values as texts", &start_, &end_, 0, 2, &ids.get(), &textValues.get(), &categories.get(), false, false, false},
      {"categories as variants", &start_, &end_, 0, 2, &ids.get(), &values.get(), &variantIds.get(), false, false, false},
      {"more filters than elements", &start_, &end_, 0, 3, &ids.get(), &values.get(), &categories.get(), false, false, false},
      {"zero-based ids", &start_, &end_, 0, 2, &zeroBased.get(), &values.get(), &categories.get(), false, false, false},
      {"negative filter count", &start_, &end_, 0, -1, &ids.get(), &values.get(), &categories.get(), false, false, false},
      {"negative value count", &start_, &end_, -1, 2, &ids.get(), &values.get(), &categories.get(), false, false, false},
      {"no filter types with 0", &start_, &end_, 0, 0, &empty, &values.get(), &categories.get(), false, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    VARIANT error, events;
    VariantInit(&error);
    VariantInit(&events);
    V_VT(&error) = VT_I2;  // must stay as it is
    V_VT(&events) = VT_I2;
    LONG count = -5;
    EXPECT_EQ(search_->SearchRead(row.start, row.end, row.numValues, row.numFilters, *row.ids, *row.values,
                                  *row.categories, row.nullError ? nullptr : &error,
                                  row.nullCount ? nullptr : &count, row.nullEvents ? nullptr : &events),
              E_INVALIDARG);
    // Where a row passes null for one output, its local marker is unchanged in any case; the
    // checks then matter for the other two outputs.
    EXPECT_EQ(V_VT(&error), VT_I2);
    EXPECT_EQ(V_VT(&events), VT_I2);
    EXPECT_EQ(count, -5);
  }
  // The refusals must happen before the server is called, so after all the rows the fake has not
  // recorded a single call.
  EXPECT_TRUE(fakeSearch().calls().empty());
  // A zero-based array with one element more than the count is read from index 1.
  ArrayArgument longer = ArrayArgument::Longs({9, 1, 2}, 0);
  ASSERT_EQ(Search(0, 2, longer.get(), values.get(), categories.get()), S_OK);
  ASSERT_EQ(fakeSearch().calls().size(), 1u);
  EXPECT_EQ(fakeSearch().calls()[0].ids, (std::vector<DWORD>{1, 2}));
}

// The search interface obtained in SetUp is used throughout: first after the disconnect, then on a
// new connection to a server that does not offer the event search.
TEST_F(EventSearchTest, WithoutTheExtensionOrAConnectionItFails) {
  ASSERT_EQ(server_->Disconnect(), S_OK);
  EXPECT_EQ(SearchWithoutFilters(), E_FAIL);
  script().offerEventSearch = false;
  ASSERT_EQ(ConnectFake(), S_OK);
  EXPECT_EQ(SearchWithoutFilters(), E_FAIL);
  EXPECT_TRUE(fakeSearch().calls().empty());
}

// The failure code must come back as the server gave it. The variants are reset and the count is
// set to -5 before each call, so any write to an output would show.
TEST_F(EventSearchTest, AFailingServerLeavesTheOutputsAlone) {
  for (HRESULT failure : {E_FAIL, E_OUTOFMEMORY, static_cast<HRESULT>(0xC0041006L)}) {
    fakeSearch().script().result = failure;
    error_.reset();
    events_.reset();
    count_ = -5;
    EXPECT_EQ(SearchWithoutFilters(), failure);
    EXPECT_EQ(V_VT(error_.get()), VT_EMPTY);
    EXPECT_EQ(V_VT(events_.get()), VT_EMPTY);
    EXPECT_EQ(count_, -5);
  }
}

// Success with null arrays where the count promises entries breaks the contract: E_FAIL, with
// everything the server did return freed and no output written. A null attribute array is no
// attributes.
TEST_F(EventSearchTest, ContractBreakingRepliesAreErrors) {
  ArrayArgument ids = ArrayArgument::Longs({1});
  ArrayArgument values = ArrayArgument::Variants({ScriptVariant::Long(1)});
  ArrayArgument categories = ArrayArgument::Longs({0});
  struct Row {
    const char* what;
    bool nullErrors;
    bool nullEvents;
    // The number of records to script, and next to it the count to report in its place. The last
    // row scripts none and reports 4.
    size_t events;
    std::optional<DWORD> count;
  };
  const Row rows[] = {
      {"null error array", true, false, 2, std::nullopt},
      {"null record array", false, true, 2, std::nullopt},
      {"count without records", false, false, 0, 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Each pass sets all four fields, so nothing is carried over from the row before.
    auto& s = fakeSearch().script();
    s.nullErrors = row.nullErrors;
    s.nullEvents = row.nullEvents;
    s.events.assign(row.events, Alarm("2024-05-01 01:00:00", 1));
    s.reportedCount = row.count;
    error_.reset();
    events_.reset();
    count_ = -5;
    // One filter is needed for the first row: with a filter count of 0 no error entries would be
    // promised, and a null error array would break nothing.
    EXPECT_EQ(Search(0, 1, ids.get(), values.get(), categories.get()), E_FAIL);
    EXPECT_EQ(V_VT(error_.get()), VT_EMPTY);
    EXPECT_EQ(V_VT(events_.get()), VT_EMPTY);
    EXPECT_EQ(count_, -5);
  }
  auto& s = fakeSearch().script();
  // Replaces the whole script, so that no null flag or false count from the loop affects the last
  // case, which has to succeed.
  s = FakeEventSearchScript{};
  s.events = {Alarm("2024-05-01 01:00:00", 1)};
  s.events[0].nullAttributes = true;
  ASSERT_EQ(SearchWithoutFilters(), S_OK);
  auto events = Events();
  ASSERT_EQ(events.size(), 1u);
  UniqueVariant attributes;
  ASSERT_EQ(events[0]->get_OpcEventAttributeIDs(attributes.put()), S_OK);
  EXPECT_TRUE(Elements<VARIANT>(*attributes.get(), VT_VARIANT).empty());
}

// Native hooks: each allocation of the search fails in turn (the fake's own replies included).
// The call gives the server's status or the code of the step that failed, never a partial result,
// and leaks nothing: the filter copies and the fake's reply fail with E_OUTOFMEMORY, a result
// array that cannot be created with E_FAIL, and so does an event object that cannot be made
// E_OUTOFMEMORY.
TEST_F(EventSearchTest, EveryAllocationFailureIsReported) {
  TVX_REQUIRE_NATIVE_HOOKS();
  fakeSearch().script().result = S_FALSE;
  fakeSearch().script().events = {Alarm("2024-05-01 01:00:00", 1), Alarm("2024-05-01 02:00:00", 2)};
  ArrayArgument ids = ArrayArgument::Longs({1, 2});
  ArrayArgument values = ArrayArgument::Variants({ScriptVariant::Text(OLESTR("a")), ScriptVariant::Long(2)});
  ArrayArgument categories = ArrayArgument::Longs({0, 0});
  // Warm-up, so that caches filled on first use do not count as leaks.
  ASSERT_EQ(Search(0, 2, ids.get(), values.get(), categories.get()), S_FALSE);
  error_.reset();
  events_.reset();
  fakeSearch().ClearCalls();

  // Where each step's allocations end: the filter copies, the error array, the fake's reply (made
  // by calling the fake as the search does), the event array; the event objects come last.
  convert::HandleArray idCopies;
  convert::VariantArray valueCopies;
  convert::HandleArray categoryCopies;
  const LONG filters = CountAllocations([&] {
    convert::ReadArrayArgument(OLESTR("Arg"), ids.get(), 2, &idCopies);
    convert::ReadArrayArgument(OLESTR("Arg"), values.get(), 2, &valueCopies);
    convert::ReadArrayArgument(OLESTR("Arg"), categories.get(), 2, &categoryCopies);
  });
  const LONG errorArray = CountAllocations([] { convert::ResultArray<VT_I4>().Create(2); });
  const LONG reply = CountAllocations([&] {
    OPCHDA_TIME start{};
    OPCHDA_TIME end{};
    convert::ReadTimeArgument(OLESTR("Arg"), &start_, &start);
    convert::ReadTimeArgument(OLESTR("Arg"), &end_, &end);
    com::UniqueTaskArray<HRESULT> codes;
    convert::HdaRecordArray<ONEVENTSTRUCT> records;
    DWORD found = 0;
    fakeSearch().SearchRead(&start, &end, 0, 2, idCopies.data(), valueCopies.data(), categoryCopies.data(),
                            codes.put(), &found, records.put());
    records.SetCount(found);
  });
  idCopies.reset();
  valueCopies.reset();
  categoryCopies.reset();
  fakeSearch().ClearCalls();
  const LONG eventArray = CountAllocations([] { convert::ResultArray<VT_DISPATCH>().Create(2); });
  const auto expected = [&](LONG n) {
    if (n < filters) return E_OUTOFMEMORY;
    if (n < filters + errorArray) return E_FAIL;
    if (n < filters + errorArray + reply) return E_OUTOFMEMORY;
    if (n < filters + errorArray + reply + eventArray) return E_FAIL;
    return E_OUTOFMEMORY;
  };

  VARIANT error;
  VARIANT events;
  VariantInit(&error);
  VariantInit(&events);
  LONG count = -5;
  const int runs = SweepAllocations(
      [&] {
        return search_->SearchRead(&start_, &end_, 0, 2, ids.get(), values.get(), categories.get(), &error, &count,
                                   &events);
      },
      [&](HRESULT hr, LONG n) {
        if (hr == S_FALSE) {
          EXPECT_EQ(count, 2);
          EXPECT_EQ(Elements<IDispatch*>(events, VT_DISPATCH).size(), 2u);
          VariantClear(&error);
          VariantClear(&events);
          count = -5;
        } else {
          EXPECT_EQ(hr, expected(n)) << std::hex << hr;
          EXPECT_EQ(V_VT(&error), VT_EMPTY);
          EXPECT_EQ(V_VT(&events), VT_EMPTY);
          EXPECT_EQ(count, -5);
        }
        fakeSearch().ClearCalls();  // its copies of the search values
      });
  EXPECT_GT(runs, 10);
}

}  // namespace
}  // namespace tvx::test
