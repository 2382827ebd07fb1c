#include "tests/integration/registry_expectations.h"

#include <algorithm>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "TVXHDAAuto.h"
#include "TVXHDASim.h"

namespace tvx::test {
namespace {

std::string Narrow(const OleString& text) {
  std::string out;
  for (OLECHAR c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

OleString FoldCase(OleString text) {
  for (OLECHAR& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<OLECHAR>(c - 'A' + 'a');
  }
  return text;
}

// An open registry key, closed on destruction.
class Key {
 public:
  Key() = default;
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  LSTATUS Open(HKEY root, const OleString& path) {
    return RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key_);
  }
  HKEY get() const { return key_; }

  // The value's text; false when it is missing or not a string.
  bool ReadString(LPCOLESTR name, OleString* text) const {
    DWORD type = 0;
    DWORD bytes = 0;
    if (RegQueryValueExW(key_, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) return false;
    if (type != REG_SZ) return false;
    OleString buffer(bytes / sizeof(OLECHAR) + 1, OLECHAR(0));
    DWORD size = static_cast<DWORD>(buffer.size() * sizeof(OLECHAR));
    if (RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(&buffer[0]), &size) !=
        ERROR_SUCCESS) {
      return false;
    }
    buffer.resize(size / sizeof(OLECHAR));
    while (!buffer.empty() && buffer.back() == 0) buffer.pop_back();
    *text = buffer;
    return true;
  }

  std::set<OleString> SubkeyNames() const {
    std::set<OleString> names;
    for (DWORD i = 0;; ++i) {
      OLECHAR name[256];
      DWORD length = 256;
      if (RegEnumKeyExW(key_, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      names.insert(OleString(name, length));
    }
    return names;
  }

  // Names of the values; the default value is the empty name.
  std::set<OleString> ValueNames() const {
    std::set<OleString> names;
    for (DWORD i = 0;; ++i) {
      OLECHAR name[256];
      DWORD length = 256;
      if (RegEnumValueW(key_, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      names.insert(OleString(name, length));
    }
    return names;
  }

 private:
  HKEY key_ = nullptr;
};

OleString Join(const OleString& a, LPCOLESTR b) { return a + OLESTR("\\") + b; }

std::string Describe(const std::set<OleString>& names) {
  std::string out;
  for (const OleString& name : names) out += "'" + Narrow(name) + "' ";
  return out;
}

// One key that must hold exactly these subkeys and these string values ("" is the default value;
// a null expected text means "present, any text", used for the module path, compared apart).
struct ExpectedValue {
  LPCOLESTR name;
  OleString text;
};

void ExpectKey(const OleString& path, std::initializer_list<LPCOLESTR> subkeys,
               std::initializer_list<ExpectedValue> values) {
  SCOPED_TRACE("HKCR\\" + Narrow(path));
  Key key;
  ASSERT_EQ(key.Open(HKEY_CLASSES_ROOT, path), ERROR_SUCCESS) << "key missing";
  std::set<OleString> expectedSubkeys;
  for (LPCOLESTR s : subkeys) expectedSubkeys.insert(s);
  EXPECT_EQ(Describe(key.SubkeyNames()), Describe(expectedSubkeys)) << "subkeys";
  std::set<OleString> expectedValues;
  for (const ExpectedValue& v : values) {
    expectedValues.insert(v.name);
    OleString text;
    ASSERT_TRUE(key.ReadString(v.name, &text)) << "string value '" << Narrow(v.name) << "' missing";
    EXPECT_EQ(Narrow(FoldCase(text)), Narrow(FoldCase(v.text))) << "value '" << Narrow(v.name) << "'";
    if (FoldCase(text) == FoldCase(v.text)) {
      EXPECT_EQ(text.size(), v.text.size());
    }
  }
  EXPECT_EQ(Describe(key.ValueNames()), Describe(expectedValues)) << "values";
}

bool KeyExists(const OleString& path) {
  Key key;
  return key.Open(HKEY_CLASSES_ROOT, path) == ERROR_SUCCESS;
}

void ExpectTypeLibraryRegistered(const ServerRegistration& server, const OleString* modulePath) {
  const OleString version = Join(Join(OLESTR("TypeLib"), GuidText(*server.libid).c_str()), OLESTR("1.0"));
  SCOPED_TRACE("HKCR\\" + Narrow(version));
  Key key;
  ASSERT_EQ(key.Open(HKEY_CLASSES_ROOT, version), ERROR_SUCCESS) << "type library not registered";
  OleString text;
  ASSERT_TRUE(key.ReadString(OLESTR(""), &text));
  EXPECT_EQ(Narrow(text), Narrow(server.typeLibDescription));
  if (!modulePath) return;
  // Registered from the DLL itself (its TYPELIB resource), under the library's locale: the one
  // subkey named by a hexadecimal number, beside FLAGS and HELPDIR.
  std::set<OleString> locales = key.SubkeyNames();
  locales.erase(OLESTR("FLAGS"));
  locales.erase(OLESTR("HELPDIR"));
  ASSERT_EQ(locales.size(), 1u) << Describe(locales);
  const OleString platform = *locales.begin() + (sizeof(void*) == 8 ? OLESTR("\\win64") : OLESTR("\\win32"));
  Key win;
  ASSERT_EQ(win.Open(key.get(), platform), ERROR_SUCCESS) << Narrow(platform);
  ASSERT_TRUE(win.ReadString(OLESTR(""), &text));
  EXPECT_EQ(Narrow(FoldCase(text)), Narrow(FoldCase(*modulePath)));
}

}  // namespace

OleString GuidText(const GUID& guid) {
  OLECHAR buffer[64] = {};
  const int length = StringFromGUID2(guid, buffer, 64);
  OleString text(buffer, length > 0 ? static_cast<size_t>(length - 1) : 0);
  for (OLECHAR& c : text) {
    if (c >= 'a' && c <= 'f') c = static_cast<OLECHAR>(c - 'a' + 'A');
  }
  return text;
}

const ServerRegistration& AutomationServerRegistration() {
  static const ServerRegistration registration{
      "TVXHDAAuto",
      OLESTR("Quenvale.TarvixHDAAuto"),
      OLESTR("Quenvale.TarvixHDAAuto.1"),
      OLESTR("Tarvix HDA Server"),
      &CLSID_OPCHDAServer,
      true,
      &LIBID_OPCHDAAutomation,
      OLESTR("Quenvale Tarvix HDA Automation 1.0 Type Library")};
  return registration;
}

const ServerRegistration& SampleHistorianRegistration() {
  static const ServerRegistration registration{
      "TVXHDASim",
      OLESTR("Quenvale.TarvixHDASim"),
      OLESTR("Quenvale.TarvixHDASim.1"),
      OLESTR("Tarvix HDA Sample Historian"),
      &CLSID_TVXHDASim,
      false,
      nullptr,
      nullptr};
  return registration;
}

void ExpectRegistered(const ServerRegistration& server, const OleString& modulePath) {
  SCOPED_TRACE(server.name);
  const OleString clsid = GuidText(*server.clsid);
  const OleString versioned = server.versionedProgId;
  const OleString independent = server.progId;

  ExpectKey(versioned, {OLESTR("CLSID")}, {{OLESTR(""), server.description}});
  ExpectKey(Join(versioned, OLESTR("CLSID")), {}, {{OLESTR(""), clsid}});

  ExpectKey(independent, {OLESTR("CLSID"), OLESTR("CurVer")}, {{OLESTR(""), server.description}});
  ExpectKey(Join(independent, OLESTR("CLSID")), {}, {{OLESTR(""), clsid}});
  ExpectKey(Join(independent, OLESTR("CurVer")), {}, {{OLESTR(""), versioned}});

  const OleString classKey = Join(OLESTR("CLSID"), clsid.c_str());
  if (server.programmable) {
    ExpectKey(classKey,
              {OLESTR("ProgID"), OLESTR("VersionIndependentProgID"), OLESTR("Programmable"),
               OLESTR("InprocServer32")},
              {{OLESTR(""), server.description}});
    ExpectKey(Join(classKey, OLESTR("Programmable")), {}, {});
  } else {
    ExpectKey(classKey, {OLESTR("ProgID"), OLESTR("VersionIndependentProgID"), OLESTR("InprocServer32")},
              {{OLESTR(""), server.description}});
  }
  ExpectKey(Join(classKey, OLESTR("ProgID")), {}, {{OLESTR(""), versioned}});
  ExpectKey(Join(classKey, OLESTR("VersionIndependentProgID")), {}, {{OLESTR(""), independent}});
  ExpectKey(Join(classKey, OLESTR("InprocServer32")), {},
            {{OLESTR(""), modulePath}, {OLESTR("ThreadingModel"), OLESTR("Free")}});

  if (server.libid) ExpectTypeLibraryRegistered(server, &modulePath);
}

void ExpectUnregistered(const ServerRegistration& server) {
  SCOPED_TRACE(server.name);
  const OleString clsid = GuidText(*server.clsid);
  EXPECT_FALSE(KeyExists(server.versionedProgId)) << Narrow(server.versionedProgId);
  EXPECT_FALSE(KeyExists(server.progId)) << Narrow(server.progId);
  EXPECT_FALSE(KeyExists(Join(OLESTR("CLSID"), clsid.c_str()))) << "class key";
  EXPECT_TRUE(KeyExists(OLESTR("CLSID"))) << "the classes root's CLSID key is never removed";
  if (server.libid) ExpectTypeLibraryRegistered(server, nullptr);
}

}  // namespace tvx::test
