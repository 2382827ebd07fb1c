// Writing and reading back registry entries in tests, through the registry API as a client uses
// it. Every function opens and closes what it needs; a key is held in a com::RegistryKey.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "com/text.h"
#include "com/registry_key.h"
#include "support/ole_text.h"

namespace tvx::test {


// Opens root\path with `access` into *key; the registry's status.
LSTATUS OpenRegistryKey(HKEY root, const OleString& path, com::RegistryKey* key, REGSAM access = KEY_READ);

// Whether root\path can be opened for reading.
bool KeyExists(HKEY root, const OleString& path);

// Creates root\path with its parents (an existing key is fine); the registry's status.
LSTATUS CreateRegistryKey(HKEY root, const OleString& path);

// Creates root\path with its parents and sets its string value `name` (null: the default value)
// to `text` as REG_SZ with its terminating zero; the first failing status.
LSTATUS WriteRegistryString(HKEY root, const OleString& path, LPCOLESTR name, const OleString& text);

// The string value `name` (null or "": the default value) of an open key, without terminating
// zeros; nothing when the value is missing or is not REG_SZ.
std::optional<OleString> ReadRegistryString(HKEY key, LPCOLESTR name);

// The names of an open key's subkeys, and of its values (the default value as ""), in the order
// the registry enumerates them.
std::vector<OleString> RegistrySubkeyNames(HKEY key);
std::vector<OleString> RegistryValueNames(HKEY key);

}  // namespace tvx::test
