// The sample historian's IOPCHDA_SyncRead over the demo plant, driven through the vtable.
#include <windows.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <optional>
#include <functional>
#include <string>
#include <vector>

#include "com/owners.h"
#include "convert/hda_reply.h"
#include "convert/time_conversion.h"
#include "hda/hda_codes.h"
#include "opchda.h"
#include "sim/demo_plant.h"
#include "sim/sim_server.h"
#include "support/leak_check.h"
#include "support/time_text.h"
#include "support/zone_rules.h"

namespace {

using tvx::convert::LocalDateToFileTime;
using namespace tvx::sim::demo;
using tvx::com::ComPtr;
using tvx::com::UniqueTaskMem;
using tvx::convert::HdaItemReply;
using tvx::sim::CTVXHDASimServer;
using tvx::test::FileTimeOfTicks;
using tvx::test::Ticks;
namespace hda = tvx::hda;

// A FILETIME tick is 100 nanoseconds, so a second has ten million of them; every time in these
// tests is reckoned in such ticks.
constexpr ULONGLONG kSecond = 10000000ULL;
constexpr ULONGLONG kMinute = 60 * kSecond;
constexpr ULONGLONG kHour = 60 * kMinute;
constexpr ULONGLONG kDay = 24 * kHour;
constexpr OPCHANDLE kUnknownHandle = 0xDEAD0001;

// The Sparse item: one value a day at noon, 10 × (day + 1), bad on day 3.
ULONGLONG Noon(ULONGLONG day) { return kDemoStart + day * kDay + 12 * kHour; }

// The zeroed bString makes the server take ftTime and ignore szTime.
OPCHDA_TIME At(ULONGLONG ticks) {
  OPCHDA_TIME time{};
  time.ftTime = FileTimeOfTicks(ticks);
  return time;
}

// Borrows the text without copying it, so it must outlive the call that uses the result; the
// callers pass literals. The cast is there only because the structure's pointer is not const.
OPCHDA_TIME Text(const OLECHAR* text) {
  OPCHDA_TIME time{};
  time.bString = TRUE;
  time.szTime = const_cast<LPWSTR>(text);
  return time;
}

// NaN equals nothing and is near nothing, so a value of any type but VT_R8 fails the comparison it
// is used in, without the wrong union member being read.
double Number(const VARIANT& v) { return v.vt == VT_R8 ? v.dblVal : std::nan(""); }

// Creates the server object directly instead of through the DLL's class object, and gives each
// test the two interfaces, helpers that wrap the vtable calls, and the release of every handle the
// test obtained.
class SimReadTest : public tvx::test::LeakCheckedTest {
 protected:
  void SetUp() override {
    LeakCheckedTest::SetUp();
    ASSERT_EQ(CTVXHDASimServer::Create(IID_IOPCHDA_Server, server_.put_void()), S_OK);
    ASSERT_EQ(server_->QueryInterface(IID_IOPCHDA_SyncRead, read_.put_void()), S_OK);
  }
  void TearDown() override {
    // The handles must go back while server_ still exists, and both interfaces must be released
    // before the base TearDown, so that nothing of the server is alive when the leak check ends.
    // S_OK here also shows that every handle was still valid.
    if (!handles_.empty()) {
      UniqueTaskMem<HRESULT> errors;
      EXPECT_EQ(server_->ReleaseItemHandles(static_cast<DWORD>(handles_.size()), handles_.data(), errors.put()), S_OK);
    }
    read_.reset();
    server_.reset();
    LeakCheckedTest::TearDown();
  }

  // A server handle for the item; its client handle is 100 + the number of handles so far.
  OPCHANDLE Handle(const OLECHAR* itemId) {
    LPWSTR id = const_cast<LPWSTR>(itemId);
    OPCHANDLE client = 100 + static_cast<OPCHANDLE>(handles_.size());
    UniqueTaskMem<OPCHANDLE> server;
    UniqueTaskMem<HRESULT> errors;
    EXPECT_EQ(server_->GetItemHandles(1, &id, &client, server.put(), errors.put()), S_OK);
    // The expectation above has already recorded the failure. Returning here avoids indexing a
    // null array and keeps a handle that was never given out from reaching TearDown.
    if (!server) return 0;
    handles_.push_back(server[0]);
    return server[0];
  }

  // Takes the times by value because the interface wants pointers to them; anything written
  // through those pointers stays in this call. The arrays that come back carry no length, so the
  // reply is told its count, and only on success, S_FALSE included.
  HRESULT ReadRaw(OPCHDA_TIME start, OPCHDA_TIME end, DWORD maxValues, bool bounds,
                  std::vector<OPCHANDLE> handles, HdaItemReply<OPCHDA_ITEM>* reply) {
    const HRESULT hr = read_->ReadRaw(&start, &end, maxValues, bounds, FALSE, static_cast<DWORD>(handles.size()),
                                      handles.data(), reply->records_put(), reply->errors_put());
    if (SUCCEEDED(hr)) reply->SetCount(static_cast<ULONG>(handles.size()));
    return hr;
  }

  // Handles and aggregates run in parallel: aggregates[i] applies to handles[i]. The server gets a
  // single count, taken from handles, so aggregates must be at least as long.
  HRESULT ReadProcessed(OPCHDA_TIME start, OPCHDA_TIME end, OPCHDA_TIME interval,
                        std::vector<OPCHANDLE> handles, std::vector<DWORD> aggregates,
                        HdaItemReply<OPCHDA_ITEM>* reply) {
    const HRESULT hr = read_->ReadProcessed(&start, &end, interval, static_cast<DWORD>(handles.size()),
                                            handles.data(), aggregates.data(), FALSE,
                                            reply->records_put(), reply->errors_put());
    if (SUCCEEDED(hr)) reply->SetCount(static_cast<ULONG>(handles.size()));
    return hr;
  }

