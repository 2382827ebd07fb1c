// Loading the sample historian's history and item attributes from CSV files the test writes.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "sim/history_file.h"
#include "sim/history_store.h"
#include "support/leak_check.h"

namespace {

using namespace tvx::sim;
using tvx::com::OleString;

// A file in the working folder, removed again at the end of the test.
class TempFile {
 public:
  // The stream is closed when the constructor ends, so the content is completely written before a
  // loader opens the file.
  TempFile(const std::string& name, const std::string& content) : path_(name) {
    // Binary mode keeps the bytes as given; text mode on Windows would turn each \n into \r\n and
    // spoil the tests of mixed line endings.
    std::ofstream file(path_, std::ios::binary);
    file << content;
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

// Non-ASCII units become '?', which is enough for the messages compared here.
std::string Narrow(const OleString& text) {
  std::string result;
  for (OLECHAR c : text) result.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return result;
}

// Counted in 100 ns ticks from 1601-01-01: 155315 days of 864000000000 ticks each.
constexpr ULONGLONG k2026_03_29 = 134192160000000000ULL;  // 2026-03-29T00:00:00Z

class HistoryFileTest : public tvx::test::LeakCheckedTest {};

// One good pair of files covers the byte order mark, both line endings, a blank line, quoted
// fields, rows out of time order and the three value types. The item file describes two of the
// four items, so the others show that a description is optional.
TEST_F(HistoryFileTest, LoadsItemsValuesAndAttributes) {
  TempFile history("hf_good_history.csv",
                   "\xEF\xBB\xBFItemID,Timestamp,Value,Quality\r\n"
                   "Site.Line1.Speed,2026-03-29T00:59:59.5Z,12.5,192\r\n"
                   "Site.Line1.Speed,2026-03-29T00:00:00Z,-1e3,64\r\n"
                   "\r\n"
                   "Site.Line1.Running,2026-03-29T00:00:00.0000001Z,true,192\n"
                   "Site.Line1.Running,2026-03-29T01:00:00Z,false,0\n"
                   "Site.Note,2026-03-29T00:00:00Z,\"say \"\"hi\"\", \xC3\xA4\",4294967295\n"
                   "Root,1601-01-01T00:00:00Z,0,192\n");
  TempFile items("hf_good_items.csv",
                 "ItemID,Description,EngUnits,NormalMinimum,NormalMaximum,Stepped\n"
                 "Site.Line1.Speed,\"Belt speed, measured\",m/s,0,2.5,true\n"
                 "Site.Line1.Running,Running,,,,\n");
  HistoryStore store(LoadHistoryFiles(history.path(), items.path()));
  DWORD status = 0;
  OleString text;
  ASSERT_TRUE(store.ReadStatus(&status, &text));
  // Prints the status text on failure, which names the file, the line and the reason.
  ASSERT_EQ(status, kHistorianUp) << Narrow(text);
  ASSERT_EQ(store.ItemCount(), 4u);
  EXPECT_EQ(store.ItemAt(0)->ItemId(), OLESTR("Site.Line1.Speed"));  // order of first appearance
  EXPECT_EQ(OleString(store.FindItem(OLESTR("Site.Line1.Speed"))->LeafName()), OLESTR("Speed"));
  // An ID without a dot is all leaf, so its branch part has length 0.
  EXPECT_EQ(store.FindItem(OLESTR("Root"))->BranchLength(), 0u);

  HistoryItem* speed = store.FindItem(OLESTR("Site.Line1.Speed"));
  const ItemAttributes& a = speed->Attributes();
  // The data type is not a column of either file; it follows from the values, here numbers.
  EXPECT_EQ(a.dataType, VT_R8);
  EXPECT_EQ(a.description, OLESTR("Belt speed, measured"));
  EXPECT_EQ(a.engUnits, OLESTR("m/s"));
  EXPECT_EQ(a.normalMinimum, 0.0);
  EXPECT_EQ(a.normalMaximum, 2.5);
  EXPECT_TRUE(a.stepped);
  {
    // The block ends the guard's lifetime before the next item is looked at.
    ReadLockedHistory values(*speed);
    ASSERT_EQ(values->values.size(), 2u);
    EXPECT_EQ(values->values[0].time, k2026_03_29);  // sorted by time
    EXPECT_EQ(values->values[0].value, HistoryValue::Number(-1000));
    EXPECT_EQ(values->values[0].quality, 64u);
    // 00:59:59.5 is 3599 whole seconds plus half a second, which is 5000000 ticks. This row comes
    // first in the file but second in the store.
    EXPECT_EQ(values->values[1].time, k2026_03_29 + 3599 * kTicksPerSecond + 5000000);
    EXPECT_TRUE(values->modifications.empty());
    EXPECT_TRUE(values->annotations.empty());
  }
  HistoryItem* running = store.FindItem(OLESTR("Site.Line1.Running"));
  EXPECT_EQ(running->Attributes().dataType, VT_BOOL);
  EXPECT_TRUE(running->Attributes().stepped);  // Booleans are stepped unless the file says not
  // An empty limit is stored as absent and not as 0, which would be a real limit, as the minimum
  // of Speed shows.
  EXPECT_FALSE(running->Attributes().normalMinimum.has_value());
  EXPECT_TRUE(running->Attributes().engUnits.empty());
  {
    ReadLockedHistory values(*running);
    // The seventh decimal is one tick, the finest step a timestamp can have.
    EXPECT_EQ(values->values[0].time, k2026_03_29 + 1);
    EXPECT_TRUE(values->values[0].value.AsBoolean());
    EXPECT_FALSE(values->values[1].value.AsBoolean());
  }
  ReadLockedHistory note(*store.FindItem(OLESTR("Site.Note")));
  ASSERT_NE(note->values[0].value.AsText(), nullptr);
  // The two UTF-8 bytes C3 A4 become the single unit E4. It is appended as a number so that the
  // source file's encoding does not matter.
  EXPECT_EQ(*note->values[0].value.AsText(), OleString(OLESTR("say \"hi\", ")) + OLECHAR(0xE4));
  // The full unsigned 32-bit range is accepted; the next test has 4294967296 refused.
  EXPECT_EQ(note->values[0].quality, 0xFFFFFFFFu);
  ReadLockedHistory root(*store.FindItem(OLESTR("Root")));
  // The first moment of the time scale gives 0, so a time of 0 is a valid value here and does not
  // mean "no time".
  EXPECT_EQ(root->values[0].time, 0u);
}

// Covers the header, the field count, each column's syntax, the quoting, and the rules that span
// rows: one value type per item and one value per time.
TEST_F(HistoryFileTest, BrokenFilesLoadNothingAndSayWhereAndWhy) {
  const std::string header = "ItemID,Timestamp,Value,Quality\n";
  const std::string good = "A.B,2026-03-29T00:00:00Z,1,192\n";
  struct Row {
    const char* name;
    std::string content;
    int line;
    const char* problem;
  } rows[] = {
      {"header", "ItemID,Time,Value,Quality\n" + good, 1, "expected the header"},
      {"no header", "", 1, "expected the header"},
      {"fields", header + good + "A.B,2026-03-29T00:00:01Z,1\n", 3, "expected 4 fields, found 3"},
      {"timestamp", header + "A.B,2026-03-29 00:00:00Z,1,192\n", 2, "timestamp"},
      {"eight digits", header + "A.B,2026-03-29T00:00:00.12345678Z,1,192\n", 2, "timestamp"},
      {"no zone", header + "A.B,2026-03-29T00:00:00,1,192\n", 2, "timestamp"},
      {"february", header + "A.B,2025-02-29T00:00:00Z,1,192\n", 2, "timestamp"},
      {"before 1601", header + "A.B,1600-12-31T23:59:59Z,1,192\n", 2, "timestamp"},
      {"value", header + "A.B,2026-03-29T00:00:00Z,abc,192\n", 2, "value 'abc'"},
      {"True", header + "A.B,2026-03-29T00:00:00Z,True,192\n", 2, "value 'True'"},
      {"nan", header + "A.B,2026-03-29T00:00:00Z,nan,192\n", 2, "value 'nan'"},
      {"quality", header + "A.B,2026-03-29T00:00:00Z,1,good\n", 2, "quality 'good'"},
      {"quality range", header + "A.B,2026-03-29T00:00:00Z,1,4294967296\n", 2, "quality"},
      {"open quote", header + "A.B,2026-03-29T00:00:00Z,\"abc,192\n", 2, "does not end"},
      {"stray quote", header + "A.B,2026-03-29T00:00:00Z,ab\"c,192\n", 2, "quote inside"},
      {"empty id", header + ",2026-03-29T00:00:00Z,1,192\n", 2, "empty item ID"},
      {"empty part", header + "A..B,2026-03-29T00:00:00Z,1,192\n", 2, "empty part"},
      {"mixed types", header + good + "A.B,2026-03-29T00:00:01Z,true,192\n", 3, "mixes value types"},
      {"duplicate", header + good + "C,2026-03-29T00:00:00Z,1,192\n" + good, 4, "same time"},
      {"utf-8", header + "A.\xC3,2026-03-29T00:00:00Z,1,192\n", 2, "UTF-8"},
  };
  for (const Row& row : rows) {
    TempFile file(std::string("hf_broken_") + row.name + ".csv", row.content);
    // Without an item file the store depends on the history file alone, so the error must come
    // from there.
    HistoryStore store(LoadHistoryFiles(file.path(), nullptr));
    // The good rows before the broken one are dropped too; a store is loaded completely or not at
    // all.
    EXPECT_EQ(store.ItemCount(), 0u) << row.name;
    DWORD status = 0;
    OleString text;
    ASSERT_TRUE(store.ReadStatus(&status, &text));
    EXPECT_EQ(status, kHistorianDown) << row.name;
    const std::string message = Narrow(text);
    const std::string where = std::string(file.path()) + ", line " + std::to_string(row.line) + ": ";
    EXPECT_EQ(message.compare(0, where.size(), where), 0) << row.name << ": " << message;
    EXPECT_NE(message.find(row.problem), std::string::npos) << row.name << ": " << message;
  }
}

// The history file here is valid, so each failure in the loop is due to the item file.
TEST_F(HistoryFileTest, BrokenItemFilesAndMissingFilesLoadNothing) {
  TempFile history("hf_items_history.csv", "ItemID,Timestamp,Value,Quality\nA.B,2026-03-29T00:00:00Z,1,192\n");
  const std::string header = "ItemID,Description,EngUnits,NormalMinimum,NormalMaximum,Stepped\n";
  struct Row {
    const char* name;
    std::string content;
    int line;
    const char* problem;
  } rows[] = {
      {"header", "ItemID,Description\n", 1, "expected the header ItemID,Description,EngUnits"},
      {"unknown", header + "A.C,,,,,\n", 2, "not in the history file"},
      {"twice", header + "A.B,,,,,\nA.B,,,,,\n", 3, "described twice"},
      {"minimum", header + "A.B,,,low,,\n", 2, "NormalMinimum 'low'"},
      {"stepped", header + "A.B,,,,,yes\n", 2, "Stepped 'yes'"},
      {"fields", header + "A.B,,,\n", 2, "expected 6 fields, found 4"},
  };
  for (const Row& row : rows) {
    TempFile items(std::string("hf_items_") + row.name + ".csv", row.content);
    HistoryStore store(LoadHistoryFiles(history.path(), items.path()));
    // A mistake in the item file also discards the history, although that was read without error.
    EXPECT_EQ(store.ItemCount(), 0u) << row.name;
    DWORD status = 0;
    OleString text;
    ASSERT_TRUE(store.ReadStatus(&status, &text));
    EXPECT_EQ(status, kHistorianDown);
    const std::string message = Narrow(text);
    // Built from the path of the item file, so the test fails if the error is blamed on the
    // history file.
    const std::string where = std::string(items.path()) + ", line " + std::to_string(row.line) + ": ";
    EXPECT_EQ(message.compare(0, where.size(), where), 0) << row.name << ": " << message;
    EXPECT_NE(message.find(row.problem), std::string::npos) << row.name << ": " << message;
  }

  HistoryStore missing(LoadHistoryFiles("hf_no_such_file.csv", nullptr));
  DWORD status = 0;
  OleString text;
  ASSERT_TRUE(missing.ReadStatus(&status, &text));
  EXPECT_EQ(status, kHistorianDown);
  // No line number, since nothing was read; the system's reason follows the path.
  EXPECT_EQ(Narrow(text), "hf_no_such_file.csv: cannot be opened: No such file or directory");
  // The status text set through the control interface wins until the status is reset, which
  // brings the load error back.
  ASSERT_EQ(missing.SetStatus(kHistorianUp, OLESTR("forced")), S_OK);
  // The load error has to be kept apart from the forced status, or there would be nothing to
  // return to.
  missing.ResetStatus();
  ASSERT_TRUE(missing.ReadStatus(&status, &text));
  EXPECT_EQ(status, kHistorianDown);
  // 19 is the length of the file name, so only the start of the text is compared.
  EXPECT_EQ(Narrow(text).compare(0, 19, "hf_no_such_file.csv"), 0);

  // An item file without a history file loads nothing, and says why.
  HistoryStore itemsOnly(LoadHistoryFrom(nullptr, history.path()));
  ASSERT_TRUE(itemsOnly.ReadStatus(&status, &text));
  EXPECT_EQ(status, kHistorianDown);
  EXPECT_EQ(itemsOnly.ItemCount(), 0u);
  // The path given is a history file and has the wrong header for an item file. The reason is
  // still the missing history file, so that is what gets reported first.
  EXPECT_NE(Narrow(text).find("the item file needs a history file"), std::string::npos) << Narrow(text);
}

}  // namespace
