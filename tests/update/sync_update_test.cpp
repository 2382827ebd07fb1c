// The update tear-off against the fake HDA server: what reaches the server, what comes back, and
// what is refused before the server is called.
#include <limits>

#include "update/update_fixture.h"

namespace tvx::test {
namespace {

constexpr DATE kMarch1Noon = 37316.5;  // 2002-03-01 12:00
constexpr DATE kMarch2 = 37317.0;
// Both codes have to pass through unchanged although they differ in severity: 0xC004100B has the
// top bit set and is a failure, 0x4004100E has it clear and is a success other than S_OK.
const HRESULT kDataExists = static_cast<HRESULT>(0xC004100B);
const HRESULT kInserted = static_cast<HRESULT>(0x4004100E);

// One of the three value-writing members, called the same way.
struct WriteRow {
  const char* name;
  // This is a plain function pointer, so the lambdas in the table must not capture anything; a
  // capturing lambda does not convert to it.
  HRESULT (*call)(IOPCHDA_SyncUpdateDisp*, LONG, VARIANT, VARIANT, VARIANT, VARIANT, VARIANT*);
  UpdateMethod method;
};
// Every test that loops over this table picks up a new row by itself. The test with zero entries
// also counts calls, three from here and two deletes, so its expected 5 would have to grow as
// well.
const WriteRow kWrites[] = {
    {"Insert", [](IOPCHDA_SyncUpdateDisp* u, LONG n, VARIANT h, VARIANT t, VARIANT v, VARIANT q, VARIANT* e) {
       return u->Insert(n, h, t, v, q, e);
     }, UpdateMethod::kInsert},
    {"Replace", [](IOPCHDA_SyncUpdateDisp* u, LONG n, VARIANT h, VARIANT t, VARIANT v, VARIANT q, VARIANT* e) {
       return u->Replace(n, h, t, v, q, e);
     }, UpdateMethod::kReplace},
    {"InsertReplace", [](IOPCHDA_SyncUpdateDisp* u, LONG n, VARIANT h, VARIANT t, VARIANT v, VARIANT q,
                         VARIANT* e) { return u->InsertReplace(n, h, t, v, q, e); },
     UpdateMethod::kInsertReplace},
};

// The arguments of a two-entry write.
struct WriteArguments {
  ClientArray handles = ClientArray::Longs({11, 22});
  ClientArray times = ClientArray::Dates({kMarch1Noon, kMarch2});
  UniqueBstr text = Bstr(OLESTR("open"));
  ClientArray values = ClientArray::Variants({DoubleArgument(1.5), BstrArgument(text.get())});
  // Quality words are 32-bit: the high bits travel unchanged, a negative LONG included.
  ClientArray qualities = ClientArray::Longs({0x00C0, static_cast<LONG>(0x80010040)});
};

TEST_F(UpdateTest, WritesSendTheirArraysInOrderAndDifferOnlyInTheMethod) {
  WriteArguments a;
  // The script is set once and holds for all three writes. One scripted code is a success and one
  // a failure, so the test shows that neither is filtered out or folded into S_OK.
  fakeUpdate().script().errors = {kInserted, kDataExists};
  fakeUpdate().script().result = S_FALSE;
  for (const WriteRow& row : kWrites) {
    SCOPED_TRACE(row.name);
    // This drops the calls recorded in the round before but not the script. Without it the second
    // round would find two calls and fail the size check below.
    fakeUpdate().ClearCalls();
    UniqueVariant errors;
    ASSERT_EQ(row.call(update_.get(), 2, a.handles.arg(), a.times.arg(), a.values.arg(), a.qualities.arg(),
                       errors.put()),
              S_OK);  // S_FALSE from the server: failed entries are seen in the error array only
    EXPECT_EQ(LongsOf(*errors.get()), (std::vector<LONG>{kInserted, kDataExists}));

    const std::vector<FakeUpdateCall> calls = fakeUpdate().calls();
    ASSERT_EQ(calls.size(), 1u);
    const FakeUpdateCall& call = calls[0];
    EXPECT_EQ(call.method, row.method);
    EXPECT_EQ(call.count, 2u);
    EXPECT_EQ(call.handles, (std::vector<OPCHANDLE>{11, 22}));
    ASSERT_EQ(call.timeStamps.size(), 2u);
    EXPECT_TRUE(SameFileTime(call.timeStamps[0], UtcFileTime(kMarch1Noon)));
    EXPECT_TRUE(SameFileTime(call.timeStamps[1], UtcFileTime(kMarch2)));
    ASSERT_EQ(call.values.size(), 2u);
    // The two values differ in type within one array, a double and a string. Each must arrive with
    // its own type and must not be converted to match its neighbour.
    EXPECT_EQ(call.values[0].vt, VT_R8);
    EXPECT_EQ(V_R8(&call.values[0].bits), 1.5);
    EXPECT_EQ(call.values[1].vt, VT_BSTR);
    EXPECT_EQ(call.values[1].text, OLESTR("open"));
    // The second quality went in as a negative LONG and is compared as the DWORD 0x80010040. The
    // same 32 bits must come out, with no sign change or masking.
    EXPECT_EQ(call.qualities, (std::vector<DWORD>{0x00C0, 0x80010040}));
  }
}

TEST_F(UpdateTest, DeleteRawSendsTheRangeAndLeavesTheTimeArgumentsAlone) {
  // The relative time is forwarded as text for the server to resolve. The end is given as a date
  // instead, so one call covers both forms of the range.
  UniqueBstr startText = Bstr(OLESTR("NOW-1D"));
  VARIANT start = BstrArgument(startText.get());
  VARIANT end = DateArgument(kMarch2);
  ClientArray handles = ClientArray::Longs({7, 8, 9});
  fakeUpdate().script().errors = {S_OK, static_cast<HRESULT>(0x40041002), static_cast<HRESULT>(0xC0040001)};
  UniqueVariant errors;
  // One of the three scripted codes is a failure, yet the call itself succeeds: the return value
  // speaks for the call and the array for each item.
  ASSERT_EQ(update_->DeleteRaw(&start, &end, 3, handles.arg(), errors.put()), S_OK);
  EXPECT_EQ(LongsOf(*errors.get()), (std::vector<LONG>{0, 0x40041002, static_cast<LONG>(0xC0040001)}));
  // Never written back.
  EXPECT_EQ(V_VT(&start), VT_BSTR);
  EXPECT_EQ(V_BSTR(&start), startText.get());
  EXPECT_EQ(V_VT(&end), VT_DATE);
  EXPECT_EQ(V_DATE(&end), kMarch2);

  const FakeUpdateCall call = fakeUpdate().calls().at(0);
  EXPECT_EQ(call.method, UpdateMethod::kDeleteRaw);
  EXPECT_EQ(call.handles, (std::vector<OPCHANDLE>{7, 8, 9}));
  EXPECT_TRUE(call.start.isText);
  EXPECT_EQ(call.start.text, OLESTR("NOW-1D"));
  EXPECT_FALSE(call.end.isText);
  EXPECT_TRUE(SameFileTime(call.end.time, UtcFileTime(kMarch2)));
}

TEST_F(UpdateTest, DeleteAtTimeSendsHandlesAndTimes) {
  ClientArray handles = ClientArray::Longs({5, 6});
  // The times run backwards, the later one first. They must reach the server in that order,
  // because each time belongs to the handle at the same index and sorting them would pair handle 5
  // with the wrong moment.
  ClientArray times = ClientArray::Dates({kMarch2, kMarch1Noon});
  UniqueVariant errors;
  ASSERT_EQ(update_->DeleteAtTime(2, handles.arg(), times.arg(), errors.put()), S_OK);
  EXPECT_EQ(LongsOf(*errors.get()), (std::vector<LONG>{0, 0}));
  const FakeUpdateCall call = fakeUpdate().calls().at(0);
  EXPECT_EQ(call.method, UpdateMethod::kDeleteAtTime);
  EXPECT_EQ(call.handles, (std::vector<OPCHANDLE>{5, 6}));
  ASSERT_EQ(call.timeStamps.size(), 2u);
  EXPECT_TRUE(SameFileTime(call.timeStamps[0], UtcFileTime(kMarch2)));
  EXPECT_TRUE(SameFileTime(call.timeStamps[1], UtcFileTime(kMarch1Noon)));
}

TEST_F(UpdateTest, CapabilitiesPassTheMaskAndAFailureLeavesTheVariableAlone) {
  fakeUpdate().script().capabilities = 0x15;
  LONG capabilities = -7;
  EXPECT_EQ(update_->get_Capabilities(&capabilities), S_OK);
  EXPECT_EQ(capabilities, 0x15);
  EXPECT_EQ(update_->get_Capabilities(nullptr), E_INVALIDARG);

  fakeUpdate().script().result = E_ACCESSDENIED;  // the fake scribbles into its argument first
  // The marker is restored here because the first call replaced it with 0x15. A wrapper that
  // handed the client's own pointer to the server would lose it again in the failing call.
  capabilities = -7;
  EXPECT_EQ(update_->get_Capabilities(&capabilities), E_ACCESSDENIED);
  EXPECT_EQ(capabilities, -7);
}

TEST_F(UpdateTest, ZeroEntriesReachTheServerWithBuffersAndGiveAnEmptyErrorArray) {
  // Each array has lower bound 1 and no elements, so its upper bound is 0. The element types still
  // match what the members ask for.
  ClientArray handles(VT_I4, 1, 0);
  ClientArray times(VT_DATE, 1, 0);
  ClientArray values(VT_VARIANT, 1, 0);
  ClientArray qualities(VT_I4, 1, 0);
  for (const WriteRow& row : kWrites) {
    SCOPED_TRACE(row.name);
    UniqueVariant errors;
    ASSERT_EQ(row.call(update_.get(), 0, handles.arg(), times.arg(), values.arg(), qualities.arg(), errors.put()),
              S_OK);
    EXPECT_TRUE(LongsOf(*errors.get()).empty());
  }
  VARIANT start = DateArgument(kMarch1Noon);
  VARIANT end = DateArgument(kMarch2);
  UniqueVariant errors;
  ASSERT_EQ(update_->DeleteRaw(&start, &end, 0, handles.arg(), errors.put()), S_OK);
  EXPECT_TRUE(LongsOf(*errors.get()).empty());
  ASSERT_EQ(update_->DeleteAtTime(0, handles.arg(), times.arg(), errors.put()), S_OK);
  EXPECT_TRUE(LongsOf(*errors.get()).empty());

  const std::vector<FakeUpdateCall> calls = fakeUpdate().calls();
  // Five calls are the three writes plus DeleteRaw and DeleteAtTime. Having no entries is no
  // reason to answer the client without asking the server.
  ASSERT_EQ(calls.size(), 5u);
  for (const FakeUpdateCall& call : calls) {
    // The same checks run on all five calls, so for a member that does not take one of the arrays,
    // such as values in DeleteRaw, the fake has to leave the matching flag false.
    EXPECT_EQ(call.count, 0u);
    EXPECT_FALSE(call.nullHandles);  // a marshaller refuses a null counted array
    EXPECT_FALSE(call.nullTimes);
    EXPECT_FALSE(call.nullValues);
    EXPECT_FALSE(call.nullQualities);
  }
}

TEST_F(UpdateTest, ArraysAreReadAtIndicesOneToN) {
  WriteArguments a;
  // Bounds 0..2 cover 1..2: accepted, element 0 ignored.
  ClientArray handles = ClientArray::Longs({99, 11, 22}, 0);
  UniqueVariant errors;
  ASSERT_EQ(update_->Insert(2, handles.arg(), a.times.arg(), a.values.arg(), a.qualities.arg(), errors.put()), S_OK);
  EXPECT_EQ(fakeUpdate().calls().at(0).handles, (std::vector<OPCHANDLE>{11, 22}));
  // Elements past N are not sent.
  ASSERT_EQ(update_->Insert(1, a.handles.arg(), a.times.arg(), a.values.arg(), a.qualities.arg(), errors.put()), S_OK);
  // The calls are not cleared between the two inserts, so the second one is found at index 1. It
  // sent handle 11 and stopped at its count of 1, although the array goes on with 22.
  EXPECT_EQ(fakeUpdate().calls().at(1).handles, (std::vector<OPCHANDLE>{11}));
}

// Argument shapes that are refused with E_INVALIDARG before the HDA server is called, whichever
// argument they spoil.
class MalformedArgumentTest : public UpdateTest {
 protected:
  VARIANT ByRef(VARIANT* target) { return ByRefArgument(target); }

