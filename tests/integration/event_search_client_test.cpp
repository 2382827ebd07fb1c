// End to end: a client writes an events file, has the sample historian load it
// (TVXHDASIM_EVENTS), connects the DLL to the historian and searches the events by range and by
// each kind of filter, checking every property of the returned records with times exact in the
// process's zone. Through the vtables everywhere; under Wine also through IDispatch alone, with
// the argument shapes of a VB-family caller, and from a single-threaded apartment as well as from
// the MTA.
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TVXHDAAuto.h"
#include "com/owners.h"
#include "support/leak_check.h"
#include "support/late_binding.h"
#include "tests/integration/client_helpers.h"
#include "tests/integration/integration_support.h"
#include "support/automation_arguments.h"

namespace {

using tvx::test::DateArgument;

using tvx::test::ByRefArgument;
using tvx::test::CallByName;

using tvx::com::ComPtr;
using tvx::com::UniqueBstr;
using tvx::com::UniqueVariant;
using Text = std::basic_string<OLECHAR>;

// Expected for the severity filter (id 3) when its value is a string. The cast narrows the literal
// to a signed 32-bit HRESULT, so it compares equal to the LONG that comes back in the error array.
constexpr HRESULT kInvalidDataType = static_cast<HRESULT>(0xC004100AL);

// Expected() and RunScenarios refer to these lines as rows 1 to 5, counted after the header, so a
// change here must be repeated there. The times are UTC. Rows 1 and 2 share cookie 101, while rows
// 4 and 5 have cookie 0 and no active time. Row 3 covers a quoted field with doubled quotes.
const char kEventsFile[] =
    "Source,Time,ActiveTime,Message,EventType,Category,Severity,ConditionName,SubConditionName,ChangeMask,"
    "NewState,Quality,AckRequired,Cookie,ActorID,Attributes\n"
    "Plant.Tank1.Level,2024-01-15T10:00:00.25Z,2024-01-15T09:59:00Z,Tank 1 level high,4,1,600,LevelAlarm,HI,3,3,"
    "192,true,101,,4.5;\"m\"\n"
    "Plant.Tank1.Level,2024-01-15T10:05:00Z,2024-01-15T09:59:00Z,Tank 1 level high,4,1,600,LevelAlarm,HI,2,7,192,"
    "false,101,operator1,\n"
    "Plant.Boiler.Temperature,2024-07-15T10:00:00.75Z,2024-07-15T10:00:00.75Z,\"Boiler \"\"very\"\" hot\",4,1,900,"
    "TemperatureAlarm,HIHI,129,3,192,true,102,,96.5;true\n"
    "Plant.Boiler.Temperature,2024-07-15T12:00:00Z,,Set point changed,2,4,200,,,0,0,192,false,0,operator2,80;81\n"
    "Plant,1965-01-20T08:00:00Z,,,1,3,100,,,0,0,0,false,0,,\n";

// ---- Expected times, computed here from the zone's known offsets -------------------------------

struct Wall {
  // Months and days count from 1. The order matters, because the tests fill this struct with plain
  // brace lists such as {2024, 1, 15, 10, 0, 0, 250}.
  int year, month, day, hour, minute, second, millisecond;
};

// The zone's offset from UTC in minutes, in winter and in summer (the zone runs set TZ).
void ZoneOffsets(int* winter, int* summer) {
  // A missing TZ and any zone not listed below both count as UTC. A run in a further zone needs
  // its offsets added here, or the expected times will be off by that offset.
  const char* tz = std::getenv("TZ");
  const std::string zone = tz ? tz : "UTC";
  *winter = *summer = 0;
  if (zone == "Asia/Tokyo") *winter = *summer = 540;
  if (zone == "Europe/Berlin") *winter = 60, *summer = 120;
  if (zone == "America/New_York") *winter = -300, *summer = -240;
}

// Days since 1970-01-01 in the Gregorian calendar, negative before it. 2024-01-15 gives y 2023,
// era 5, yoe 23 and doy 320, so 730485 + 8395 + 5 + 320 - 719468 = 19737.
long long DaysFromCivil(long long y, long long m, long long d) {
  // The year is counted from March, so January and February belong to the year before and a leap
  // day falls at the very end.
  y -= m <= 2;
  // Division truncates toward zero; the - 399 makes it round down for negative years, which keeps
  // yoe within 0 to 399.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
}

// A UTC wall clock moved by `minutes`.
Wall Shift(const Wall& utc, int minutes) {
  // Works in whole minutes, so seconds and milliseconds pass through unchanged in the copy of
  // `utc`.
  long long total = (DaysFromCivil(utc.year, utc.month, utc.day) * 1440 + utc.hour * 60 + utc.minute) + minutes;
  // Rounds down for times before 1970. Row 5, 1965-01-20 08:00, is minute -2601600: this gives day
  // -1807 and inDay 480, which is 08:00. Plain division would give day -1806 and a negative time
  // of day.
  long long days = total >= 0 ? total / 1440 : (total - 1439) / 1440;
  const long long inDay = total - days * 1440;
  // civil from days
  days += 719468;
  // The inverse of DaysFromCivil, with the same 400-year eras and years that start in March.
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const long long doe = days - era * 146097;
  // Takes out the leap days that have passed before dividing by 365, so the last day of a leap
  // year does not spill into the next one.
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const long long month = mp < 10 ? mp + 3 : mp - 9;
  Wall local = utc;
  // January and February were counted in the preceding March-based year, so one is added back for
  // them.
  local.year = static_cast<int>(yoe + era * 400 + (month <= 2));
  local.month = static_cast<int>(month);
  local.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  local.hour = static_cast<int>(inDay / 60);
  local.minute = static_cast<int>(inDay % 60);
  return local;
}

// The season is judged by the UTC month alone, which is enough for the January and July dates used
// here. A date in March, April, October or November would get the winter offset even on a
// summer-time day.
Wall Local(const Wall& utc) {
  int winter = 0, summer = 0;
  ZoneOffsets(&winter, &summer);
  return Shift(utc, utc.month >= 5 && utc.month <= 9 ? summer : winter);
}

DATE DateOf(const Wall& w) {
  const long long day = DaysFromCivil(w.year, w.month, w.day) - DaysFromCivil(1899, 12, 30);
  const long long ms = ((w.hour * 60LL + w.minute) * 60 + w.second) * 1000 + w.millisecond;
  // ExpectSame compares these doubles for equality, so reordering the arithmetic could change the
  // last bit and fail the tests.
  return static_cast<double>(day) + static_cast<double>(ms) / 86400000.0;
}

// Gives texts like "Mon Jan 15 09:59:00 2024", with a two-digit day. Milliseconds are dropped: row
// 3, active at .750, reads as the whole second.
Text TextOf(const Wall& w) {
  static const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The remainder can be negative before 1970; 11 is 4 for the Thursday plus 7 to keep the sum
  // positive. For 2024-01-15, 19737 % 7 is 4, and 15 % 7 is 1, Monday.
  const long long weekday = ((DaysFromCivil(w.year, w.month, w.day) % 7) + 11) % 7;  // 1970-01-01: Thursday
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%s %s %02d %02d:%02d:%02d %04d", kDays[weekday], kMonths[w.month - 1], w.day,
                w.hour, w.minute, w.second, w.year);
  return Text(buffer, buffer + std::strlen(buffer));
}

