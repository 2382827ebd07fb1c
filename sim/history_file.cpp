// The history and item attribute files: UTF-8 CSV, one record per line.
//
//   history: ItemID,Timestamp,Value,Quality
//   items:   ItemID,Description,EngUnits,NormalMinimum,NormalMaximum,Stepped
//
// A field is plain (no quote in it) or double-quoted ("" inside stands for one quote); a quoted
// field ends on its line. Empty lines are skipped; a byte-order mark and CRLF line ends are
// accepted.
#include "sim/history_file.h"

#include "sim/csv_text.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace tvx::sim {

namespace {

using csv::DecodeUtf8;
using csv::Field;
using csv::IsBlank;
using csv::ParseNumber;
using csv::ParseTimestamp;
using csv::ReadLines;

// A problem found while loading: the line (0: the file as a whole) and what is wrong.
struct LoadProblem {
  // Counted from 1, with the header and blank lines included, so that it matches what a text
  // editor shows.
  size_t line = 0;
  OleString text;
};

// Widens each byte to one character. The step through unsigned char keeps a byte such as 0xE9 at
// 0x00E9 where plain char is signed, instead of sign-extending it to 0xFFE9.
OleString Ascii(const char* text) {
  OleString result;
  for (; *text; ++text) result.push_back(static_cast<OLECHAR>(static_cast<unsigned char>(*text)));
  return result;
}

// A path for a message: UTF-8 where it is valid, byte by byte otherwise.
OleString PathText(const char* path) {
  OleString text;
  if (DecodeUtf8(path, &text)) return text;
  return Ascii(path);
}

// Puts file content into a message between single quotes. Bytes that do not decode are replaced by
// a fixed note, so a message can be built for any field.
OleString Quoted(const std::string& bytes) {
  OleString text;
  if (!DecodeUtf8(bytes, &text)) text = Ascii("(not UTF-8)");
  return OLESTR("'") + text + OLESTR("'");
}

// Splits one line into fields; false with *problem set for a malformed quoted field.
bool SplitLine(const std::string& line, std::vector<Field>* fields, OleString* problem) {
  csv::SplitProblem what;
  if (csv::SplitFields(line, 0, fields, &what)) return true;
  *problem = Ascii(csv::Describe(what));
  return false;
}

// Takes digits only, with no sign or space. At most ten digits are accepted, so the 64-bit sum
// cannot overflow before the range test: 4294967295 passes and 4294967296 is refused.
bool ParseQuality(const std::string& text, DWORD* quality) {
  if (text.empty() || text.size() > 10) return false;
  ULONGLONG value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 0xFFFFFFFFULL) return false;
  *quality = static_cast<DWORD>(value);
  return true;
}

// An item ID: non-empty, valid UTF-8, and no empty part between its dots.
bool ParseItemId(const Field& field, OleString* id, OleString* problem) {
  if (field.text.empty()) {
    *problem = Ascii("empty item ID");
    return false;
  }
  if (!DecodeUtf8(field.text, id)) {
    *problem = Ascii("the item ID is not valid UTF-8");
    return false;
  }
  // Refuses ".A", "A." and "A..B". HistoryItem cuts the leaf name after the last dot, so a
  // trailing dot would leave an item without a name. The test for an empty field comes first
  // because front and back need a character.
  if (id->front() == OLECHAR('.') || id->back() == OLECHAR('.') ||
      id->find(OLESTR("..")) != OleString::npos) {
    *problem = Ascii("item ID ") + Quoted(field.text) + Ascii(" has an empty part");
    return false;
  }
  return true;
}

// The names must match exactly, in case, order and number, and none may be quoted. Comparing the
// sizes first keeps fields[i] in range.
bool FieldsAre(const std::vector<Field>& fields, const std::vector<const char*>& names) {
  if (fields.size() != names.size()) return false;
  for (size_t i = 0; i < names.size(); ++i)
    if (fields[i].quoted || fields[i].text != names[i]) return false;
  return true;
}

