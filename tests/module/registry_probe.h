// Reading back and cleaning up registry entries in tests.
#pragma once

#include <windows.h>

#include <optional>
#include <set>
#include <string>

namespace tvx::test {

using OleString = std::basic_string<OLECHAR>;

bool KeyExists(HKEY root, const OleString& path);

// The string value `name` (null: the default value) of root\path; nothing when the key or the
// value is missing or the value is not a string.
std::optional<OleString> ReadString(HKEY root, const OleString& path, LPCOLESTR name);

// The names of root\path's subkeys, and of its values (the default value as ""), each in upper
// case so that sets compare the way the registry does.
std::set<OleString> SubkeyNames(HKEY root, const OleString& path);
std::set<OleString> ValueNames(HKEY root, const OleString& path);

// Deletes root\path with everything below it (a missing key is fine).
void DeleteKeyTree(HKEY root, const OleString& path);

// The ASCII text in UTF-16.
OleString Ole(const char* ascii);

// prefix followed by a tag drawn once per process: scratch names that parallel test processes do
// not share.
OleString ProcessUniqueName(const char* prefix);

// The registry form of a GUID: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
OleString GuidText(REFGUID guid);

}  // namespace tvx::test