// Widens char by char, which is right for the ASCII names and texts used here but not for
// multi-byte text.
Text Wide(const char* text) { return Text(text, text + std::strlen(text)); }

// ---- What a client sees of one event -----------------------------------------------------------

struct Attribute {
  // Says which of the next three members carries the value. The others keep their defaults, so
  // that operator== can compare the whole struct without a switch on the type.
  VARTYPE vt;
  double number;
  bool flag;
  Text text;
  bool operator==(const Attribute& o) const {
    return vt == o.vt && number == o.number && flag == o.flag && text == o.text;
  }
};

// The common form into which both clients read an event and in which Expected() builds the wanted
// one, so a single comparison serves both ways of calling.
struct EventView {
  Text source, message, condition, subCondition, actor, activeText;
  // In an expected view, an `active` of -1 is a marker for "no active time in the file", which
  // ExpectSame checks against a range instead of a value.
  DATE time = 0, active = 0;
  LONG category = 0, severity = 0, quality = 0, ackRequired = 0, cookie = 0;
  LONG changes[8] = {};    // ActiveState, AckState, EnableState, Quality, Severity, SubCondition, Message, Attribute
  LONG conditions[3] = {};  // Enabled, Acknowledged, Active
  std::vector<Attribute> attributes;
};

// `row` is the 1-based line of kEventsFile after its header. Fields that a case does not set keep
// the EventView defaults, which stand for empty columns.
EventView Expected(int row) {
  EventView e;
  // Spreads the file's ChangeMask and NewState over the flags. Mask 129 sets changes 0 and 7. In
  // the state, bit 1 is active and bit 2 acknowledged, the reverse of their order in `conditions`,
  // hence the crossed indexes: state 3 becomes {1, 0, 1}.
  const auto bits = [](EventView* v, int mask, int state) {
    for (int i = 0; i < 8; ++i) v->changes[i] = (mask >> i) & 1;
    v->conditions[0] = state & 1;
    v->conditions[1] = (state >> 2) & 1;
    v->conditions[2] = (state >> 1) & 1;
  };
  const auto number = [](double v) { return Attribute{VT_R8, v, false, Text()}; };
  switch (row) {
    case 1: {
      e.source = Wide("Plant.Tank1.Level");
      e.time = DateOf(Local({2024, 1, 15, 10, 0, 0, 250}));
      e.active = DateOf(Local({2024, 1, 15, 9, 59, 0, 0}));
      e.activeText = TextOf(Local({2024, 1, 15, 9, 59, 0, 0}));
      e.message = Wide("Tank 1 level high");
      e.category = 1, e.severity = 600, e.condition = Wide("LevelAlarm"), e.subCondition = Wide("HI");
      bits(&e, 3, 3);
      e.quality = 192, e.ackRequired = 1, e.cookie = 101;
      e.attributes = {number(4.5), Attribute{VT_BSTR, 0, false, Wide("m")}};
      break;
    }
    case 2:
      // The same alarm five minutes later, now acknowledged: it keeps row 1's texts, cookie and
      // active time, and what differs is overwritten below.
      e = Expected(1);
      e.time = DateOf(Local({2024, 1, 15, 10, 5, 0, 0}));
      bits(&e, 2, 7);
      e.ackRequired = 0;
      e.actor = Wide("operator1");
      // Row 2 has an empty Attributes column, so the values copied from row 1 must go.
      e.attributes.clear();
      break;
    case 3:
      e.source = Wide("Plant.Boiler.Temperature");
      e.time = e.active = DateOf(Local({2024, 7, 15, 10, 0, 0, 750}));
      e.activeText = TextOf(Local({2024, 7, 15, 10, 0, 0, 750}));
      e.message = Wide("Boiler \"very\" hot");
      e.category = 1, e.severity = 900, e.condition = Wide("TemperatureAlarm"), e.subCondition = Wide("HIHI");
      bits(&e, 129, 3);
      e.quality = 192, e.ackRequired = 1, e.cookie = 102;
      // The file's bare `true` is expected as a VT_BOOL, and 96.5 as a VT_R8.
      e.attributes = {number(96.5), Attribute{VT_BOOL, 0, true, Text()}};
      break;
    case 4:
      e.source = Wide("Plant.Boiler.Temperature");
      e.time = DateOf(Local({2024, 7, 15, 12, 0, 0, 0}));
      e.message = Wide("Set point changed");
      e.category = 4, e.severity = 200, e.quality = 192;
      e.actor = Wide("operator2");
      e.attributes = {number(80), number(81)};
      break;
    case 5:
      e.source = Wide("Plant");
      e.time = DateOf(Local({1965, 1, 20, 8, 0, 0, 0}));
      e.category = 3, e.severity = 100;
      break;
  }
  // A zero active time: the local time of 1601-01-01 00:00 UTC, whatever the zone made of it.
  if (row >= 4) e.active = -1;
  return e;
}