  ComPtr<IOPCHDA_Server> server_;
  ComPtr<IOPCHDA_SyncRead> read_;
  // Grows with each successful Handle call; its size also sets the next client handle, so the
  // order of those calls in a test decides which client handle an item carries.
  std::vector<OPCHANDLE> handles_;
};

// The days (of the Sparse item) that a record holds, in its order, checking each value.
std::vector<int> SparseDays(const OPCHDA_ITEM& record) {
  std::vector<int> days;
  for (DWORD k = 0; k < record.dwCount; ++k) {
    const ULONGLONG t = Ticks(record.pftTimeStamps[k]);
    // Whole-day division drops the twelve hours: noon of day 2 lies 60 hours after the start, and
    // 60 / 24 gives 2. The next check then requires the time to be that noon to the tick.
    const int day = static_cast<int>((t - kDemoStart) / kDay);
    EXPECT_EQ(t, Noon(static_cast<ULONGLONG>(day)));
    EXPECT_EQ(Number(record.pvDataValues[k]), 10.0 * (day + 1));
    // 192 is good quality and 0 bad. The checks here are non-fatal ones because a function that
    // returns a value cannot use the ASSERT forms.
    EXPECT_EQ(record.pwQualities[k], day == 3 ? 0 : 192);
    days.push_back(day);
  }
  return days;
}

// ---- ReadRaw ----

TEST_F(SimReadTest, ReadRawTakesTheHalfOpenRangeInEitherDirectionWithBoundsAndLimits) {
  const OPCHANDLE sparse = Handle(kBenchSparse);
  // A start later than the end asks for descending order, and a maxValues of 0 sets no limit. The
  // code is the item's own: the call as a whole returns S_OK for every row, since no data and more
  // data are both success codes.
  struct Row {
    const char* what;
    ULONGLONG start, end;
    DWORD maxValues;
    bool bounds;
    HRESULT code;
    std::vector<int> days;
  };
  // The start is always included and the end excluded, whichever is later: noon 3 back to noon 0
  // gives 3, 2, 1. Bounds add the nearest value on the outer side when none sits on the edge: from
  // just after noon 0 to noon 3 the range holds 1 and 2, and the bounds bring 0 and 3. A bound
  // that does not exist, as past noon 7, is left out without an error. A limit reports more data
  // only if values remain, so 8 of 8 is S_OK.
  const Row rows[] = {
      {"start included, end excluded", Noon(0), Noon(3), 0, false, S_OK, {0, 1, 2}},
      {"between values", Noon(0) + 1, Noon(3), 0, false, S_OK, {1, 2}},
      {"bounds add the value before", Noon(0) + 1, Noon(3), 0, true, S_OK, {0, 1, 2, 3}},
      {"a value at the start is not doubled", Noon(0), Noon(3), 0, true, S_OK, {0, 1, 2, 3}},
      {"descending", Noon(3), Noon(0), 0, false, S_OK, {3, 2, 1}},
      {"descending with bounds", Noon(3) - 1, Noon(0) + 1, 0, true, S_OK, {3, 2, 1, 0}},
      {"limited", Noon(0), kDemoEnd, 2, false, hda::OPC_S_MOREDATA, {0, 1}},
      {"limit met exactly", Noon(0), kDemoEnd, 8, false, S_OK, {0, 1, 2, 3, 4, 5, 6, 7}},
      {"limited descending", kDemoEnd, kDemoStart, 3, false, hda::OPC_S_MOREDATA, {7, 6, 5}},
      {"no values", kDemoEnd, kDemoEnd + kDay, 0, false, hda::OPC_S_NODATA, {}},
      {"no values, start equals end", Noon(2), Noon(2), 0, false, hda::OPC_S_NODATA, {}},
      {"bounds of an empty range", Noon(2), Noon(2), 0, true, S_OK, {2}},
      {"bounds past the last value", Noon(7) + 1, kDemoEnd, 0, true, S_OK, {7}},
  };
  for (const Row& row : rows) {
    HdaItemReply<OPCHDA_ITEM> reply;
    ASSERT_EQ(ReadRaw(At(row.start), At(row.end), row.maxValues, row.bounds, {sparse}, &reply), S_OK) << row.what;
    EXPECT_EQ(reply.errors()[0], row.code) << row.what;
    const OPCHDA_ITEM& record = reply.records()[0];
    EXPECT_EQ(record.hClient, 100u) << row.what;
    EXPECT_EQ(record.haAggregate, 0u) << row.what;
    EXPECT_EQ(SparseDays(record), row.days) << row.what;
    // The arrays are allocated even for a record with no values, so a client may rely on a
    // non-null pointer wherever the item did not fail.
    EXPECT_NE(record.pftTimeStamps, nullptr) << row.what;
  }
}

TEST_F(SimReadTest, ReadRawAnswersEachItemAndZeroesTheRecordsOfFailedOnes) {
  // Not const, because its address is passed further down as a handle array, which the interface
  // takes as non-const.
  OPCHANDLE sparse = Handle(kBenchSparse);
  const OPCHANDLE empty = Handle(kBenchEmpty);
  const OPCHANDLE mode = Handle(kTurbineMode);
  HdaItemReply<OPCHDA_ITEM> reply;
  // The range ends at 05:00 on the first day, before the Sparse item's first noon, so that item
  // has no data. Only the unknown handle turns the result into S_FALSE.
  ASSERT_EQ(ReadRaw(At(kDemoStart), At(kDemoStart + 5 * kHour), 0, false, {sparse, kUnknownHandle, empty, mode}, &reply),
            S_FALSE);
  EXPECT_EQ(reply.errors()[0], hda::OPC_S_NODATA);
  EXPECT_EQ(reply.errors()[1], hda::OPC_E_INVALIDHANDLE);
  EXPECT_EQ(reply.errors()[2], hda::OPC_S_NODATA);
  EXPECT_EQ(reply.errors()[3], S_OK);
  const OPCHDA_ITEM zero{};
  // A failed item's record is zero throughout, its client handle included, so a client that frees
  // or walks it finds null pointers and a count of 0.
  EXPECT_EQ(std::memcmp(&reply.records()[1], &zero, sizeof zero), 0);
  const OPCHDA_ITEM& texts = reply.records()[3];
  // Records follow the order of the request, not the order in which handles were made: this is the
  // fourth record, but its item was the third to get a handle, after 100 and 101.
  EXPECT_EQ(texts.hClient, 102u);
  ASSERT_EQ(texts.dwCount, 3u);  // 00:00, 02:00 and 04:00
  ASSERT_EQ(texts.pvDataValues[1].vt, VT_BSTR);
  EXPECT_EQ(std::basic_string<OLECHAR>(texts.pvDataValues[1].bstrVal), OLESTR("Starting"));

  // Times that do not parse fail the call and hand out nothing.
  OPCHDA_TIME bad = Text(OLESTR("YESTERDAY"));
  OPCHDA_TIME end = Text(OLESTR("NOW"));
  // Non-null start values show that the failing call clears both pointers.
  OPCHDA_ITEM* records = reinterpret_cast<OPCHDA_ITEM*>(1);
  HRESULT* errors = reinterpret_cast<HRESULT*>(1);
  EXPECT_EQ(read_->ReadRaw(&bad, &end, 0, FALSE, FALSE, 1, &sparse, &records, &errors), E_INVALIDARG);
  EXPECT_EQ(records, nullptr);
  EXPECT_EQ(errors, nullptr);
  // Both times are now valid text, so the refusals come from the null records pointer here and
  // from the null handle array in the next call.
  EXPECT_EQ(read_->ReadRaw(&end, &end, 0, FALSE, FALSE, 1, &sparse, nullptr, &errors), E_INVALIDARG);
  EXPECT_EQ(read_->ReadRaw(&end, &end, 0, FALSE, FALSE, 1, nullptr, &records, &errors), E_INVALIDARG);
}

TEST_F(SimReadTest, ReadRawOfAMillionValuesIsComplete) {
  const OPCHANDLE signal = Handle(kBenchSignal);
  HdaItemReply<OPCHDA_ITEM> reply;
  ASSERT_EQ(ReadRaw(At(kDemoStart), At(kDemoStart + kBenchSignalCount * kSecond), 0, false, {signal}, &reply), S_OK);
  const OPCHDA_ITEM& record = reply.records()[0];
  // The values are one second apart and the end is excluded, so a range of kBenchSignalCount
  // seconds holds exactly that many, the last of them one second before the end.
  ASSERT_EQ(record.dwCount, kBenchSignalCount);
  EXPECT_EQ(Ticks(record.pftTimeStamps[kBenchSignalCount - 1]), kDemoStart + (kBenchSignalCount - 1) * kSecond);
  // A value of other than good quality at a known place shows that qualities stay lined up with
  // their values over a large reply.
  EXPECT_EQ(record.pwQualities[999], 64);
  EXPECT_EQ(record.pvDataValues[kBenchSignalCount - 1].vt, VT_R8);
}

// ---- ReadProcessed ----

// Aggregates over hours of the boiler temperature (a value a minute, with stretches of uncertain
// and bad quality), checked against what this test computes from the raw values.
TEST_F(SimReadTest, ReadProcessedAgreesWithAggregatesComputedFromTheRawValues) {
  const OPCHANDLE boiler = Handle(kBoilerTemperature);
  const ULONGLONG start = kDemoStart + kDay;  // uncertain from 03:00 to 04:00
  const ULONGLONG end = start + 24 * kHour + 30 * kMinute;  // a partial last interval  // a partial last interval
  // The raw read is the yardstick: it covers the same range, without limit or bounds, so every
  // aggregate below can be worked out again from it. The reply must stay alive as long as values
  // refers into it.
  HdaItemReply<OPCHDA_ITEM> raw;
  ASSERT_EQ(ReadRaw(At(start), At(end), 0, false, {boiler}, &raw), S_OK);
  const OPCHDA_ITEM& values = raw.records()[0];

  const std::vector<DWORD> aggregates = {hda::OPCHDA_AVERAGE, hda::OPCHDA_COUNT, hda::OPCHDA_MINIMUM,
                                         hda::OPCHDA_MAXIMUM, hda::OPCHDA_START, hda::OPCHDA_END,
                                         hda::OPCHDA_INTERPOLATIVE, hda::OPCHDA_PERCENTGOOD};
  HdaItemReply<OPCHDA_ITEM> reply;
  // The same handle is sent once for each aggregate, so record a of the reply answers
  // aggregates[a] and a single call covers them all.
  ASSERT_EQ(ReadProcessed(At(start), At(end), Text(OLESTR("1H")), std::vector<OPCHANDLE>(aggregates.size(), boiler),
                          aggregates, &reply),
            S_OK);
  bool sawExcludedValues = false;
  for (size_t a = 0; a < aggregates.size(); ++a) {
    const OPCHDA_ITEM& record = reply.records()[a];
    ASSERT_EQ(reply.errors()[a], S_OK);
    EXPECT_EQ(record.haAggregate, aggregates[a]);
    ASSERT_EQ(record.dwCount, 25u);
    for (DWORD k = 0; k < 25; ++k) {
      const ULONGLONG s = start + k * kHour;
      // The 24.5 hours make 25 intervals: numbers 0 to 23 last an hour, and number 24 is cut off
      // at the end of the range after 30 minutes. Each is stamped with its start.
      const ULONGLONG e = k == 24 ? end : s + kHour;
      EXPECT_EQ(Ticks(record.pftTimeStamps[k]), s);
      // The raw values of [s, e), their good ones, and what the aggregate should be.
      double sum = 0, minimum = 1e300, maximum = -1e300;
      // first and last are indexes into the raw values and count any quality, because the start
      // and end aggregates do; good counts only what the other aggregates may use.
      int good = 0, all = 0, first = -1, last = -1;
      double goodSeconds = 0;
      for (DWORD i = 0; i < values.dwCount; ++i) {
        const ULONGLONG t = Ticks(values.pftTimeStamps[i]);
        if (t >= s && t < e) {
          ++all;
          if (first < 0) first = static_cast<int>(i);
          last = static_cast<int>(i);
          // The top two bits of the low byte hold the quality class: 192 has both set and passes,
          // while 64 and 0 do not.
          if ((values.pwQualities[i] & 0xC0) == 0xC0) {
            const double x = values.pvDataValues[i].dblVal;
            ++good;
            sum += x;
            minimum = std::min(minimum, x);
            maximum = std::max(maximum, x);
            // A value sits on every minute, so 30 good values in a full hour make 1800 of 3600
            // seconds, or 50 percent; in the short last interval, 30 good ones make 1800 of 1800,
            // or 100.
            goodSeconds += 60;  // each value holds for its minute
          }
        }
      }
      if (good != all) sawExcludedValues = true;
      const VARIANT& v = record.pvDataValues[k];
      const WORD q = record.pwQualities[k];
      // One value left out is enough to lower a computed result from good to 64, even though the
      // result itself rests on good values alone.
      const WORD computed = good == all ? 192 : 64;
      SCOPED_TRACE(::testing::Message() << "aggregate " << aggregates[a] << ", interval " << k);
      switch (aggregates[a]) {
        case hda::OPCHDA_AVERAGE:
          // With nothing good to average, the interval is still in the reply, as an empty value of
          // quality 0, so the interval numbering holds.
          if (good == 0) {
            EXPECT_EQ(v.vt, VT_EMPTY);
            EXPECT_EQ(q, 0);
          } else {
            EXPECT_NEAR(Number(v), sum / good, 1e-9);
            EXPECT_EQ(q, computed);
          }
          break;
        case hda::OPCHDA_COUNT:
          // The count is an integer whatever the item's own type, and leaves out the values that
          // are not good.
          EXPECT_EQ(v.vt, VT_I4);
          EXPECT_EQ(v.lVal, good);
          break;
        case hda::OPCHDA_MINIMUM:
          // Without a good value, minimum and maximum still hold their starting limits of 1e300
          // and -1e300, which are no expectation to compare with.
          if (good > 0) {
            EXPECT_EQ(Number(v), minimum);
          }
          break;
        case hda::OPCHDA_MAXIMUM:
          if (good > 0) {
            EXPECT_EQ(Number(v), maximum);
          }
          break;
        // The start aggregate hands on the first raw value as stored, with its own quality,
        // instead of skipping to the first good one.
        case hda::OPCHDA_START:
          EXPECT_EQ(Number(v), values.pvDataValues[first].dblVal);
          EXPECT_EQ(q, values.pwQualities[first]);
          break;
        case hda::OPCHDA_END:
          EXPECT_EQ(Number(v), values.pvDataValues[last].dblVal);
          break;
        case hda::OPCHDA_INTERPOLATIVE:
          EXPECT_EQ(Number(v), values.pvDataValues[first].dblVal) << "a value sits on every interval start";
          break;
        case hda::OPCHDA_PERCENTGOOD:
          // Dividing the ticks by kSecond gives the interval's real length, which keeps the
          // cut-off last interval on its own scale.
          EXPECT_NEAR(Number(v), 100 * goodSeconds / (static_cast<double>(e - s) / kSecond), 1e-9);
          break;
      }
    }
  }
  EXPECT_TRUE(sawExcludedValues) << "the day chosen should include values that are not good";
}

TEST_F(SimReadTest, ReadProcessedRefusesUnknownAndUnfitAggregatesPerItem) {
  const OPCHANDLE sparse = Handle(kBenchSparse);
  const OPCHANDLE mode = Handle(kTurbineMode);
  HdaItemReply<OPCHDA_ITEM> reply;
  // Six pairs of handle and aggregate go in one call, and each gets its own answer. The numbers 14
  // and 0 are refused as aggregates; a text item refuses an average but can be counted, so the
  // refusal depends on the pair and not on the item alone.
  ASSERT_EQ(ReadProcessed(At(kDemoStart), At(kDemoStart + 3 * kDay), Text(OLESTR("1D")),
                          {sparse, sparse, mode, mode, kUnknownHandle, sparse},
                          {14, 0, hda::OPCHDA_AVERAGE, hda::OPCHDA_COUNT, hda::OPCHDA_COUNT, hda::OPCHDA_TOTAL},
                          &reply),
            S_FALSE);
  const HRESULT expected[] = {hda::OPC_E_INVALIDAGGREGATE, hda::OPC_E_INVALIDAGGREGATE, hda::OPC_E_INVALIDDATATYPE,
                              S_OK, hda::OPC_E_INVALIDHANDLE, S_OK};
  const OPCHDA_ITEM zero{};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(reply.errors()[i], expected[i]) << i;
    if (FAILED(expected[i])) {
      EXPECT_EQ(std::memcmp(&reply.records()[i], &zero, sizeof zero), 0) << i;
    }
  }
  // Count of a text item: 12 modes a day, stored only where they change.
  const OPCHDA_ITEM& counts = reply.records()[3];
  ASSERT_EQ(counts.dwCount, 3u);
  EXPECT_EQ(counts.pvDataValues[0].vt, VT_I4);
  // Total of the sparse item over a day: stays on the line between noon values.
  const OPCHDA_ITEM& totals = reply.records()[5];
  ASSERT_EQ(totals.dwCount, 3u);
  // Day 1 runs from midnight to midnight. The line goes from 15 at its start through 20 at noon to
  // 25 at its end, so the two halves average 17.5 and 22.5. Times 43200 seconds each, that is
  // 1728000 value-seconds, the same as 43200 times 15 + 25.
  EXPECT_NEAR(Number(totals.pvDataValues[1]), 12 * 3600 * 15.0 + 12 * 3600 * 25.0, 1e-6);

