// The history and item attribute files: UTF-8 CSV, one record per line.
//
//   history: ItemID,Timestamp,Value,Quality
//   items:   ItemID,Description,EngUnits,NormalMinimum,NormalMaximum,Stepped
//
// A field is plain (no quote in it) or double-quoted ("" inside stands for one quote); a quoted
// field ends on its line. Empty lines are skipped; a byte-order mark and CRLF line ends are
// accepted.
#include "sim/history_file.h"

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

// A problem found while loading: the line (0: the file as a whole) and what is wrong.
struct LoadProblem {
  size_t line = 0;
  OleString text;
};

OleString Ascii(const char* text) {
  OleString result;
  for (; *text; ++text) result.push_back(static_cast<OLECHAR>(static_cast<unsigned char>(*text)));
  return result;
}

// UTF-8 to UTF-16; false for a malformed sequence.
bool DecodeUtf8(const std::string& bytes, OleString* out) {
  out->clear();
  out->reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    const unsigned char lead = static_cast<unsigned char>(bytes[i]);
    unsigned long code;
    size_t extra;
    if (lead < 0x80) {
      code = lead;
      extra = 0;
    } else if ((lead & 0xE0) == 0xC0) {
      code = lead & 0x1F;
      extra = 1;
    } else if ((lead & 0xF0) == 0xE0) {
      code = lead & 0x0F;
      extra = 2;
    } else if ((lead & 0xF8) == 0xF0) {
      code = lead & 0x07;
      extra = 3;
    } else {
      return false;
    }
    if (i + extra >= bytes.size() + (extra ? 0 : 1)) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const unsigned char next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    static const unsigned long kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      return false;
    if (code >= 0x10000) {
      code -= 0x10000;
      out->push_back(static_cast<OLECHAR>(0xD800 + (code >> 10)));
      out->push_back(static_cast<OLECHAR>(0xDC00 + (code & 0x3FF)));
    } else {
      out->push_back(static_cast<OLECHAR>(code));
    }
    i += extra + 1;
  }
  return true;
}

// A path for a message: UTF-8 where it is valid, byte by byte otherwise.
OleString PathText(const char* path) {
  OleString text;
  if (DecodeUtf8(path, &text)) return text;
  return Ascii(path);
}

OleString Quoted(const std::string& bytes) {
  OleString text;
  if (!DecodeUtf8(bytes, &text)) text = Ascii("(not UTF-8)");
  return OLESTR("'") + text + OLESTR("'");
}

struct Field {
  std::string text;
  bool quoted = false;
};

// Splits one line into fields; false with *problem set for a malformed quoted field.
bool SplitFields(const std::string& line, std::vector<Field>* fields, OleString* problem) {
  fields->clear();
  size_t at = 0;
  while (true) {
    Field field;
    if (at < line.size() && line[at] == '"') {
      field.quoted = true;
      ++at;
      while (true) {
        if (at >= line.size()) {
          *problem = Ascii("a quoted field does not end on its line");
          return false;
        }
        if (line[at] == '"') {
          if (at + 1 < line.size() && line[at + 1] == '"') {
            field.text.push_back('"');
            at += 2;
            continue;
          }
          ++at;
          break;
        }
        field.text.push_back(line[at++]);
      }
      if (at < line.size() && line[at] != ',') {
        *problem = Ascii("text after the closing quote of a field");
        return false;
      }
    } else {
      const size_t end = line.find(',', at);
      field.text = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
      if (field.text.find('"') != std::string::npos) {
        *problem = Ascii("a quote inside a field that does not start with one");
        return false;
      }
      at = end == std::string::npos ? line.size() : end;
    }
    fields->push_back(std::move(field));
    if (at >= line.size()) return true;
    ++at;  // the comma
  }
}

// The lines of a file without their ends, with the BOM removed. False when it cannot be read.
bool ReadLines(const char* path, std::vector<std::string>* lines) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream content;
  content << file.rdbuf();
  if (file.bad()) return false;
  std::string text = content.str();
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  lines->clear();
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines->push_back(std::move(line));
    start = end + 1;
  }
  return true;
}

bool IsBlank(const std::string& line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t'; });
}