  WriteArguments good;
  ClientArray zeroBased = ClientArray::Longs({11, 22}, 0);
  ClientArray oneLong = ClientArray::Longs({11});
  ClientArray handlesAsVariants = ClientArray::Variants({DoubleArgument(11), DoubleArgument(22)});
  ClientArray doubles{VT_R8, 1, 2};
  ClientArray longs = ClientArray::Longs({1, 2});
  ClientArray badDate = ClientArray::Dates({kMarch1Noon, std::numeric_limits<double>::quiet_NaN()});
  UniqueSafeArray grid{[] {
    SAFEARRAYBOUND bounds[2] = {{2, 1}, {2, 1}};
    return SafeArrayCreate(VT_I4, 2, bounds);
  }()};

  // The VARIANT borrows the array that grid owns. It must not be cleared, or the array would be
  // destroyed twice.
  VARIANT Grid() {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_ARRAY | VT_I4;
    V_ARRAY(&v) = grid.get();
    return v;
  }
};

TEST_F(MalformedArgumentTest, WritesRefuseEveryBadShape) {
  VARIANT handlesValue = good.handles.arg();
  VARIANT empty;
  VariantInit(&empty);
  struct Row {
    const char* what;
    LONG count;
    VARIANT handles, times, values, qualities;
  };
  const Row rows[] = {
      {"negative count", -1, good.handles.arg(), good.times.arg(), good.values.arg(), good.qualities.arg()},
      {"count beyond the arrays", 3, good.handles.arg(), good.times.arg(), good.values.arg(), good.qualities.arg()},
      {"zero-based handles of exactly N", 2, zeroBased.arg(), good.times.arg(), good.values.arg(),
       good.qualities.arg()},
      {"two-dimensional handles", 2, Grid(), good.times.arg(), good.values.arg(), good.qualities.arg()},
      {"handles as VARIANTs", 2, handlesAsVariants.arg(), good.times.arg(), good.values.arg(), good.qualities.arg()},
      {"handles by reference", 2, ByRef(&handlesValue), good.times.arg(), good.values.arg(), good.qualities.arg()},
      {"handles missing", 2, empty, good.times.arg(), good.values.arg(), good.qualities.arg()},
      {"times as doubles", 2, good.handles.arg(), doubles.arg(), good.values.arg(), good.qualities.arg()},
      {"a time that cannot be converted", 2, good.handles.arg(), badDate.arg(), good.values.arg(),
       good.qualities.arg()},
      {"values as longs", 2, good.handles.arg(), good.times.arg(), longs.arg(), good.qualities.arg()},
      {"too few qualities", 2, good.handles.arg(), good.times.arg(), good.values.arg(), oneLong.arg()},
      {"qualities as VARIANTs", 2, good.handles.arg(), good.times.arg(), good.values.arg(), good.values.arg()},
  };
  for (const WriteRow& write : kWrites) {
    for (const Row& row : rows) {
      SCOPED_TRACE(::testing::Message() << write.name << ": " << row.what);
      VARIANT errors = UntouchedOutput();
      EXPECT_EQ(write.call(update_.get(), row.count, row.handles, row.times, row.values, row.qualities, &errors),
                E_INVALIDARG);
      EXPECT_TRUE(IsUntouched(errors));
    }
  }
  EXPECT_TRUE(fakeUpdate().calls().empty());
}

TEST_F(MalformedArgumentTest, DeletesRefuseEveryBadShape) {
  VARIANT handlesValue = good.handles.arg();
  struct Row {
    const char* what;
    LONG count;
    VARIANT handles, times;
  };
  const Row rows[] = {
      {"negative count", -1, good.handles.arg(), good.times.arg()},
      {"count beyond the arrays", 3, good.handles.arg(), good.times.arg()},
      {"zero-based handles of exactly N", 2, zeroBased.arg(), good.times.arg()},
      {"handles by reference", 2, ByRef(&handlesValue), good.times.arg()},
      {"handles as VARIANTs", 2, handlesAsVariants.arg(), good.times.arg()},
      {"times as doubles", 2, good.handles.arg(), doubles.arg()},
      {"a time that cannot be converted", 2, good.handles.arg(), badDate.arg()},
  };
  VARIANT start = DateArgument(kMarch1Noon);
  VARIANT end = DateArgument(kMarch2);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    VARIANT errors = UntouchedOutput();
    EXPECT_EQ(update_->DeleteAtTime(row.count, row.handles, row.times, &errors), E_INVALIDARG);
    if (row.times.parray == good.times.get()) {
      EXPECT_EQ(update_->DeleteRaw(&start, &end, row.count, row.handles, &errors), E_INVALIDARG);
    }
    EXPECT_TRUE(IsUntouched(errors));
  }
  // The time range: only VT_DATE and VT_BSTR, by value.
  VARIANT number;
  VariantInit(&number);
  V_VT(&number) = VT_R8;
  VARIANT startByRef = ByRef(&start);
  VARIANT bad = DateArgument(std::numeric_limits<double>::quiet_NaN());
  VARIANT errors = UntouchedOutput();
  EXPECT_EQ(update_->DeleteRaw(&number, &end, 2, good.handles.arg(), &errors), E_INVALIDARG);
  EXPECT_EQ(update_->DeleteRaw(&startByRef, &end, 2, good.handles.arg(), &errors), E_INVALIDARG);
  EXPECT_EQ(update_->DeleteRaw(&start, &bad, 2, good.handles.arg(), &errors), E_INVALIDARG);
  EXPECT_TRUE(IsUntouched(errors));
  EXPECT_TRUE(fakeUpdate().calls().empty());
}

TEST_F(UpdateTest, NullPointersAreRefusedFirstAndNoConnectionIsEFail) {
  WriteArguments a;
  VARIANT start = DateArgument(kMarch1Noon);
  VARIANT end = DateArgument(kMarch2);
  ASSERT_EQ(server_->Disconnect(), S_OK);
  for (const WriteRow& row : kWrites) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.call(update_.get(), 2, a.handles.arg(), a.times.arg(), a.values.arg(), a.qualities.arg(), nullptr),
              E_INVALIDARG);
    VARIANT errors = UntouchedOutput();
    EXPECT_EQ(row.call(update_.get(), 2, a.handles.arg(), a.times.arg(), a.values.arg(), a.qualities.arg(), &errors),
              E_FAIL);
    EXPECT_TRUE(IsUntouched(errors));
  }
  VARIANT errors = UntouchedOutput();
  EXPECT_EQ(update_->DeleteRaw(nullptr, &end, 2, a.handles.arg(), &errors), E_INVALIDARG);
  EXPECT_EQ(update_->DeleteRaw(&start, nullptr, 2, a.handles.arg(), &errors), E_INVALIDARG);
  EXPECT_EQ(update_->DeleteRaw(&start, &end, 2, a.handles.arg(), nullptr), E_INVALIDARG);
  EXPECT_EQ(update_->DeleteRaw(&start, &end, 2, a.handles.arg(), &errors), E_FAIL);
  EXPECT_EQ(update_->DeleteAtTime(2, a.handles.arg(), a.times.arg(), nullptr), E_INVALIDARG);
  EXPECT_EQ(update_->DeleteAtTime(2, a.handles.arg(), a.times.arg(), &errors), E_FAIL);
  LONG capabilities = -7;
  EXPECT_EQ(update_->get_Capabilities(&capabilities), E_FAIL);
  EXPECT_EQ(capabilities, -7);
  // Not connected, the argument shapes are not even looked at.
  EXPECT_EQ(update_->DeleteAtTime(-1, a.values.arg(), a.values.arg(), &errors), E_FAIL);
  EXPECT_TRUE(IsUntouched(errors));
  EXPECT_TRUE(fakeUpdate().calls().empty());
}

