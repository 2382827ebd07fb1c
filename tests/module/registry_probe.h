// Reading back and cleaning up registry entries in tests.
#pragma once

#include <windows.h>

#include <optional>
#include <set>
#include <string>

#include "support/ole_text.h"
#include "support/registry_access.h"

namespace tvx::test {

// The string value `name` (null: the default value) of root\path; nothing when the key or the
// value is missing or the value is not a string.
std::optional<OleString> ReadString(HKEY root, const OleString& path, LPCOLESTR name);

// The names of root\path's subkeys, and of its values (the default value as ""), each in upper
// case so that sets compare the way the registry does.
std::set<OleString> SubkeyNames(HKEY root, const OleString& path);
std::set<OleString> ValueNames(HKEY root, const OleString& path);

// Deletes root\path with everything below it (a missing key is fine).
void DeleteKeyTree(HKEY root, const OleString& path);

// prefix followed by a tag drawn once per process: scratch names that parallel test processes do
// not share.
OleString ProcessUniqueName(const char* prefix);

}  // namespace tvx::test
