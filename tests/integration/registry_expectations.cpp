/*
 * Checks the registry entries under HKEY_CLASSES_ROOT that COM servers leave after registration
 * and after unregistration. Two functions supply constant descriptions of the servers, and the two
 * entry points turn such a description into the key paths and values to look for. Registration
 * checks go through a helper that compares a key's whole contents, so a leftover subkey or value
 * fails just as a missing one does. Type libraries have a check of their own, used in both states
 * because unregistering a server is expected to leave its library registered. Failures are
 * reported through GoogleTest, with nested traces naming the server and the key.
 */
#include "tests/integration/registry_expectations.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TVXHDAAuto.h"
#include "TVXHDASim.h"
#include "support/registry_access.h"

namespace tvx::test {
namespace {

using com::RegistryKey;

// Gives one output character per OLECHAR, with '?' for anything outside ASCII, so the text can go
// into GoogleTest messages and traces.
std::string Narrow(const OleString& text) {
  std::string out;
  for (OLECHAR c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

// Folds only A to Z, without regard to locale, which is enough for GUID digits and makes "C:\Bin"
// equal "c:\bin". The parameter is a copy, so the caller's string keeps its case.
OleString FoldCase(OleString text) {
  for (OLECHAR& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<OLECHAR>(c - 'A' + 'a');
  }
  return text;
}

// The names as a set, for comparing without regard to order.
std::set<OleString> NameSet(const std::vector<OleString>& names) {
  return std::set<OleString>(names.begin(), names.end());
}

OleString Join(const OleString& a, LPCOLESTR b) { return a + OLESTR("\\") + b; }

// Equal sets give equal text because a set iterates in sorted order: CurVer and CLSID come out as
// "'CLSID' 'CurVer' ". The quotes keep the default value's empty name visible as ''.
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

// The ASSERT macros return from this function only, so after a missing key or value the caller
// still goes on to its next key.
void ExpectKey(const OleString& path, std::initializer_list<LPCOLESTR> subkeys,
               std::initializer_list<ExpectedValue> values) {
  SCOPED_TRACE("HKCR\\" + Narrow(path));
  RegistryKey key;
  ASSERT_EQ(OpenRegistryKey(HKEY_CLASSES_ROOT, path, &key), ERROR_SUCCESS) << "key missing";
  std::set<OleString> expectedSubkeys;
  for (LPCOLESTR s : subkeys) expectedSubkeys.insert(s);
  // Names are compared with their case, unlike the value texts below.
  EXPECT_EQ(Describe(NameSet(RegistrySubkeyNames(key.get()))), Describe(expectedSubkeys)) << "subkeys";
  std::set<OleString> expectedValues;
  for (const ExpectedValue& v : values) {
    expectedValues.insert(v.name);
    const std::optional<OleString> read = ReadRegistryString(key.get(), v.name);
    ASSERT_TRUE(read.has_value()) << "string value '" << Narrow(v.name) << "' missing";
    const OleString& text = *read;
    EXPECT_EQ(Narrow(FoldCase(text)), Narrow(FoldCase(v.text))) << "value '" << Narrow(v.name) << "'";
    if (FoldCase(text) == FoldCase(v.text)) {
      EXPECT_EQ(text.size(), v.text.size());
    }
  }
  EXPECT_EQ(Describe(NameSet(RegistryValueNames(key.get()))), Describe(expectedValues)) << "values";
}

// The qualification is required: inside this unnamed namespace the plain name would find only this
// one-argument overload.
bool KeyExists(const OleString& path) { return tvx::test::KeyExists(HKEY_CLASSES_ROOT, path); }

// A null modulePath limits the check to the version key and its description; otherwise the module
// registered for each locale is compared too.
void ExpectTypeLibraryRegistered(const ServerRegistration& server, const OleString* modulePath) {
  const OleString version = Join(Join(OLESTR("TypeLib"), GuidText(*server.libid).c_str()), OLESTR("1.0"));
  SCOPED_TRACE("HKCR\\" + Narrow(version));
  RegistryKey key;
  ASSERT_EQ(OpenRegistryKey(HKEY_CLASSES_ROOT, version, &key), ERROR_SUCCESS) << "type library not registered";
  std::optional<OleString> text = ReadRegistryString(key.get(), OLESTR(""));
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(Narrow(*text), Narrow(server.typeLibDescription));
  if (!modulePath) return;
  // Registered from the DLL itself (its TYPELIB resource), under the library's own locale and under
  // the neutral locale 0 that the marshaller of single-threaded apartments looks in: the two
  // subkeys named by hexadecimal numbers, beside FLAGS and HELPDIR, both naming the module.
  std::set<OleString> locales = NameSet(RegistrySubkeyNames(key.get()));
  // Erasing an absent name does nothing, so a missing FLAGS or HELPDIR does not fail here.
  locales.erase(OLESTR("FLAGS"));
  locales.erase(OLESTR("HELPDIR"));
  EXPECT_EQ(locales, (std::set<OleString>{OLESTR("0"), OLESTR("409")})) << Describe(locales);
  // Walks the locales found, not those expected, so an unexpected one also has its module path
  // checked.
  for (const OleString& locale : locales) {
    // The platform subkey follows the bitness of the test process: 8-byte pointers select, for
    // example, "409\win64".
    const OleString platform = locale + (sizeof(void*) == 8 ? OLESTR("\\win64") : OLESTR("\\win32"));
    RegistryKey win;
    ASSERT_EQ(OpenRegistryKey(key.get(), platform, &win), ERROR_SUCCESS) << Narrow(platform);
    text = ReadRegistryString(win.get(), OLESTR(""));
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(Narrow(FoldCase(*text)), Narrow(FoldCase(*modulePath)));
  }
}

}  // namespace

// Built on the first call and kept for the life of the process, so callers may hold the reference.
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

// The null libid makes both entry points skip the type library check.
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
  // CurVer leads from the version-independent ProgID to the versioned one, so its text is a ProgID
  // and not a class id.
  ExpectKey(Join(independent, OLESTR("CurVer")), {}, {{OLESTR(""), versioned}});

  const OleString classKey = Join(OLESTR("CLSID"), clsid.c_str());
  if (server.programmable) {
    ExpectKey(classKey,
              {OLESTR("ProgID"), OLESTR("VersionIndependentProgID"), OLESTR("Programmable"),
               OLESTR("InprocServer32")},
              {{OLESTR(""), server.description}});
    // Empty lists demand a bare key: even a default value would fail.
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

// Expects both ProgIDs and the class key to be gone, which covers their subkeys too, since a
// registry subkey cannot outlive its parent.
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
