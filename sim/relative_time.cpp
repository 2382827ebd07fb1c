// Relative time texts: a small hand-written scanner over UTF-16, and calendar arithmetic on day
// numbers (proleptic Gregorian calendar) so that no platform call is needed.
#include "sim/relative_time.h"

namespace tvx::sim {
namespace {

constexpr LONGLONG kWeekTicks = 7 * kDayTicks;
// The largest FILETIME the historian accepts (the range of FileTimeToSystemTime).
constexpr LONGLONG kMaxTicks = 0x7FFFFFFFFFFFFFFFLL;

struct CivilDate {
  LONGLONG year;
  unsigned month;  // 1..12
  unsigned day;    // 1..31
};

// Days since 1970-01-01 of a civil date, and back. Years are counted in 400-year eras of
// 146097 days, each starting on the 1st of March so that the leap day ends the year.
LONGLONG DaysFromCivil(const CivilDate& date) {
  const LONGLONG y = date.year - (date.month <= 2 ? 1 : 0);
  // Subtracting 399 makes the truncating division round down for negative years: year -1 falls in
  // era -1, not 0.
  const LONGLONG era = (y >= 0 ? y : y - 399) / 400;
  const LONGLONG yearOfEra = y - era * 400;
  const LONGLONG monthFromMarch = (date.month + 9) % 12;
  // The fraction gives the days before a month counted from March: 0 for March, 31 for April, 61
  // for May.
  const LONGLONG dayOfYear = (153 * monthFromMarch + 2) / 5 + date.day - 1;
  const LONGLONG dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // 719468 shifts the origin from 0000-03-01 to 1970-01-01. That date has era 4, year of era 369
  // and day of era 135080, and 4 * 146097 + 135080 - 719468 = 0.
  return era * 146097 + dayOfEra - 719468;
}

CivilDate CivilFromDays(LONGLONG days) {
  days += 719468;
  const LONGLONG era = (days >= 0 ? days : days - 146096) / 146097;
  const LONGLONG dayOfEra = days - era * 146097;
  // Removes the leap days before dividing by 365. The last term matters on the final day of an
  // era: 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give 400.
  const LONGLONG yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const LONGLONG dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Inverts the month formula of DaysFromCivil: day 30 gives 152 / 153 = 0, still March, and day
  // 31 gives 157 / 153 = 1, April.
  const LONGLONG monthFromMarch = (5 * dayOfYear + 2) / 153;
  CivilDate date;
  date.day = static_cast<unsigned>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
  date.month = static_cast<unsigned>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
  // January and February close the March-based year, so they belong to the next calendar year.
  date.year = yearOfEra + era * 400 + (date.month <= 2 ? 1 : 0);
  return date;
}

bool IsLeapYear(LONGLONG year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned DaysInMonth(LONGLONG year, unsigned month) {
  static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Day number (since 1970-01-01) of 1601-01-01, the FILETIME origin.
const LONGLONG kFileTimeEpochDays = DaysFromCivil({1601, 1, 1});

// A FILETIME of 2^63 or more comes out negative, which is how ParseRelativeTime recognizes and
// rejects it.
LONGLONG TicksOf(const FILETIME& ft) {
  return static_cast<LONGLONG>((static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

FILETIME FileTimeOf(LONGLONG ticks) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(static_cast<ULONGLONG>(ticks) & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<ULONGLONG>(ticks) >> 32);
  return ft;
}

// Moves `ticks` by whole calendar months, keeping the time of day and clamping the day.
bool AddMonths(LONGLONG ticks, LONGLONG months, LONGLONG* result) {
  // The ticks must not be negative, so that quotient and remainder are the day and the time within
  // it.
  const LONGLONG days = ticks / kDayTicks;
  const LONGLONG timeOfDay = ticks % kDayTicks;
  const CivilDate date = CivilFromDays(days + kFileTimeEpochDays);
  // Counting months from year 0 turns the carry into a division: January 2024 plus 13 is 24288 + 0
  // + 13 = 24301, so year 2025, remainder 1, February.
  const LONGLONG monthIndex = date.year * 12 + (date.month - 1) + months;
  CivilDate moved;
  // Rounds down for negative indices, so that the month computed next stays within 1..12: index -1
  // gives year -1 and month 12.
  moved.year = monthIndex >= 0 ? monthIndex / 12 : (monthIndex - 11) / 12;
  moved.month = static_cast<unsigned>(monthIndex - moved.year * 12) + 1;
  // A coarse limit that keeps the day arithmetic small; the exact upper end, within year 30828, is
  // tested in days below.
  if (moved.year < 1601 || moved.year > 30828) return false;
  const unsigned lastDay = DaysInMonth(moved.year, moved.month);
  // The clamped day carries over to later terms: from 31 January 2023, +1MO +1MO ends on 28 March,
  // while +2MO ends on 31 March.
  moved.day = date.day < lastDay ? date.day : lastDay;
  const LONGLONG movedDays = DaysFromCivil(moved) - kFileTimeEpochDays;
  // The limit is rearranged into a division, because movedDays * kDayTicks could itself overflow.
  if (movedDays > (kMaxTicks - timeOfDay) / kDayTicks) return false;
  *result = movedDays * kDayTicks + timeOfDay;
  return true;
}

bool AddChecked(LONGLONG a, LONGLONG b, LONGLONG* result) {
  // Compares a with the limit less b, so the test cannot overflow for operands within
  // -kMaxTicks..kMaxTicks.
  if (b > 0 ? a > kMaxTicks - b : a < -kMaxTicks - b) return false;
  *result = a + b;
  return true;
}

bool MultiplyChecked(LONGLONG a, LONGLONG b, LONGLONG* result) {
  // Both operands are non-negative here.
  if (a != 0 && b > kMaxTicks / a) return false;
  *result = a * b;
  return true;
}

OLECHAR Upper(OLECHAR c) { return c >= u'a' && c <= u'z' ? static_cast<OLECHAR>(c - u'a' + u'A') : c; }
bool IsLetter(OLECHAR c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool IsDigit(OLECHAR c) { return c >= u'0' && c <= u'9'; }
bool IsSpace(OLECHAR c) { return c == u' ' || c == u'\t'; }

enum class Unit { Second, Minute, Hour, Day, Week, Month, Year };

// Reads over a text; each Read* either consumes what it names and returns true, or consumes
// nothing and returns false.
class Scanner {
 public:
  explicit Scanner(LPCOLESTR text) : m_p(text) {}

  void SkipSpaces() {
    while (IsSpace(*m_p)) ++m_p;
  }
  bool AtEnd() const { return *m_p == 0; }

  bool ReadSign(int* sign) {
    if (*m_p == u'+' || *m_p == u'-') {
      *sign = *m_p == u'-' ? -1 : 1;
      ++m_p;
      return true;
    }
    return false;
  }

  bool ReadCount(LONGLONG* count) {
    LONGLONG value = 0;
    int digits = 0;
    while (IsDigit(m_p[digits])) {
      // A tenth digit fails the whole count instead of ending it, and m_p has not moved yet.
      // Counts thus stay at or below 999999999.
      if (++digits > 9) return false;
      value = value * 10 + (m_p[digits - 1] - u'0');
    }
    if (digits == 0) return false;
    m_p += digits;
    *count = value;
    return true;
  }

  // The longest run of letters, compared with `word` ignoring case.
  bool ReadWord(const char* word) {
    // Only the text is raised to upper case, so word must be given in capitals.
    size_t n = 0;
    while (IsLetter(m_p[n])) ++n;
    size_t i = 0;
    for (; i < n && word[i] != 0; ++i) {
      if (Upper(m_p[i]) != static_cast<OLECHAR>(word[i])) return false;
    }
    // Both must end together. For the text MO, the word M stops at i = 1 while n = 2 and fails, so
    // the order of kUnits does not matter and a minute is not read out of a month.
    if (i != n || word[i] != 0) return false;
    m_p += n;
    return true;
  }

  bool ReadUnit(Unit* unit) {
    static const struct {
      const char* name;
      Unit unit;
    } kUnits[] = {{"S", Unit::Second}, {"M", Unit::Minute}, {"H", Unit::Hour}, {"D", Unit::Day},
                  {"W", Unit::Week},   {"MO", Unit::Month}, {"Y", Unit::Year}};
    for (const auto& entry : kUnits) {
      if (ReadWord(entry.name)) {
        *unit = entry.unit;
        return true;
      }
    }
    return false;
  }

 private:
  LPCOLESTR m_p;
};

// The 30-day month and 365-day year serve ParseRelativeLength; ParseRelativeTime sends those two
// units to AddMonths instead.
LONGLONG FixedLength(Unit unit) {
  switch (unit) {
    case Unit::Second: return kSecondTicks;
    case Unit::Minute: return kMinuteTicks;
    case Unit::Hour: return kHourTicks;
    case Unit::Day: return kDayTicks;
    case Unit::Week: return kWeekTicks;
    case Unit::Month: return 30 * kDayTicks;
    case Unit::Year: return 365 * kDayTicks;
  }
  return 0;
}

// The base keyword's time for `now`.
bool ReadBase(Scanner* scanner, LONGLONG now, LONGLONG* base) {
  const LONGLONG days = now / kDayTicks;
  if (scanner->ReadWord("NOW")) {
    *base = now;
  } else if (scanner->ReadWord("SECOND")) {
    *base = now - now % kSecondTicks;
  } else if (scanner->ReadWord("MINUTE")) {
    *base = now - now % kMinuteTicks;
  } else if (scanner->ReadWord("HOUR")) {
    *base = now - now % kHourTicks;
  } else if (scanner->ReadWord("DAY")) {
    *base = days * kDayTicks;
  } else if (scanner->ReadWord("WEEK")) {
    // 1601-01-01 was a Monday, so day numbers count weeks from a Monday.
    *base = (days - days % 7) * kDayTicks;
  } else if (scanner->ReadWord("MONTH")) {
    // Ticks count from 1601 and the calendar functions from 1970, hence the offset added here and
    // subtracted again after the conversion back.
    const CivilDate date = CivilFromDays(days + kFileTimeEpochDays);
    *base = (DaysFromCivil({date.year, date.month, 1}) - kFileTimeEpochDays) * kDayTicks;
  } else if (scanner->ReadWord("YEAR")) {
    const CivilDate date = CivilFromDays(days + kFileTimeEpochDays);
    *base = (DaysFromCivil({date.year, 1, 1}) - kFileTimeEpochDays) * kDayTicks;
  } else {
    return false;
  }
  return true;
}

}  // namespace

HRESULT ParseRelativeTime(LPCOLESTR text, const FILETIME& now, FILETIME* out) noexcept {
  if (out == nullptr) return E_POINTER;
  if (text == nullptr) return E_INVALIDARG;
  const LONGLONG nowTicks = TicksOf(now);
  if (nowTicks < 0) return E_INVALIDARG;

  Scanner scanner(text);
  scanner.SkipSpaces();
  // The result grows in a local, so *out keeps its value when a later term fails.
  LONGLONG time = 0;
  if (!ReadBase(&scanner, nowTicks, &time)) return E_INVALIDARG;
  // Each pass reads one offset and applies it at once, so order counts: from 31 January 2023, +1MO
  // -1D gives 27 February, but -1D +1MO gives 28 February.
  for (;;) {
    scanner.SkipSpaces();
    if (scanner.AtEnd()) break;
    int sign = 1;
    LONGLONG count = 0;
    Unit unit = Unit::Second;
    if (!scanner.ReadSign(&sign)) return E_INVALIDARG;
    scanner.SkipSpaces();
    if (!scanner.ReadCount(&count)) return E_INVALIDARG;
    scanner.SkipSpaces();
    if (!scanner.ReadUnit(&unit)) return E_INVALIDARG;

    if (unit == Unit::Month || unit == Unit::Year) {
      // Needs no checked multiplication: nine digits times 12 is below 1.2e10.
      const LONGLONG months = sign * count * (unit == Unit::Year ? 12 : 1);
      if (!AddMonths(time, months, &time)) return E_INVALIDARG;
    } else {
      LONGLONG length = 0;
      if (!MultiplyChecked(count, FixedLength(unit), &length)) return E_INVALIDARG;
      // The bounds hold after each term, so a step before 1601 fails even if a later offset would
      // lead back into range.
      if (!AddChecked(time, sign * length, &time) || time < 0) return E_INVALIDARG;
    }
  }
  *out = FileTimeOf(time);
  return S_OK;
}

HRESULT ParseRelativeLength(LPCOLESTR text, LONGLONG* ticks) noexcept {
  if (ticks == nullptr) return E_POINTER;
  if (text == nullptr) return E_INVALIDARG;
  Scanner scanner(text);
  LONGLONG total = 0;
  bool anyTerm = false;
  for (;;) {
    scanner.SkipSpaces();
    if (scanner.AtEnd()) break;
    LONGLONG count = 0;
    Unit unit = Unit::Second;
    if (!scanner.ReadCount(&count)) return E_INVALIDARG;
    scanner.SkipSpaces();
    if (!scanner.ReadUnit(&unit)) return E_INVALIDARG;
    LONGLONG length = 0;
    if (!MultiplyChecked(count, FixedLength(unit), &length)) return E_INVALIDARG;
    // Terms add up in any order and units may repeat: 1H30M is 3600 s + 1800 s, or 54000000000
    // ticks.
    if (!AddChecked(total, length, &total)) return E_INVALIDARG;
    anyTerm = true;
  }
  // An empty or blank text leaves the loop without a term and is refused, while 0S is accepted as
  // a length of 0; total alone could not tell them apart.
  if (!anyTerm) return E_INVALIDARG;
  *ticks = total;
  return S_OK;
}

}  // namespace tvx::sim