  // An interval that does not parse fails the call.
  HdaItemReply<OPCHDA_ITEM> none;
  // NOW is accepted as a point in time but is not a length. The failure concerns the whole call,
  // so there are no records at all, in contrast to the refusals per item above.
  EXPECT_EQ(ReadProcessed(At(kDemoStart), At(kDemoEnd), Text(OLESTR("NOW")), {sparse}, {1}, &none), E_INVALIDARG);
  EXPECT_EQ(none.records(), nullptr);
}

// Run in several zones: a DATE interval of ten minutes is ten minutes in each.
TEST_F(SimReadTest, ZoneDateIntervalIsItsLengthAndDescendingReadsTurnRound) {
  const OPCHANDLE sparse = Handle(kBenchSparse);
  OPCHDA_TIME interval{};
  // The length travels as the file time of a local DATE of 10/1440 of a day, not as a plain tick
  // count. Its ticks therefore shift with the zone, and the server has to undo that shift to get
  // ten minutes back.
  ASSERT_TRUE(LocalDateToFileTime(10.0 / 1440, &interval.ftTime));
  HdaItemReply<OPCHDA_ITEM> reply;
  ASSERT_EQ(ReadProcessed(At(Noon(1)), At(Noon(1) + kHour), interval, {sparse}, {hda::OPCHDA_INTERPOLATIVE}, &reply),
            S_OK);
  const OPCHDA_ITEM& record = reply.records()[0];
  ASSERT_EQ(record.dwCount, 6u);
  for (DWORD k = 0; k < 6; ++k) {
    EXPECT_EQ(Ticks(record.pftTimeStamps[k]), Noon(1) + k * 10 * kMinute);
    // The line climbs 10 in the 1440 minutes from noon of day 1 to noon of day 2, so k = 3, at
    // 12:30, expects 20 + 300 / 1440, about 20.208.
    EXPECT_NEAR(Number(record.pvDataValues[k]), 20 + 10.0 * k * 10 / (24 * 60), 1e-9);
  }

  HdaItemReply<OPCHDA_ITEM> descending;
  ASSERT_EQ(ReadProcessed(At(Noon(1) + kHour), At(Noon(1)), interval, {sparse}, {hda::OPCHDA_INTERPOLATIVE},
                          &descending),
            S_OK);
  ASSERT_EQ(descending.records()[0].dwCount, 6u);
  for (DWORD k = 0; k < 6; ++k) {
    // Descending reads give the same six interval starts in reverse: the first stamp is 12:50, not
    // the 13:00 the request began with, and the last is 12:00.
    EXPECT_EQ(Ticks(descending.records()[0].pftTimeStamps[k]), Noon(1) + (5 - k) * 10 * kMinute);
  }
}