OleString HeaderProblem(const std::vector<const char*>& names) {
  std::string header;
  for (const char* name : names) header += (header.empty() ? "" : ",") + std::string(name);
  return Ascii(("expected the header " + header).c_str());
}

OleString FieldCountProblem(size_t expected, size_t found) {
  return Ascii(("expected " + std::to_string(expected) + " fields, found " +
                std::to_string(found)).c_str());
}

// One history record. The line number outlives parsing because duplicate times are found only
// after sorting, when the file order is gone.
struct Row {
  ULONGLONG time;
  HistoryValue value;
  DWORD quality;
  size_t line;
};

// An item being collected. The type stays VT_EMPTY only until the row that created the item sets
// it, and attributesGiven marks that the items file has already described it.
struct PendingItem {
  OleString id;
  VARTYPE type = VT_EMPTY;
  std::vector<Row> rows;
  ItemAttributes attributes;
  bool attributesGiven = false;
};

// The record readers address columns by position, from fields[0] to fields[3] here and to
// fields[5] for the items file, so a change of order or number here must be made there too.
const std::vector<const char*> kHistoryHeader = {"ItemID", "Timestamp", "Value", "Quality"};
const std::vector<const char*> kItemsHeader = {"ItemID",        "Description",   "EngUnits",
                                               "NormalMinimum", "NormalMaximum", "Stepped"};

// Reads the records of a file with the given header, one line at a time: `readRecord(fields,
// line)` takes the fields of each line after the header (as many as the header names). False,
// with *problem saying where and what, for a file that cannot be read, a missing or wrong header,
// a malformed line, or a record that `readRecord` refuses (having set problem->text).
template <class ReadRecord>
bool ReadRecords(const char* path, const std::vector<const char*>& header, LoadProblem* problem,
                 ReadRecord readRecord) {
  std::vector<std::string> lines;
  std::string reason;
  if (!ReadLines(path, &lines, &reason)) {
    problem->line = 0;
    problem->text = Ascii(reason.c_str());
    return false;
  }
  std::vector<Field> fields;
  bool headerSeen = false;
  for (size_t n = 0; n < lines.size(); ++n) {
    // Set before any check, so that every failure below, including one reported by readRecord,
    // carries the right line without setting it itself.
    problem->line = n + 1;
    if (IsBlank(lines[n])) continue;
    if (!SplitLine(lines[n], &fields, &problem->text)) return false;
    // The first line that is not blank must be the header; it is checked by name and never reaches
    // readRecord.
    if (!headerSeen) {
      if (!FieldsAre(fields, header)) {
        problem->text = HeaderProblem(header);
        return false;
      }
      headerSeen = true;
      continue;
    }
    // This guarantees that readRecord can index every column the header names.
    if (fields.size() != header.size()) {
      problem->text = FieldCountProblem(header.size(), fields.size());
      return false;
    }
    if (!readRecord(fields, n + 1)) return false;
  }
  // No line held any text. The last line is reported; with no lines at all the number is 0 and
  // Failure leaves it out.
  if (!headerSeen) {
    problem->line = lines.size();
    problem->text = HeaderProblem(header);
    return false;
  }
  return true;
}

