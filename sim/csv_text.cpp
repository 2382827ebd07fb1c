/*
 * Turns UTF-8 CSV text into lines, fields, numbers and tick counts in separate steps that keep no
 * state between calls. ReadLines loads a whole file through ReadFileText and cuts it up; a caller
 * can then give each line to SplitFields, which passes quoted fields to ReadQuoted, and convert
 * the field texts with DecodeUtf8, ParseNumber or ParseTimestamp. Malformed input is reported by
 * returning false. Output parameters may be partly filled by then, so their contents count only
 * after a true result.
 */
#include "sim/csv_text.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tvx::sim::csv {

namespace {

constexpr ULONGLONG kTicksPerSecond = 10000000ULL;

// Takes exactly `count` ASCII digits, so a sign or a space fails and leading zeros are fine. The
// caller keeps `count` small enough for an unsigned; ParseTimestamp asks for 7 digits at most.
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
  // Years run from March here, so that the leap day ends the year; January and February count to
  // the year before. 1601-01-01 gives y = 1600, era 4, yearOfEra 0, dayOfYear 306, and 4 * 146097
  // + 306 = 584694, which the final subtraction brings to 0.
  const long long y = static_cast<long long>(year) - (month <= 2 ? 1 : 0);
  const long long era = y / 400;
  const long long yearOfEra = y - era * 400;
  const long long monthIndex = (month + 9) % 12;  // March = 0
  // Integer division spreads the 31 and 30 day months: indexes 0, 1, 2, 3 give 0, 31, 61, 92 days
  // before the month.
  const long long dayOfYear = (153 * monthIndex + 2) / 5 + day - 1;
  // No term for 400 is needed: the leap day of a year divisible by 400 is the last day of its era.
  const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  const long long daysSince0000_03_01 = era * 146097 + dayOfEra;
  // 1601-01-01 lies 584694 days after 0000-03-01.
  return daysSince0000_03_01 - 584694;
}

}  // namespace

bool ReadFileText(const char* path, std::string* content, std::string* problem) {
  errno = 0;
  // Binary mode keeps the bytes as they are; ReadLines deals with the CR of a CRLF itself.
  FILE* file = std::fopen(path, "rb");
  if (!file) {
    *problem = std::string("cannot be opened: ") + std::strerror(errno);
    return false;
  }
  content->clear();
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) content->append(buffer, got);
  // Taken before fclose, which may change errno.
  const int error = std::ferror(file) ? errno : 0;
  std::fclose(file);
  if (error != 0) {
    *problem = std::string("cannot be read: ") + std::strerror(error);
    return false;
  }
  return true;
}

// The lines of a file without their ends, with the BOM removed. False when it cannot be read.
bool ReadLines(const char* path, std::vector<std::string>* lines, std::string* problem) {
  std::string text;
  if (!ReadFileText(path, &text, problem)) return false;
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  lines->clear();
  size_t start = 0;
  // With <=, the text after the last LF counts as a line even when empty: "a\n" gives "a" and "",
  // and an empty file gives one empty line.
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


// From position 0, "a""b",c gives the text a"b and leaves *pos at 6, on the comma. *pos is
// unchanged when the quote is not closed.
bool ReadQuoted(const std::string& line, size_t* pos, std::string* text) {
  text->clear();
  size_t at = *pos + 1;
  while (true) {
    if (at >= line.size()) return false;
    if (line[at] == '"') {
      if (at + 1 < line.size() && line[at + 1] == '"') {
        text->push_back('"');
        at += 2;
        continue;
      }
      *pos = at + 1;
      return true;
    }
    text->push_back(line[at++]);
  }
}

const char* Describe(SplitProblem problem) {
  switch (problem) {
    case SplitProblem::kUnclosedQuote: return "a quoted field does not end on its line";
    case SplitProblem::kTextAfterQuote: return "text after the closing quote of a field";
    case SplitProblem::kStrayQuote: return "a quote inside a field that does not start with one";
    case SplitProblem::kTooFewFields: return "too few fields";
  }
  return "a malformed line";
}

bool SplitFields(const std::string& line, size_t maxFields, std::vector<Field>* fields, SplitProblem* problem) {
  fields->clear();
  size_t at = 0;
  while (true) {
    // The last field is taken raw, with its commas and quotes and with `quoted` left false. With
    // maxFields 3, a,b,c,d gives a, b and "c,d".
    if (maxFields > 0 && fields->size() + 1 == maxFields) {
      Field rest;
      rest.text = line.substr(at);
      fields->push_back(std::move(rest));
      return true;
    }
    Field field;
    if (at < line.size() && line[at] == '"') {
      field.quoted = true;
      if (!ReadQuoted(line, &at, &field.text)) {
        *problem = SplitProblem::kUnclosedQuote;
        return false;
      }
      if (at < line.size() && line[at] != ',') {
        *problem = SplitProblem::kTextAfterQuote;
        return false;
      }
    } else {
      const size_t end = line.find(',', at);
      field.text = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
      if (field.text.find('"') != std::string::npos) {
        *problem = SplitProblem::kStrayQuote;
        return false;
      }
      at = end == std::string::npos ? line.size() : end;
    }
    fields->push_back(std::move(field));
    // A full set of maxFields fields has returned above, so the line's end here means too few.
    // After a trailing comma `at` is still on the comma, so another pass adds an empty field: "a,"
    // has two.
    if (at >= line.size()) {
      if (maxFields == 0) return true;
      *problem = SplitProblem::kTooFewFields;
      return false;
    }
    ++at;  // the comma
  }
}

// UTF-8 to UTF-16; false for a malformed sequence.
bool DecodeUtf8(const std::string& bytes, OleString* out) {
  out->clear();
  // Enough for any input: no sequence yields more UTF-16 units than it has bytes.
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
    // A multi-byte sequence must fit in what is left, or the loop below would read past the end.
    if (i + extra >= bytes.size() + (extra ? 0 : 1)) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const unsigned char next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    static const unsigned long kSmallest[] = {0, 0x80, 0x800, 0x10000};
    // Refuses overlong forms (C0 80 for 0), values past U+10FFFF and encoded surrogates.
    if (code < kSmallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      return false;
    // U+1F600 leaves 0xF600, which splits into D83D and DE00.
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
  // "5." and ".5" pass, "." does not. Empty text also ends here, before text[0] is read below.
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exponentDigits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++exponentDigits;
    if (exponentDigits == 0) return false;
  }
  if (i != text.size()) return false;
  // from_chars accepts a leading minus but no plus.
  const char* first = text.data() + (text[0] == '+' ? 1 : 0);
  const auto result = std::from_chars(first, text.data() + text.size(), *value);
  // A number outside the range of a double, such as 1e999, fails here.
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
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
    // Scales the fraction to seven places: ".25" is read as 25 and becomes 2500000 ticks.
    for (size_t k = digits; k < 7; ++k) fraction *= 10;
  }
  static const unsigned kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The month is checked before it indexes kDays. A leap second (60) is refused.
  if (year < 1601 || month < 1 || month > 12 || day < 1 ||
      day > (month == 2 && !leap ? 28 : kDays[month - 1]) || hour > 23 || minute > 59 ||
      second > 59)
    return false;
  const ULONGLONG seconds = static_cast<ULONGLONG>(DaysSince1601(year, month, day)) * 86400 +
                            hour * 3600ULL + minute * 60ULL + second;
  *ticks = seconds * kTicksPerSecond + fraction;
  return true;
}


}  // namespace tvx::sim::csv