TEST_F(UpdateTest, ServerFailuresAndBrokenRepliesLeaveTheErrorArgumentAlone) {
  WriteArguments a;
  VARIANT start = DateArgument(kMarch1Noon);
  VARIANT end = DateArgument(kMarch2);
  struct Row {
    const char* what;
    HRESULT result;
    bool nullErrors;
    HRESULT expected;
  };
  const Row rows[] = {
      {"failure", static_cast<HRESULT>(0xC0040006), false, static_cast<HRESULT>(0xC0040006)},
      {"success without codes", S_OK, true, E_FAIL},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    fakeUpdate().script().result = row.result;
    fakeUpdate().script().nullErrors = row.nullErrors;
    for (const WriteRow& write : kWrites) {
      VARIANT errors = UntouchedOutput();
      EXPECT_EQ(write.call(update_.get(), 2, a.handles.arg(), a.times.arg(), a.values.arg(), a.qualities.arg(),
                           &errors),
                row.expected);
      EXPECT_TRUE(IsUntouched(errors));
    }
    VARIANT errors = UntouchedOutput();
    EXPECT_EQ(update_->DeleteRaw(&start, &end, 2, a.handles.arg(), &errors), row.expected);
    EXPECT_EQ(update_->DeleteAtTime(2, a.handles.arg(), a.times.arg(), &errors), row.expected);
    EXPECT_TRUE(IsUntouched(errors));
  }
  // No codes are due for zero entries: a null array is then no breach.
  ClientArray none(VT_I4, 1, 0);
  ClientArray noTimes(VT_DATE, 1, 0);
  UniqueVariant errors;
  EXPECT_EQ(update_->DeleteAtTime(0, none.arg(), noTimes.arg(), errors.put()), S_OK);
  EXPECT_TRUE(LongsOf(*errors.get()).empty());
}

}  // namespace
}  // namespace tvx::test
