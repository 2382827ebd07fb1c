/*
 * Expands and parses a registration script, then applies the resulting tree of entries to the
 * registry. RunScript passes each root's key and entries to RegisterEntries or UnregisterEntries,
 * which call their single-entry counterparts; those recurse with the key they opened as the parent
 * of its children. Registering stops at the first failure and leaves what was already written,
 * while unregistering carries on and returns the first failure.
 */
#include "module/registrar.h"

#include <new>
#include <utility>
#include <vector>

#include "com/hresult_macros.h"
#include "com/registry_key.h"
#include "module/registration_script.h"

namespace tvx::registrar {
namespace {

using com::RegistryKey;

HRESULT FromWin32(LONG error) noexcept {
  return error == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(error));
}

bool IsMissing(LONG error) noexcept {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

LONG SetStringValue(HKEY key, const OleString* name, const OleString& value) noexcept {
  // REG_SZ data is sized in bytes and includes the terminator: "abc" gives (3 + 1) * 2 = 8 with
  // 2-byte characters. A null name sets the key's default value.
  const DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(OLECHAR));
  return RegSetValueExW(key, name ? name->c_str() : nullptr, 0, REG_SZ,
                        reinterpret_cast<const BYTE*>(value.c_str()), bytes);
}

// Deletes parent\name with everything below it; a missing key counts as deleted.
LONG DeleteKeyTree(HKEY parent, LPCOLESTR name) noexcept {
  RegistryKey key;
  LONG error = RegOpenKeyExW(parent, name, 0, KEY_READ | KEY_WRITE | DELETE, key.put());
  if (IsMissing(error)) return ERROR_SUCCESS;
  if (error != ERROR_SUCCESS) return error;
  for (;;) {
    // Always the first subkey: deleting one renumbers the rest.
    OLECHAR subkey[256];
    // Set again on each pass, because the call replaces the buffer's capacity with the length of
    // the name it found.
    DWORD length = sizeof(subkey) / sizeof(subkey[0]);
    error = RegEnumKeyExW(key.get(), 0, subkey, &length, nullptr, nullptr, nullptr, nullptr);
    if (error == ERROR_NO_MORE_ITEMS) break;
    if (error != ERROR_SUCCESS) return error;
    error = DeleteKeyTree(key.get(), subkey);
    // Going on after a failure would never end: the undeleted subkey would still be at index 0.
    if (error != ERROR_SUCCESS) return error;
  }
  // Closed before the delete, since a key with an open handle is only marked for deletion.
  // RegDeleteKeyW also refuses a key that has subkeys, hence the loop above.
  key.reset();
  error = RegDeleteKeyW(parent, name);
  return IsMissing(error) ? ERROR_SUCCESS : error;
}

HRESULT RegisterEntries(HKEY parent, const std::vector<ScriptEntry>& entries) noexcept;
HRESULT UnregisterEntries(HKEY parent, const std::vector<ScriptEntry>& entries) noexcept;

HRESULT RegisterEntry(HKEY parent, const ScriptEntry& entry) noexcept {
  if (entry.kind == ScriptEntry::Kind::kValue) {
    return FromWin32(SetStringValue(parent, &entry.name, entry.value));
  }
  // Clears old values and subkeys first; without this, RegCreateKeyExW opens an existing key and
  // the entries merge into it.
  if (entry.removal == ScriptEntry::Removal::kForceRemove) {
    TVX_RETURN_IF_FAILED(FromWin32(DeleteKeyTree(parent, entry.name.c_str())));
  }
  RegistryKey key;
  TVX_RETURN_IF_FAILED(FromWin32(RegCreateKeyExW(parent, entry.name.c_str(), 0, nullptr,
                                                           REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE,
                                                           nullptr, key.put(), nullptr)));
  if (entry.hasDefaultValue) {
    TVX_RETURN_IF_FAILED(FromWin32(SetStringValue(key.get(), nullptr, entry.value)));
  }
  return RegisterEntries(key.get(), entry.children);
}

HRESULT RegisterEntries(HKEY parent, const std::vector<ScriptEntry>& entries) noexcept {
  for (const ScriptEntry& entry : entries) {
    TVX_RETURN_IF_FAILED(RegisterEntry(parent, entry));
  }
  return S_OK;
}

HRESULT UnregisterEntry(HKEY parent, const ScriptEntry& entry) noexcept {
  if (entry.kind == ScriptEntry::Kind::kValue) {
    const LONG error = RegDeleteValueW(parent, entry.name.c_str());
    return IsMissing(error) ? S_OK : FromWin32(error);
  }
  // Removes the whole tree, including subkeys the script does not list. A kNoRemove key stays, and
  // only its listed children are processed.
  if (entry.removal != ScriptEntry::Removal::kNoRemove) {
    return FromWin32(DeleteKeyTree(parent, entry.name.c_str()));
  }
  RegistryKey key;
  const LONG error = RegOpenKeyExW(parent, entry.name.c_str(), 0, KEY_READ | KEY_WRITE, key.put());
  if (IsMissing(error)) return S_OK;
  if (error != ERROR_SUCCESS) return FromWin32(error);
  return UnregisterEntries(key.get(), entry.children);
}

// Removes as much as it can; reports the first failure.
HRESULT UnregisterEntries(HKEY parent, const std::vector<ScriptEntry>& entries) noexcept {
  HRESULT first = S_OK;
  for (const ScriptEntry& entry : entries) {
    const HRESULT hr = UnregisterEntry(parent, entry);
    if (FAILED(hr) && SUCCEEDED(first)) first = hr;
  }
  return first;
}

}  // namespace

HRESULT RunScript(LPCOLESTR script, ScriptMode mode, const ScriptVariable* variables,
                  size_t variableCount) noexcept {
  if (!script || (variableCount != 0 && !variables)) return E_INVALIDARG;
  try {
    OleString expanded;
    TVX_RETURN_IF_FAILED(ExpandVariables(script, variables, variableCount, &expanded));
    std::vector<ScriptRoot> roots;
    TVX_RETURN_IF_FAILED(ParseScript(expanded, &roots));
    // Stays S_OK when registering, where a failure returns at once; only unregistering records one
    // here and goes on to the next root.
    HRESULT first = S_OK;
    for (const ScriptRoot& root : roots) {
      if (mode == ScriptMode::kRegister) {
        TVX_RETURN_IF_FAILED(RegisterEntries(root.key, root.entries));
      } else {
        const HRESULT hr = UnregisterEntries(root.key, root.entries);
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
      }
    }
    return first;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace tvx::registrar
