/*
 * Supplies stored alarm and event records, either parsed from a CSV file or generated for the demo
 * plant, and searches them by time range and filters. The EventStore constructor picks the source
 * from an environment variable, and the single instance is built on first use. Both sources end in
 * a stable sort by time, which SearchEvents relies on for the order of its results and for which
 * events a count limit keeps. Parsing helpers report problems by throwing ParseError, which
 * ParseEventsCsv turns into a text with the line number. A file that can't be loaded leaves an
 * empty store and a historian-down status.
 */
#include "sim/event_store.h"

#include <algorithm>
#include <cstdio>

#include "sim/csv_text.h"
#include "sim/demo_plant.h"
#include "sim/history_store.h"

namespace tvx::sim {

namespace {

using Text = std::basic_string<OLECHAR>;
using Field = csv::Field;

// FILETIME counts in units of 100 ns, so a second is ten million ticks.
constexpr ULONGLONG kTicksPerSecond = 10000000ULL;
constexpr ULONGLONG kTicksPerMinute = 60 * kTicksPerSecond;
constexpr ULONGLONG kTicksPerHour = 60 * kTicksPerMinute;
constexpr ULONGLONG kTicksPerDay = 24 * kTicksPerHour;

// The order is a contract: ReadRow picks fields by these positions, error texts look names up by
// index, and the header line must equal these names joined by commas. Adding or moving a column
// means changing ReadRow too.
const char* const kColumns[] = {"Source",        "Time",          "ActiveTime", "Message",    "EventType",
                                "Category",      "Severity",      "ConditionName", "SubConditionName",
                                "ChangeMask",    "NewState",      "Quality",    "AckRequired", "Cookie",
                                "ActorID",       "Attributes"};
constexpr size_t kColumnCount = sizeof kColumns / sizeof kColumns[0];

// The two halves are joined into one 64-bit number so that times can be compared and added to
// directly.
ULONGLONG Ticks(const FILETIME& ft) { return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; }

FILETIME FromTicks(ULONGLONG ticks) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return ft;
}

// Widens byte by byte without decoding, so only ASCII comes through unchanged. Text that may hold
// other characters goes through csv::DecodeUtf8 instead.
Text Ascii(const std::string& text) { return Text(text.begin(), text.end()); }

// ---- Reading the file ----------------------------------------------------------------------

struct ParseError {
  // Holds the problem without its line number, which ParseEventsCsv puts in front.
  std::string what;
};

// The 16 fields of a row; the last (Attributes) is the rest of the line as it stands.
std::vector<Field> SplitRow(const std::string& line) {
  std::vector<Field> fields;
  csv::SplitProblem problem;
  if (csv::SplitFields(line, kColumnCount, &fields, &problem)) return fields;
  // The fields split so far index the column that failed: with three fields done, the problem lies
  // in kColumns[3], Message.
  const std::string column = std::string("column ") + kColumns[fields.size()] + ": ";
  switch (problem) {
    case csv::SplitProblem::kUnclosedQuote: throw ParseError{"a quoted text is not closed"};
    case csv::SplitProblem::kTextAfterQuote: throw ParseError{column + "text after the closing quote"};
    case csv::SplitProblem::kStrayQuote: throw ParseError{column + "a quote inside an unquoted text"};
    case csv::SplitProblem::kTooFewFields: break;
  }
  throw ParseError{"expected " + std::to_string(kColumnCount) + " columns, found " + std::to_string(fields.size())};
}

// Being noreturn lets callers such as ReadBoolean end with this call and return nothing after it.
[[noreturn]] void Fail(size_t column, const std::string& what) {
  throw ParseError{std::string("column ") + kColumns[column] + ": " + what};
}

// Keeps absent and empty apart: nothing between the commas gives no text, while a quoted empty
// text gives a text of length zero.
EventText ReadText(const Field& field, size_t column) {
  if (!field.quoted && field.text.empty()) return std::nullopt;
  Text text;
  if (!csv::DecodeUtf8(field.text, &text)) Fail(column, "not UTF-8");
  return text;
}

// Accepts digits only, with no sign, blank or quotes; leading zeros are fine.
ULONGLONG ReadUnsigned(const Field& field, size_t column, ULONGLONG limit) {
  if (field.quoted || field.text.empty()) Fail(column, "a decimal number is required");
  ULONGLONG value = 0;
  for (char c : field.text) {
    if (c < '0' || c > '9') Fail(column, "not a decimal number: " + field.text);
    value = value * 10 + static_cast<ULONGLONG>(c - '0');
    // Checking after every digit also prevents overflow: the value never exceeds the limit before
    // the next multiplication, and the largest limit used is 32 bits wide. With limit 65535,
    // "65536" passes as 6553 and fails on its last digit.
    if (value > limit) Fail(column, "number out of range: " + field.text);
  }
  return value;
}

// An optional time left out becomes the zero FILETIME. ReadRow allows this for ActiveTime only.
FILETIME ReadTime(const Field& field, size_t column, bool optional) {
  FILETIME time{};
  if (optional && !field.quoted && field.text.empty()) return time;
  ULONGLONG ticks = 0;
  if (field.quoted || !csv::ParseTimestamp(field.text, &ticks)) {
    Fail(column, "not an ISO 8601 UTC time (like 2026-03-29T00:59:59.5Z): " + field.text);
  }
  return FromTicks(ticks);
}

bool ReadBoolean(const Field& field, size_t column) {
  if (!field.quoted && field.text == "true") return true;
  if (!field.quoted && field.text == "false") return false;
  Fail(column, "true or false is required: " + field.text);
}

// Splits the rest of the line at semicolons, so 4.6;"m";true yields a number, a text and a
// Boolean. An empty text yields no attributes. A semicolon inside quotes belongs to the value,
// because ReadQuoted moves the position past the whole quoted text.
std::vector<EventAttribute> ReadAttributes(const std::string& text, size_t column) {
  std::vector<EventAttribute> attributes;
  size_t p = 0;
  while (p < text.size()) {
    // The kind is set below for texts and Booleans only; a number keeps the kind that a new
    // EventAttribute starts with.
    EventAttribute attribute;
    if (text[p] == '"') {
      std::string value;
      if (!csv::ReadQuoted(text, &p, &value)) Fail(column, "a quoted text is not closed");
      attribute.kind = EventAttribute::Kind::kText;
      if (!csv::DecodeUtf8(value, &attribute.text)) Fail(column, "not UTF-8");
    } else {
      // Without a further semicolon, find returns npos, and the minimum turns that into the end of
      // the text.
      const size_t end = std::min(text.find(';', p), text.size());
      const std::string item = text.substr(p, end - p);
      p = end;
      if (item == "true" || item == "false") {
        attribute.kind = EventAttribute::Kind::kBoolean;
        attribute.boolean = item == "true";
      } else if (!csv::ParseNumber(item, &attribute.number)) {
        Fail(column, "not a number, true, false or a quoted text: " + item);
      }
    }
    attributes.push_back(std::move(attribute));
    if (p < text.size()) {
      if (text[p] != ';') Fail(column, "values are separated by ';'");
      // Stepping over the separator and testing for the end in one go refuses a trailing
      // semicolon, which would otherwise end the loop unnoticed.
      if (++p == text.size()) Fail(column, "a value is missing after the last ';'");
    }
  }
  return attributes;
}

// Each limit equals the largest value of the target type, so the casts to DWORD and WORD lose
// nothing. SplitRow either returns all the fields or throws, so the fixed indexes are valid.
StoredEvent ReadRow(const std::string& line) {
  const std::vector<Field> f = SplitRow(line);
  StoredEvent e;
  e.source = ReadText(f[0], 0);
  e.time = ReadTime(f[1], 1, false);
  e.activeTime = ReadTime(f[2], 2, true);
  e.message = ReadText(f[3], 3);
  e.eventType = static_cast<DWORD>(ReadUnsigned(f[4], 4, 0xFFFFFFFFu));
  e.category = static_cast<DWORD>(ReadUnsigned(f[5], 5, 0xFFFFFFFFu));
  e.severity = static_cast<DWORD>(ReadUnsigned(f[6], 6, 0xFFFFFFFFu));
  e.conditionName = ReadText(f[7], 7);
  e.subConditionName = ReadText(f[8], 8);
  e.changeMask = static_cast<WORD>(ReadUnsigned(f[9], 9, 0xFFFF));
  e.newState = static_cast<WORD>(ReadUnsigned(f[10], 10, 0xFFFF));
  e.quality = static_cast<WORD>(ReadUnsigned(f[11], 11, 0xFFFF));
  e.ackRequired = ReadBoolean(f[12], 12) ? TRUE : FALSE;
  e.cookie = static_cast<DWORD>(ReadUnsigned(f[13], 13, 0xFFFFFFFFu));
  e.actorId = ReadText(f[14], 14);
  e.attributes = ReadAttributes(f[15].text, 15);
  return e;
}

// Compares times only. Together with a stable sort, events of the same instant keep the order in
// which they were added.
bool EarlierEvent(const StoredEvent& a, const StoredEvent& b) { return Ticks(a.time) < Ticks(b.time); }

// ---- Matching --------------------------------------------------------------------------------

// Upper-case form for comparing without regard to case: ASCII and Latin-1 letters.
OLECHAR Fold(OLECHAR c) {
  if (c >= 'a' && c <= 'z') return static_cast<OLECHAR>(c - 'a' + 'A');
  // Lower-case Latin-1 letters lie 0x20 above their capitals, so 0xE9 becomes 0xC9. 0xF7 is the
  // division sign, not a letter, and 0xFF is left out because its capital lies outside Latin-1.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<OLECHAR>(c - 0x20);
  return c;
}

Text Folded(const Text& text) {
  Text out(text);
  for (OLECHAR& c : out) c = Fold(c);
  return out;
}

// The code units of the character that starts at `i`: two for a surrogate pair, else one.
size_t CharacterLength(const Text& text, size_t i) {
  // A surrogate without its partner counts as one character, so the step never runs past the end
  // of the text.
  const bool pair = i + 1 < text.size() && text[i] >= 0xD800 && text[i] <= 0xDBFF && text[i + 1] >= 0xDC00 &&
                    text[i + 1] <= 0xDFFF;
  return pair ? 2 : 1;
}

// '*' any run of characters, '?' any one character (a surrogate pair being one); every other
// character of the pattern stands for itself. A '*' is a wildcard wherever it stands, also
// against a '*' in the text. After a mismatch the last '*' takes one more character, so the text
// is only ever resumed at the start of a character.
bool WildcardMatch(const Text& text, const Text& pattern) {
  // Remembers only the last '*' (star) and where its run of text ends (mark). For TANK1 against
  // T*1, the run starts empty at A, grows over A, N and K as each fails to match 1, and then the 1
  // matches. Earlier stars need no second try, since a longer run for the last one covers the same
  // cases.
  size_t t = 0, p = 0, star = Text::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == '?') {
      t += CharacterLength(text, t);
      ++p;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++t;
      ++p;
    } else if (star != Text::npos) {
      p = star + 1;
      mark += CharacterLength(text, mark);
      t = mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Stars left over match an empty run; any other remaining pattern character means the text was
  // too short.
  return p == pattern.size();
}

// Filters treat an absent text like an empty one. The static object lets a reference be returned
// in both cases.
const Text& TextOf(const EventText& text) {
  static const Text empty;
  return text ? *text : empty;
}

// Takes plain numeric types only. By-reference values must be resolved first, as Prepare does, and
// strings, Booleans and dates are refused. 64-bit integers beyond 2^53 may be rounded.
bool ReadNumber(const VARIANT& v, double* out) {
  switch (V_VT(&v)) {
    case VT_I1: *out = V_I1(&v); return true;
    case VT_UI1: *out = V_UI1(&v); return true;
    case VT_I2: *out = V_I2(&v); return true;
    case VT_UI2: *out = V_UI2(&v); return true;
    case VT_I4: *out = V_I4(&v); return true;
    case VT_UI4: *out = V_UI4(&v); return true;
    case VT_INT: *out = V_INT(&v); return true;
    case VT_UINT: *out = V_UINT(&v); return true;
    case VT_I8: *out = static_cast<double>(V_I8(&v)); return true;
    case VT_UI8: *out = static_cast<double>(V_UI8(&v)); return true;
    case VT_R4: *out = V_R4(&v); return true;
    case VT_R8: *out = V_R8(&v); return true;
    default: return false;
  }
}

// A filter made ready: its test of one event, or the code that refuses it.
struct PreparedFilter {
  DWORD searchId = 0;
  // Zero stands for no restriction by category.
  DWORD category = 0;
  Text text;  // folded, except for the actor
  double number = 0.0;