// Run in several zones: a DATE interval of N days is N days, the same as "ND", also where DATE 0
// and DATE N read as local times fall under different offsets, as under Wine, whose rules for
// 1900 are today's (natively: where the platform knows the zone by its current rules only).
TEST_F(SimReadTest, ZoneDateIntervalOfDaysIsThatManyDays) {
  const OPCHANDLE sparse = Handle(kBenchSparse);
  const auto local = [](DATE date) {
    OPCHDA_TIME time{};
    EXPECT_TRUE(LocalDateToFileTime(date, &time.ftTime));
    return time;
  };
  // The local times of the starts of the intervals over 2025-01-01 .. 2025-10-28 local.
  const auto starts = [&](const OPCHDA_TIME& interval) {
    HdaItemReply<OPCHDA_ITEM> reply;
    std::vector<ULONGLONG> out;
    // The two dates are 300 calendar days apart, which makes three intervals of 100 days. Where
    // summer time has begun in between and still holds at the end, an hour less has passed, and
    // the third interval is only a little shorter.
    const HRESULT hr = ReadProcessed(local(45658.0), local(45958.0), interval, {sparse}, {hda::OPCHDA_COUNT}, &reply);
    EXPECT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
    if (FAILED(hr)) return out;
    const OPCHDA_ITEM& record = reply.records()[0];
    for (DWORD k = 0; k < record.dwCount; ++k) out.push_back(Ticks(record.pftTimeStamps[k]));
    return out;
  };
  for (const bool currentRulesOnly : {false, true}) {
    // The second pass needs the native test hooks to change the zone rules, so elsewhere only the
    // first pass runs.
    if (currentRulesOnly && !tvx::test::CanInjectAllocationFailures()) continue;
    SCOPED_TRACE(currentRulesOnly ? "current rules only" : "yearly rules");
    // The optional lets the override exist in one pass only and end with it. It is set before any
    // DATE is converted, so that the test's conversions and the server's work under the same
    // rules.
    std::optional<tvx::test::ScopedCurrentZoneRulesOnly> rules;
    if (currentRulesOnly) rules.emplace();
    // The text form involves no zone, which makes it the reference. If the DATE form came out an
    // hour off, the second interval would already start an hour away and the lists would differ.
    const std::vector<ULONGLONG> byText = starts(Text(OLESTR("100D")));
    EXPECT_EQ(byText.size(), 3u);
    EXPECT_EQ(starts(local(100.0)), byText);
    // Still a minute for 1/1440: 60 intervals in an hour.
    HdaItemReply<OPCHDA_ITEM> minutes;
    ASSERT_EQ(ReadProcessed(At(Noon(1)), At(Noon(1) + kHour), local(1.0 / 1440), {sparse}, {hda::OPCHDA_COUNT},
                            &minutes),
              S_OK);
    // Short lengths must keep their fraction of a day; a server that rounded every DATE interval
    // to whole days would return a single interval here.
    EXPECT_EQ(minutes.records()[0].dwCount, 60u);
  }
}