// Uses EXPECT throughout, so one run reports every property that differs and not just the first.
void ExpectSame(const EventView& got, const EventView& want) {
  EXPECT_EQ(got.source, want.source);
  EXPECT_EQ(got.message, want.message);
  EXPECT_EQ(got.condition, want.condition);
  EXPECT_EQ(got.subCondition, want.subCondition);
  EXPECT_EQ(got.actor, want.actor);
  EXPECT_EQ(got.time, want.time);
  // Shifting to local time can cross into the day before: five hours back from 1601-01-01 gives
  // 19:00 on day -109206, the DATE -109206.79. The range leaves room for that in either direction.
  if (want.active == -1) {
    // DATE -109205 is 1601-01-01; negative DATEs count the time of day forward from the day.
    EXPECT_GT(got.active, -109207.0);
    EXPECT_LT(got.active, -109203.0);
  } else {
    EXPECT_EQ(got.active, want.active);
  }
  // Compared exactly for rows without an active time too; there the text must be empty.
  EXPECT_EQ(got.activeText, want.activeText);
  EXPECT_EQ(got.category, want.category);
  EXPECT_EQ(got.severity, want.severity);
  EXPECT_EQ(got.quality, want.quality);
  EXPECT_EQ(got.ackRequired, want.ackRequired);
  EXPECT_EQ(got.cookie, want.cookie);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(got.changes[i], want.changes[i]) << "change flag " << i;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(got.conditions[i], want.conditions[i]) << "condition flag " << i;
  EXPECT_TRUE(got.attributes == want.attributes);
}

// Copies the array into plain values that outlive it. A wrong type is recorded as a failure and
// gives an empty list, so the array member is not read from a VARIANT that holds something else.
std::vector<Attribute> AttributesOf(const VARIANT& v) {
  std::vector<Attribute> out;
  EXPECT_EQ(V_VT(&v), VT_ARRAY | VT_VARIANT);
  if (V_VT(&v) != (VT_ARRAY | VT_VARIANT)) return out;
  LONG lower = 0, upper = 0;
  SafeArrayGetLBound(V_ARRAY(&v), 1, &lower);
  SafeArrayGetUBound(V_ARRAY(&v), 1, &upper);
  EXPECT_EQ(lower, 1);
  // An empty array has an upper bound one below its lower bound, so the loop does not run.
  for (LONG i = lower; i <= upper; ++i) {
    UniqueVariant item;
    EXPECT_EQ(SafeArrayGetElement(V_ARRAY(&v), &i, item.put()), S_OK);
    // A type other than the three below keeps just its tag, which is enough to make the comparison
    // with the expected attribute fail.
    Attribute a{V_VT(item.get()), 0, false, Text()};
    if (a.vt == VT_R8) a.number = V_R8(item.get());
    if (a.vt == VT_BOOL) a.flag = V_BOOL(item.get()) != VARIANT_FALSE;
    if (a.vt == VT_BSTR) a.text = Text(V_BSTR(item.get()), SysStringLen(V_BSTR(item.get())));
    out.push_back(a);
  }
  return out;
}

// ---- The two ways of calling -------------------------------------------------------------------