bool ParseNumber(const std::string& text, double* value) {
  // The syntax is checked here (decimal only: no hex, inf or nan); from_chars reads it without
  // regard to the C library's locale.
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exponentDigits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++exponentDigits;
    if (exponentDigits == 0) return false;
  }
  if (i != text.size()) return false;
  const char* first = text.data() + (text[0] == '+' ? 1 : 0);
  const auto result = std::from_chars(first, text.data() + text.size(), *value);
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

bool ParseDigits(const std::string& text, size_t at, size_t count, unsigned* value) {
  if (at + count > text.size()) return false;
  *value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    *value = *value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return true;
}

// Days from 1601-01-01 to the given date of the proleptic Gregorian calendar.
long long DaysSince1601(unsigned year, unsigned month, unsigned day) {
  const long long y = static_cast<long long>(year) - (month <= 2 ? 1 : 0);
  const long long era = y / 400;
  const long long yearOfEra = y - era * 400;
  const long long monthIndex = (month + 9) % 12;  // March = 0
  const long long dayOfYear = (153 * monthIndex + 2) / 5 + day - 1;
  const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  const long long daysSince0000_03_01 = era * 146097 + dayOfEra;
  // 1601-01-01 lies 584694 days after 0000-03-01.
  return daysSince0000_03_01 - 584694;
}

// "YYYY-MM-DDTHH:MM:SS[.f{1,7}]Z" to UTC ticks.
bool ParseTimestamp(const std::string& text, ULONGLONG* ticks) {
  unsigned year, month, day, hour, minute, second;
  if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
      text[13] != ':' || text[16] != ':' || text.back() != 'Z')
    return false;
  if (!ParseDigits(text, 0, 4, &year) || !ParseDigits(text, 5, 2, &month) ||
      !ParseDigits(text, 8, 2, &day) || !ParseDigits(text, 11, 2, &hour) ||
      !ParseDigits(text, 14, 2, &minute) || !ParseDigits(text, 17, 2, &second))
    return false;
  ULONGLONG fraction = 0;
  if (text.size() > 20) {
    const size_t digits = text.size() - 21;
    if (text[19] != '.' || digits < 1 || digits > 7) return false;
    unsigned part;
    if (!ParseDigits(text, 20, digits, &part)) return false;
    fraction = part;
    for (size_t k = digits; k < 7; ++k) fraction *= 10;
  }
  static const unsigned kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (year < 1601 || month < 1 || month > 12 || day < 1 ||
      day > (month == 2 && !leap ? 28 : kDays[month - 1]) || hour > 23 || minute > 59 ||
      second > 59)
    return false;
  const ULONGLONG seconds = static_cast<ULONGLONG>(DaysSince1601(year, month, day)) * 86400 +
                            hour * 3600ULL + minute * 60ULL + second;
  *ticks = seconds * kTicksPerSecond + fraction;
  return true;
}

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
  if (id->front() == OLECHAR('.') || id->back() == OLECHAR('.') ||
      id->find(OLESTR("..")) != OleString::npos) {
    *problem = Ascii("item ID ") + Quoted(field.text) + Ascii(" has an empty part");
    return false;
  }
  return true;
}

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

struct Row {
  ULONGLONG time;
  HistoryValue value;
  DWORD quality;
  size_t line;
};

struct PendingItem {
  OleString id;
  VARTYPE type = VT_EMPTY;
  std::vector<Row> rows;
  ItemAttributes attributes;
  bool attributesGiven = false;
};

const std::vector<const char*> kHistoryHeader = {"ItemID", "Timestamp", "Value", "Quality"};
const std::vector<const char*> kItemsHeader = {"ItemID",        "Description",   "EngUnits",
                                               "NormalMinimum", "NormalMaximum", "Stepped"};