  // The category must fit before the text or number is looked at. Source takes wildcards, message
  // is a substring search, severity is a lower bound, and condition must be equal, all texts
  // without regard to case; the actor must be equal with case respected.
  bool Matches(const StoredEvent& e) const {
    if (category != 0 && e.category != category) return false;
    switch (searchId) {
      case kFilterSource: return WildcardMatch(Folded(TextOf(e.source)), text);
      case kFilterMessage: return Folded(TextOf(e.message)).find(text) != Text::npos;
      case kFilterSeverity: return static_cast<double>(e.severity) >= number;
      case kFilterCondition: return Folded(TextOf(e.conditionName)) == text;
      case kFilterActor: return TextOf(e.actorId) == text;
      default: return true;
    }
  }
};

HRESULT Prepare(const EventFilter& filter, PreparedFilter* out) {
  // The range test depends on the filter IDs being consecutive from kFilterSource to kFilterActor.
  if (filter.searchId < kFilterSource || filter.searchId > kFilterActor) return E_INVALIDARG;
  if (!filter.value) return kInvalidDataType;
  // A value passed by reference counts as its content.
  const VARIANT* value = filter.value;
  if (V_VT(value) == (VT_BYREF | VT_VARIANT) && V_VARIANTREF(value)) value = V_VARIANTREF(value);
  out->searchId = filter.searchId;
  out->category = filter.category;
  if (filter.searchId == kFilterSeverity) {
    // Starts out empty so that the VariantClear below is valid also when nothing was copied into
    // it.
    VARIANT plain;
    VariantInit(&plain);
    if (V_VT(value) & VT_BYREF) {
      if (FAILED(VariantCopyInd(&plain, const_cast<VARIANT*>(value)))) return kInvalidDataType;
      value = &plain;
    }
    const bool ok = ReadNumber(*value, &out->number);
    // The number must be read before this call, because value may point at the copy being cleared.
    VariantClear(&plain);
    return ok ? S_OK : kInvalidDataType;
  }
  BSTR text = nullptr;
  if (V_VT(value) == VT_BSTR) text = V_BSTR(value);
  else if (V_VT(value) == (VT_BYREF | VT_BSTR) && V_BSTRREF(value)) text = *V_BSTRREF(value);
  else return kInvalidDataType;
  // A null BSTR counts as an empty string, and SysStringLen keeps embedded null characters. An
  // empty text then matches every message, but only an empty or absent source.
  const Text plainText = text ? Text(text, SysStringLen(text)) : Text();
  // Folding the filter text once here means Matches has only the event's side left to fold.
  out->text = filter.searchId == kFilterActor ? plainText : Folded(plainText);
  return S_OK;
}

// ---- The demo plant's events -------------------------------------------------------------------

struct DemoCondition {
  const OLECHAR* source;
  const OLECHAR* condition;
  const OLECHAR* subCondition;  // may be null
  const OLECHAR* activeMessage;
  const OLECHAR* normalMessage;  // may be null
  DWORD category;
  DWORD severity;
  const OLECHAR* units;  // null: no attributes
  // The active record carries this plus 0.1 per day; the return-to-normal record carries this
  // minus 1.0.
  double value;
  ULONGLONG firstOffset;  // from the start of the day
  // Counted from activation, like normalAfter, so the two together decide which record comes
  // first.
  ULONGLONG ackAfter;     // 0: returns to normal unacknowledged
  ULONGLONG normalAfter;
};

// The rows cover the different lifecycles: the first two are acknowledged while active, the third
// never and without optional texts, the fourth 20 minutes after activation although it is normal
// after 5. A row's position also decides on which days it is skipped and which cookie it gets.
const DemoCondition kDemoConditions[] = {
    {demo::kTank1Level, OLESTR("LevelAlarm"), OLESTR("HI"), OLESTR("Tank 1 level high"),
     OLESTR("Tank 1 level normal"), 1, 600, OLESTR("m"), 4.6, 2 * kTicksPerHour + 15 * kTicksPerMinute,
     10 * kTicksPerMinute, 40 * kTicksPerMinute},
    {demo::kBoilerTemperature, OLESTR("TemperatureAlarm"), OLESTR("HIHI"),
     OLESTR("Boiler temperature very high"), OLESTR("Boiler temperature normal"), 1, 900, OLESTR("degC"), 96.5,
     9 * kTicksPerHour + 40 * kTicksPerMinute, 2 * kTicksPerMinute, 25 * kTicksPerMinute},
    {demo::kBoilerPressure, OLESTR("DeviationAlarm"), nullptr, OLESTR("Boiler pressure deviates"),
     nullptr, 2, 400, nullptr, 0.0, 14 * kTicksPerHour + 5 * kTicksPerMinute, 0, 15 * kTicksPerMinute},
    {demo::kBoilerFlowRate, OLESTR("LevelAlarm"), OLESTR("LO"), OLESTR("Boiler feed flow low"),
     OLESTR("Boiler feed flow normal"), 1, 500, OLESTR("m3/h"), 1.2, 19 * kTicksPerHour + 30 * kTicksPerMinute,
     20 * kTicksPerMinute, 5 * kTicksPerMinute},
};

EventAttribute Number(double value) {
  EventAttribute a;
  a.kind = EventAttribute::Kind::kNumber;
  a.number = value;
  return a;
}

EventAttribute TextAttribute(const OLECHAR* text) {
  EventAttribute a;
  a.kind = EventAttribute::Kind::kText;
  a.text = text;
  return a;
}

// Tests for null first, since a string can't be built from a null pointer.
EventText Maybe(const OLECHAR* text) { return text ? EventText(Text(text)) : std::nullopt; }

// Active, perhaps acknowledged, returned to normal: the records of one condition's lifecycle.
void AddLifecycle(const DemoCondition& c, ULONGLONG activeAt, DWORD cookie, int day, std::vector<StoredEvent>* out) {
  // Later records start as copies of this one, so source, condition, activeTime and cookie tie the
  // lifecycle together. For Tank 1 on day 1 the records fall at 02:22 active, 02:32 acknowledged
  // and 03:02 normal, with values 4.7 and then 3.6, and severity 600 and then 300.
  StoredEvent active;
  active.source = Text(c.source);
  active.time = FromTicks(activeAt);
  active.activeTime = active.time;
  active.message = Text(c.activeMessage);
  active.eventType = kConditionEvent;
  active.category = c.category;
  active.severity = c.severity;
  active.conditionName = Text(c.condition);
  active.subConditionName = Maybe(c.subCondition);
  active.changeMask = kChangeActiveState | kChangeSeverity | kChangeMessage | (c.units ? kChangeAttribute : 0);
  active.newState = kStateEnabled | kStateActive;
  active.quality = 192;
  active.ackRequired = TRUE;
  active.cookie = cookie;
  if (c.units) active.attributes = {Number(c.value + 0.1 * day), TextAttribute(c.units)};
  out->push_back(active);

  bool acknowledged = false;
  if (c.ackAfter != 0 && c.ackAfter < c.normalAfter) {
    StoredEvent ack = active;
    ack.time = FromTicks(activeAt + c.ackAfter);
    ack.changeMask = kChangeAckState;
    ack.newState = kStateEnabled | kStateActive | kStateAcknowledged;
    ack.ackRequired = FALSE;
    ack.actorId = Text(day % 2 == 0 ? OLESTR("operator1") : OLESTR("operator2"));
    ack.attributes.clear();
    out->push_back(ack);
    acknowledged = true;
  }
  StoredEvent normal = active;
  normal.time = FromTicks(activeAt + c.normalAfter);
  normal.message = Maybe(c.normalMessage);
  normal.changeMask = kChangeActiveState | kChangeMessage;
  // An acknowledgement given while active carries over; without one, the normal record still asks
  // for it.
  normal.newState = static_cast<WORD>(kStateEnabled | (acknowledged ? kStateAcknowledged : 0));
  normal.ackRequired = acknowledged ? FALSE : TRUE;
  normal.severity = c.severity / 2;
  normal.attributes.clear();
  if (c.units) normal.attributes = {Number(c.value - 1.0)};
  out->push_back(normal);

  // Acknowledged only after it returned to normal.
  if (c.ackAfter != 0 && c.ackAfter >= c.normalAfter) {
    // Copied from the normal record, not the active one, so it keeps the halved severity and the
    // normal message.
    StoredEvent ack = normal;
    ack.time = FromTicks(activeAt + c.ackAfter);
    ack.changeMask = kChangeAckState;
    ack.newState = kStateEnabled | kStateAcknowledged;
    ack.ackRequired = FALSE;
    ack.actorId = Text(OLESTR("operator1"));
    ack.attributes.clear();
    out->push_back(ack);
  }
}

}  // namespace