struct Filter {
  // The scenarios use 1 for the source, 2 for the message, 3 for the severity, 4 for the condition
  // name and 5 for the actor; 9 serves as an id that must be rejected.
  LONG id;
  VARIANT value;  // borrowed
  // 0 leaves the category open; another value narrows the filter to that category, as 3 does in
  // the "category" scenario.
  LONG category;
};

// The starting values cannot pass for an answer: a count still at -1 was never written by the
// call. After a failed call both lists stay empty.
struct SearchResult {
  HRESULT hr = E_UNEXPECTED;
  LONG count = -1;
  std::vector<LONG> errors;
  std::vector<EventView> events;
};

// Builds the three filter arrays (lower bound 1) a VB caller would: Long, Variant, Long.
struct FilterArrays {
  // These own the arrays and free them on destruction, so a FilterArrays must live until the call
  // that uses it has returned.
  UniqueVariant ids, values, categories;
  explicit FilterArrays(const std::vector<Filter>& filters) {
    // Without filters this creates arrays of zero elements rather than null ones.
    const ULONG n = static_cast<ULONG>(filters.size());
    V_VT(ids.get()) = VT_ARRAY | VT_I4;
    V_ARRAY(ids.get()) = SafeArrayCreateVector(VT_I4, 1, n);
    V_VT(values.get()) = VT_ARRAY | VT_VARIANT;
    V_ARRAY(values.get()) = SafeArrayCreateVector(VT_VARIANT, 1, n);
    V_VT(categories.get()) = VT_ARRAY | VT_I4;
    V_ARRAY(categories.get()) = SafeArrayCreateVector(VT_I4, 1, n);
    for (LONG k = 1; k <= static_cast<LONG>(n); ++k) {
      // A local copy, because SafeArrayPutElement takes a non-const pointer. It stores a deep copy
      // of the VARIANT, so the string in `value` still belongs to the caller.
      Filter f = filters[static_cast<size_t>(k - 1)];
      SafeArrayPutElement(V_ARRAY(ids.get()), &k, &f.id);
      SafeArrayPutElement(V_ARRAY(values.get()), &k, &f.value);
      SafeArrayPutElement(V_ARRAY(categories.get()), &k, &f.category);
    }
  }
};

// Used for the per-filter codes, which come back in filter order. Like AttributesOf, it records a
// wrong type and returns an empty list.
std::vector<LONG> Longs(const VARIANT& v) {
  std::vector<LONG> out;
  EXPECT_EQ(V_VT(&v), VT_ARRAY | VT_I4);
  if (V_VT(&v) != (VT_ARRAY | VT_I4)) return out;
  LONG lower = 0, upper = 0;
  SafeArrayGetLBound(V_ARRAY(&v), 1, &lower);
  SafeArrayGetUBound(V_ARRAY(&v), 1, &upper);
  EXPECT_EQ(lower, 1);
  for (LONG i = lower; i <= upper; ++i) {
    LONG value = 0;
    SafeArrayGetElement(V_ARRAY(&v), &i, &value);
    out.push_back(value);
  }
  return out;
}

// Reading an element adds a reference, which the ComPtr releases, so the records stay usable after
// the array is gone.
std::vector<ComPtr<IDispatch>> Dispatches(const VARIANT& v) {
  std::vector<ComPtr<IDispatch>> out;
  EXPECT_EQ(V_VT(&v), VT_ARRAY | VT_DISPATCH);
  if (V_VT(&v) != (VT_ARRAY | VT_DISPATCH)) return out;
  LONG lower = 0, upper = 0;
  SafeArrayGetLBound(V_ARRAY(&v), 1, &lower);
  SafeArrayGetUBound(V_ARRAY(&v), 1, &upper);
  EXPECT_EQ(lower, 1);
  for (LONG i = lower; i <= upper; ++i) {
    ComPtr<IDispatch> item;
    SafeArrayGetElement(V_ARRAY(&v), &i, item.put());
    out.push_back(std::move(item));
  }
  return out;
}

// Lets RunScenarios run unchanged over either way of calling.
class Client {
 public:
  virtual ~Client() = default;
  // Filters are combined with AND. A `numValues` of 0 sets no limit, and a start later than the
  // end asks for the newest events first. The VARIANTs stay the caller's property.
  virtual SearchResult Search(VARIANT start, VARIANT end, LONG numValues, const std::vector<Filter>& filters) = 0;
  // Through IDispatch::Invoke a method's success code arrives as S_OK: the type library's Invoke
  // keeps only failures.
  virtual HRESULT Seen(HRESULT status) const { return status; }
};

class VtableClient final : public Client {
 public:
  // Takes a reference of its own, so the client has to be destroyed before its thread leaves the
  // apartment. The tests ensure this by making it a local of the body that InApartment runs.
  explicit VtableClient(IUnknown* server) { EXPECT_EQ(server->QueryInterface(IID_ITVXHDA_SyncReadDisp, search_.put_void()), S_OK); }

  SearchResult Search(VARIANT start, VARIANT end, LONG numValues, const std::vector<Filter>& filters) override {
    FilterArrays arrays(filters);
    UniqueVariant errors, events;
    SearchResult r;
    r.hr = search_->SearchRead(&start, &end, numValues, static_cast<LONG>(filters.size()), *arrays.ids.get(),
                               *arrays.values.get(), *arrays.categories.get(), errors.put(), &r.count, events.put());
    // S_FALSE is not a failure here: it comes with per-filter errors and with events, and both are
    // read.
    if (FAILED(r.hr)) return r;
    r.errors = Longs(*errors.get());
    for (auto& d : Dispatches(*events.get())) r.events.push_back(View(d.get()));
    return r;
  }