// Groups the rows by item in order of first appearance. The map holds positions in *items rather
// than pointers, because growing the vector may move its elements.
bool ReadHistory(const char* path, std::vector<PendingItem>* items,
                 std::map<OleString, size_t>* byId, LoadProblem* problem) {
  const bool read = ReadRecords(path, kHistoryHeader, problem, [&](const std::vector<Field>& fields, size_t line) {
    OleString id;
    if (!ParseItemId(fields[0], &id, &problem->text)) return false;
    Row row{0, HistoryValue(), 0, line};
    if (!ParseTimestamp(fields[1].text, &row.time) || fields[1].quoted) {
      problem->text = Ascii("timestamp ") + Quoted(fields[1].text) +
                      Ascii(" is not an ISO 8601 UTC time such as 2026-03-29T00:59:59.5Z");
      return false;
    }
    double number;
    // Quoting decides the type: "12" in quotes is a text, plain 12 a number, and plain true a
    // boolean. The quoted case must be tested first, or a quoted "true" would become a boolean.
    if (fields[2].quoted) {
      OleString text;
      if (!DecodeUtf8(fields[2].text, &text)) {
        problem->text = Ascii("the value is not valid UTF-8");
        return false;
      }
      row.value = HistoryValue::Text(std::move(text));
    } else if (fields[2].text == "true" || fields[2].text == "false") {
      row.value = HistoryValue::Boolean(fields[2].text == "true");
    } else if (ParseNumber(fields[2].text, &number)) {
      row.value = HistoryValue::Number(number);
    } else {
      problem->text = Ascii("value ") + Quoted(fields[2].text) +
                      Ascii(" is neither a number, true, false nor a double-quoted text");
      return false;
    }
    if (fields[3].quoted || !ParseQuality(fields[3].text, &row.quality)) {
      problem->text = Ascii("quality ") + Quoted(fields[3].text) +
                      Ascii(" is not a decimal quality word (192 is good)");
      return false;
    }
    // The first row of an item fixes its type. The position is taken from items->size() before
    // emplace_back, so it is the index the new element gets.
    auto found = byId->find(id);
    if (found == byId->end()) {
      found = byId->emplace(id, items->size()).first;
      items->emplace_back();
      items->back().id = id;
      items->back().type = row.value.Type();
    }
    PendingItem& item = (*items)[found->second];
    // One type per item: after a first value of 20.5, a later true or "off" fails the whole load.
    if (item.type != row.value.Type()) {
      problem->text = Ascii("item ") + Quoted(fields[0].text) +
                      Ascii(" mixes value types (numbers, true/false, texts)");
      return false;
    }
    item.rows.push_back(std::move(row));
    return true;
  });
  if (!read) return false;
  // Rows come in any order; one value per item and time.
  for (PendingItem& item : *items) {
    // ItemHistory searches by bisection and needs values in ascending time with no duplicates.
    // After sorting, equal times are neighbours, so comparing each row with the one before finds
    // them.
    std::stable_sort(item.rows.begin(), item.rows.end(),
                     [](const Row& a, const Row& b) { return a.time < b.time; });
    for (size_t k = 1; k < item.rows.size(); ++k) {
      if (item.rows[k].time == item.rows[k - 1].time) {
        problem->line = std::max(item.rows[k].line, item.rows[k - 1].line);
        problem->text = Ascii("a second value for item '") + item.id +
                        Ascii("' at the same time (first on line ") +
                        Ascii(std::to_string(std::min(item.rows[k].line, item.rows[k - 1].line)).c_str()) +
                        Ascii(")");
        return false;
      }
    }
  }
  return true;
}

// A plain empty field succeeds and leaves *value untouched, so the attribute stays not given. A
// quoted field is refused, even an empty "".
bool ParseOptionalNumber(const Field& field, std::optional<double>* value) {
  if (field.text.empty() && !field.quoted) return true;
  double number;
  if (field.quoted || !ParseNumber(field.text, &number)) return false;
  *value = number;
  return true;
}

