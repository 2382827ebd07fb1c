// The sample historian's stored events: the events file's format, the demo plant's events, the
// search (range, limit, each kind of filter), and the session's ITVXHDA_SyncRead over them.
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "com/owners.h"
#include "convert/hda_reply.h"
#include "opchda.h"
#include "sim/demo_plant.h"
#include "sim/event_store.h"
#include "sim/history_store.h"
#include "sim/sim_server.h"
#include "support/leak_check.h"
#include "support/time_text.h"
#include "support/automation_arguments.h"

namespace tvx::test {
namespace {

using com::ComPtr;
using com::UniqueVariant;
using sim::EventAttribute;
using sim::EventFilter;
using sim::StoredEvent;
using Text = std::basic_string<OLECHAR>;

const std::string kHeader =
    "Source,Time,ActiveTime,Message,EventType,Category,Severity,ConditionName,SubConditionName,ChangeMask,"
    "NewState,Quality,AckRequired,Cookie,ActorID,Attributes\n";

std::string Narrow(const Text& text) {
  std::string out;
  for (OLECHAR c : text) out.push_back(c < 128 ? static_cast<char>(c) : '?');
  return out;
}

// A failed parse is recorded with EXPECT because ASSERT cannot be used in a function that returns
// a value. The caller therefore continues, possibly with an empty list, and has to check the size
// before it indexes.
std::vector<StoredEvent> Parse(const std::string& rows) {
  std::vector<StoredEvent> events;
  Text problem;
  EXPECT_TRUE(sim::ParseEventsCsv(kHeader + rows, &events, &problem)) << Narrow(problem);
  return events;
}

class EventsFile : public LeakCheckedTest {};

// The three rows stand in the file newest first, with both line endings and a blank line between
// them, so one input covers quoting, sorting and line handling. The Attributes column has its own
// inner syntax: values separated by ';', each a number, true or false, or a quoted text.
TEST_F(EventsFile, EveryColumnIsRead) {
  const auto events = Parse(
      "\"Plant.Tank1.Level\",2026-03-29T00:59:59.5Z,2026-03-29T00:59:58.1234567Z,\"Level \"\"high\"\", 4.6 m\","
      "4,2,700,LevelAlarm,HI,3,3,192,true,4000000000,operator1,4.6;true;\"m, \"\"metres\"\"; high\";-1.5e2\r\n"
      "Plant,2026-03-28T10:00:00Z,,Archive done,1,3,100,,,0,0,0,false,0,,\n"
      "\n"
      "\"\",2026-03-28T09:00:00.0Z,,\"\",2,4,200,\"\",,0,1,65535,false,1,\"Ünïcødé\",false\n");
  // Stops the test before the references below index a short list. Three, not four: the blank line
  // yields no event and no error.
  ASSERT_EQ(events.size(), 3u);
  // In time order.
  const StoredEvent& tracking = events[0];
  const StoredEvent& simple = events[1];
  const StoredEvent& alarm = events[2];
  EXPECT_EQ(alarm.source, Text(OLESTR("Plant.Tank1.Level")));
  EXPECT_EQ(Ticks(alarm.time), Ticks(UtcFileTime("2026-03-29 00:59:59.500")));
  // Ticks are 100 ns, so the seven decimals of .1234567 are exactly 1234567 ticks on top of the
  // whole second. This fails if the parser rounds to milliseconds.
  EXPECT_EQ(Ticks(alarm.activeTime), Ticks(UtcFileTime("2026-03-29 00:59:58.000")) + 1234567);
  EXPECT_EQ(alarm.message, Text(OLESTR("Level \"high\", 4.6 m")));
  EXPECT_EQ(alarm.eventType, 4u);
  EXPECT_EQ(alarm.category, 2u);
  EXPECT_EQ(alarm.severity, 700u);
  EXPECT_EQ(alarm.conditionName, Text(OLESTR("LevelAlarm")));
  EXPECT_EQ(alarm.subConditionName, Text(OLESTR("HI")));
  EXPECT_EQ(alarm.changeMask, 3);
  EXPECT_EQ(alarm.newState, 3);
  EXPECT_EQ(alarm.quality, 192);
  EXPECT_EQ(alarm.ackRequired, TRUE);
  // Above 2147483647, so the cookie has to be read as an unsigned 32-bit number.
  EXPECT_EQ(alarm.cookie, 4000000000u);
  EXPECT_EQ(alarm.actorId, Text(OLESTR("operator1")));
  // Four values although the field holds four ';' characters' worth of text: the one inside the
  // quoted "m, ""metres""; high" does not separate, and neither does its comma end the column.
  ASSERT_EQ(alarm.attributes.size(), 4u);
  EXPECT_EQ(alarm.attributes[0].kind, EventAttribute::Kind::kNumber);
  EXPECT_EQ(alarm.attributes[0].number, 4.6);
  EXPECT_EQ(alarm.attributes[1].kind, EventAttribute::Kind::kBoolean);
  EXPECT_TRUE(alarm.attributes[1].boolean);
  EXPECT_EQ(alarm.attributes[2].kind, EventAttribute::Kind::kText);
  EXPECT_EQ(alarm.attributes[2].text, Text(OLESTR("m, \"metres\"; high")));
  // The exponent form is accepted: -1.5e2 is -150.
  EXPECT_EQ(alarm.attributes[3].number, -150.0);

  // Empty fields are null texts, zero times and no attributes.
  EXPECT_EQ(simple.source, Text(OLESTR("Plant")));
  EXPECT_EQ(Ticks(simple.activeTime), 0u);
  EXPECT_FALSE(simple.conditionName);
  EXPECT_FALSE(simple.subConditionName);
  EXPECT_FALSE(simple.actorId);
  EXPECT_EQ(simple.ackRequired, FALSE);
  EXPECT_TRUE(simple.attributes.empty());

  // "" is an empty text, not a null one; UTF-8 is read as such.
  EXPECT_EQ(tracking.source, Text());
  EXPECT_EQ(tracking.message, Text());
  EXPECT_EQ(tracking.conditionName, Text());
  // This field is empty without quotes, while ConditionName just before it is written as "". The
  // pair shows that the quotes alone decide between null and empty text.
  EXPECT_FALSE(tracking.subConditionName);
  // The largest value 16 bits can hold; the next test has 65536 refused in ChangeMask.
  EXPECT_EQ(tracking.quality, 65535);
  // Spelled as UTF-16 code units so that the expected text does not depend on how the compiler
  // reads this source file.
  const OLECHAR unicode[] = {0xDC, 'n', 0xEF, 'c', 0xF8, 'd', 0xE9, 0};
  EXPECT_EQ(tracking.actorId, Text(unicode));
  ASSERT_EQ(tracking.attributes.size(), 1u);
  EXPECT_EQ(tracking.attributes[0].kind, EventAttribute::Kind::kBoolean);
  EXPECT_FALSE(tracking.attributes[0].boolean);
}

// Parsing is all or nothing: one bad row discards the good rows before it as well. The problem
// text leads with the line and, where one field is at fault, the column.
TEST_F(EventsFile, AFileThatCannotBeParsedLoadsNothingAndSaysWhere) {
  const std::string good = "A,2026-01-01T00:00:00Z,,m,1,1,1,,,0,0,192,false,0,,\n";
  struct Row {
    std::string content;
    const char* problem;
  };
  const Row rows[] = {
      {"", "line 1, the file is empty"},
      {"Source,Time\n" + good, "line 1, the header must be"},
      {kHeader + good + "A,2026-01-01T00:00:00Z,,m,1,1\n", "line 3, expected 16 columns, found 6"},
      {kHeader + good + "A,2026-01-01 00:00:00,,m,1,1,1,,,0,0,192,false,0,,\n", "line 3, column Time: not an ISO"},
      {kHeader + "A,2026-02-30T00:00:00Z,,m,1,1,1,,,0,0,192,false,0,,\n", "line 2, column Time"},
      {kHeader + "A,2026-01-01T00:00:00.12345678Z,,m,1,1,1,,,0,0,192,false,0,,\n", "line 2, column Time"},
      {kHeader + "A,2026-01-01T00:00:00Z,x,m,1,1,1,,,0,0,192,false,0,,\n", "line 2, column ActiveTime"},
      {kHeader + "A,2026-01-01T00:00:00Z,,m,1,1,-5,,,0,0,192,false,0,,\n", "line 2, column Severity: not a decimal"},
      {kHeader + "A,2026-01-01T00:00:00Z,,m,1,1,1,,,65536,0,192,false,0,,\n", "line 2, column ChangeMask: number out of range"},
      {kHeader + "A,2026-01-01T00:00:00Z,,m,1,1,,,,0,0,192,false,0,,\n", "line 2, column Severity: a decimal number is required"},
      {kHeader + "A,2026-01-01T00:00:00Z,,m,1,1,1,,,0,0,192,yes,0,,\n", "line 2, column AckRequired"},
      {kHeader + "\"A,2026-01-01T00:00:00Z,,m,1,1,1,,,0,0,192,false,0,,\n", "line 2, a quoted text is not closed"},
      {kHeader + "\"A\"x,2026-01-01T00:00:00Z,,m,1,1,1,,,0,0,192,false,0,,\n", "line 2, column Source: text after"},
      {kHeader + "A,2026-01-01T00:00:00Z,,m,1,1,1,,,0,0,192,false,0,,1;abc\n", "line 2, column Attributes: not a number"},
      {kHeader + "A,2026-01-01T00:00:00Z,,m,1,1,1,,,0,0,192,false,0,,1;\n", "line 2, column Attributes: a value is missing"},
      {kHeader + "A,2026-01-01T00:00:00Z,,m\xC3,1,1,1,,,0,0,192,false,0,,\n", "line 2, column Message: not UTF-8"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.problem);
    // Starts with one element so that the check for an empty list proves the parser cleared it; a
    // list that was empty from the start would prove nothing.
    std::vector<StoredEvent> events(1);
    Text problem;
    EXPECT_FALSE(sim::ParseEventsCsv(row.content, &events, &problem));
    EXPECT_TRUE(events.empty());
    // A match at position 0 makes the expected text a prefix, so a message may go on with details
    // such as the offending value.
    EXPECT_EQ(Narrow(problem).find(row.problem), 0u) << Narrow(problem);
  }
  // A missing file.
  std::vector<StoredEvent> events;
  Text problem;
  // A file that cannot be opened has no line to report, so the text holds just the reason. The
  // caller adds the path, as the status test below shows.
  EXPECT_FALSE(sim::LoadEventsFile("no-such-directory/events.csv", &events, &problem));
  EXPECT_EQ(Narrow(problem), "cannot be opened: No such file or directory");
}

// Run by ctest with TVXHDASIM_EVENTS naming a file that cannot be parsed: the historian reports
// that it is down and why.
TEST(EventsFileStatus, ABrokenFileShowsInTheStatus) {
  // A return of 0 means that the variable is not set, which is the normal case when the whole test
  // program is run directly.
  char path[512];
  if (GetEnvironmentVariableA("TVXHDASIM_EVENTS", path, sizeof path) == 0) {
    GTEST_SKIP() << "runs with TVXHDASIM_EVENTS naming a broken file";
  }
  // Loading returns true even though the file is broken. The failure is reported through the
  // historian's status instead, so the return value must not be taken as proof that events were
  // read.
  EXPECT_TRUE(sim::LoadEventStore());
  EXPECT_TRUE(sim::EventStore::Instance().events().empty());
  DWORD status = 0;
  Text text;
  // The events file has no status of its own: its error appears in the status of the history
  // store, the one that clients read.
  ASSERT_TRUE(sim::HistoryStore::Instance().ReadStatus(&status, &text));
  EXPECT_EQ(status, sim::kHistorianDown);
  const std::string shown = Narrow(text);
  EXPECT_EQ(shown.find("Events file "), 0u) << shown;
  EXPECT_NE(shown.find(path), std::string::npos) << shown;
  // Ties the test to the content of the file named by the variable: its third line must have the
  // word high in the Severity column.
  EXPECT_NE(shown.find(": line 3, column Severity: not a decimal number: high"), std::string::npos) << shown;
}

// ---- Searching ---------------------------------------------------------------------------------

class EventSearch : public LeakCheckedTest {
 protected:
  // Each event has its own hour and minute, by which Find identifies it. The rows differ on
  // purpose in single points: LevelAlarm and levelalarm, Operator1 and operator1, severities 600,
  // 500, 200 and 100, and a last event without a message, condition or actor.
  void SetUp() override {
    LeakCheckedTest::SetUp();
    events_ = Parse(
        "Plant.Tank1.Level,2026-01-01T01:00:00Z,2026-01-01T01:00:00Z,Tank 1 level HIGH,4,1,600,LevelAlarm,HI,1,3,192,true,1,,\n"
        "Plant.Tank1.Level,2026-01-01T01:10:00Z,2026-01-01T01:00:00Z,Tank 1 level HIGH,4,1,600,LevelAlarm,HI,2,7,192,false,1,Operator1,\n"
        "Plant.Tank2.Level,2026-01-01T02:00:00Z,2026-01-01T02:00:00Z,Tank 2 level low,4,1,500,levelalarm,LO,1,3,192,true,2,,\n"
        "Plant.Boiler.Temperature,2026-01-01T03:00:00Z,,Set point changed,2,4,200,,,0,0,192,false,0,operator1,80;81\n"
        "Plant,2026-01-01T04:00:00Z,,,1,3,100,,,0,0,192,false,0,,\n");
  }

