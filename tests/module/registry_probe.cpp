#include "registry_probe.h"

#include <ole2.h>

#include <random>
#include <utility>
#include <vector>


namespace tvx::test {
namespace {

// The names in upper case, so that sets compare the way the registry does.
std::set<OleString> UpperNames(const std::vector<OleString>& names) {
  std::set<OleString> upper;
  for (OleString name : names) {
    for (OLECHAR& c : name) {
      if (c >= 'a' && c <= 'z') c = static_cast<OLECHAR>(c - 'a' + 'A');
    }
    upper.insert(std::move(name));
  }
  return upper;
}

}  // namespace

std::optional<OleString> ReadString(HKEY root, const OleString& path, LPCOLESTR name) {
  com::RegistryKey key;
  if (OpenRegistryKey(root, path, &key) != ERROR_SUCCESS) return std::nullopt;
  return ReadRegistryString(key.get(), name);
}

std::set<OleString> SubkeyNames(HKEY root, const OleString& path) {
  com::RegistryKey key;
  if (OpenRegistryKey(root, path, &key) != ERROR_SUCCESS) return {};
  return UpperNames(RegistrySubkeyNames(key.get()));
}

std::set<OleString> ValueNames(HKEY root, const OleString& path) {
  com::RegistryKey key;
  if (OpenRegistryKey(root, path, &key) != ERROR_SUCCESS) return {};
  return UpperNames(RegistryValueNames(key.get()));
}

void DeleteKeyTree(HKEY root, const OleString& path) { RegDeleteTreeW(root, path.c_str()); }

OleString ProcessUniqueName(const char* prefix) {
  // Drawn once per process: parallel test programs (which share the registry under Wine) never
  // pick the same name in practice.
  static const ULONGLONG tag = [] {
    std::random_device device;
    return (static_cast<ULONGLONG>(device()) << 32) ^ device();
  }();
  OleString name = Ole(prefix);
  for (int shift = 60; shift >= 0; shift -= 4) {
    name.push_back(static_cast<OLECHAR>("0123456789ABCDEF"[(tag >> shift) & 0xF]));
  }
  return name;
}

}  // namespace tvx::test