// All or nothing: rows gather in a local vector and reach the caller only after the last one is
// read. On failure events stays empty and problem says why.
bool ParseEventsCsv(const std::string& utf8, std::vector<StoredEvent>* events, Text* problem) {
  events->clear();
  problem->clear();
  std::vector<StoredEvent> parsed;
  size_t lineNumber = 0;
  try {
    // Skips a UTF-8 byte order mark, which would otherwise make the header comparison fail.
    size_t p = utf8.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    bool header = true;
    while (p < utf8.size()) {
      const size_t newline = utf8.find('\n', p);
      // Lines are cut before quotes are looked at, so a quoted text can't contain a line break.
      std::string line = utf8.substr(p, newline == std::string::npos ? std::string::npos : newline - p);
      p = newline == std::string::npos ? utf8.size() : newline + 1;
      ++lineNumber;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (header) {
        std::string expected;
        for (const char* column : kColumns) expected += (expected.empty() ? "" : ",") + std::string(column);
        if (line != expected) throw ParseError{"the header must be " + expected};
        header = false;
        continue;
      }
      // Blank lines after the header are skipped but still counted, so reported line numbers match
      // the file.
      if (line.empty()) continue;
      parsed.push_back(ReadRow(line));
    }
    if (header) {
      lineNumber = 1;
      throw ParseError{"the file is empty (no header)"};
    }
  } catch (const ParseError& error) {
    *problem = Ascii("line " + std::to_string(lineNumber) + ", " + error.what);
    return false;
  } catch (...) {
    *problem = Ascii("out of memory");
    return false;
  }
  std::stable_sort(parsed.begin(), parsed.end(), EarlierEvent);
  events->swap(parsed);
  return true;
}

