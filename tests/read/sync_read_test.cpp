// The five reads through the vtable of the read sub-interface, against the fake HDA server: what
// reaches the server in which order, how each reply becomes data objects and error codes, and
// what the client's arguments and outputs look like after refusals, failures and broken replies.
#include <functional>
#include <string>

#include "read_fixture.h"

namespace tvx::test {
namespace {

using Method = FakeReadCall::Method;


// Makes one reply record with a sample for each value, spaced one second apart from midnight UTC
// on 2024-05-01. With {1.0, 2.0} the times are 00:00:00 and 00:00:01 and both qualities are 192.
// An empty list gives a record with its client handle and aggregate but no samples, and the
// record's code keeps its default unless the test sets it.
FakeItemReply ItemWithValues(OPCHANDLE client, std::vector<double> values, DWORD aggregate = 0) {
  FakeItemReply item;
  item.client = client;
  item.aggregate = aggregate;
  ULONGLONG ticks = Ticks(Ft("2024-05-01 00:00:00.000"));
  for (double v : values) {
    item.times.push_back(FileTimeOfTicks(ticks));
    item.qualities.push_back(192);
    item.values.push_back(Number(v));
    // A FILETIME counts units of 100 nanoseconds, so ten million of them make one second.
    ticks += 10000000;
  }
  return item;
}

// Starts at -1 and drops the HRESULT, so a getter that fails without writing shows up as -1 and
// can't be taken for the 0 of an empty object.
LONG CountOf(IOPCHDA_DataDisp* data) {
  LONG count = -1;
  data->get_Count(&count);
  return count;
}
// The same -1 marker as in CountOf; no test here scripts -1 as a client handle.
LONG ClientOf(IOPCHDA_DataDisp* data) {
  LONG client = -1;
  data->get_ClientHandle(&client);
  return client;
}

class SyncReadTest : public ReadTest {};

TEST_F(SyncReadTest, ReadRawSendsItsArgumentsInOrder) {
  UniqueBstr startText = Bstr(OLESTR("NOW-1D"));
  VARIANT start = BstrArgument(startText.get());
  VARIANT end = DateArgument(LocalDate("2024-05-02 12:00:00.000"));
  UniqueVariant handles = Longs({11, 12, 13});
  script().items = {ItemWithValues(1, {1.0, 2.0}), ItemWithValues(2, {}), ItemWithValues(3, {3.0})};
  // The first pair is what the client passes, the second what the server must receive.
  // Automation's true is -1, and nothing else counts as true here: -1 arrives as TRUE, while 1 and
  // 0 both arrive as FALSE.
  struct Flags {
    LONG bounds, annotations;
    BOOL sentBounds, sentAnnotations;
  };
  for (const Flags f : {Flags{-1, 1, TRUE, FALSE}, Flags{1, -1, FALSE, TRUE}, Flags{0, 0, FALSE, FALSE}}) {
    // Declared inside the loop so that every round starts with empty outputs and releases its
    // arrays and objects at the end.
    UniqueVariant data, errors;
    ASSERT_EQ(read_->ReadRaw(&start, &end, 250, f.bounds, f.annotations, 3, *handles.get(), data.get(), errors.get()),
              S_OK);
    const FakeReadCall call = calls().back();
    EXPECT_EQ(call.method, Method::kRaw);
    EXPECT_EQ(call.start.bString, TRUE);
    EXPECT_EQ(call.start.text, OLESTR("NOW-1D"));
    EXPECT_EQ(call.end.bString, FALSE);
    EXPECT_TRUE(call.end.nullText);
    // The expected time is computed from the same DATE instead of being written out, so the check
    // holds in whatever time zone the test runs.
    FILETIME utcEnd{};
    ASSERT_TRUE(convert::LocalDateToFileTime(end.date, &utcEnd));
    EXPECT_EQ(Ticks(call.end.ftTime), Ticks(utcEnd));
    EXPECT_EQ(call.numValues, 250u);
    EXPECT_EQ(call.bounds, f.sentBounds);
    EXPECT_EQ(call.annotations, f.sentAnnotations);
    EXPECT_EQ(call.handles, (std::vector<DWORD>{11, 12, 13}));
    EXPECT_EQ(data.get()->vt, VT_ARRAY | VT_DISPATCH);
    EXPECT_EQ(errors.get()->vt, VT_ARRAY | VT_I4);
    EXPECT_EQ(ShapeOf(*data.get()).lower, 1);
    EXPECT_EQ(ShapeOf(*data.get()).count, 3);
    EXPECT_EQ(ShapeOf(*errors.get()).count, 3);
    // An item without values still gets an object.
    for (LONG k = 1; k <= 3; ++k) {
      ComPtr<IOPCHDA_DataDisp> item = DataAt(*data.get(), k);
      ASSERT_TRUE(item) << k;
      // The object's client handle comes from the reply record (1, 2, 3), not from the server
      // handles 11, 12 and 13 that were sent.
      EXPECT_EQ(ClientOf(item.get()), k);
      EXPECT_EQ(CountOf(item.get()), k == 1 ? 2 : k == 2 ? 0 : 1);
    }
  }
  // The time arguments are never written back.
  EXPECT_EQ(start.vt, VT_BSTR);
  // Compares pointers, not text: the client's own string must still be in place, not an equal copy
  // of it.
  EXPECT_EQ(start.bstrVal, startText.get());
  EXPECT_EQ(end.vt, VT_DATE);
  EXPECT_EQ(end.date, LocalDate("2024-05-02 12:00:00.000"));
}

// Mixes a good item, a failed one and one with a special success code. Every item keeps its
// position in both arrays, so a failure leaves a null element in the data instead of shifting the
// later items forward.
TEST_F(SyncReadTest, AFailedItemShowsOnlyInTheErrors) {
  VARIANT start = DateArgument(LocalDate("2024-05-01 00:00:00.000"));
  VARIANT end = DateArgument(LocalDate("2024-05-02 00:00:00.000"));
  UniqueVariant handles = Longs({1, 2, 3});
  FakeItemReply failed;
  failed.code = static_cast<HRESULT>(0xC0040007);  // an invalid handle
  FakeItemReply noData = ItemWithValues(3, {});
  // The top bit of this HRESULT is clear, so SUCCEEDED holds. The code must reach the client as it
  // is, and the item still gets an object although it has no samples.
  noData.code = static_cast<HRESULT>(0x40041002);  // a success code of its own
  script().result = S_FALSE;
  script().items = {ItemWithValues(1, {5.0}), failed, noData};
  script().poisonFailedRecords = true;  // the failed record must be neither read nor freed
  UniqueVariant data, errors;
  // The server's S_FALSE, which goes with the partial failure, becomes S_OK for the client; the
  // item codes alone tell what went wrong.
  ASSERT_EQ(read_->ReadRaw(&start, &end, 0, 0, 0, 3, *handles.get(), data.get(), errors.get()), S_OK);
  EXPECT_EQ(ElementOf<LONG>(*errors.get(), 1), S_OK);
  EXPECT_EQ(ElementOf<LONG>(*errors.get(), 2), static_cast<LONG>(0xC0040007));
  EXPECT_EQ(ElementOf<LONG>(*errors.get(), 3), 0x40041002);
  EXPECT_TRUE(DataAt(*data.get(), 1));
  // Looks at the raw element with DispatchAt. DataAt would also return null for an object that
  // lacks the data interface, and so would not prove that the element itself is null.
  EXPECT_FALSE(DispatchAt(*data.get(), 2));
  EXPECT_TRUE(DataAt(*data.get(), 3));
}

TEST_F(SyncReadTest, ReadProcessedSendsIntervalAggregatesAndFlag) {
  VARIANT start = DateArgument(LocalDate("2024-05-01 00:00:00.000"));
  UniqueBstr endText = Bstr(OLESTR("NOW"));
  VARIANT end = BstrArgument(endText.get());
  UniqueVariant handles = Longs({7, 8});
  UniqueVariant aggregates = Longs({3, 10});
  script().items = {ItemWithValues(1, {1.0}, 3), ItemWithValues(2, {2.0}, 10)};

  // A DATE interval goes as the point in time it names, read as local time like StartTime.
  VARIANT interval = DateArgument(1.0 / 1440);
  UniqueVariant data, errors;
  ASSERT_EQ(read_->ReadProcessed(&start, &end, interval, -1, 2, *handles.get(), *aggregates.get(), data.get(),
                                 errors.get()),
            S_OK);
  FakeReadCall call = calls().back();
  EXPECT_EQ(call.method, Method::kProcessed);
  EXPECT_EQ(call.end.text, OLESTR("NOW"));
  // DATE zero is midnight on 30 December 1899, so 1.0 / 1440 names 00:01 on that day. That is
  // after 1601, where FILETIME begins, so the conversion succeeds.
  FILETIME expected{};
  ASSERT_TRUE(convert::LocalDateToFileTime(1.0 / 1440, &expected));
  EXPECT_EQ(call.interval.bString, FALSE);
  EXPECT_EQ(Ticks(call.interval.ftTime), Ticks(expected));
  EXPECT_EQ(call.includeTimeStamps, TRUE);
  EXPECT_EQ(call.handles, (std::vector<DWORD>{7, 8}));
  EXPECT_EQ(call.aggregates, (std::vector<DWORD>{3, 10}));
  LONG aggregate = 0;
  // The aggregate is read from the reply record, where ItemWithValues put 10 for the second item.
  ASSERT_EQ(DataAt(*data.get(), 2)->get_Aggregate(&aggregate), S_OK);
  EXPECT_EQ(aggregate, 10);

  // A text interval goes as text; IncludeTimeStamps 1 is FALSE.
  UniqueBstr intervalText = Bstr(OLESTR("10M"));
  interval = BstrArgument(intervalText.get());
  UniqueVariant data2, errors2;
  ASSERT_EQ(read_->ReadProcessed(&start, &end, interval, 1, 2, *handles.get(), *aggregates.get(), data2.get(),
                                 errors2.get()),
            S_OK);
  call = calls().back();
  EXPECT_EQ(call.interval.bString, TRUE);
  EXPECT_EQ(call.interval.text, OLESTR("10M"));
  EXPECT_EQ(call.includeTimeStamps, FALSE);
}

// Uses two times and three handles so that the two counts can't be confused: the results must have
// three elements, one for each handle. The script names no items, so the check is on the shape of
// the answer and not on its contents.
TEST_F(SyncReadTest, ReadAtTimeSendsTheTimesAndAnswersPerItem) {
  const std::vector<DATE> dates = {LocalDate("2024-05-01 10:00:00.500"), LocalDate("2024-05-01 11:00:00.000")};
  UniqueVariant times = Dates(dates);
  UniqueVariant handles = Longs({4, 5, 6});
  UniqueVariant data, errors;
  ASSERT_EQ(read_->ReadAtTime(-1, 2, *times.get(), 3, *handles.get(), data.get(), errors.get()), S_OK);
  const FakeReadCall call = calls().back();
  EXPECT_EQ(call.method, Method::kAtTime);
  EXPECT_EQ(call.annotations, TRUE);
  ASSERT_EQ(call.times.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    FILETIME utc{};
    ASSERT_TRUE(convert::LocalDateToFileTime(dates[i], &utc));
    EXPECT_EQ(Ticks(call.times[i]), Ticks(utc));
  }
  EXPECT_EQ(call.handles, (std::vector<DWORD>{4, 5, 6}));
  EXPECT_EQ(ShapeOf(*data.get()).count, 3);
  EXPECT_EQ(ShapeOf(*errors.get()).count, 3);
}

// Follows the additional arrays of a modified record (second times, edit types and users) from the
// reply through the data object to the six outputs of UnpackModification.
TEST_F(SyncReadTest, ReadModifiedMakesModificationObjects) {
  VARIANT start = DateArgument(LocalDate("2024-05-01 00:00:00.000"));
  VARIANT end = DateArgument(LocalDate("2024-05-02 00:00:00.000"));
  UniqueVariant handles = Longs({21});
  FakeItemReply changed = ItemWithValues(9, {1.0, 2.0});
  changed.secondTimes = {Ft("2024-06-01 08:00:00.000"), Ft("2024-06-01 09:00:00.000")};
  changed.editTypes = {2, 4};
  changed.users = {{false, OLESTR("operator")}, {true, {}}};
  script().items = {changed};
  UniqueVariant data, errors;
  ASSERT_EQ(read_->ReadModified(&start, &end, 40, 1, *handles.get(), data.get(), errors.get()), S_OK);
  const FakeReadCall call = calls().back();
  EXPECT_EQ(call.method, Method::kModified);
  EXPECT_EQ(call.numValues, 40u);
  EXPECT_EQ(call.handles, (std::vector<DWORD>{21}));
  ComPtr<IOPCHDA_DataDisp> item = DataAt(*data.get(), 1);
  ASSERT_TRUE(item);
  EXPECT_EQ(CountOf(item.get()), 2);
  UniqueVariant o[6];
  ASSERT_EQ(item->UnpackModification(o[0].get(), o[1].get(), o[2].get(), o[3].get(), o[4].get(), o[5].get()), S_OK);
  // The fifth output holds the edit types, so its element 2 is the 4 from {2, 4}. The sixth holds
  // the users.
  EXPECT_EQ(ElementOf<LONG>(*o[4].get(), 2), 4);
  // SafeArrayGetElement hands out a fresh copy of a string, which the caller must free; UniqueBstr
  // takes it over.
  UniqueBstr user(ElementOf<BSTR>(*o[5].get(), 1));
  EXPECT_EQ(OleString(user.get()), OLESTR("operator"));
  UniqueVariant a, b, c;
  // An object unpacks only as its own kind: one made by ReadModified refuses UnpackData.
  EXPECT_EQ(item->UnpackData(a.get(), b.get(), c.get()), E_FAIL);
}

TEST_F(SyncReadTest, ReadAttributeSendsOneHandleAndAnswersPerAttribute) {
  UniqueBstr empty = Bstr(OLESTR(""));
  VARIANT start = BstrArgument(empty.get());
  VARIANT end = BstrArgument(nullptr);
  UniqueVariant ids = Longs({1, 2, 3});
  script().items.resize(3);
  for (DWORD i = 0; i < 3; ++i) {
    // All three records share client handle 77 because they describe one item; what tells them
    // apart is the attribute ID, 1 to 3, which must match the position in the result.
    script().items[i] = ItemWithValues(77, {double(i)});
    script().items[i].attributeId = i + 1;
  }
  UniqueVariant data, errors;
  ASSERT_EQ(read_->ReadAttribute(&start, &end, 0x1234, 3, *ids.get(), data.get(), errors.get()), S_OK);
  FakeReadCall call = calls().back();
  EXPECT_EQ(call.method, Method::kAttribute);
  // An empty start is sent as an empty text; an empty end means there is none: all zero.
  EXPECT_EQ(call.start.bString, TRUE);
  EXPECT_FALSE(call.start.nullText);
  EXPECT_EQ(call.start.text, OLESTR(""));
  EXPECT_EQ(call.end.bString, FALSE);
  EXPECT_TRUE(call.end.nullText);
  EXPECT_EQ(Ticks(call.end.ftTime), 0u);
  EXPECT_EQ(call.handle, 0x1234u);
  EXPECT_EQ(call.attributeIds, (std::vector<DWORD>{1, 2, 3}));
  ASSERT_EQ(ShapeOf(*data.get()).count, 3);
  for (LONG k = 1; k <= 3; ++k) {
    ComPtr<IOPCHDA_DataDisp> attribute = DataAt(*data.get(), k);
    ASSERT_TRUE(attribute);
    LONG id = 0, aggregate = 0;
    attribute->get_Attribute(&id);
    attribute->get_Aggregate(&aggregate);
    EXPECT_EQ(id, k);
    // An attribute object reports -1 as its aggregate, even though the scripted record carries 0.
    EXPECT_EQ(aggregate, -1);
    EXPECT_EQ(ClientOf(attribute.get()), 77);
  }
  // With a DATE end, a UTC end time.
  end = DateArgument(LocalDate("2024-01-01 00:00:00.000"));
  UniqueVariant data2, errors2;
  ASSERT_EQ(read_->ReadAttribute(&start, &end, 1, 3, *ids.get(), data2.get(), errors2.get()), S_OK);
  FILETIME utc{};
  ASSERT_TRUE(convert::LocalDateToFileTime(end.date, &utc));
  EXPECT_EQ(Ticks(calls().back().end.ftTime), Ticks(utc));
}

// ---- What every read shares ----

// One read with its arguments taken from the table row; returns its HRESULT.
struct ReadArguments {
  VARIANT* start;
  VARIANT* end;
  VARIANT interval;
  // Number of items, or of attribute IDs for ReadAttribute.
  LONG count;
  // Used by ReadAtTime alone, as the length of the array in `second`.
  LONG timeCount;
  // A plain copy of a VARIANT that does not own its array, and so is `second`. The arrays belong
  // to the fixture or to the test and must outlive the call. ReadAttribute does not use this
  // field.
  VARIANT handles;
  VARIANT second;  // aggregates, times or attribute IDs
  VARIANT* data;
  VARIANT* errors;
};
using ReadCall = std::function<HRESULT(IOPCHDA_SyncReadDisp*, const ReadArguments&)>;

// The name labels failures; the method lets a test decide which rules apply to the read and check
// which call reached the server.
struct NamedRead {
  const char* name;
  Method method;
  ReadCall call;
};

// The order of the rows matters, because tests below pick reads by index: 0 is ReadRaw, 1
// ReadProcessed, 2 ReadAtTime and 4 ReadAttribute. A new row belongs at the end, and the expected
// number of server calls in AFailingServerCallIsReturnedUnchanged must grow with it.
const NamedRead kReads[] = {
    {"ReadRaw", Method::kRaw,
     [](IOPCHDA_SyncReadDisp* r, const ReadArguments& a) {
       return r->ReadRaw(a.start, a.end, 0, -1, 0, a.count, a.handles, a.data, a.errors);
     }},
    {"ReadProcessed", Method::kProcessed,
     [](IOPCHDA_SyncReadDisp* r, const ReadArguments& a) {
       return r->ReadProcessed(a.start, a.end, a.interval, 0, a.count, a.handles, a.second, a.data, a.errors);
     }},
    {"ReadAtTime", Method::kAtTime,
     [](IOPCHDA_SyncReadDisp* r, const ReadArguments& a) {
       return r->ReadAtTime(0, a.timeCount, a.second, a.count, a.handles, a.data, a.errors);
     }},
    {"ReadModified", Method::kModified,
     [](IOPCHDA_SyncReadDisp* r, const ReadArguments& a) {
       return r->ReadModified(a.start, a.end, 0, a.count, a.handles, a.data, a.errors);
     }},
    {"ReadAttribute", Method::kAttribute,
     [](IOPCHDA_SyncReadDisp* r, const ReadArguments& a) {
       // The counted array here is `second`, the attribute IDs; the single item handle is fixed at
       // 5.
       return r->ReadAttribute(a.start, a.end, 5, a.count, a.second, a.data, a.errors);
     }},
};

// Well-formed arguments for `count` items, which a test then spoils one at a time.
class SharedRules : public ReadTest {
 protected:
  // The four plain VARIANT members have no constructor and hold garbage until they are set here.
  // TearDown inspects the outputs even when the base SetUp has failed, so these assignments must
  // run without an early return.
  void SetUp() override {
    ReadTest::SetUp();
    start_ = DateArgument(LocalDate("2024-05-01 00:00:00.000"));
    end_ = DateArgument(LocalDate("2024-05-02 00:00:00.000"));
    data_ = UntouchedOutput();
    errors_ = UntouchedOutput();
  }
  // Builds arrays of ones with `count` elements, so a count of 2 gives {1, 1}; zero or less gives
  // an empty array. ReadAtTime gets a single date instead, whatever the count. A further call
  // replaces handles_ and second_, which leaves the arrays in an earlier ReadArguments dangling,
  // so use one result before asking for the next.
  ReadArguments Arguments(const NamedRead& read, LONG count) {
    std::vector<LONG> numbers(static_cast<size_t>(count > 0 ? count : 0), 1);
    handles_ = Longs(numbers);
    if (read.method == Method::kAtTime) {
      second_ = Dates({LocalDate("2024-05-01 00:00:00.000")});
    } else {
      second_ = Longs(numbers);
    }
    // For the attribute read the IDs are the counted array.
    return ReadArguments{&start_, &end_, DateArgument(1.0 / 24), count, 1, *handles_.get(), *second_.get(),
                         &data_, &errors_};
  }
  // The outputs must still hold the marker from UntouchedOutput: a call that fails may neither
  // write them nor reset them to empty.
  void ExpectOutputsUntouched() {
    EXPECT_TRUE(IsUntouched(data_));
    EXPECT_TRUE(IsUntouched(errors_));
  }
  // VariantClear runs only on what a read has written and also releases the data objects in the
  // array. Putting the marker back prepares the outputs for the next read.
  void ClearOutputs() {
    if (!IsUntouched(data_)) VariantClear(&data_);
    if (!IsUntouched(errors_)) VariantClear(&errors_);
    data_ = UntouchedOutput();
    errors_ = UntouchedOutput();
  }
  // Results go first, so that the data objects are released before the base class disconnects and
  // takes the server down.
  void TearDown() override {
    ClearOutputs();
    handles_.reset();
    second_.reset();
    ReadTest::TearDown();
  }

