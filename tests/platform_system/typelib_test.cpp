// Type libraries: loading the probe library from its .tlb file and from the probe server's
// TYPELIB resource, its attributes and type names, and registration with everything it writes.
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include "com/owners.h"
#include "support/leak_check.h"
#include "system_test_support.h"

namespace {

using tvx::com::ComPtr;
using tvx::com::UniqueBstr;
using tvx::test::ClassesCleanup;
using tvx::test::GuidText;
using tvx::test::OleString;

class TypeLibTest : public tvx::test::LeakCheckedTest {};

// Type libraries are expected to report the bitness of the process reading them: 8-byte pointers
// give SYS_WIN64, 4-byte pointers SYS_WIN32.
const SYSKIND kOwnSysKind = sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32;

OleString ProbeTypeLibPath() { return tvx::test::BesideProgram(OLESTR("platform_probe.tlb")); }

// What the probe library holds, in its order.
struct ExpectedType {
  const OLECHAR* name;
  TYPEKIND kind;
  const IID* iid;
};
// The position in this table is the type's index in the library, so a row must move when the
// library's order changes.
const ExpectedType kProbeTypes[] = {
    {OLESTR("IProbeDual"), TKIND_DISPATCH, &IID_IProbeDual},
    {OLESTR("IProbeAutomation"), TKIND_INTERFACE, &IID_IProbeAutomation},
    {OLESTR("IProbeCustom"), TKIND_INTERFACE, &IID_IProbeCustom},
    {OLESTR("DProbeEvents"), TKIND_DISPATCH, &DIID_DProbeEvents},
    {OLESTR("ProbeObject"), TKIND_COCLASS, &CLSID_ProbeObject},
};

// Shared by the tests that load from the file, from the module resource and through the registry,
// so these routes must yield the same library. A failed ASSERT in here returns from this helper
// alone; the calling test carries on.
void ExpectProbeLibrary(ITypeLib* library) {
  TLIBATTR* attributes = nullptr;
  ASSERT_EQ(library->GetLibAttr(&attributes), S_OK);
  EXPECT_TRUE(IsEqualGUID(attributes->guid, LIBID_PlatformProbeLib));
  EXPECT_EQ(attributes->wMajorVerNum, 1);
  EXPECT_EQ(attributes->wMinorVerNum, 2);
  EXPECT_EQ(attributes->lcid, 0u);
  EXPECT_EQ(attributes->syskind, kOwnSysKind);
  // The same flag appears as the text "8" under the FLAGS key once the library is registered.
  EXPECT_EQ(attributes->wLibFlags, LIBFLAG_FHASDISKIMAGE);
  // The structure belongs to the library and has to go back through it. The checks above are
  // EXPECTs, not ASSERTs, so that a mismatch still reaches this release.
  library->ReleaseTLibAttr(attributes);

  UniqueBstr name;
  UniqueBstr doc;
  // Index -1 asks for the documentation of the library itself instead of one of its types.
  ASSERT_EQ(library->GetDocumentation(-1, name.put(), doc.put(), nullptr, nullptr), S_OK);
  EXPECT_EQ(OleString(name.get()), OLESTR("PlatformProbeLib"));
  EXPECT_EQ(OleString(doc.get()), OLESTR("Platform Probe Library"));

  ASSERT_EQ(library->GetTypeInfoCount(), sizeof(kProbeTypes) / sizeof(kProbeTypes[0]));
  for (UINT i = 0; i < library->GetTypeInfoCount(); ++i) {
    TYPEKIND kind = TKIND_MAX;
    ASSERT_EQ(library->GetTypeInfoType(i, &kind), S_OK);
    EXPECT_EQ(kind, kProbeTypes[i].kind);
    ASSERT_EQ(library->GetDocumentation(static_cast<INT>(i), name.put(), nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(OleString(name.get()), kProbeTypes[i].name);
  }
  TYPEKIND kind = TKIND_MAX;
  // Valid indexes run from 0 to count - 1, so with five types index 5 is the first one refused.
  EXPECT_EQ(library->GetTypeInfoType(library->GetTypeInfoCount(), &kind), TYPE_E_ELEMENTNOTFOUND);
  ComPtr<ITypeInfo> info;
  // The library's own GUID is known to the library but names no type in it, so the lookup must
  // fail.
  EXPECT_EQ(library->GetTypeInfoOfGuid(LIBID_PlatformProbeLib, info.put()), TYPE_E_ELEMENTNOTFOUND);
}

TEST_F(TypeLibTest, LibraryFileIsReadWithItsAttributesAndTypes) {
  ComPtr<ITypeLib> library;
  ASSERT_EQ(LoadTypeLibEx(ProbeTypeLibPath().c_str(), REGKIND_NONE, library.put()), S_OK);
  ExpectProbeLibrary(library.get());
}

TEST_F(TypeLibTest, ModuleResourceIsReadByModulePath) {
  const OleString module = tvx::test::ProbePath();
  // A number after the module path selects the TYPELIB resource with that id. The bare path and
  // "\1" must therefore lead to the same library, while "\2" below names a resource the probe
  // server does not have.
  for (const OleString& path : {module, module + OLESTR("\\1")}) {
    ComPtr<ITypeLib> library;
    ASSERT_EQ(LoadTypeLibEx(path.c_str(), REGKIND_NONE, library.put()), S_OK);
    ExpectProbeLibrary(library.get());
  }
  ComPtr<ITypeLib> library;
  // Any failure code will do here; what counts is that the output stays null.
  EXPECT_TRUE(FAILED(LoadTypeLibEx((module + OLESTR("\\2")).c_str(), REGKIND_NONE, library.put())));
  EXPECT_EQ(library.get(), nullptr);
}

TEST_F(TypeLibTest, WhatIsNoTypeLibraryIsRefused) {
  ComPtr<ITypeLib> library;
  EXPECT_EQ(LoadTypeLib(tvx::test::BesideProgram(OLESTR("tvx_no_such.tlb")).c_str(), library.put()),
            TYPE_E_CANTLOADLIBRARY);
  EXPECT_EQ(library.get(), nullptr);
  // A module without a type library, and a library cut short.
  OLECHAR program[MAX_PATH * 4];
  // The test program itself serves as the valid module that carries no type library.
  ASSERT_GT(GetModuleFileNameW(nullptr, program, MAX_PATH * 4), 0u);
  EXPECT_EQ(LoadTypeLib(program, library.put()), TYPE_E_CANTLOADLIBRARY);
  EXPECT_EQ(library.get(), nullptr);
  EXPECT_EQ(LoadTypeLibEx(nullptr, REGKIND_NONE, library.put()), E_INVALIDARG);
  EXPECT_EQ(LoadTypeLibEx(ProbeTypeLibPath().c_str(), REGKIND_NONE, nullptr), E_INVALIDARG);
}

// Wine's loader does not survive a damaged library (it stops the process), so this runs natively.
TEST_F(TypeLibTest, DamagedLibraryIsRefused) {
  TVX_REQUIRE_NATIVE_HOOKS();
  ComPtr<ITypeLib> library;
  EXPECT_EQ(LoadTypeLib(tvx::test::BesideProgram(OLESTR("platform_probe_truncated.tlb")).c_str(), library.put()),
            TYPE_E_INVDATAREAD);
  EXPECT_EQ(library.get(), nullptr);
}

TEST_F(TypeLibTest, FailedAllocationsReportOutOfMemoryAndLeakNothing) {
  TVX_REQUIRE_NATIVE_HOOKS();
  ComPtr<ITypeLib> library;
  // Load before arming the failure, so that the allocation it hits belongs to the calls under
  // test.
  ASSERT_EQ(LoadTypeLibEx(ProbeTypeLibPath().c_str(), REGKIND_NONE, library.put()), S_OK);
  // GetDocumentation is asked for two strings and the failure is tried at two positions. Both
  // outputs must be null each time, so a string that was already made may not be handed out beside
  // an error.
  for (LONG n = 0; n < 2; ++n) {
    tvx::test::ScopedAllocationFailure failure(n);
    BSTR name = nullptr;
    BSTR doc = nullptr;
    EXPECT_EQ(library->GetDocumentation(-1, &name, &doc, nullptr, nullptr), E_OUTOFMEMORY);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(doc, nullptr);
  }
  // Declared after the library and so destroyed before it: the library is released with normal
  // allocation restored.
  tvx::test::ScopedAllocationFailure failure(0);
  TLIBATTR* attributes = nullptr;
  EXPECT_EQ(library->GetLibAttr(&attributes), E_OUTOFMEMORY);
  EXPECT_EQ(attributes, nullptr);
}

// Every key the probe library's registration touches, removed again at the end.
struct RegistrationCleanup {
  // Each member clears its key when it is made and again when the struct is destroyed, so the test
  // starts and ends without these registrations.
  ClassesCleanup library{OLESTR("TypeLib\\") + GuidText(LIBID_PlatformProbeLib)};
  ClassesCleanup dual{OLESTR("Interface\\") + GuidText(IID_IProbeDual)};
  ClassesCleanup automation{OLESTR("Interface\\") + GuidText(IID_IProbeAutomation)};
  // This interface is expected not to be registered. Clearing its key beforehand keeps a leftover
  // from failing that check.
  ClassesCleanup custom{OLESTR("Interface\\") + GuidText(IID_IProbeCustom)};
  ClassesCleanup events{OLESTR("Interface\\") + GuidText(DIID_DProbeEvents)};
};

// A missing value becomes a visible marker, so a comparison with expected text fails readably and
// a missing value is not mistaken for an empty one. A null valueName reads the key's unnamed
// value.
OleString Classes(const OleString& path, LPCOLESTR valueName = nullptr) {
  bool found = false;
  const OleString text = tvx::test::ReadString(HKEY_CLASSES_ROOT, path, valueName, &found);
  return found ? text : OleString(OLESTR("<missing>"));
}

// One test for the whole registration cycle: the library's keys are shared by every process of
// the Windows build's test run.
TEST_F(TypeLibTest, RegistrationWritesTheLibraryAndItsAutomationInterfaces) {
  // Declared before anything is registered, so the keys are removed even when an ASSERT leaves the
  // test early.
  RegistrationCleanup cleanup;
  ComPtr<ITypeLib> library;
  ASSERT_EQ(LoadTypeLibEx(ProbeTypeLibPath().c_str(), REGKIND_NONE, library.put()), S_OK);
  // Without a help directory the library's own directory is written.
  OleString path = ProbeTypeLibPath();
  ASSERT_EQ(RegisterTypeLib(library.get(), &path[0], nullptr), S_OK);
  const OleString libid = GuidText(LIBID_PlatformProbeLib);
  const OleString version = OLESTR("TypeLib\\") + libid + OLESTR("\\1.2");
  // The expected directory ends before its last separator, unlike the prefix BesideProgram builds,
  // which keeps it.
  EXPECT_EQ(Classes(version + OLESTR("\\HELPDIR")), path.substr(0, path.find_last_of(OLESTR("\\/"))));
  OleString helpDirectory = OLESTR("help-directory");
  // RegisterTypeLib takes non-const strings, hence the address of the first character of a
  // modifiable copy.
  ASSERT_EQ(RegisterTypeLib(library.get(), &path[0], &helpDirectory[0]), S_OK);

  const OleString kind = kOwnSysKind == SYS_WIN64 ? OLESTR("win64") : OLESTR("win32");
  EXPECT_EQ(Classes(version), OLESTR("Platform Probe Library"));
  // Below the version key, "0" is the neutral locale and the next level is the platform, for
  // example TypeLib\{id}\1.2\0\win64.
  EXPECT_EQ(Classes(version + OLESTR("\\0\\") + kind), path);
  EXPECT_EQ(Classes(version + OLESTR("\\FLAGS")), OLESTR("8"));
  EXPECT_EQ(Classes(version + OLESTR("\\HELPDIR")), helpDirectory);

  struct InterfaceRow {
    const IID* iid;
    const OLECHAR* name;
    const OLECHAR* marshaler;  // null: not registered
  };
  // The dual and the automation interface use the type library marshaler, {00020424-...}; the pure
  // dispatch interface uses the IDispatch proxy, {00020420-...}. The custom interface is not
  // automation compatible, so registration must leave it out.
  const InterfaceRow rows[] = {
      {&IID_IProbeDual, OLESTR("IProbeDual"), OLESTR("{00020424-0000-0000-C000-000000000046}")},
      {&IID_IProbeAutomation, OLESTR("IProbeAutomation"), OLESTR("{00020424-0000-0000-C000-000000000046}")},
      {&DIID_DProbeEvents, OLESTR("DProbeEvents"), OLESTR("{00020420-0000-0000-C000-000000000046}")},
      {&IID_IProbeCustom, OLESTR("IProbeCustom"), nullptr},
  };
  for (const InterfaceRow& row : rows) {
    const OleString key = OLESTR("Interface\\") + GuidText(*row.iid);
    // The trace shows the length of the name, so 10 points to IProbeDual and 16 to
    // IProbeAutomation.
    SCOPED_TRACE(OleString(row.name).size());
    if (!row.marshaler) {
      EXPECT_FALSE(tvx::test::KeyExists(HKEY_CLASSES_ROOT, key));
      continue;
    }
    EXPECT_EQ(Classes(key), row.name);
    EXPECT_EQ(Classes(key + OLESTR("\\ProxyStubClsid")), row.marshaler);
    EXPECT_EQ(Classes(key + OLESTR("\\ProxyStubClsid32")), row.marshaler);
    EXPECT_EQ(Classes(key + OLESTR("\\TypeLib")), libid);
    EXPECT_EQ(Classes(key + OLESTR("\\TypeLib"), OLESTR("Version")), OLESTR("1.2"));
  }
  // A coclass in the library must not get an entry among the interfaces.
  EXPECT_FALSE(tvx::test::KeyExists(HKEY_CLASSES_ROOT, OLESTR("Interface\\") + GuidText(CLSID_ProbeObject)));

  // Found again through the registry: the same major version, a minor version up to the one
  // registered, any locale falling back to the neutral one.
  struct LookupRow {
    WORD major;
    WORD minor;
    LCID lcid;
    HRESULT expected;
  };
  const LookupRow lookups[] = {
      {1, 2, 0, S_OK},
      {1, 0, 0, S_OK},
      {1, 2, 0x0409, S_OK},
      {1, 3, 0, TYPE_E_LIBNOTREGISTERED},
      {2, 0, 0, TYPE_E_LIBNOTREGISTERED},
  };
  for (const LookupRow& lookup : lookups) {
    ComPtr<ITypeLib> registered;
    EXPECT_EQ(LoadRegTypeLib(LIBID_PlatformProbeLib, lookup.major, lookup.minor, lookup.lcid, registered.put()),
              lookup.expected)
        << lookup.major << "." << lookup.minor << " lcid " << lookup.lcid;
    // A request for 1.0 is answered with the registered 1.2, so the shared check, which demands
    // minor version 2, holds for this row too.
    if (registered) ExpectProbeLibrary(registered.get());
  }
  UniqueBstr registeredPath;
  ASSERT_EQ(QueryPathOfRegTypeLib(LIBID_PlatformProbeLib, 1, 2, 0, registeredPath.put()), S_OK);
  EXPECT_EQ(OleString(registeredPath.get()), path);

  // Registering again without a help directory keeps the one registered.
  ASSERT_EQ(RegisterTypeLib(library.get(), &path[0], nullptr), S_OK);
  EXPECT_EQ(Classes(version + OLESTR("\\HELPDIR")), helpDirectory);

  ASSERT_EQ(UnRegisterTypeLib(LIBID_PlatformProbeLib, 1, 2, 0, kOwnSysKind), S_OK);
  // 1.2 was the one version registered, so removing it must take the whole library key along, not
  // just the version below it.
  EXPECT_FALSE(tvx::test::KeyExists(HKEY_CLASSES_ROOT, OLESTR("TypeLib\\") + libid));
  for (const InterfaceRow& row : rows) {
    EXPECT_FALSE(tvx::test::KeyExists(HKEY_CLASSES_ROOT, OLESTR("Interface\\") + GuidText(*row.iid)));
  }
  ComPtr<ITypeLib> gone;
  EXPECT_EQ(LoadRegTypeLib(LIBID_PlatformProbeLib, 1, 2, 0, gone.put()), TYPE_E_LIBNOTREGISTERED);
  // A second removal finds nothing and reports E_INVALIDARG, not the TYPE_E_LIBNOTREGISTERED that
  // loading gives.
  EXPECT_EQ(UnRegisterTypeLib(LIBID_PlatformProbeLib, 1, 2, 0, kOwnSysKind), E_INVALIDARG);
}

}  // namespace