// Builds the events of the eight days before end, with end first rounded down to a full hour. The
// result depends on that hour alone.
std::vector<StoredEvent> DemoPlantEvents(const FILETIME& end) {
  const ULONGLONG last = Ticks(end) - Ticks(end) % kTicksPerHour;
  const ULONGLONG first = last - 8 * kTicksPerDay;
  const ULONGLONG firstDay = first - first % kTicksPerDay;
  std::vector<StoredEvent> events;
  DWORD cookie = 1000;
  // Nine calendar days are built because a window of eight days that starts within a day touches
  // nine. When end is midnight, the ninth day lies wholly outside and is dropped below.
  for (int day = 0; day <= 8; ++day) {
    const ULONGLONG dayStart = firstDay + static_cast<ULONGLONG>(day) * kTicksPerDay;
    // The historian's own notice, a simple event without condition, actor or attributes.
    StoredEvent notice;
    notice.source = Text(OLESTR("Plant"));
    notice.time = FromTicks(dayStart + 6 * kTicksPerHour);
    notice.message = Text(OLESTR("Daily archive completed"));
    notice.eventType = kSimpleEvent;
    notice.category = 3;
    notice.severity = 100;
    notice.quality = 192;
    events.push_back(notice);
    for (size_t i = 0; i < sizeof kDemoConditions / sizeof kDemoConditions[0]; ++i) {
      const DemoCondition& c = kDemoConditions[i];
      // Drops each condition every third day: day 0 skips the third row, day 1 the second, day 2
      // the first and fourth.
      if ((day + static_cast<int>(i)) % 3 == 2) continue;  // not every alarm every day
      // Alarms come seven minutes later each day. The cookie is raised first, so the first
      // lifecycle has 1001 and no two share one.
      AddLifecycle(c, dayStart + c.firstOffset + static_cast<ULONGLONG>(day) * 7 * kTicksPerMinute, ++cookie, day,
                   &events);
    }
    // An operator's set-point change, a tracking event with the old and new values; every other
    // day without a message.
    StoredEvent change;
    change.source = Text(demo::kBoilerTemperature);
    change.time = FromTicks(dayStart + 11 * kTicksPerHour + 30 * kTicksPerMinute);
    if (day % 2 == 0) change.message = Text(OLESTR("Set point changed"));
    change.eventType = kTrackingEvent;
    change.category = 4;
    change.severity = 200;
    change.quality = 192;
    change.actorId = Text(day % 2 == 0 ? OLESTR("operator1") : OLESTR("operator2"));
    // The old value comes first, then the new one.
    change.attributes = {Number(80.0 + day), Number(81.0 + day)};
    events.push_back(change);
  }
  std::vector<StoredEvent> inRange;
  for (StoredEvent& e : events) {
    // The cut is by record, not by lifecycle: if the window opens at 10:00, the boiler
    // temperature's activation at 09:40 is dropped while its return to normal at 10:05 stays.
    if (Ticks(e.time) >= first && Ticks(e.time) < last) inRange.push_back(std::move(e));
  }
  // Needed because a day's events are not added in time order: the 06:00 notice goes in before the
  // tank alarm of 02:15.
  std::stable_sort(inRange.begin(), inRange.end(), EarlierEvent);
  return inRange;
}

