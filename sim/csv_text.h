// Reading the sample historian's text files (the history, item and events files): UTF-8 CSV, one
// record per line. A field is plain (no quote in it) or double-quoted ("" inside stands for one
// quote); a quoted field ends on its line. Lines end in LF or CRLF; a byte-order mark is skipped.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace tvx::sim::csv {

using OleString = std::basic_string<OLECHAR>;

// One field of a line: its text (without the quotes of a quoted field) and whether it was quoted.
struct Field {
  std::string text;
  bool quoted = false;
};

// The whole content of a file. False when it cannot be opened or read, with *problem saying so
// and giving the system's reason ("cannot be opened: No such file or directory").
bool ReadFileText(const char* path, std::string* content, std::string* problem);

// The lines of a file without their ends, the byte-order mark removed. False as ReadFileText.
bool ReadLines(const char* path, std::vector<std::string>* lines, std::string* problem);

// True for a line of nothing but spaces and tabs.
bool IsBlank(const std::string& line);

// What can be wrong with the fields of a line.
enum class SplitProblem {
  kUnclosedQuote,   // a quoted field does not end on its line
  kTextAfterQuote,  // text between a closing quote and the next comma
  kStrayQuote,      // a quote inside a field that does not start with one
  kTooFewFields,    // fewer than `maxFields` fields
};

// The problem in words, for a message.
const char* Describe(SplitProblem problem);

// Splits a line into fields. With `maxFields` above 0 the line has at least that many, and the
// last one is the rest of the line as it stands (a list with separators of its own). False with
// *problem set for a malformed field or, with `maxFields`, too few fields (*fields then holds the
// fields read so far).
bool SplitFields(const std::string& line, size_t maxFields, std::vector<Field>* fields, SplitProblem* problem);

// Reads the double-quoted text that starts at line[*pos] == '"' into *text; *pos ends after the
// closing quote. False when the quote is not closed on the line.
bool ReadQuoted(const std::string& line, size_t* pos, std::string* text);

// UTF-8 to UTF-16; false for a malformed sequence.
bool DecodeUtf8(const std::string& bytes, OleString* out);

// A decimal number (sign, digits, a point, an exponent; no hex, inf or nan), read without regard
// to the C library's locale.
bool ParseNumber(const std::string& text, double* value);

// "YYYY-MM-DDTHH:MM:SS[.f{1,7}]Z" (UTC, 1601 or later) to 100-ns ticks since 1601-01-01.
bool ParseTimestamp(const std::string& text, ULONGLONG* ticks);

}  // namespace tvx::sim::csv