 private:
  // Takes the getter as a member pointer, so one helper checks the HRESULT and frees the string
  // for each text property. The calling convention is part of the pointer's type.
  static Text Str(ITVXHDA_EventDisp* e, HRESULT (STDMETHODCALLTYPE ITVXHDA_EventDisp::*get)(BSTR*)) {
    UniqueBstr s;
    EXPECT_EQ((e->*get)(s.put()), S_OK);
    return Text(s.get(), SysStringLen(s.get()));
  }
  static LONG Long(ITVXHDA_EventDisp* e, HRESULT (STDMETHODCALLTYPE ITVXHDA_EventDisp::*get)(LONG*)) {
    // A value not found in the test data, so a getter that succeeds without writing its result
    // shows up in the comparison.
    LONG v = -99;
    EXPECT_EQ((e->*get)(&v), S_OK);
    return v;
  }
  static EventView View(IDispatch* d) {
    ComPtr<ITVXHDA_EventDisp> e;
    EventView v;
    EXPECT_EQ(d->QueryInterface(IID_ITVXHDA_EventDisp, e.put_void()), S_OK);
    if (!e) return v;
    using I = ITVXHDA_EventDisp;
    v.source = Str(e.get(), &I::get_Source);
    v.message = Str(e.get(), &I::get_Message);
    v.condition = Str(e.get(), &I::get_ConditionName);
    v.subCondition = Str(e.get(), &I::get_SubConditionName);
    v.actor = Str(e.get(), &I::get_ActorID);
    v.activeText = Str(e.get(), &I::get_FileTimeActive);
    EXPECT_EQ(e->get_Time(&v.time), S_OK);
    EXPECT_EQ(e->get_ActiveTime(&v.active), S_OK);
    v.category = Long(e.get(), &I::get_EventCategory);
    v.severity = Long(e.get(), &I::get_Severity);
    v.quality = Long(e.get(), &I::get_Quality);
    v.ackRequired = Long(e.get(), &I::get_AckRequired);
    v.cookie = Long(e.get(), &I::get_Cookie);
    // The order must match EventView::changes, and so the bits of the mask that Expected() spreads
    // out.
    HRESULT (STDMETHODCALLTYPE I::*changes[8])(LONG*) = {&I::get_ChangeActiveState, &I::get_ChangeAckState,
        &I::get_ChangeEnableState, &I::get_ChangeQuality, &I::get_ChangeServerity, &I::get_ChangeSubCondition,
        &I::get_ChangeMessage, &I::get_ChangeAttribute};
    for (int i = 0; i < 8; ++i) v.changes[i] = Long(e.get(), changes[i]);
    v.conditions[0] = Long(e.get(), &I::get_ConditionEnabled);
    v.conditions[1] = Long(e.get(), &I::get_ConditionAcknowledged);
    v.conditions[2] = Long(e.get(), &I::get_ConditionActive);
    UniqueVariant attributes;
    EXPECT_EQ(e->get_OpcEventAttributeIDs(attributes.put()), S_OK);
    v.attributes = AttributesOf(*attributes.get());
    return v;
  }

  ComPtr<ITVXHDA_SyncReadDisp> search_;
};

class DispatchClient final : public Client {
 public:
  // A partly failed search returns S_FALSE, which this caller sees as S_OK; the per-filter errors
  // are then its one sign that a filter was refused.
  HRESULT Seen(HRESULT status) const override { return SUCCEEDED(status) ? S_OK : status; }

  explicit DispatchClient(IUnknown* server) {
    // Asks for the dual interface by its own IID and keeps it as IDispatch. Asking the server
    // object for IID_IDispatch could yield the dispatch of another of its interfaces, which need
    // not know SearchRead.
    EXPECT_EQ(server->QueryInterface(IID_ITVXHDA_SyncReadDisp, search_.put_void()), S_OK);
  }

  // As VB sends it: the times and the outputs as variables by reference, the count as a Long
  // variable, the filter arrays by value.
  SearchResult Search(VARIANT start, VARIANT end, LONG numValues, const std::vector<Filter>& filters) override {
    FilterArrays arrays(filters);
    UniqueVariant errors, events, ignored;
    SearchResult r;
    VARIANT count;
    VariantInit(&count);
    V_VT(&count) = VT_BYREF | VT_I4;
    // The server writes straight into r.count through this reference, so `r` has to be declared
    // before the call and outlive it.
    V_I4REF(&count) = &r.count;
    VARIANT values, filterCount;
    VariantInit(&values);
    V_VT(&values) = VT_I4;
    V_I4(&values) = numValues;
    VariantInit(&filterCount);
    V_VT(&filterCount) = VT_I4;
    V_I4(&filterCount) = static_cast<LONG>(filters.size());
    // The arguments stand in the same order as in the vtable call. `start` and `end` are this
    // function's own copies, so the references to them hold for the length of the call.
    r.hr = CallByName(search_.get(), OLESTR("SearchRead"), DISPATCH_METHOD,
                      {ByRefArgument(&start), ByRefArgument(&end), values, filterCount, *arrays.ids.get(), *arrays.values.get(),
                       *arrays.categories.get(), ByRefArgument(errors.get()), count, ByRefArgument(events.get())},
                      ignored.put());
    if (FAILED(r.hr)) return r;
    r.errors = Longs(*errors.get());
    for (auto& d : Dispatches(*events.get())) r.events.push_back(View(d.get()));
    return r;
  }

