/*
 * Wraps the registry calls the tests need, passing statuses through or turning failures into an
 * empty result. The two enumerations share one loop and differ only in the API they call and the
 * buffer size.
 */
#include "support/registry_access.h"

namespace tvx::test {
namespace {

// The names an enumeration call hands out for index 0, 1, ... until it fails; `capacity` counts
// characters, the terminator included.
template <class Enumerate>
std::vector<OleString> EnumeratedNames(DWORD capacity, Enumerate enumerate) {
  std::vector<OleString> names;
  OleString buffer(capacity, OLECHAR(0));
  for (DWORD i = 0;; ++i) {
    // Reset for each name: the call replaces the capacity with the length of the name it wrote,
    // without the terminator, and the next name may be longer.
    DWORD length = capacity;
    // Any failure ends the loop, not only the end of the list, and the names found so far are
    // returned.
    if (enumerate(i, &buffer[0], &length) != ERROR_SUCCESS) break;
    names.emplace_back(buffer.data(), length);
  }
  return names;
}

}  // namespace

LSTATUS OpenRegistryKey(HKEY root, const OleString& path, com::RegistryKey* key, REGSAM access) {
  return RegOpenKeyExW(root, path.c_str(), 0, access, key->put());
}

bool KeyExists(HKEY root, const OleString& path) {
  com::RegistryKey key;
  return OpenRegistryKey(root, path, &key) == ERROR_SUCCESS;
}

LSTATUS CreateRegistryKey(HKEY root, const OleString& path) {
  com::RegistryKey key;
  return RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, key.put(), nullptr);
}

LSTATUS WriteRegistryString(HKEY root, const OleString& path, LPCOLESTR name, const OleString& text) {
  com::RegistryKey key;
  const LSTATUS status =
      RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, key.put(), nullptr);
  if (status != ERROR_SUCCESS) return status;
  // The size is in bytes and includes the terminator: "abc" is written as (3 + 1) * 2 = 8 bytes.
  return RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(OLECHAR)));
}

std::optional<OleString> ReadRegistryString(HKEY key, LPCOLESTR name) {
  DWORD type = 0;
  DWORD bytes = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_SZ) {
    return std::nullopt;
  }
  // One character more than the stored size, so the buffer is not empty even for a value of 0
  // bytes and &value[0] can be written to.
  OleString value(bytes / sizeof(OLECHAR) + 1, OLECHAR(0));
  // On input this is the buffer's capacity, on output the size read.
  bytes = static_cast<DWORD>(value.size() * sizeof(OLECHAR));
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value[0]), &bytes) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  // For "abc" stored with its terminator, 8 bytes give 4 characters, and the loop below then drops
  // the zero.
  value.resize(bytes / sizeof(OLECHAR));
  while (!value.empty() && value.back() == 0) value.pop_back();
  return value;
}

std::vector<OleString> RegistrySubkeyNames(HKEY key) {
  // 256: the longest key name and its terminator.
  return EnumeratedNames(256, [key](DWORD index, LPOLESTR name, LPDWORD length) {
    return RegEnumKeyExW(key, index, name, length, nullptr, nullptr, nullptr, nullptr);
  });
}

std::vector<OleString> RegistryValueNames(HKEY key) {
  // 16384: the longest value name and its terminator.
  return EnumeratedNames(16384, [key](DWORD index, LPOLESTR name, LPDWORD length) {
    return RegEnumValueW(key, index, name, length, nullptr, nullptr, nullptr, nullptr);
  });
}

}  // namespace tvx::test