// The found pointers refer into events and hold only while that vector is unchanged. An event must
// pass every accepted filter; with none, the time range alone decides.
void SearchEvents(const std::vector<StoredEvent>& events, const FILETIME& start, const FILETIME& end,
                  DWORD maxCount, const std::vector<EventFilter>& filters, std::vector<HRESULT>* errors,
                  std::vector<const StoredEvent*>* found) {
  errors->clear();
  found->clear();
  std::vector<PreparedFilter> prepared;
  for (const EventFilter& filter : filters) {
    PreparedFilter ready;
    const HRESULT hr = Prepare(filter, &ready);
    // One code per filter, in the same order. A refused filter doesn't narrow the search; only its
    // code tells the caller.
    errors->push_back(hr);
    if (SUCCEEDED(hr)) prepared.push_back(std::move(ready));
  }
  const ULONGLONG from = Ticks(start);
  const ULONGLONG to = Ticks(end);
  // The start is included and the end excluded in both directions. From 10:00 to 11:00 takes 10:00
  // but not 11:00; from 11:00 back to 10:00 takes 11:00 but not 10:00. Equal times take just that
  // instant.
  const auto inRange = [&](ULONGLONG t) {
    if (from < to) return t >= from && t < to;
    if (from > to) return t > to && t <= from;
    return t == from;
  };
  // Returns whether to continue, not whether the event matched, so events passed over return true.
  // With maxCount 2 the second match ends the walk; zero means no limit.
  const auto consider = [&](const StoredEvent& e) {
    if (!inRange(Ticks(e.time))) return true;
    for (const PreparedFilter& filter : prepared) {
      if (!filter.Matches(e)) return true;
    }
    found->push_back(&e);
    return maxCount == 0 || found->size() < maxCount;
  };
  if (from <= to) {
    for (auto it = events.begin(); it != events.end() && consider(*it); ++it) {
    }
  } else {
    // Walking backwards gives the newest events first, so a limit keeps those closest to the start
    // time.
    for (auto it = events.rbegin(); it != events.rend() && consider(*it); ++it) {
    }
  }
}