 private:
  // The member name is resolved at run time, so a misspelt name fails here and not in the
  // compiler. The name is added to the failure message for that reason.
  static UniqueVariant Get(IDispatch* d, const char* name) {
    UniqueVariant v;
    const Text wide = Wide(name);
    EXPECT_EQ(CallByName(d, wide.c_str(), DISPATCH_PROPERTYGET, {}, v.put()), S_OK) << name;
    return v;
  }
  static Text Str(IDispatch* d, const char* name) {
    UniqueVariant v = Get(d, name);
    EXPECT_EQ(V_VT(v.get()), VT_BSTR) << name;
    // Reads the string only when the tag says there is one; a wrong type has already been recorded
    // and gives an empty text.
    return V_VT(v.get()) == VT_BSTR ? Text(V_BSTR(v.get()), SysStringLen(V_BSTR(v.get()))) : Text();
  }
  static LONG Long(IDispatch* d, const char* name) {
    UniqueVariant v = Get(d, name);
    EXPECT_EQ(V_VT(v.get()), VT_I4) << name;
    return V_VT(v.get()) == VT_I4 ? V_I4(v.get()) : -99;
  }
  static DATE Date(IDispatch* d, const char* name) {
    UniqueVariant v = Get(d, name);
    EXPECT_EQ(V_VT(v.get()), VT_DATE) << name;
    // The fallback of -1 lies outside the range ExpectSame accepts for a missing active time, so
    // it cannot be mistaken for one.
    return V_VT(v.get()) == VT_DATE ? V_DATE(v.get()) : -1;
  }
  // Fills the same fields as VtableClient::View. A property added to EventView has to be read in
  // both.
  static EventView View(IDispatch* d) {
    EventView v;
    v.source = Str(d, "Source");
    v.message = Str(d, "Message");
    v.condition = Str(d, "ConditionName");
    v.subCondition = Str(d, "SubConditionName");
    v.actor = Str(d, "ActorID");
    v.activeText = Str(d, "FileTimeActive");
    v.time = Date(d, "Time");
    v.active = Date(d, "ActiveTime");
    v.category = Long(d, "EventCategory");
    v.severity = Long(d, "Severity");
    v.quality = Long(d, "Quality");
    v.ackRequired = Long(d, "AckRequired");
    v.cookie = Long(d, "Cookie");
    // Same order as EventView::changes. Each name must be spelled exactly as the interface
    // declares it, since Invoke finds the member by this text.
    const char* changes[8] = {"ChangeActiveState", "ChangeAckState", "ChangeEnableState", "ChangeQuality",
                              "ChangeServerity", "ChangeSubCondition", "ChangeMessage", "ChangeAttribute"};
    for (int i = 0; i < 8; ++i) v.changes[i] = Long(d, changes[i]);
    v.conditions[0] = Long(d, "ConditionEnabled");
    v.conditions[1] = Long(d, "ConditionAcknowledged");
    v.conditions[2] = Long(d, "ConditionActive");
    UniqueVariant attributes = Get(d, "OpcEventAttributeIDs");
    v.attributes = AttributesOf(*attributes.get());
    return v;
  }

  ComPtr<IDispatch> search_;
};

// ---- The scenarios ---------------------------------------------------------------------------

VARIANT LocalDateArgument(const Wall& local) { return DateArgument(DateOf(local)); }

// Reduces a result to one number per event, in the order returned, so a comparison checks
// selection and order together. Events without a cookie show as their negative severity: row 4 is
// -200 and row 5 is -100.
std::vector<LONG> Cookies(const SearchResult& r) {
  std::vector<LONG> out;
  for (const EventView& e : r.events) out.push_back(e.cookie != 0 ? e.cookie : -static_cast<LONG>(e.severity));
  return out;
}