  VARIANT start_;
  VARIANT end_;
  VARIANT data_;
  VARIANT errors_;
  UniqueVariant handles_;
  UniqueVariant second_;
};

// Spoils one argument at a time in a call that is otherwise well formed, so that E_INVALIDARG can
// only come from that argument. The call count at the end covers the table and the separate cases
// after it.
TEST_F(SharedRules, RefusedArgumentsNeverReachTheServer) {
  UniqueVariant zeroBased = Longs({1, 1}, 0);
  UniqueVariant variants = ArrayArgument<VARIANT>(VT_VARIANT, {});
  UniqueVariant shorts = ArrayArgument<SHORT>(VT_I2, {1, 1});
  VARIANT byRefDate = DateArgument(1.0);
  VARIANT byRef;
  VariantInit(&byRef);
  // The date it points to is valid; the by-reference type alone is the reason for refusal.
  // byRefDate must stay alive as long as byRef is used.
  byRef.vt = VT_BYREF | VT_DATE;
  byRef.pdate = &byRefDate.date;
  // A DATE can express the year 1500, but a FILETIME starts in 1601, so this value passes as a
  // DATE and fails only in the conversion.
  VARIANT ancient = DateArgument(LocalDate("1500-01-01 00:00:00.000"));
  VARIANT empty;
  VariantInit(&empty);

  // A row with both flags false applies to all five reads.
  struct Spoil {
    const char* what;
    std::function<void(ReadArguments*)> apply;
    bool timed;     // applies only to reads with StartTime and EndTime
    bool handles;   // applies only to reads with a ServerHandle array
  };
  const Spoil spoils[] = {
      {"null pData", [](ReadArguments* a) { a->data = nullptr; }, false, false},
      {"null pError", [](ReadArguments* a) { a->errors = nullptr; }, false, false},
      {"null StartTime", [](ReadArguments* a) { a->start = nullptr; }, true, false},
      {"null EndTime", [](ReadArguments* a) { a->end = nullptr; }, true, false},
      {"empty StartTime", [&](ReadArguments* a) { a->start = &empty; }, true, false},
      {"by-reference EndTime", [&](ReadArguments* a) { a->end = &byRef; }, true, false},
      {"StartTime before 1601", [&](ReadArguments* a) { a->start = &ancient; }, true, false},
      {"zero-based handles", [&](ReadArguments* a) { a->handles = *zeroBased.get(); }, false, true},
      {"handles as VARIANTs", [&](ReadArguments* a) { a->handles = *variants.get(); }, false, true},
      {"handles as shorts", [&](ReadArguments* a) { a->handles = *shorts.get(); }, false, true},
      {"negative count", [](ReadArguments* a) { a->count = -1; }, false, false},
  };
  for (const NamedRead& read : kReads) {
    for (const Spoil& spoil : spoils) {
      // ReadAtTime is the one read without a start and an end, and ReadAttribute the one without a
      // handle array; rows that need them are skipped there, since spoiling an unused argument
      // would change nothing.
      const bool timed = read.method != Method::kAtTime;
      const bool hasHandles = read.method != Method::kAttribute;
      if ((spoil.timed && !timed) || (spoil.handles && !hasHandles)) continue;
      SCOPED_TRACE(std::string(read.name) + ": " + spoil.what);
      // Fresh arguments for every pair, so that one spoiled value doesn't carry over into the next
      // case.
      ReadArguments a = Arguments(read, 2);
      spoil.apply(&a);
      EXPECT_EQ(read.call(read_.get(), a), E_INVALIDARG);
      ExpectOutputsUntouched();
    }
  }
  // ReadProcessed checks both arrays before reading either; ReadAtTime its times, ReadAttribute
  // its IDs; ReadProcessed its interval.
  {
    ReadArguments a = Arguments(kReads[1], 2);
    a.second = *shorts.get();
    EXPECT_EQ(kReads[1].call(read_.get(), a), E_INVALIDARG);
    a = Arguments(kReads[1], 2);
    a.interval = empty;
    EXPECT_EQ(kReads[1].call(read_.get(), a), E_INVALIDARG);
    a = Arguments(kReads[1], 2);
    a.interval = byRef;
    EXPECT_EQ(kReads[1].call(read_.get(), a), E_INVALIDARG);
    a = Arguments(kReads[2], 2);
    a.second = *zeroBased.get();
    a.timeCount = 2;
    EXPECT_EQ(kReads[2].call(read_.get(), a), E_INVALIDARG);
    // The array is now well formed (based at 1, one element, matching count), so the refusal comes
    // from the date inside it.
    UniqueVariant badTimes = Dates({LocalDate("1500-01-01 00:00:00.000")});
    a.second = *badTimes.get();
    a.timeCount = 1;
    EXPECT_EQ(kReads[2].call(read_.get(), a), E_INVALIDARG);
    a = Arguments(kReads[4], 2);
    a.second = *zeroBased.get();
    EXPECT_EQ(kReads[4].call(read_.get(), a), E_INVALIDARG);
    ExpectOutputsUntouched();
  }
  EXPECT_EQ(callCount(), 0u);
}

TEST_F(SharedRules, NoItemsStillCallTheServerWithBuffers) {
  for (const NamedRead& read : kReads) {
    SCOPED_TRACE(read.name);
    ReadArguments a = Arguments(read, 0);
    // Accepted although the array still holds one date: the count may be smaller than the array.
    if (read.method == Method::kAtTime) a.timeCount = 0;
    ASSERT_EQ(read.call(read_.get(), a), S_OK);
    const FakeReadCall call = calls().back();
    EXPECT_EQ(call.method, read.method);
    EXPECT_EQ(call.numItems, 0u);
    // Even with nothing to send, the server must get valid pointers and not null ones.
    EXPECT_FALSE(call.nullBuffer);
    EXPECT_EQ(data_.vt, VT_ARRAY | VT_DISPATCH);
    EXPECT_EQ(errors_.vt, VT_ARRAY | VT_I4);
    EXPECT_EQ(ShapeOf(data_).lower, 1);
    // An empty result is a real array with bounds 1 to 0, which ShapeOf counts as 0 - 1 + 1 = 0.
    // An output that is no array would show as -1.
    EXPECT_EQ(ShapeOf(data_).count, 0);
    EXPECT_EQ(ShapeOf(errors_).count, 0);
    ClearOutputs();
  }
}

TEST_F(SharedRules, AFailingServerCallIsReturnedUnchanged) {
  script().result = static_cast<HRESULT>(0xC0041004);
  for (const NamedRead& read : kReads) {
    SCOPED_TRACE(read.name);
    EXPECT_EQ(read.call(read_.get(), Arguments(read, 2)), static_cast<HRESULT>(0xC0041004));
    ExpectOutputsUntouched();
  }
  // One server call for each of the five reads: a failure is not retried.
  EXPECT_EQ(callCount(), 5u);
}

// The client still holds the read sub-interface after Disconnect, so calls on it must fail by
// themselves. The arguments are well formed, which is why the code is E_FAIL and not E_INVALIDARG.
TEST_F(SharedRules, WithoutAConnectionEveryReadFails) {
  ASSERT_EQ(server_->Disconnect(), S_OK);
  for (const NamedRead& read : kReads) {
    SCOPED_TRACE(read.name);
    EXPECT_EQ(read.call(read_.get(), Arguments(read, 1)), E_FAIL);
    ExpectOutputsUntouched();
  }
  EXPECT_EQ(callCount(), 0u);
}

// Replies that break the contract: success without its arrays fails the call; a record without
// the arrays it claims fails that item alone.
TEST_F(SharedRules, ContractBreakingRepliesAreErrors) {
  for (const NamedRead& read : kReads) {
    SCOPED_TRACE(read.name);
    for (int missing = 0; missing < 2; ++missing) {
      // Starts from a blank script, so that the flag of the previous case doesn't stay set.
      script() = FakeReadScript{};
      script().nullRecords = missing == 0;
      script().nullErrors = missing == 1;
      EXPECT_EQ(read.call(read_.get(), Arguments(read, 2)), E_FAIL);
      ExpectOutputsUntouched();
    }
    script() = FakeReadScript{};
    script().items = {ItemWithValues(1, {1.0, 2.0}), ItemWithValues(2, {3.0})};
    // This record claims two samples but delivers no arrays for them.
    script().items[0].nullArrays = true;
    script().items[0].editTypes = {1, 1};
    // One script serves all five reads, so the intact record also gets a second time and an edit
    // type, one of each for its single value, for the sake of ReadModified.
    script().items[1].secondTimes = {Ft("2024-01-01 00:00:00.000")};
    script().items[1].editTypes = {1};
    ASSERT_EQ(read.call(read_.get(), Arguments(read, 2)), S_OK);
    // The script sets no such code: the read itself puts E_FAIL in place of the item's code when
    // it finds the arrays missing.
    EXPECT_EQ(ElementOf<LONG>(errors_, 1), E_FAIL);
    EXPECT_FALSE(DispatchAt(data_, 1));
    EXPECT_EQ(ElementOf<LONG>(errors_, 2), S_OK);
    EXPECT_TRUE(DataAt(data_, 2));
    ClearOutputs();
  }
}

// A value the server hands out by reference reaches the client as its content.
TEST_F(SharedRules, ValuesByReferenceFromTheServerAreCopied) {
  // The 0 is a placeholder that gives the second sample a time and a quality; its value is
  // replaced by a text below.
  FakeItemReply item = ItemWithValues(1, {2.5, 0});
  item.values[0].byReference = true;
  item.values[1] = TextValue(OLESTR("text by reference"));
  item.values[1].byReference = true;
  script().items = {item};
  ASSERT_EQ(kReads[0].call(read_.get(), Arguments(kReads[0], 1)), S_OK);
  ComPtr<IOPCHDA_DataDisp> data = DataAt(data_, 1);
  ASSERT_TRUE(data);
  UniqueVariant values, times, qualities;
  ASSERT_EQ(data->UnpackData(values.get(), times.get(), qualities.get()), S_OK);
  // ElementOf copies the element out, strings included, and the plain assignment hands that copy
  // to the still empty owner, which frees it.
  UniqueVariant first, second;
  *first.get() = ElementOf<VARIANT>(*values.get(), 1);
  *second.get() = ElementOf<VARIANT>(*values.get(), 2);
  // An exact match on the type, so VT_BYREF must be gone: the client gets the number itself and no
  // pointer into the server's memory.
  EXPECT_EQ(first.get()->vt, VT_R8);
  EXPECT_EQ(first.get()->dblVal, 2.5);
  ASSERT_EQ(second.get()->vt, VT_BSTR);
  EXPECT_EQ(OleString(second.get()->bstrVal), OLESTR("text by reference"));
}

}  // namespace
}  // namespace tvx::test