  // The cookies, or for cookie 0 the hour, of what a search finds.
  std::vector<int> Find(const char* start, const char* end, DWORD max, const std::vector<EventFilter>& filters,
                        std::vector<HRESULT>* errors = nullptr) {
    std::vector<HRESULT> codes;
    // Receives pointers, not copies. They are turned into numbers before Find returns, so none is
    // kept beyond a later change of events_.
    std::vector<const StoredEvent*> found;
    sim::SearchEvents(events_, UtcFileTime(start), UtcFileTime(end), max, filters, &codes, &found);
    // One code per filter, in the order of the filters; tests that expect no failing filter leave
    // the pointer out.
    if (errors) *errors = codes;
    std::vector<int> out;
    for (const StoredEvent* e : found) {
      SYSTEMTIME st;
      FileTimeToSystemTime(&e->time, &st);
      // Hour times 100 plus minute, whatever the cookie is: the event at 01:10 becomes 110, the
      // one at 04:00 becomes 400.
      out.push_back(st.wHour * 100 + st.wMinute);
    }
    return out;
  }

  // Filled in SetUp; a derived fixture may put its own events here and still use Find.
  std::vector<StoredEvent> events_;
};

// The order of the two times selects the direction, and a limit of 0 means no limit.
TEST_F(EventSearch, RangeInBothDirectionsAndTheLimit) {
  const std::vector<EventFilter> none;
  EXPECT_EQ(Find("2026-01-01 00:00:00", "2026-01-02 00:00:00", 0, none), (std::vector<int>{100, 110, 200, 300, 400}));
  // The start is included, the end is not.
  EXPECT_EQ(Find("2026-01-01 01:10:00", "2026-01-01 03:00:00", 0, none), (std::vector<int>{110, 200}));
  // Start after end: newest first, the start included, the end not.
  EXPECT_EQ(Find("2026-01-01 03:00:00", "2026-01-01 01:10:00", 0, none), (std::vector<int>{300, 200}));
  // Equal times find the event at exactly that moment, although the end is otherwise excluded. A
  // plain start <= t < end test would find nothing here.
  EXPECT_EQ(Find("2026-01-01 02:00:00", "2026-01-01 02:00:00", 0, none), (std::vector<int>{200}));
  // The limit counts from the start time in the direction of the search: forwards it keeps the two
  // oldest events, backwards, in the next check, the two newest.
  EXPECT_EQ(Find("2026-01-01 00:00:00", "2026-01-02 00:00:00", 2, none), (std::vector<int>{100, 110}));
  EXPECT_EQ(Find("2026-01-02 00:00:00", "2026-01-01 00:00:00", 2, none), (std::vector<int>{400, 300}));
  EXPECT_TRUE(Find("2025-01-01 00:00:00", "2025-01-02 00:00:00", 0, none).empty());
}

// A filter is an id, a pointer to its value and a category. The checks show the ids: 1 matches the
// source against a pattern, 2 looks for a text within the message, 3 sets a lowest severity, 4
// compares the condition name and 5 the actor.
TEST_F(EventSearch, EachKindOfFilter) {
  // These own their strings and release them at the end of the test. The filters hold plain
  // pointers to them, so they have to outlive each Find.
  UniqueVariant source, sourceOne, message, condition, actor, text;
  V_VT(source.get()) = VT_BSTR;
  // Lower case against Plant.Tank1.Level and Plant.Tank2.Level: source patterns ignore case.
  V_BSTR(source.get()) = SysAllocString(OLESTR("plant.tank?.*"));
  V_VT(sourceOne.get()) = VT_BSTR;
  V_BSTR(sourceOne.get()) = SysAllocString(OLESTR("*BOILER*"));
  V_VT(message.get()) = VT_BSTR;
  // Found inside "Tank 1 level HIGH" but not in "Tank 2 level low", so it checks both the search
  // within the text and that case is ignored.
  V_BSTR(message.get()) = SysAllocString(OLESTR("level h"));
  V_VT(condition.get()) = VT_BSTR;
  V_BSTR(condition.get()) = SysAllocString(OLESTR("LEVELALARM"));
  V_VT(actor.get()) = VT_BSTR;
  V_BSTR(actor.get()) = SysAllocString(OLESTR("operator1"));
  // Lies between the severities 500 and 600, so the Tank 2 alarm drops out and both Tank 1 events
  // stay.
  VARIANT severity = LongArgument(550);
  VARIANT realSeverity;
  VariantInit(&realSeverity);
  V_VT(&realSeverity) = VT_R8;
  // A real number is accepted as well as an integer. 199.5 lets severity 200 pass and stops 100.
  V_R8(&realSeverity) = 199.5;
  const char* from = "2026-01-01 00:00:00";
  const char* to = "2026-01-02 00:00:00";
  EXPECT_EQ(Find(from, to, 0, {{1, source.get(), 0}}), (std::vector<int>{100, 110, 200}));
  EXPECT_EQ(Find(from, to, 0, {{1, sourceOne.get(), 0}}), (std::vector<int>{300}));
  EXPECT_EQ(Find(from, to, 0, {{2, message.get(), 0}}), (std::vector<int>{100, 110}));
  EXPECT_EQ(Find(from, to, 0, {{3, &severity, 0}}), (std::vector<int>{100, 110}));
  EXPECT_EQ(Find(from, to, 0, {{3, &realSeverity, 0}}), (std::vector<int>{100, 110, 200, 300}));
  EXPECT_EQ(Find(from, to, 0, {{4, condition.get(), 0}}), (std::vector<int>{100, 110, 200}));
  // The actor is compared exactly.
  EXPECT_EQ(Find(from, to, 0, {{5, actor.get(), 0}}), (std::vector<int>{300}));
  // Category: 0 any, another value only that category; filters are ANDed.
  EXPECT_EQ(Find(from, to, 0, {{1, source.get(), 4}}), (std::vector<int>{}));
  // The severity alone would keep four events; the category of the same filter leaves the one in
  // category 4.
  EXPECT_EQ(Find(from, to, 0, {{3, &realSeverity, 4}}), (std::vector<int>{300}));
  // The source keeps 100, 110 and 200, the severity then removes 200 with its 500, and the message
  // filter, limited to category 1, removes nothing more.
  EXPECT_EQ(Find(from, to, 0, {{1, source.get(), 0}, {3, &severity, 0}, {2, message.get(), 1}}),
            (std::vector<int>{100, 110}));
  // A value passed by reference counts as its content.
  VARIANT byRef;
  VariantInit(&byRef);
  V_VT(&byRef) = VT_BYREF | VT_VARIANT;
  // Refers to severity without owning anything, so severity must stay alive during the search and
  // byRef needs no clearing.
  V_VARIANTREF(&byRef) = &severity;
  EXPECT_EQ(Find(from, to, 0, {{3, &byRef, 0}}), (std::vector<int>{100, 110}));
}

// Source patterns count characters, a surrogate pair (here U+1F600) being one, and '*' is a
// wildcard also where the text holds a '*'.
class EventSourcePatterns : public EventSearch {
 protected:
  // Calls the base of EventSearch directly, since the events that EventSearch would parse are
  // replaced here anyway. The leak check still has to be set up first.
  void SetUp() override {
    LeakCheckedTest::SetUp();
    // Minute k of the hour: source k.
    const char* sources[] = {"Kessel.\xF0\x9F\x98\x80", "Kessel.A", "Kessel.AB",
                             "Kessel.\xF0\x9F\x98\x80\xF0\x9F\x98\x80", "*Kessel.1",
                             "Kessel.\xF0\x9F\x98\x80x"};
    std::string rows;
    for (int k = 0; k < 6; ++k) {
      // The minute is written as "0" plus one digit, which gives a valid time for k up to 9.
      rows += std::string(sources[k]) + ",2026-01-01T01:0" + std::to_string(k) + ":00Z,,,1,1,100,,,0,0,192,false,0,,\n";
    }
    events_ = Parse(rows);
  }