// An ASSERT that fails leaves this function but not the caller, so InApartment still disconnects
// and closes the apartment.
void RunScenarios(Client& client) {
  // Both bounds lie years away from the events, so no zone offset can move an event out of the
  // range.
  const VARIANT from = LocalDateArgument({1960, 1, 1, 0, 0, 0, 0});
  const VARIANT to = LocalDateArgument({2030, 1, 1, 0, 0, 0, 0});

  // Everything, in time order, every property.
  SearchResult all = client.Search(from, to, 0, {});
  ASSERT_EQ(all.hr, S_OK);
  // ASSERT rather than EXPECT, because the loop below indexes five events.
  ASSERT_EQ(all.count, 5);
  ASSERT_EQ(all.events.size(), 5u);
  EXPECT_TRUE(all.errors.empty());
  // File rows by time: the 1965 event stands last in the file but comes first in the result.
  const int order[] = {5, 1, 2, 3, 4};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(::testing::Message() << "row " << order[i]);
    ExpectSame(all.events[static_cast<size_t>(i)], Expected(order[i]));
  }

  // By range: one local day; and backwards with a limit.
  SearchResult day = client.Search(LocalDateArgument(Local({2024, 1, 15, 0, 0, 0, 0})),
                                   LocalDateArgument(Local({2024, 1, 16, 0, 0, 0, 0})), 0, {});
  // The bounds are two UTC midnights moved to the zone, so the range covers the same 24 hours in
  // each zone run and holds rows 1 and 2, which share a cookie.
  EXPECT_EQ(Cookies(day), (std::vector<LONG>{101, 101}));
  SearchResult back = client.Search(to, from, 2, {});
  ASSERT_EQ(back.hr, S_OK);
  EXPECT_EQ(back.count, 2);
  // Newest first and cut off after two: row 4, then row 3.
  EXPECT_EQ(Cookies(back), (std::vector<LONG>{-200, 102}));

  // Each kind of filter.
  UniqueBstr source(SysAllocString(OLESTR("*boiler*"))), message(SysAllocString(OLESTR("LEVEL"))),
      condition(SysAllocString(OLESTR("levelalarm"))), actor(SysAllocString(OLESTR("operator2"))),
      plant(SysAllocString(OLESTR("plant*")));
  // The VARIANT borrows the string and must not be cleared. The UniqueBstr objects own it and live
  // to the end of this function.
  const auto text = [](BSTR s) {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_BSTR;
    V_BSTR(&v) = s;
    return v;
  };
  VARIANT severity;
  VariantInit(&severity);
  V_VT(&severity) = VT_I4;
  // A lower limit, not an exact match: it lets through rows 1 and 2 with 600 and row 3 with 900.
  V_I4(&severity) = 600;
  struct Row {
    const char* what;
    std::vector<Filter> filters;
    std::vector<LONG> cookies;
  };
  // The patterns differ in case from the data, so matching has to ignore case. "LEVEL" has no
  // wildcard yet must find "Tank 1 level high". The pattern "plant*" fits all five sources, so in
  // that row the category 3 alone singles out row 5. The last row cuts {102, -200} down to 102 by
  // severity.
  const Row rows[] = {
      {"source", {{1, text(source.get()), 0}}, {102, -200}},
      {"message", {{2, text(message.get()), 0}}, {101, 101}},
      {"severity", {{3, severity, 0}}, {101, 101, 102}},
      {"condition", {{4, text(condition.get()), 0}}, {101, 101}},
      {"actor", {{5, text(actor.get()), 0}}, {-200}},
      {"category", {{1, text(plant.get()), 3}}, {-100}},
      {"two, ANDed", {{1, text(source.get()), 0}, {3, severity, 0}}, {102}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    SearchResult r = client.Search(from, to, 0, row.filters);
    EXPECT_EQ(r.hr, S_OK);
    EXPECT_EQ(Cookies(r), row.cookies);
    // One zero for each filter sent: a successful search still reports a code per filter.
    EXPECT_EQ(r.errors, std::vector<LONG>(row.filters.size(), 0));
  }

  // A failing filter fails alone; the rest still apply.
  SearchResult partly = client.Search(from, to, 0, {{9, severity, 0}, {3, text(source.get()), 0}, {5, text(actor.get()), 0}});
  // Filter 9 is unknown, and filter 3 gets a string where it needs a number. The actor filter
  // still selects row 4 alone, and the call as a whole counts as a partial success.
  EXPECT_EQ(partly.hr, client.Seen(S_FALSE));
  EXPECT_EQ(partly.errors, (std::vector<LONG>{static_cast<LONG>(E_INVALIDARG), static_cast<LONG>(kInvalidDataType), 0}));
  EXPECT_EQ(Cookies(partly), (std::vector<LONG>{-200}));

  // Relative time texts are the historian's to read: back from now over two centuries, newest
  // first; a text it cannot read is its E_INVALIDARG.
  UniqueBstr now(SysAllocString(OLESTR("NOW"))), longAgo(SysAllocString(OLESTR("NOW-200Y"))),
      soon(SysAllocString(OLESTR("SOON")));
  SearchResult relative = client.Search(text(now.get()), text(longAgo.get()), 0, {});
  EXPECT_EQ(relative.hr, S_OK);
  // Starts at the present and runs back, so the order is the reverse of the first search. Row 4 of
  // July 2024 has to lie before the machine's clock time.
  EXPECT_EQ(Cookies(relative), (std::vector<LONG>{-200, 102, 101, 101, -100}));
  EXPECT_EQ(client.Search(text(soon.get()), to, 0, {}).hr, E_INVALIDARG);
}