// ---- ReadAtTime ----

TEST_F(SimReadTest, ReadAtTimeInterpolatesHoldsAndStampsTheRequestedTimes) {
  const OPCHANDLE sparse = Handle(kBenchSparse);
  const OPCHANDLE starts = Handle(kTurbineStartCount);  // stepped I4, from 02:00 every 12 h
  // The times are deliberately out of order and reach beyond the stored data on both sides; the
  // reply must keep them in the order asked, one value for each.
  FILETIME times[] = {FileTimeOfTicks(Noon(1) + 6 * kHour), FileTimeOfTicks(Noon(1)),
                      FileTimeOfTicks(kDemoStart), FileTimeOfTicks(kDemoEnd + kDay),
                      FileTimeOfTicks(Noon(2) + 1)};
  OPCHANDLE handles[] = {sparse, starts, kUnknownHandle};
  HdaItemReply<OPCHDA_ITEM> reply;
  ASSERT_EQ(read_->ReadAtTime(FALSE, 5, times, 3, handles, reply.records_put(), reply.errors_put()), S_FALSE);
  // S_FALSE is still a success with full arrays, so the reply gets its count of three although one
  // item failed.
  reply.SetCount(3);
  EXPECT_EQ(reply.errors()[0], S_OK);
  EXPECT_EQ(reply.errors()[1], S_OK);
  EXPECT_EQ(reply.errors()[2], hda::OPC_E_INVALIDHANDLE);
  const OPCHDA_ITEM& linear = reply.records()[0];
  ASSERT_EQ(linear.dwCount, 5u);
  for (DWORD k = 0; k < 5; ++k) EXPECT_EQ(Ticks(linear.pftTimeStamps[k]), Ticks(times[k]));
  // 18:00 is 6 of the 24 hours from noon to noon, hence 20 + 10 * 6 / 24 = 22.5.
  EXPECT_DOUBLE_EQ(Number(linear.pvDataValues[0]), 22.5) << "a quarter of the way from 20 to 30";
  EXPECT_EQ(linear.pwQualities[0], 192);
  EXPECT_EQ(Number(linear.pvDataValues[1]), 20.0);
  EXPECT_EQ(linear.pvDataValues[2].vt, VT_EMPTY) << "before the first value";
  EXPECT_EQ(linear.pwQualities[2], 0);
  EXPECT_EQ(linear.pvDataValues[3].vt, VT_EMPTY) << "after the last value";
  // The time is one tick past the good value of day 2, so the number is practically 30, yet the
  // quality is 0: an interpolated value is no better than the worse of its two neighbours.
  EXPECT_EQ(linear.pwQualities[4], 0) << "next to the bad value of day 3";

  const OPCHDA_ITEM& held = reply.records()[1];
  ASSERT_EQ(held.dwCount, 5u);
  // A stepped item is held and not interpolated, so its values keep their stored integer type
  // instead of becoming VT_R8.
  ASSERT_EQ(held.pvDataValues[0].vt, VT_I4);
  // With values at 02:00 and 14:00 daily, 18:00 on day 1 falls after the fourth one, which holds
  // for another eight hours.
  EXPECT_EQ(held.pvDataValues[0].lVal, 143) << "the value of 14:00 on day 1 held until 02:00";
  EXPECT_EQ(held.pvDataValues[2].vt, VT_EMPTY) << "before the first start";
}

