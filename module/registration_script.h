// Parsing of registration scripts (the format is described in registrar.h) into a tree of
// entries that the interpreter then applies to the registry.
#pragma once

#include <windows.h>

#include <cstddef>
#include <vector>

#include "module/registrar.h"

namespace tvx::registrar {

struct ScriptEntry {
  enum class Kind { kKey, kValue };
  enum class Removal { kNormal, kNoRemove, kForceRemove };

  Kind kind = Kind::kKey;
  Removal removal = Removal::kNormal;  // keys only
  OleString name;                      // key name, or the value's name
  bool hasDefaultValue = false;        // keys: `= s '...'` was given
  OleString value;                     // the key's default value, or the named value
  std::vector<ScriptEntry> children;   // keys only: subkeys and named values, in script order
};

struct ScriptRoot {
  HKEY key = nullptr;  // a predefined key
  std::vector<ScriptEntry> entries;
};

// Replaces each %NAME% by its variable's value with single quotes doubled; %% gives one percent
// sign. An unknown or unterminated variable gives kScriptSyntaxError. May throw std::bad_alloc.
HRESULT ExpandVariables(LPCOLESTR script, const ScriptVariable* variables, size_t variableCount,
                        OleString* expanded);

// Parses the whole script; kScriptSyntaxError when it is malformed. May throw std::bad_alloc.
HRESULT ParseScript(const OleString& script, std::vector<ScriptRoot>* roots);

}  // namespace tvx::registrar
