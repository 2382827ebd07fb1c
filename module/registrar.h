// The registration-script interpreter: writes and removes the registry entries that a script in
// the COM registrar format describes.
//
//   HKCR
//   {
//     Vendor.Thing.1 = s 'A Thing'
//     {
//       CLSID = s '{...}'
//     }
//     NoRemove CLSID
//     {
//       ForceRemove {...} = s 'A Thing'
//       {
//         ForceRemove 'Programmable'
//         InprocServer32 = s '%MODULE%'
//         {
//           val ThreadingModel = s 'Free'
//         }
//       }
//     }
//   }
//
// Tokens are separated by white space. A name or value in single quotes may contain anything; a
// single quote inside it is written twice. Roots: HKCR, HKCU, HKLM, HKU and their HKEY_ names.
// Values are strings (`s`). Keywords are not case-sensitive.
//
// Register mode creates every key and writes every value; a ForceRemove key is first deleted with
// everything below it. Unregister mode deletes every key with everything below it, except a
// NoRemove key, which stays and only has the entries listed inside it removed. Entries that are
// already missing are not an error, so unregistering twice succeeds.
//
// %NAME% is replaced by the value of the variable NAME before the script is parsed, with every
// single quote of the value doubled so that the quoting stays intact; %% stands for one percent
// sign. The whole script is parsed before the registry is touched: a malformed script writes
// nothing.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

namespace tvx::registrar {

using OleString = std::basic_string<OLECHAR>;

enum class ScriptMode { kRegister, kUnregister };

struct ScriptVariable {
  LPCOLESTR name;   // without the percent signs
  LPCOLESTR value;  // the plain value, as it is to be stored
};

// The HRESULT for a script that cannot be parsed or names an unknown variable.
constexpr HRESULT kScriptSyntaxError = static_cast<HRESULT>(0x8007000DL);  // ERROR_INVALID_DATA

// Runs `script` in the given mode. Registry failures come back as HRESULT_FROM_WIN32 codes; a
// failure in register mode stops at the entry that failed (what was written stays written).
HRESULT RunScript(LPCOLESTR script, ScriptMode mode, const ScriptVariable* variables,
                  size_t variableCount) noexcept;

// The full path of a loaded module in its long form (no 8.3 components).
HRESULT GetModulePath(HMODULE module, OleString* path) noexcept;

// Loads the script held by `module` as resource type "REGISTRY" with the given id, replaces
// %MODULE% by the module's path (GetModulePath) and runs it. The resource is text in the ANSI code
// page, or UTF-16 when it starts with a byte-order mark.
HRESULT RunModuleScript(HMODULE module, WORD resourceId, ScriptMode mode) noexcept;

}  // namespace tvx::registrar