  // Runs the pattern as a source filter over the whole day and returns the indexes of the matching
  // sources: source k is found as 100 + k, so subtracting 100 gives k back.
  std::vector<int> Minutes(const Text& pattern) {
    UniqueVariant value;
    V_VT(value.get()) = VT_BSTR;
    // Copies by length, so the pattern reaches the search with exactly the units it holds,
    // surrogates included.
    V_BSTR(value.get()) = SysAllocStringLen(pattern.data(), static_cast<UINT>(pattern.size()));
    std::vector<int> minutes;
    for (int found : Find("2026-01-01 00:00:00", "2026-01-02 00:00:00", 0, {{1, value.get(), 0}}))
      minutes.push_back(found - 100);
    return minutes;
  }
};

TEST_F(EventSourcePatterns, QuestionMarkIsOneCharacterAndStarAnyRun) {
  const Text smiley = {0xD83D, 0xDE00};
  // "*" followed by the smiley has to match source 3, which ends in two of them: the star must
  // take in the first one after a match there leads nowhere. "Kessel.*" leaves out source 4, which
  // begins with a literal '*', while "?Kessel.?" finds it.
  const struct {
    Text pattern;
    std::vector<int> minutes;
  } cases[] = {
      {OLESTR("Kessel.?"), {0, 1}},
      {OLESTR("kessel.??"), {2, 3, 5}},
      {OLESTR("Kessel.???"), {}},
      {OLESTR("Kessel.?X"), {5}},
      {OLESTR("Kessel.*"), {0, 1, 2, 3, 5}},
      {OLESTR("Kessel.") + smiley, {0}},
      {OLESTR("*") + smiley, {0, 3}},
      {OLESTR("*") + smiley + OLESTR("?"), {3, 5}},
      {OLESTR("*.?"), {0, 1, 4}},
      {OLESTR("?Kessel.?"), {4}},
      {OLESTR("*1"), {4}},
      {OLESTR("*?"), {0, 1, 2, 3, 4, 5}},
  };
  for (const auto& c : cases) EXPECT_EQ(Minutes(c.pattern), c.minutes) << Narrow(c.pattern);
}

// Five filters of which four fail: ids 9 and 0 are unknown, a number is no source pattern, and
// "tank" is no severity. The one valid filter still narrows the result to the three events whose
// message contains "tank".
TEST_F(EventSearch, AFailingFilterFailsAloneAndTheRestApply) {
  UniqueVariant message;
  V_VT(message.get()) = VT_BSTR;
  V_BSTR(message.get()) = SysAllocString(OLESTR("tank"));
  VARIANT number = LongArgument(5);
  std::vector<HRESULT> errors;
  EXPECT_EQ(Find("2026-01-01 00:00:00", "2026-01-02 00:00:00", 0,
                 {{9, message.get(), 0}, {2, message.get(), 0}, {1, &number, 0}, {3, message.get(), 0}, {0, &number, 0}},
                 &errors),
            (std::vector<int>{100, 110, 200}));
  // The codes stand at the positions of their filters, so a caller can tell which one failed. An
  // unknown id and a value of the wrong type give different codes.
  EXPECT_EQ(errors, (std::vector<HRESULT>{E_INVALIDARG, S_OK, sim::kInvalidDataType, sim::kInvalidDataType,
                                          E_INVALIDARG}));
}

TEST(DemoPlantEvents, EightDaysOfAlarmLifecycles) {
  const FILETIME end = FileTimeOfTicks(sim::demo::kDemoEnd);
  const auto events = sim::DemoPlantEvents(end);
  // Must stop the test on failure, since front() and back() below need a list that is not empty.
  ASSERT_GT(events.size(), 50u);
  EXPECT_GE(Ticks(events.front().time), sim::demo::kDemoStart);
  EXPECT_LT(Ticks(events.back().time), Ticks(end));
  // Collects whether the demo data contains each special shape at least once, so that clients
  // tried against it meet null messages, missing attributes and several attributes.
  bool nullMessage = false, noAttributes = false, several = false, tracking = false, simple = false;
  for (size_t i = 0; i < events.size(); ++i) {
    if (i > 0) {
      // Equal times are allowed; the search only needs the events not to go backwards.
      EXPECT_LE(Ticks(events[i - 1].time), Ticks(events[i].time));
    }
    nullMessage = nullMessage || !events[i].message;
    noAttributes = noAttributes || events[i].attributes.empty();
    several = several || events[i].attributes.size() > 1;
    tracking = tracking || events[i].eventType == sim::kTrackingEvent;
    simple = simple || events[i].eventType == sim::kSimpleEvent;
  }
  EXPECT_TRUE(nullMessage && noAttributes && several && tracking && simple);
  // Every condition that became active returns to normal, each state change keeping its cookie
  // and its active time.
  for (const StoredEvent& e : events) {
    // The comparison is true when or-ing in the active-state flag changes nothing, that is, when
    // the flag is already set. Together with the active state it picks the events in which a
    // condition became active.
    if (e.eventType != sim::kConditionEvent || e.changeMask != (e.changeMask | sim::kChangeActiveState) ||
        !(e.newState & sim::kStateActive))
      continue;
    bool acknowledged = false, normal = false;
    for (const StoredEvent& later : events) {
      // Events of one alarm share its cookie. The time test also skips the event itself.
      if (later.cookie != e.cookie || Ticks(later.time) <= Ticks(e.time)) continue;
      EXPECT_EQ(Ticks(later.activeTime), Ticks(e.activeTime));
      acknowledged = acknowledged || (later.newState & sim::kStateAcknowledged);
      normal = normal || !(later.newState & sim::kStateActive);
    }
    // One hour in 100 ns ticks. An alarm raised in the last hour before the end may still be
    // active when the data stops, so its return to normal is not demanded.
    if (Ticks(e.time) + 3600ULL * 10000000ULL < Ticks(end)) {
      EXPECT_TRUE(normal) << e.cookie;
    }
    (void)acknowledged;
  }
}

// ---- The session's ITVXHDA_SyncRead ------------------------------------------------------------------

class SimEventSearch : public LeakCheckedTest {
 protected:
  // The object is requested directly by the interface under test. The default range covers the
  // whole demo plant, and tests change their own copy of it.
  void SetUp() override {
    LeakCheckedTest::SetUp();
    ASSERT_EQ(sim::CTVXHDASimServer::Create(IID_ITVXHDA_SyncRead, search_.put_void()), S_OK);
    start_.ftTime = FileTimeOfTicks(sim::demo::kDemoStart);
    end_.ftTime = FileTimeOfTicks(sim::demo::kDemoEnd);
  }
  void TearDown() override {
    // The fixture's members are destroyed only after TearDown, so the session is released by hand
    // before the base class finishes its part.
    search_.reset();
    LeakCheckedTest::TearDown();
  }