bool ReadHistory(const char* path, std::vector<PendingItem>* items,
                 std::map<OleString, size_t>* byId, LoadProblem* problem) {
  std::vector<std::string> lines;
  if (!ReadLines(path, &lines)) {
    problem->text = Ascii("the file cannot be read");
    return false;
  }
  std::vector<Field> fields;
  bool headerSeen = false;
  for (size_t n = 0; n < lines.size(); ++n) {
    problem->line = n + 1;
    if (IsBlank(lines[n])) continue;
    if (!SplitFields(lines[n], &fields, &problem->text)) return false;
    if (!headerSeen) {
      if (!FieldsAre(fields, kHistoryHeader)) {
        problem->text = HeaderProblem(kHistoryHeader);
        return false;
      }
      headerSeen = true;
      continue;
    }
    if (fields.size() != 4) {
      problem->text = FieldCountProblem(4, fields.size());
      return false;
    }
    OleString id;
    if (!ParseItemId(fields[0], &id, &problem->text)) return false;
    Row row{0, HistoryValue(), 0, n + 1};
    if (!ParseTimestamp(fields[1].text, &row.time) || fields[1].quoted) {
      problem->text = Ascii("timestamp ") + Quoted(fields[1].text) +
                      Ascii(" is not an ISO 8601 UTC time such as 2026-03-29T00:59:59.5Z");
      return false;
    }
    double number;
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
    auto found = byId->find(id);
    if (found == byId->end()) {
      found = byId->emplace(id, items->size()).first;
      items->emplace_back();
      items->back().id = id;
      items->back().type = row.value.Type();
    }
    PendingItem& item = (*items)[found->second];
    if (item.type != row.value.Type()) {
      problem->text = Ascii("item ") + Quoted(fields[0].text) +
                      Ascii(" mixes value types (numbers, true/false, texts)");
      return false;
    }
    item.rows.push_back(std::move(row));
  }
  if (!headerSeen) {
    problem->line = lines.size();
    problem->text = HeaderProblem(kHistoryHeader);
    return false;
  }
  // Rows come in any order; one value per item and time.
  for (PendingItem& item : *items) {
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

bool ParseOptionalNumber(const Field& field, std::optional<double>* value) {
  if (field.text.empty() && !field.quoted) return true;
  double number;
  if (field.quoted || !ParseNumber(field.text, &number)) return false;
  *value = number;
  return true;
}

bool ReadItems(const char* path, std::vector<PendingItem>* items,
               const std::map<OleString, size_t>& byId, LoadProblem* problem) {
  std::vector<std::string> lines;
  if (!ReadLines(path, &lines)) {
    problem->text = Ascii("the file cannot be read");
    return false;
  }
  std::vector<Field> fields;
  bool headerSeen = false;
  for (size_t n = 0; n < lines.size(); ++n) {
    problem->line = n + 1;
    if (IsBlank(lines[n])) continue;
    if (!SplitFields(lines[n], &fields, &problem->text)) return false;
    if (!headerSeen) {
      if (!FieldsAre(fields, kItemsHeader)) {
        problem->text = HeaderProblem(kItemsHeader);
        return false;
      }
      headerSeen = true;
      continue;
    }
    if (fields.size() != 6) {
      problem->text = FieldCountProblem(6, fields.size());
      return false;
    }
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
    if (!stepped.empty()) item.attributes.stepped = stepped == "true";
  }
  if (!headerSeen) {
    problem->line = lines.size();
    problem->text = HeaderProblem(kItemsHeader);
    return false;
  }
  return true;
}

LoadedHistory Failure(const char* path, const LoadProblem& problem) {
  LoadedHistory failed;
  failed.failed = true;
  failed.error = PathText(path) + OLESTR(", line ") + Ascii(std::to_string(problem.line).c_str()) +
                 OLESTR(": ") + problem.text;
  return failed;
}

LoadedHistory Load(const char* historyPath, const char* itemsPath) {
  std::vector<PendingItem> items;
  std::map<OleString, size_t> byId;
  LoadProblem problem;
  if (!ReadHistory(historyPath, &items, &byId, &problem)) return Failure(historyPath, problem);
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

LoadedHistory LoadHistoryFiles(const char* historyPath, const char* itemsPath) noexcept {
  try {
    return Load(historyPath, itemsPath);
  } catch (...) {
    LoadedHistory failed;
    failed.failed = true;
    try {
      failed.error = PathText(historyPath) + OLESTR(", line 0: out of memory while loading");
    } catch (...) {
    }
    return failed;
  }
}

}  // namespace tvx::sim
