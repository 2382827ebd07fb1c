// The batch conversion of server times gives, for every instant, exactly what FileTimeToLocalDate
// gives: in every zone (AnyZone*, run once per zone), around each daylight-saving change to the
// millisecond, at the turn of the year, with sub-millisecond ticks, and over the whole FILETIME
// range.
#include <vector>

#include "support/leak_check.h"
#include "support/zone_rules.h"
#include "time_text.h"
#include "zone_fixture.h"

namespace {

using tvx::convert::FileTimeToLocalDate;
using tvx::convert::LocalDateConverter;
using tvx::convert::LocalDateToFileTime;
using tvx::convert::UtcFileTimeConverter;
using tvx::test::DateText;
using tvx::test::FileTimeOfTicks;
using tvx::test::FileTimeText;
using tvx::test::kTicksPerHour;
using tvx::test::kTicksPerMillisecond;
using tvx::test::Ticks;
using tvx::test::UtcFileTime;

class AnyZoneBatchConversion : public tvx::test::EitherZoneRules {};
TVX_WITH_EITHER_ZONE_RULES(AnyZoneBatchConversion);
class BerlinBatchConversion : public tvx::test::InZone<tvx::test::Berlin> {};

// Converts `instants` in order with one converter (and with one made for a single value) and
// compares each with the single conversion.
void ExpectSameAsSingle(const std::vector<ULONGLONG>& instants) {
  LocalDateConverter converter;
  LocalDateConverter forOneValue(1);
  int mismatches = 0;
  for (ULONGLONG ticks : instants) {
    const FILETIME ft = FileTimeOfTicks(ticks);
    const DATE single = FileTimeToLocalDate(ft);
    const DATE batch = converter.Convert(ft);
    const DATE few = forOneValue.Convert(ft);
    if ((single != batch || single != few) && ++mismatches <= 10) {
      ADD_FAILURE() << "ticks " << ticks << ": single " << DateText(single) << ", batch " << DateText(batch)
                    << ", for one value " << DateText(few);
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// The instants where the zone's offset changes in `year`, found by the single conversion.
std::vector<ULONGLONG> OffsetChanges(WORD year) {
  std::vector<ULONGLONG> changes;
  SYSTEMTIME st{};
  st.wYear = year;
  st.wMonth = 1;
  st.wDay = 1;
  FILETIME ft{};
  SystemTimeToFileTime(&st, &ft);
  const ULONGLONG begin = Ticks(ft);
  const auto offsetAt = [](ULONGLONG ticks) {
    return FileTimeToLocalDate(FileTimeOfTicks(ticks)) * 86400.0 - (static_cast<double>(ticks) / 1e7);
  };
  const ULONGLONG day = 24 * kTicksPerHour;
  const auto differ = [&](ULONGLONG a, ULONGLONG b) {
    const double change = offsetAt(a) - offsetAt(b);
    return change > 1.0 || change < -1.0;
  };
  for (ULONGLONG d = begin; d < begin + 366 * day; d += day) {
    if (!differ(d, d + day)) continue;
    for (ULONGLONG t = d; t < d + day; t += kTicksPerHour) {
      if (differ(t, t + kTicksPerHour)) changes.push_back(t);
    }
  }
  return changes;
}

TEST_P(AnyZoneBatchConversion, MatchesTheSingleConversionAroundEachChangeOfOffset) {
  for (WORD year : {1970, 1996, 2006, 2007, 2024, 2040}) {
    std::vector<ULONGLONG> instants;
    for (ULONGLONG hour : OffsetChanges(year)) {
      // Every millisecond of the two hours around the change would be 7.2 million: take every
      // second, and every tick-ish step in the milliseconds right around each whole hour.
      for (ULONGLONG t = hour - kTicksPerHour; t <= hour + 2 * kTicksPerHour; t += 10000000) instants.push_back(t);
      for (ULONGLONG h = hour; h <= hour + kTicksPerHour; h += kTicksPerHour) {
        for (LONGLONG d = -30000; d <= 30000; d += 3333) instants.push_back(h + d);
      }
    }
    SCOPED_TRACE(year);
    ExpectSameAsSingle(instants);
  }
}

TEST_P(AnyZoneBatchConversion, MatchesTheSingleConversionAcrossTheWholeRange) {
  std::vector<ULONGLONG> instants;
  // Ascending, descending and jumping between years, as a reply may hold them.
  ULONGLONG state = 0x9E3779B97F4A7C15ULL;
  for (int i = 0; i < 400; ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    instants.push_back((state >> 1) % 0x8000000000000000ULL);
  }
  for (ULONGLONG t = Ticks(UtcFileTime("2023-12-30 00:00:00.000")); t < Ticks(UtcFileTime("2024-01-03 00:00:00.000"));
       t += kTicksPerHour / 4) {
    instants.push_back(t);
  }
  for (ULONGLONG t = Ticks(UtcFileTime("2025-01-03 00:00:00.000")); t > Ticks(UtcFileTime("2024-12-29 00:00:00.000"));
       t -= kTicksPerHour / 4) {
    instants.push_back(t);
  }
  const std::vector<ULONGLONG> edges = {0ULL, 1ULL, 9999ULL, 864000000000ULL - 1, 864000000000ULL, 0x7FFFFFFFFFFFFFFFULL,
                      0x8000000000000000ULL, 0xFFFFFFFFFFFFFFFFULL, Ticks(UtcFileTime("9999-12-31 14:59:59.999")),
                      Ticks(UtcFileTime("9998-12-31 23:59:59.999")), Ticks(UtcFileTime("1601-12-31 23:59:59.999"))};
  instants.insert(instants.end(), edges.begin(), edges.end());
  ExpectSameAsSingle(instants);
}

// Consecutive times, as a reply holds them, across local midnights (where the converter moves
// from one kept day to the next) and in both directions: every quarter hour of the days around
// each UTC midnight (so local midnight itself in every zone whose offset is whole quarter
// hours), with sub-millisecond steps around each, from before the DATE origin (negative DATEs)
// to after it.
TEST_P(AnyZoneBatchConversion, MatchesTheSingleConversionAcrossLocalMidnights) {
  const ULONGLONG quarter = kTicksPerHour / 4;
  for (const char* midnight : {"1750-06-15 00:00:00.000", "1899-12-29 00:00:00.000", "1899-12-30 00:00:00.000",
                               "1899-12-31 00:00:00.000", "2024-03-31 00:00:00.000", "2024-10-27 00:00:00.000",
                               "2024-12-31 00:00:00.000"}) {
    SCOPED_TRACE(midnight);
    std::vector<ULONGLONG> instants;
    const ULONGLONG center = Ticks(UtcFileTime(midnight));
    for (ULONGLONG t = center - 28 * kTicksPerHour; t <= center + 28 * kTicksPerHour; t += quarter) {
      for (LONGLONG d = -20000; d <= 20000; d += 3333) instants.push_back(t + d);
    }
    ExpectSameAsSingle(instants);
    std::vector<ULONGLONG> descending(instants.rbegin(), instants.rend());
    ExpectSameAsSingle(descending);
  }
}

// The values themselves, across the switch to summer time and back, with milliseconds.
TEST_F(BerlinBatchConversion, TimesAcrossBothChangesComeOutExact) {
  struct Case {
    const char* utc;
    const char* local;
  };
  const Case cases[] = {
      {"2024-03-31 00:59:59.999", "2024-03-31 01:59:59.999"},
      {"2024-03-31 01:00:00.000", "2024-03-31 03:00:00.000"},
      {"2024-07-01 10:00:00.250", "2024-07-01 12:00:00.250"},
      {"2024-10-27 00:59:59.999", "2024-10-27 02:59:59.999"},
      {"2024-10-27 01:00:00.000", "2024-10-27 02:00:00.000"},
      {"2024-10-27 02:00:00.000", "2024-10-27 03:00:00.000"},
      {"2024-12-31 22:59:59.999", "2024-12-31 23:59:59.999"},
      {"2024-12-31 23:00:00.000", "2025-01-01 00:00:00.000"},
      {"1601-01-01 00:00:00.000", "1601-01-01 01:00:00.000"},
  };
  EXPECT_EQ(OffsetChanges(2024).size(), 2u);
  LocalDateConverter converter;
  for (const Case& c : cases) EXPECT_EQ(DateText(converter.Convert(UtcFileTime(c.utc))), c.local) << c.utc;
}

// The other direction: client dates to UTC, the same as LocalDateToFileTime for every date,
// through the skipped and the repeated hour of each change, and over the whole DATE range.
void ExpectSameUtcAsSingle(const std::vector<DATE>& dates) {
  UtcFileTimeConverter converter;
  int mismatches = 0;
  for (DATE date : dates) {
    FILETIME single{}, batch{};
    const bool singleOk = LocalDateToFileTime(date, &single);
    const bool batchOk = converter.Convert(date, &batch);
    if ((singleOk != batchOk || (singleOk && Ticks(single) != Ticks(batch))) && ++mismatches <= 10) {
      ADD_FAILURE() << "local " << DateText(date) << ": single " << (singleOk ? FileTimeText(single) : "refused")
                    << ", batch " << (batchOk ? FileTimeText(batch) : "refused");
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST_P(AnyZoneBatchConversion, ClientDatesMatchTheSingleConversion) {
  std::vector<DATE> dates;
  for (WORD year : {1970, 1996, 2006, 2007, 2024, 2040}) {
    for (ULONGLONG hour : OffsetChanges(year)) {
      // The local times of the hours around each change, every 30 s and a few milliseconds
      // either side of each whole hour.
      const DATE local = FileTimeToLocalDate(FileTimeOfTicks(hour));
      for (int s = -3 * 3600; s <= 3 * 3600; s += 30) dates.push_back(local + s / 86400.0);
      for (int h = -2; h <= 2; ++h) {
        for (int ms = -3; ms <= 3; ++ms) dates.push_back(local + h / 24.0 + ms / 86400000.0);
      }
    }
  }
  ULONGLONG state = 0x2545F4914F6CDD1DULL;
  for (int i = 0; i < 400; ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    dates.push_back(static_cast<double>(state >> 11) / 9007199254740992.0 * 2958466.0 - 657434.0);
  }
  for (DATE edge : {0.0, -0.5, 1.0 / 1440, 10.0 / 1440, -109205.0, -109204.5, 2958465.5, 2958464.999,
                    tvx::test::DateOf("1601-01-01 00:00:00.000"), tvx::test::DateOf("1602-01-01 00:30:00.000"),
                    tvx::test::DateOf("2024-12-31 23:59:59.999"), tvx::test::DateOf("2025-01-01 00:00:00.000")}) {
    dates.push_back(edge);
  }
  ExpectSameUtcAsSingle(dates);
}

}  // namespace