// ---- ReadModified ----

TEST_F(SimReadTest, ReadModifiedReturnsTheLoggedEdits) {
  OPCHANDLE handles[] = {Handle(kBoilerTemperature), Handle(kTank1Level), Handle(kTurbineVibration), Handle(kBenchSparse)};
  OPCHDA_TIME start = At(kDemoStart);
  OPCHDA_TIME end = At(kDemoEnd);
  HdaItemReply<OPCHDA_MODIFIEDITEM> reply;
  ASSERT_EQ(read_->ReadModified(&start, &end, 0, 4, handles, reply.records_put(), reply.errors_put()), S_OK);
  reply.SetCount(4);
  const OPCHDA_MODIFIEDITEM& boiler = reply.records()[0];
  ASSERT_EQ(boiler.dwCount, 2u);
  EXPECT_EQ(Ticks(boiler.pftTimeStamps[0]), kDemoStart + 1 * kDay + 10 * kHour);
  EXPECT_EQ(Ticks(boiler.pftTimeStamps[1]), kDemoStart + 2 * kDay + 14 * kHour);
  EXPECT_EQ(boiler.pEditType[0], hda::OPCHDA_REPLACE);
  // The edit was made after the end of the range read and is returned all the same: the range
  // selects by the time of the value, not by the time of the modification.
  EXPECT_EQ(Ticks(boiler.pftModificationTime[0]), kDemoEnd + kHour);
  EXPECT_EQ(boiler.pvDataValues[0].vt, VT_R8);
  EXPECT_EQ(std::basic_string<OLECHAR>(boiler.szUser[1]), kDemoUser);
  EXPECT_EQ(reply.records()[1].pEditType[0], hda::OPCHDA_INSERT);
  EXPECT_EQ(reply.records()[1].pvDataValues[0].dblVal, 55.5);
  // A deleted value can still be read here, as an entry marked with its edit type.
  EXPECT_EQ(reply.records()[2].pEditType[0], hda::OPCHDA_DELETE);
  // An item that was never edited is no failure: its record is empty, its code says no data, and
  // the call still returns S_OK.
  EXPECT_EQ(reply.errors()[3], hda::OPC_S_NODATA);
  EXPECT_EQ(reply.records()[3].dwCount, 0u);

  HdaItemReply<OPCHDA_MODIFIEDITEM> limited;
  OPCHDA_TIME back = At(kDemoStart);
  OPCHDA_TIME from = At(kDemoEnd);
  // The start is the later time, so reading runs backwards, and the limit of 1 keeps the edit of
  // day 2. The edit of day 1 remains unread, which the more-data code reports. A count of 1 uses
  // only the first handle of the array.
  ASSERT_EQ(read_->ReadModified(&from, &back, 1, 1, handles, limited.records_put(), limited.errors_put()), S_OK);
  limited.SetCount(1);
  EXPECT_EQ(limited.errors()[0], hda::OPC_S_MOREDATA);
  ASSERT_EQ(limited.records()[0].dwCount, 1u);
  EXPECT_EQ(Ticks(limited.records()[0].pftTimeStamps[0]), kDemoStart + 2 * kDay + 14 * kHour) << "descending";
}