// Fixture that writes the events file once for the suite and gives each test a connected server in
// an apartment of its choice, with the leak check around it.
class EventSearchClient : public tvx::test::LeakCheckedTest {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps test processes that share a working directory from overwriting or
    // deleting each other's file.
    std::snprintf(path_, sizeof path_, "event_search_client_%lu.csv", static_cast<unsigned long>(GetCurrentProcessId()));
    FILE* file = std::fopen(path_, "wb");
    ASSERT_NE(file, nullptr);
    // Leaves out the literal's closing null character, which would otherwise end up in the file.
    std::fwrite(kEventsFile, 1, sizeof kEventsFile - 1, file);
    std::fclose(file);
    // Read by the historian when it first starts in this process.
    ASSERT_TRUE(SetEnvironmentVariableA("TVXHDASIM_EVENTS", path_));
  }
  static void TearDownTestSuite() { std::remove(path_); }

  void SetUp() override {
    ASSERT_EQ(tvx::test::EnsureServersRegistered(), S_OK);
    // The first search loads what stays cached for the process: the historian's events, the type
    // information behind IDispatch, the marshalling of the interfaces.
    const VARIANT from = LocalDateArgument({2024, 1, 1, 0, 0, 0, 0});
    // The range starts and ends at the same moment and the result is ignored; the call is made for
    // its side effects on the caches.
    InApartment(COINIT_MULTITHREADED, [&](IUnknown* server) {
      VtableClient(server).Search(from, from, 0, {});
#ifdef TVX_LATE_BINDING
      DispatchClient(server).Search(from, from, 0, {});
#endif
    });
    // Comes last, so that what the warm-up calls allocated for good is not counted against the
    // test.
    LeakCheckedTest::SetUp();
  }

  // Runs `body` on a thread of its own apartment with a connected server object. False when the
  // dual interface cannot reach that apartment (an STA, while the type library is not registered
  // where the marshaller looks it up).
  bool InApartment(DWORD apartment, const std::function<void(IUnknown*)>& body) {
    // Written by the worker and read after the join, so it needs no lock.
    bool reached = true;
    // A thread's apartment is fixed by its first CoInitializeEx, so a new thread is used for each
    // call. An ASSERT in this lambda ends the lambda, not the test.
    std::thread worker([&] {
      ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, apartment)));
      {
        // Lives in an inner block so that its reference is released before CoUninitialize.
        ComPtr<IOPCHDAAutoServer> server;
        const HRESULT created =
            tvx::test::CreateByProgId(tvx::test::AutomationServerProgId(), IID_IOPCHDAAutoServer, &server);
        // This code counts as "not reachable" for an STA alone; the same code in the MTA fails the
        // ASSERT below.
        if (created == E_FAIL && apartment == COINIT_APARTMENTTHREADED) {
          reached = false;
          CoUninitialize();
          return;
        }
        ASSERT_EQ(created, S_OK);
        UniqueBstr progId(SysAllocString(tvx::test::SampleHistorianProgId()));
        VARIANT none;
        VariantInit(&none);
        V_VT(&none) = VT_ERROR;
        // VT_ERROR with this code is how Automation marks an optional argument as left out, here
        // the node.
        V_ERROR(&none) = DISP_E_PARAMNOTFOUND;
        ASSERT_EQ(server->Connect(progId.get(), none), S_OK);
        body(server.get());
        EXPECT_EQ(server->Disconnect(), S_OK);
      }
      CoUninitialize();
    });
    // The worker uses `reached` and `body` by reference, so it has to finish before this function
    // returns.
    worker.join();
    return reached;
  }

  static char path_[64];
};

char EventSearchClient::path_[64];

TEST_F(EventSearchClient, ThroughTheVtableFromTheMta) {
  // The result can be ignored, because InApartment reports false only for an STA.
  InApartment(COINIT_MULTITHREADED, [](IUnknown* server) {
    VtableClient client(server);
    RunScenarios(client);
  });
}

#ifdef TVX_LATE_BINDING
// Late binding needs the type library's own Invoke, and apartments their proxies: Windows only.
TEST_F(EventSearchClient, ThroughIDispatchFromTheMta) {
  InApartment(COINIT_MULTITHREADED, [](IUnknown* server) {
    DispatchClient client(server);
    RunScenarios(client);
  });
}

TEST_F(EventSearchClient, ThroughIDispatchFromAnSta) {
  const bool reached = InApartment(COINIT_APARTMENTTHREADED, [](IUnknown* server) {
    DispatchClient client(server);
    RunScenarios(client);
  });
  // Tells an apartment that could not be reached from a failure: in that case the scenarios have
  // not run at all.
  if (!reached) GTEST_SKIP() << "the dual interfaces are not marshalled into an STA (type library lookup)";
  // Wine's type-library marshaller keeps a block for every by-value VARIANT argument it carries
  // into the STA (tests/integration/apartment.h); the MTA runs above count exactly.
  ResetLeakBaseline();
}

TEST_F(EventSearchClient, ThroughTheVtableFromAnSta) {
  // Here even the vtable calls cross into the STA through a proxy, so this checks the marshalling
  // of the typed arguments too.
  const bool reached = InApartment(COINIT_APARTMENTTHREADED, [](IUnknown* server) {
    VtableClient client(server);
    RunScenarios(client);
  });
  if (!reached) GTEST_SKIP() << "the dual interfaces are not marshalled into an STA (type library lookup)";
  // Wine's type-library marshaller keeps a block for every by-value VARIANT argument it carries
  // into the STA (tests/integration/apartment.h); the MTA runs above count exactly.
  ResetLeakBaseline();
}
#endif

}  // namespace
