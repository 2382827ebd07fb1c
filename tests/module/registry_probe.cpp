#include "registry_probe.h"

#include <ole2.h>

#include <random>

namespace tvx::test {
namespace {

class Key {
 public:
  Key(HKEY root, const OleString& path) {
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key_) != ERROR_SUCCESS) key_ = nullptr;
  }
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

OleString Upper(const OLECHAR* text, DWORD length) {
  OleString result(text, length);
  for (OLECHAR& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<OLECHAR>(c - 'a' + 'A');
  }
  return result;
}

}  // namespace

bool KeyExists(HKEY root, const OleString& path) { return Key(root, path).get() != nullptr; }

std::optional<OleString> ReadString(HKEY root, const OleString& path, LPCOLESTR name) {
  Key key(root, path);
  if (!key.get()) return std::nullopt;
  DWORD type = 0;
  DWORD bytes = 0;
  if (RegQueryValueExW(key.get(), name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS ||
      type != REG_SZ) {
    return std::nullopt;
  }
  OleString value(bytes / sizeof(OLECHAR) + 1, OLECHAR(0));
  bytes = static_cast<DWORD>(value.size() * sizeof(OLECHAR));
  if (RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(&value[0]), &bytes) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  value.resize(bytes / sizeof(OLECHAR));
  while (!value.empty() && value.back() == 0) value.pop_back();
  return value;
}

std::set<OleString> SubkeyNames(HKEY root, const OleString& path) {
  std::set<OleString> names;
  Key key(root, path);
  if (!key.get()) return names;
  for (DWORD i = 0;; ++i) {
    OLECHAR name[256];
    DWORD length = 256;
    if (RegEnumKeyExW(key.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
      break;
    }
    names.insert(Upper(name, length));
  }
  return names;
}

std::set<OleString> ValueNames(HKEY root, const OleString& path) {
  std::set<OleString> names;
  Key key(root, path);
  if (!key.get()) return names;
  for (DWORD i = 0;; ++i) {
    OLECHAR name[16384];
    DWORD length = 16384;
    if (RegEnumValueW(key.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
      break;
    }
    names.insert(Upper(name, length));
  }
  return names;
}

void DeleteKeyTree(HKEY root, const OleString& path) { RegDeleteTreeW(root, path.c_str()); }

OleString Ole(const char* ascii) {
  OleString text;
  for (; *ascii; ++ascii) text.push_back(static_cast<OLECHAR>(*ascii));
  return text;
}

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

OleString GuidText(REFGUID guid) {
  OLECHAR text[40];
  const int length = StringFromGUID2(guid, text, 40);
  return length > 0 ? OleString(text, static_cast<size_t>(length - 1)) : OleString();
}

}  // namespace tvx::test