bool LoadEventsFile(const char* path, std::vector<StoredEvent>* events, Text* problem) {
  // Clears the list before reading, so a file that can't be read also leaves it empty.
  events->clear();
  std::string content;
  std::string reason;
  if (!csv::ReadFileText(path, &content, &reason)) {
    *problem = Ascii(reason);
    return false;
  }
  return ParseEventsCsv(content, events, problem);
}

EventStore::EventStore() {
  char path[1024];
  // Zero means the variable is unset or empty. If the buffer is too small, the result is the size
  // needed, which is at least sizeof path, and the buffer's content can't be used.
  const DWORD length = GetEnvironmentVariableA("TVXHDASIM_EVENTS", path, sizeof path);
  if (length == 0) {
    events_ = DemoPlantEvents(FromTicks(demo::kDemoEnd));
    return;
  }
  Text problem;
  if (length < sizeof path && LoadEventsFile(path, &events_, &problem)) return;
  if (length >= sizeof path) problem = Ascii("the path is too long");
  events_.clear();
  // The path is named only if it fitted in the buffer.
  const Text name = length < sizeof path ? Ascii(path) : Text();
  const Text status = Text(OLESTR("Events file ")) + name + Text(OLESTR(": ")) + problem;
  // A bad file is reported through the historian's status rather than an exception, so
  // construction still succeeds, with no events.
  HistoryStore::Instance().SetStatus(kHistorianDown, status.c_str());
}

const EventStore& EventStore::Instance() {
  // Initialised once, even when several threads call at the same time. If the constructor throws,
  // the next call tries again.
  static const EventStore store;
  return store;
}

// Forces the load at a moment of the caller's choosing and keeps exceptions from leaving. False
// means construction threw; an events file that failed to load still gives true.
bool LoadEventStore() noexcept {
  try {
    EventStore::Instance();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace tvx::sim
