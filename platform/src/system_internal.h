// Shared by the native registry, class loading, module and type-library code: text helpers and
// the link between remote nodes (kept by the registry) and what else a node holds.
#pragma once

#include <windows.h>

#include <string>

namespace tvx::platform::system {

using WideString = std::u16string;

// Length of a zero-terminated UTF-16 text; 0 for null.
size_t WideLength(LPCWSTR text) noexcept;

// Null becomes empty.
WideString Wide(LPCWSTR text);

// Upper-case form for comparisons without regard to case: ASCII and Latin-1 letters.
char16_t FoldChar(char16_t c) noexcept;
WideString Fold(const WideString& text);
bool EqualNoCase(const WideString& a, const WideString& b) noexcept;

// ANSI code page (as MultiByteToWideChar/WideCharToMultiByte with CP_ACP). `ok` is false when
// the text cannot be converted.
WideString AnsiToWide(LPCSTR text, bool* ok);
std::string WideToAnsi(const WideString& text, bool* ok);
// File-system form of a path (UTF-8).
std::string WideToUtf8(const WideString& text);
WideString Utf8ToWide(const std::string& text);

// A machine name as callers write it ("\\name" or "name"): the name without leading
// backslashes.
WideString MachineNameOf(LPCWSTR name);
// Whether a machine name (already without backslashes) means this machine: empty, the computer
// name, or the full host name.
bool IsLocalMachineName(const WideString& name);
// Whether a remote node of that name exists (names compare without regard to case).
bool RemoteNodeExists(const WideString& name);

// The unnamed string value (REG_SZ or REG_EXPAND_SZ) of HKEY_CLASSES_ROOT\<path>, up to its first
// zero; false when the key or the value is missing or is not a string.
bool ReadClassesString(const WideString& path, WideString* text);

// Called by the registry's hooks when a node disappears (or all of them do), so that class
// loading drops the node's class objects and records. Never called with the registry locked.
void ForgetRemoteNodeClasses(const WideString& name);
void ForgetAllRemoteNodeClasses();

}  // namespace tvx::platform::system