// ---- ReadAttribute ----

TEST_F(SimReadTest, ReadAttributeGivesTheCatalogueValuesOnceFromTheStart) {
  const OPCHANDLE boiler = Handle(kBoilerTemperature);
  // The positions matter: the checks below index the reply by them, and &ids[5] is reused as a
  // one-element array. The last ID is not a known attribute, and it alone turns the result into
  // S_FALSE.
  DWORD ids[] = {hda::OPCHDA_DATA_TYPE, hda::OPCHDA_DESCRIPTION, hda::OPCHDA_ENG_UNITS, hda::OPCHDA_STEPPED,
                 hda::OPCHDA_ARCHIVING, hda::OPCHDA_NORMAL_MAXIMUM, hda::OPCHDA_NORMAL_MINIMUM,
                 hda::OPCHDA_ITEMID, 99};
  OPCHDA_TIME start = At(kDemoStart);
  // The end is left all zero; each attribute then has one value, stamped with the start.
  OPCHDA_TIME noEnd{};
  HdaItemReply<OPCHDA_ATTRIBUTE> reply;
  ASSERT_EQ(read_->ReadAttribute(&start, &noEnd, boiler, 9, ids, reply.records_put(), reply.errors_put()), S_FALSE);
  reply.SetCount(9);
  for (DWORD i = 0; i < 8; ++i) {
    ASSERT_EQ(reply.errors()[i], S_OK) << i;
    EXPECT_EQ(reply.records()[i].hClient, 100u);
    EXPECT_EQ(reply.records()[i].dwAttributeID, ids[i]);
    ASSERT_EQ(reply.records()[i].dwNumValues, 1u);
    EXPECT_EQ(Ticks(reply.records()[i].ftTimeStamps[0]), kDemoStart);
  }
  const VARIANT* v = [&](DWORD i) { return &reply.records()[i].vAttributeValues[0]; }(0);
  // Two types are in play: the attribute itself is a VT_I2, and the number in it is the type of
  // the item's values, VT_R8.
  EXPECT_EQ(v->vt, VT_I2);
  EXPECT_EQ(v->iVal, VT_R8);
  EXPECT_EQ(std::basic_string<OLECHAR>(reply.records()[2].vAttributeValues[0].bstrVal), OLESTR("degC"));
  EXPECT_EQ(reply.records()[3].vAttributeValues[0].boolVal, VARIANT_FALSE);
  EXPECT_EQ(reply.records()[5].vAttributeValues[0].dblVal, 400.0);
  EXPECT_EQ(std::basic_string<OLECHAR>(reply.records()[7].vAttributeValues[0].bstrVal), kBoilerTemperature);
  EXPECT_EQ(reply.errors()[8], hda::OPC_E_INVALIDATTRID);

  // An item without a normal range has no value for it; an unknown handle fails every attribute.
  const OPCHANDLE mode = Handle(kTurbineMode);
  HdaItemReply<OPCHDA_ATTRIBUTE> range;
  // The text item answers no data for its normal maximum. That is a success code, so the call
  // returns S_OK.
  ASSERT_EQ(read_->ReadAttribute(&start, &noEnd, mode, 1, &ids[5], range.records_put(), range.errors_put()), S_OK);
  range.SetCount(1);
  EXPECT_EQ(range.errors()[0], hda::OPC_S_NODATA);
  EXPECT_EQ(range.records()[0].dwNumValues, 0u);
  HdaItemReply<OPCHDA_ATTRIBUTE> unknown;
  // The handle is bad for the call as a whole, but the error is still given once for each
  // attribute, and the call returns S_FALSE instead of failing.
  ASSERT_EQ(read_->ReadAttribute(&start, &noEnd, kUnknownHandle, 2, ids, unknown.records_put(), unknown.errors_put()),
            S_FALSE);
  unknown.SetCount(2);
  EXPECT_EQ(unknown.errors()[0], hda::OPC_E_INVALIDHANDLE);
  EXPECT_EQ(unknown.errors()[1], hda::OPC_E_INVALIDHANDLE);
}