  ComPtr<ITVXHDA_SyncRead> search_;
  // Zeroed, so bString is FALSE and the time is taken from ftTime and not from a text.
  OPCHDA_TIME start_{};
  OPCHDA_TIME end_{};
};

TEST_F(SimEventSearch, RecordsAreTaskAllocatedAndComplete) {
  // With no buffer the call returns the size needed, so anything but 0 means that the variable is
  // set and other events are loaded.
  if (GetEnvironmentVariableA("TVXHDASIM_EVENTS", nullptr, 0) != 0) GTEST_SKIP() << "the demo plant's events only";
  DWORD ids[] = {9, 3};
  VARIANT values[2] = {LongArgument(1), LongArgument(800)};
  DWORD categories[] = {0, 0};
  HRESULT* errors = nullptr;
  DWORD count = 0;
  ONEVENTSTRUCT* records = nullptr;
  // S_FALSE and not S_OK because filter id 9 fails. The search still runs with the severity
  // filter, and the records are returned.
  ASSERT_EQ(search_->SearchRead(&start_, &end_, 0, 2, ids, values, categories, &errors, &count, &records), S_FALSE);
  ASSERT_NE(errors, nullptr);
  EXPECT_EQ(errors[0], E_INVALIDARG);
  EXPECT_EQ(errors[1], S_OK);
  ASSERT_GT(count, 0u);
  ASSERT_NE(records, nullptr);
  for (DWORD i = 0; i < count; ++i) {
    EXPECT_GE(records[i].dwSeverity, 800u);
    ASSERT_NE(records[i].szSource, nullptr);
    EXPECT_EQ(Text(records[i].szSource), Text(OLESTR("Plant.Boiler.Temperature")));
  }
  // Each record owns allocations of its own, so they are cleared first; freeing the array first
  // would lose the pointers to them.
  for (DWORD i = 0; i < count; ++i) convert::ClearHdaRecord(&records[i]);
  CoTaskMemFree(records);
  CoTaskMemFree(errors);

  // NumValues limits the count; no filters still gives an error array.
  ASSERT_EQ(search_->SearchRead(&start_, &end_, 3, 0, ids, values, categories, &errors, &count, &records), S_OK);
  // The demo plant has more than 50 events, so a count of 3 comes from the limit.
  EXPECT_EQ(count, 3u);
  EXPECT_NE(errors, nullptr);
  for (DWORD i = 0; i < count; ++i) convert::ClearHdaRecord(&records[i]);
  CoTaskMemFree(records);
  CoTaskMemFree(errors);
}

// The first part makes refused calls and checks that they leave the output variables untouched;
// the second makes a valid search with a time given as text.
TEST_F(SimEventSearch, ReadsRelativeTimesAndRefusesBadTextsAndNullPointers) {
  OLECHAR later[] = OLESTR("LATER");
  OPCHDA_TIME text{};
  text.bString = TRUE;
  text.szTime = later;
  DWORD ids[1] = {1};
  VARIANT values[1] = {LongArgument(1)};
  DWORD categories[1] = {0};
  HRESULT* errors = nullptr;
  // A value that no refused call would write by itself, so that the check for 7 below shows count
  // was left alone. Zero could not show that.
  DWORD count = 7;
  ONEVENTSTRUCT* records = nullptr;
  EXPECT_EQ(search_->SearchRead(&text, &end_, 0, 0, ids, values, categories, &errors, &count, &records), E_INVALIDARG);
  EXPECT_EQ(search_->SearchRead(&start_, &text, 0, 0, ids, values, categories, &errors, &count, &records), E_INVALIDARG);
  EXPECT_EQ(search_->SearchRead(&start_, &end_, 0, 1, nullptr, values, categories, &errors, &count, &records),
            E_INVALIDARG);
  EXPECT_EQ(search_->SearchRead(&start_, &end_, 0, 0, ids, values, categories, nullptr, &count, &records),
            E_INVALIDARG);
  EXPECT_EQ(errors, nullptr);
  EXPECT_EQ(count, 7u);
  EXPECT_EQ(records, nullptr);

  // From a relative time: NOW-100Y to the demo plant's start, backwards, finds its first event.
  OLECHAR longAgo[] = OLESTR("NOW-100Y");
  text.szTime = longAgo;
  // Returns instead of skipping, because the checks above hold with any events file and have
  // already run.
  if (GetEnvironmentVariableA("TVXHDASIM_EVENTS", nullptr, 0) != 0) return;
  // One day after the start of the demo plant, in 100 ns ticks. It serves as the start time of the
  // next search.
  end_.ftTime = FileTimeOfTicks(sim::demo::kDemoStart + 86400ULL * 10000000ULL);
  // The start is later than the end, so the search runs backwards, and the limit of 1 gives the
  // newest event up to that day.
  ASSERT_EQ(search_->SearchRead(&end_, &text, 1, 0, ids, values, categories, &errors, &count, &records), S_OK);
  ASSERT_EQ(count, 1u);
  EXPECT_LE(Ticks(records[0].ftTime), Ticks(end_.ftTime));
  convert::ClearHdaRecord(&records[0]);
  CoTaskMemFree(records);
  CoTaskMemFree(errors);
}

// Repeats one search while making allocation 0, then 1, then 2 and so on fail, until a run no
// longer gets as far as the failing one. Each run must either succeed or return E_OUTOFMEMORY, and
// must leave no allocation behind.
TEST_F(SimEventSearch, OutOfMemoryLeavesNothingBehind) {
  TVX_REQUIRE_NATIVE_HOOKS();
  DWORD ids[] = {2};
  // Built before the loop, so its string is part of the live count taken at the start of each run
  // and is not subject to the injected failures.
  VARIANT values[1];
  VariantInit(&values[0]);
  V_VT(&values[0]) = VT_BSTR;
  V_BSTR(&values[0]) = SysAllocString(OLESTR("e"));
  DWORD categories[] = {0};
  LONG n = 0;
  for (; n < 2000; ++n) {
    const LONG live = LiveAllocations();
    const LONG before = AllocationCount();
    HRESULT* errors = nullptr;
    DWORD count = 0;
    ONEVENTSTRUCT* records = nullptr;
    HRESULT hr;
    {
      // The inner block ends the injection right after the call, so the checks and the clean-up
      // can allocate again.
      ScopedAllocationFailure failure(n);
      hr = search_->SearchRead(&start_, &end_, 5, 1, ids, values, categories, &errors, &count, &records);
    }
    // With 12 allocations in a search, n = 12 gives 12 > 12, which is false, and the loop ends:
    // the failure was never met.
    const bool reached = AllocationCount() - before > n;
    // Success is accepted even when an allocation failed on the way; the results then have to be
    // freed before the live count is compared.
    if (SUCCEEDED(hr)) {
      for (DWORD i = 0; i < count; ++i) convert::ClearHdaRecord(&records[i]);
      CoTaskMemFree(records);
      CoTaskMemFree(errors);
    } else {
      EXPECT_EQ(hr, E_OUTOFMEMORY) << n;
      // On failure the caller gets null pointers and has nothing to free.
      EXPECT_EQ(errors, nullptr);
      EXPECT_EQ(records, nullptr);
    }
    EXPECT_EQ(LiveAllocations(), live) << n;
    if (!reached) break;
  }
  // Shows that the injection took effect: at least the runs 0 to 3 reached their failing
  // allocation.
  EXPECT_GT(n, 3);
  VariantClear(&values[0]);
}

}  // namespace
}  // namespace tvx::test