// Runs after ReadHistory, since it only fills in items already collected and cannot add one. A
// refused record may leave its item half filled, which does no harm because Load then drops them
// all.
bool ReadItems(const char* path, std::vector<PendingItem>* items,
               const std::map<OleString, size_t>& byId, LoadProblem* problem) {
  return ReadRecords(path, kItemsHeader, problem, [&](const std::vector<Field>& fields, size_t) {
    OleString id;
    if (!ParseItemId(fields[0], &id, &problem->text)) return false;
    auto found = byId.find(id);
    if (found == byId.end()) {
      problem->text = Ascii("item ") + Quoted(fields[0].text) + Ascii(" is not in the history file");
      return false;
    }
    PendingItem& item = (*items)[found->second];
    if (item.attributesGiven) {
      problem->text = Ascii("item ") + Quoted(fields[0].text) + Ascii(" is described twice");
      return false;
    }
    item.attributesGiven = true;
    if (!DecodeUtf8(fields[1].text, &item.attributes.description) ||
        !DecodeUtf8(fields[2].text, &item.attributes.engUnits)) {
      problem->text = Ascii("a text is not valid UTF-8");
      return false;
    }
    if (!ParseOptionalNumber(fields[3], &item.attributes.normalMinimum)) {
      problem->text = Ascii("NormalMinimum ") + Quoted(fields[3].text) + Ascii(" is not a number");
      return false;
    }
    if (!ParseOptionalNumber(fields[4], &item.attributes.normalMaximum)) {
      problem->text = Ascii("NormalMaximum ") + Quoted(fields[4].text) + Ascii(" is not a number");
      return false;
    }
    const std::string& stepped = fields[5].text;
    if (fields[5].quoted || (stepped != "true" && stepped != "false" && !stepped.empty())) {
      problem->text = Ascii("Stepped ") + Quoted(stepped) + Ascii(" is neither true, false nor empty");
      return false;
    }
    // An empty field keeps the default that Load derived from the value type.
    if (!stepped.empty()) item.attributes.stepped = stepped == "true";
    return true;
  });
}

LoadedHistory Failure(const char* path, const LoadProblem& problem) {
  LoadedHistory failed;
  failed.failed = true;
  // A problem of the file as a whole (it cannot be opened) has no line.
  failed.error = PathText(path);
  if (problem.line > 0) failed.error += OLESTR(", line ") + Ascii(std::to_string(problem.line).c_str());
  failed.error += OLESTR(": ") + problem.text;
  return failed;
}

// Reads the history first, then the optional attributes, and builds the final items only when both
// succeeded. Exceptions pass through to LoadHistoryFiles.
LoadedHistory Load(const char* historyPath, const char* itemsPath) {
  std::vector<PendingItem> items;
  std::map<OleString, size_t> byId;
  LoadProblem problem;
  if (!ReadHistory(historyPath, &items, &byId, &problem)) return Failure(historyPath, problem);
  // These defaults must be set before ReadItems runs, or they would overwrite the Stepped values
  // given in the file.
  for (PendingItem& item : items) {
    item.attributes.dataType = item.type;
    // Booleans and texts hold until the next value unless the items file says otherwise.
    item.attributes.stepped = item.type != VT_R8;
  }
  if (itemsPath) {
    problem = LoadProblem();
    if (!ReadItems(itemsPath, &items, byId, &problem)) return Failure(itemsPath, problem);
  }
  LoadedHistory loaded;
  loaded.items.reserve(items.size());
  // The rows are already sorted and free of duplicate times, so they are moved over in order. The
  // IDs can be moved as well, since the map has its own copies and is no longer needed.
  for (PendingItem& item : items) {
    ItemHistory history;
    history.values.reserve(item.rows.size());
    for (Row& row : item.rows)
      history.values.push_back(StoredValue{row.time, std::move(row.value), row.quality});
    loaded.items.push_back(std::make_unique<HistoryItem>(std::move(item.id),
                                                         std::move(item.attributes),
                                                         std::move(history)));
  }
  return loaded;
}

}  // namespace

// Nothing may leave this noexcept function, or the process would terminate. Any exception becomes
// a failed result without items.
LoadedHistory LoadHistoryFiles(const char* historyPath, const char* itemsPath) noexcept {
  try {
    return Load(historyPath, itemsPath);
  } catch (...) {
    LoadedHistory failed;
    failed.failed = true;
    // Building the message allocates too and may throw again; the result is then still marked
    // failed, perhaps with an empty error.
    try {
      failed.error = PathText(historyPath) + OLESTR(": out of memory while loading");
    } catch (...) {
    }
    return failed;
  }
}

}  // namespace tvx::sim