// ---- Memory running out ----

TEST_F(SimReadTest, EveryReadFailsCleanlyAtEveryAllocation) {
  TVX_REQUIRE_NATIVE_HOOKS();
  // The mix takes each read through a text item, whose strings need allocations of their own, a
  // numeric item and an item that fails.
  OPCHANDLE handles[] = {Handle(kTurbineMode), Handle(kBoilerTemperature), kUnknownHandle};
  OPCHDA_TIME start = At(kDemoStart + kDay);
  OPCHDA_TIME end = At(kDemoStart + kDay + 8 * kHour);
  FILETIME times[] = {FileTimeOfTicks(kDemoStart + kDay), FileTimeOfTicks(kDemoStart + kDay + 1)};
  DWORD aggregates[] = {hda::OPCHDA_START, hda::OPCHDA_MINIMUM, hda::OPCHDA_COUNT};
  DWORD attributes[] = {hda::OPCHDA_DESCRIPTION, hda::OPCHDA_ITEMID};
  // Each read hands its reply to an owner; on failure it must have handed out nothing.
  const auto check = [](HRESULT hr, const auto& reply) {
    if (FAILED(hr)) {
      EXPECT_EQ(reply.records(), nullptr);
      EXPECT_EQ(reply.errors(), nullptr);
    }
    return hr;
  };
  // Each read owns its reply inside the lambda, so the arrays are freed before the lambda returns.
  // The loop below relies on this when it compares the live allocations before and after.
  const std::function<HRESULT()> reads[] = {
      [&] {
        HdaItemReply<OPCHDA_ITEM> r;
        const HRESULT hr = read_->ReadRaw(&start, &end, 0, TRUE, FALSE, 3, handles, r.records_put(), r.errors_put());
        // A failed read has handed out nothing, so its count must be 0, or the owner would take
        // records to exist behind a null pointer.
        r.SetCount(SUCCEEDED(hr) ? 3 : 0);
        return check(hr, r);
      },
      [&] {
        HdaItemReply<OPCHDA_ITEM> r;
        const HRESULT hr = read_->ReadProcessed(&start, &end, Text(OLESTR("2H")), 3, handles, aggregates, FALSE,
                                                r.records_put(), r.errors_put());
        r.SetCount(SUCCEEDED(hr) ? 3 : 0);
        return check(hr, r);
      },
      [&] {
        HdaItemReply<OPCHDA_ITEM> r;
        const HRESULT hr = read_->ReadAtTime(FALSE, 2, times, 3, handles, r.records_put(), r.errors_put());
        r.SetCount(SUCCEEDED(hr) ? 3 : 0);
        return check(hr, r);
      },
      [&] {
        HdaItemReply<OPCHDA_MODIFIEDITEM> r;
        OPCHDA_TIME all = At(kDemoStart);
        OPCHDA_TIME last = At(kDemoEnd);
        const HRESULT hr = read_->ReadModified(&all, &last, 0, 3, handles, r.records_put(), r.errors_put());
        r.SetCount(SUCCEEDED(hr) ? 3 : 0);
        return check(hr, r);
      },
      [&] {
        HdaItemReply<OPCHDA_ATTRIBUTE> r;
        // The reply has one record per attribute here and not per item, hence the count of 2
        // below. The handle is the valid one of the boiler, so an undisturbed read gives S_OK
        // where the others give S_FALSE.
        const HRESULT hr =
            read_->ReadAttribute(&start, &end, handles[1], 2, attributes, r.records_put(), r.errors_put());
        r.SetCount(SUCCEEDED(hr) ? 2 : 0);
        return check(hr, r);
      },
  };
  for (size_t which = 0; which < std::size(reads); ++which) {
    // Fails allocation 0, then 1, and so on, running the whole read afresh each time, until a run
    // ends without reaching allocation n. A read that makes 5 allocations takes six rounds: n = 0
    // to 4 hit one, and at n = 5 the test 5 > 5 is false and the loop stops.
    for (LONG n = 0;; ++n) {
      // Stops the test if a read never gets through without reaching the failure, which would
      // otherwise loop for ever.
      ASSERT_LT(n, 100000);
      const LONG before = tvx::test::AllocationCount();
      const LONG live = tvx::test::LiveAllocations();
      HRESULT hr;
      {
        // The inner block ends the forced failure as soon as the read returns, so the checks that
        // follow run with allocation working normally.
        tvx::test::ScopedAllocationFailure failure(n);
        hr = reads[which]();
      }
      const bool reached = tvx::test::AllocationCount() - before > n;
      SCOPED_TRACE(::testing::Message() << "read " << which << ", allocation " << n);
      // Running out of memory may surface only as E_OUTOFMEMORY; the two success codes are those
      // of reads that completed.
      EXPECT_TRUE(hr == E_OUTOFMEMORY || hr == S_OK || hr == S_FALSE) << std::hex << hr;
      // Must hold in every round, failed or not: whatever the server had built before the failing
      // allocation has to be released again.
      EXPECT_EQ(tvx::test::LiveAllocations(), live);
      if (!reached) break;
    }
  }
}

}  // namespace
