/*
 * Turns script text into a tree of roots and entries without touching the registry. A caller first
 * runs ExpandVariables, since the later stages give the percent sign no meaning, and passes the
 * result to ParseScript. That splits the text into tokens and hands them to a recursive-descent
 * Parser with one token of lookahead. The quoted flag of a token is what lets the parser tell a
 * literal name from a keyword or a brace. Malformed input ends each stage with kScriptSyntaxError,
 * possibly leaving partial output behind.
 */
#include "module/registration_script.h"

#include <utility>

namespace tvx::registrar {
namespace {

bool IsSpace(OLECHAR c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Folds ASCII letters only, so keyword matching does not depend on the locale.
OLECHAR AsciiLower(OLECHAR c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<OLECHAR>(c - 'A' + 'a') : c;
}

// Case-insensitive comparison with an ASCII word.
bool EqualsWord(const OleString& text, const char* word) noexcept {
  // Only the text is folded, so `word` must be given in lower case.
  size_t i = 0;
  for (; word[i] != '\0'; ++i) {
    if (i >= text.size() || AsciiLower(text[i]) != static_cast<OLECHAR>(word[i])) return false;
  }
  // Refuses longer text: "value" matches "val" for three characters, but 3 is not its length of 5.
  return i == text.size();
}

// Compares a slice that has no terminator of its own with a terminated name. Unlike keywords,
// variable names are case-sensitive.
bool EqualsName(const OLECHAR* begin, size_t length, LPCOLESTR name) noexcept {
  size_t i = 0;
  for (; i < length; ++i) {
    if (name[i] == 0 || name[i] != begin[i]) return false;
  }
  return name[i] == 0;
}

// The text is stored without its outer quotes and with doubled quotes already collapsed.
struct Token {
  OleString text;
  bool quoted = false;
};

HRESULT Tokenize(const OleString& script, std::vector<Token>* tokens) {
  size_t pos = 0;
  const size_t end = script.size();
  while (pos < end) {
    if (IsSpace(script[pos])) {
      ++pos;
      continue;
    }
    Token token;
    if (script[pos] == '\'') {
      token.quoted = true;
      ++pos;
      for (;;) {
        if (pos >= end) return kScriptSyntaxError;  // unterminated quote
        if (script[pos] == '\'') {
          // A doubled quote is one literal quote, so 'it''s' yields it's. A lone quote ends the
          // token, so '' yields an empty token that is still pushed.
          if (pos + 1 < end && script[pos + 1] == '\'') {
            token.text.push_back('\'');
            pos += 2;
            continue;
          }
          ++pos;
          break;
        }
        token.text.push_back(script[pos++]);
      }
      if (pos < end && !IsSpace(script[pos])) return kScriptSyntaxError;
    } else {
      // Braces and = are not split off here: {...} without inner spaces is one word, which lets a
      // CLSID be a bare key name. As punctuation they need white space around them.
      while (pos < end && !IsSpace(script[pos])) {
        if (script[pos] == '\'') return kScriptSyntaxError;  // a quote inside a bare word
        token.text.push_back(script[pos++]);
      }
    }
    tokens->push_back(std::move(token));
  }
  return S_OK;
}

// Makes a single forward pass. Names and values are moved out of the tokens, so consumed tokens
// cannot be read again.
class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

  // Appends one root per top-level block; a script with no tokens succeeds with none.
  HRESULT ParseRoots(std::vector<ScriptRoot>* roots) {
    while (pos_ < tokens_.size()) {
      ScriptRoot root;
      const Token& name = tokens_[pos_++];
      if (name.quoted) return kScriptSyntaxError;
      root.key = RootKey(name.text);
      if (!root.key) return kScriptSyntaxError;
      if (!TakeWord("{")) return kScriptSyntaxError;
      const HRESULT hr = ParseEntries(&root.entries);
      if (FAILED(hr)) return hr;
      roots->push_back(std::move(root));
    }
    return S_OK;
  }

 private:
  static HKEY RootKey(const OleString& name) noexcept {
    if (EqualsWord(name, "hkcr") || EqualsWord(name, "hkey_classes_root")) return HKEY_CLASSES_ROOT;
    if (EqualsWord(name, "hkcu") || EqualsWord(name, "hkey_current_user")) return HKEY_CURRENT_USER;
    if (EqualsWord(name, "hklm") || EqualsWord(name, "hkey_local_machine")) return HKEY_LOCAL_MACHINE;
    if (EqualsWord(name, "hku") || EqualsWord(name, "hkey_users")) return HKEY_USERS;
    return nullptr;
  }

  // A quoted token never matches, so 'val' or '}' in quotes can serve as a key name.
  bool PeekWord(const char* word) const noexcept {
    return pos_ < tokens_.size() && !tokens_[pos_].quoted && EqualsWord(tokens_[pos_].text, word);
  }

  bool TakeWord(const char* word) noexcept {
    if (!PeekWord(word)) return false;
    ++pos_;
    return true;
  }

  // A key or value name: quoted, or any bare word that is not punctuation.
  HRESULT TakeName(OleString* name) {
    if (pos_ >= tokens_.size() || PeekWord("{") || PeekWord("}") || PeekWord("=")) {
      return kScriptSyntaxError;
    }
    Token& token = tokens_[pos_++];
    // The tokenizer lets '' through, but a name may not be empty; a value may.
    if (token.text.empty()) return kScriptSyntaxError;
    *name = std::move(token.text);
    return S_OK;
  }

  // `s 'text'`: the only value type.
  HRESULT TakeTypedValue(OleString* value) {
    if (!TakeWord("s")) return kScriptSyntaxError;
    if (pos_ >= tokens_.size() || !tokens_[pos_].quoted) return kScriptSyntaxError;
    *value = std::move(tokens_[pos_++].text);
    return S_OK;
  }

  // The entries of one key, up to and including its closing brace.
  HRESULT ParseEntries(std::vector<ScriptEntry>* entries) {
    for (;;) {
      if (pos_ >= tokens_.size()) return kScriptSyntaxError;  // missing closing brace
      if (TakeWord("}")) return S_OK;
      ScriptEntry entry;
      // Keywords are tried before names, so a key that is itself called val must be quoted.
      if (TakeWord("val")) {
        entry.kind = ScriptEntry::Kind::kValue;
        HRESULT hr = TakeName(&entry.name);
        if (FAILED(hr)) return hr;
        if (!TakeWord("=")) return kScriptSyntaxError;
        hr = TakeTypedValue(&entry.value);
        if (FAILED(hr)) return hr;
        entries->push_back(std::move(entry));
        continue;
      }
      if (TakeWord("noremove")) {
        entry.removal = ScriptEntry::Removal::kNoRemove;
      } else if (TakeWord("forceremove")) {
        entry.removal = ScriptEntry::Removal::kForceRemove;
      }
      HRESULT hr = TakeName(&entry.name);
      if (FAILED(hr)) return hr;
      if (TakeWord("=")) {
        hr = TakeTypedValue(&entry.value);
        if (FAILED(hr)) return hr;
        // Distinguishes `= s ''`, an empty default value, from no default value at all.
        entry.hasDefaultValue = true;
      }
      // The block is optional, and line breaks do not count: an opening brace belongs to the entry
      // just before it.
      if (TakeWord("{")) {
        hr = ParseEntries(&entry.children);
        if (FAILED(hr)) return hr;
      }
      entries->push_back(std::move(entry));
    }
  }

  std::vector<Token> tokens_;
  // Index of the next unread token; equal to the token count at the end.
  size_t pos_ = 0;
};

}  // namespace

// Works in one pass and never rescans inserted text, so a percent sign inside a value stays
// literal. With MODULE set to C:\it's, '%MODULE%' becomes 'C:\it''s', which the tokenizer reads
// back as the plain value.
HRESULT ExpandVariables(LPCOLESTR script, const ScriptVariable* variables, size_t variableCount,
                        OleString* expanded) {
  expanded->clear();
  for (const OLECHAR* p = script; *p != 0; ++p) {
    if (*p != '%') {
      expanded->push_back(*p);
      continue;
    }
    const OLECHAR* nameBegin = p + 1;
    const OLECHAR* nameEnd = nameBegin;
    while (*nameEnd != 0 && *nameEnd != '%') ++nameEnd;
    if (*nameEnd == 0) return kScriptSyntaxError;  // unterminated variable
    const size_t nameLength = static_cast<size_t>(nameEnd - nameBegin);
    // Stops on the closing percent sign; the loop's own increment then steps past it.
    p = nameEnd;
    if (nameLength == 0) {
      expanded->push_back('%');
      continue;
    }
    const ScriptVariable* match = nullptr;
    // The first variable with a matching name wins.
    for (size_t i = 0; i < variableCount && !match; ++i) {
      if (variables[i].name && EqualsName(nameBegin, nameLength, variables[i].name)) {
        match = &variables[i];
      }
    }
    // A null value counts as unknown, while an empty string expands to nothing.
    if (!match || !match->value) return kScriptSyntaxError;
    for (const OLECHAR* v = match->value; *v != 0; ++v) {
      expanded->push_back(*v);
      if (*v == '\'') expanded->push_back('\'');
    }
  }
  return S_OK;
}

HRESULT ParseScript(const OleString& script, std::vector<ScriptRoot>* roots) {
  std::vector<Token> tokens;
  const HRESULT hr = Tokenize(script, &tokens);
  if (FAILED(hr)) return hr;
  Parser parser(std::move(tokens));
  return parser.ParseRoots(roots);
}

}  // namespace tvx::registrar
