// Self-registration of the built DLL: a copy of it, in a directory whose name holds a single
// quote, is loaded and driven through its exports. HKEY_CLASSES_ROOT is redirected to a scratch
// key for the whole program (classes_root_redirect.h).
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "TVXHDAAuto.h"
#include "classes_root_redirect.h"
#include "com/owners.h"
#include "registry_probe.h"
#include "support/leak_check.h"

namespace {

using tvx::com::ComPtr;
using tvx::test::KeyExists;
using tvx::test::Ole;
using tvx::test::OleString;
using tvx::test::ReadString;
using tvx::test::SubkeyNames;
using tvx::test::ValueNames;

using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using NoArgumentFn = HRESULT(STDAPICALLTYPE*)();

template <class Fn>
Fn Export(HMODULE module, const char* name) {
  // A missing export gives null, which survives both casts, so callers can test the result. The
  // step through void (*)() keeps GCC from warning about a cast between unrelated function types.
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

std::set<OleString> Names(std::initializer_list<const char*> names) {
  std::set<OleString> set;
  for (const char* name : names) set.insert(Ole(name));
  return set;
}

// One resource of a module, or an empty range.
struct ResourceData {
  // Points into the loaded module, so it is valid until FreeLibrary and is not freed on its own.
  const BYTE* data = nullptr;
  DWORD size = 0;
};

// Takes the type before the name, the reverse of FindResourceW. If a step up to the lock fails,
// data stays null and size 0.
ResourceData FindModuleResource(HMODULE module, LPCOLESTR type, LPCOLESTR name) {
  ResourceData resource;
  HRSRC info = FindResourceW(module, name, type);
  if (!info) return resource;
  HGLOBAL handle = LoadResource(module, info);
  resource.data = handle ? static_cast<const BYTE*>(LockResource(handle)) : nullptr;
  resource.size = resource.data ? SizeofResource(module, info) : 0;
  return resource;
}

// Puts the bytes together in little-endian order one at a time, so p needs no alignment: 34 12
// gives 0x1234.
WORD ReadWord(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
// The low word comes first: 4D 53 46 54 gives 0x534D and 0x5446, together 0x5446534D.
DWORD ReadDword(const BYTE* p) { return ReadWord(p) | (static_cast<DWORD>(ReadWord(p + 2)) << 16); }

// Ends at a zero character or after maxChars, whichever comes first, so it serves both terminated
// version strings and string-table entries, which carry a length instead.
OleString ReadText(const BYTE* p, size_t maxChars) {
  OleString text;
  for (size_t i = 0; i < maxChars; ++i) {
    const WORD c = ReadWord(p + 2 * i);
    if (c == 0) break;
    text.push_back(static_cast<OLECHAR>(c));
  }
  return text;
}

// A node of a version resource: {wLength, wValueLength, wType, szKey, padding, value, children}.
struct VersionNode {
  const BYTE* begin;
  // Covers header, value and children, but not the padding before the next sibling.
  size_t length;
  OleString key;
  const BYTE* value;
  size_t valueLength;  // in bytes for binary values, in characters for text values
  const BYTE* children;
};

// Rounds up to a multiple of four: 38 becomes 40, 40 stays 40.
size_t AlignFour(size_t offset) { return (offset + 3) & ~static_cast<size_t>(3); }

// The header is three words, so the key starts at byte 6, and value and children each start on a
// multiple of four counted from the node. For the root, VS_VERSION_INFO has 15 characters: 6 + 2 *
// 16 = 38, so the value is at 40, and its 52 binary bytes put the children at 92.
VersionNode ReadVersionNode(const BYTE* begin) {
  VersionNode node;
  node.begin = begin;
  node.length = ReadWord(begin);
  node.valueLength = ReadWord(begin + 2);
  node.key = ReadText(begin + 6, (node.length - 6) / 2);
  node.value = begin + AlignFour(6 + 2 * (node.key.size() + 1));
  // Type 1 marks text, whose length counts 16-bit characters: 11 characters take 22 bytes.
  const size_t valueBytes = ReadWord(begin + 4) == 1 ? 2 * node.valueLength : node.valueLength;
  node.children = begin + AlignFour(static_cast<size_t>(node.value - begin) + valueBytes);
  return node;
}

// The string values of every StringTable of a version resource, by key.
void CollectVersionStrings(const VersionNode& node, int depth, std::map<OleString, OleString>* strings) {
  const BYTE* end = node.begin + node.length;
  // A child needs at least its 6-byte header before end; a shorter remainder ends the loop.
  for (const BYTE* child = node.children; child + 6 <= end;) {
    const VersionNode sub = ReadVersionNode(child);
    // A zero length would keep child where it is, and the loop would not end.
    if (sub.length == 0) break;
    // The depth tells what the children are: at 0 the blocks StringFileInfo and VarFileInfo, of
    // which only the first is followed, at 1 the string tables by language, and at 2 the strings
    // themselves. With several tables a later one overwrites equal keys.
    if (depth == 2) {
      (*strings)[sub.key] = ReadText(sub.value, sub.valueLength);
    } else if (depth < 2 && (depth == 1 || sub.key == Ole("StringFileInfo"))) {
      CollectVersionStrings(sub, depth + 1, strings);
    }
    child += AlignFour(sub.length);
  }
}

// The loaded copy of the DLL and its exports.
struct LoadedModule {
  // Set before anything is created on disk, so the clean-up also covers a copy that failed half
  // way.
  OleString directory;
  OleString path;
  HMODULE module = nullptr;
  GetClassObjectFn getClassObject = nullptr;
  NoArgumentFn canUnloadNow = nullptr;
  NoArgumentFn registerServer = nullptr;
  NoArgumentFn unregisterServer = nullptr;
};

// The redirect and the loaded copy are shared by the tests of the suite, so registry entries
// written by one test are still there for the next; a test that depends on the registration
// registers or unregisters first.
class RegistrationTest : public tvx::test::LeakCheckedTest {
 protected:
  static void SetUpTestSuite() {
    // Comes first so that the redirect is already requested when the DLL is loaded;
    // TearDownTestSuite ends it last, after the DLL is unloaded. Failures of either step are left
    // for SetUp to report.
    redirect_ = new tvx::test::ScopedClassesRootRedirect();
    loaded_ = new LoadedModule();
    Load(loaded_);
  }

  static void TearDownTestSuite() {
    if (loaded_->module) {
      EXPECT_EQ(loaded_->canUnloadNow(), S_OK);
      FreeLibrary(loaded_->module);
    }
    std::error_code ignored;
    // Comes after FreeLibrary, because Windows does not delete the file of a loaded DLL. The
    // error_code overload reports a failure without throwing.
    if (!loaded_->directory.empty()) std::filesystem::remove_all(std::filesystem::path(loaded_->directory), ignored);
    delete loaded_;
    delete redirect_;
  }

  // Copies the DLL from beside this program into "<dir>/tvx module'quote <pid>/<below>" and loads
  // it; `below` may name further directories, separated by '/'.
  static void Load(LoadedModule* loaded, const OleString& below = OleString()) {
    OLECHAR self[4096];
    const DWORD length = GetModuleFileNameW(nullptr, self, 4096);
    // A path that does not fit is cut off and reported with the buffer's size, so 4096 counts as
    // failure.
    if (length == 0 || length >= 4096) return;
    OleString program(self, length);
    const size_t slash = program.find_last_of(Ole("\\/"));
    if (slash == OleString::npos) return;
    const OLECHAR separator = program[slash];
    loaded->directory = program.substr(0, slash + 1) + tvx::test::ProcessUniqueName("tvx module'quote ");
    const OleString original = program.substr(0, slash + 1) + Ole(TVX_MODULE_FILE_NAME);
    OleString folder = loaded->directory;
    for (OLECHAR c : below) folder.push_back(c == '/' ? separator : c);
    // By now folder is the directory with below directly behind it; the separator goes in at the
    // joint. With below "a/b", "dira/b" becomes "dir/a/b".
    if (!below.empty()) folder.insert(loaded->directory.size(), 1, separator);
    loaded->path = folder + separator + Ole(TVX_MODULE_FILE_NAME);

    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(loaded->directory), error);
    // Overwrites the error of remove_all, so failing to clear an old directory does not end the
    // load by itself; a directory that already exists is no error here either.
    std::filesystem::create_directories(std::filesystem::path(folder), error);
    if (error) return;
    std::filesystem::copy_file(std::filesystem::path(original), std::filesystem::path(loaded->path), error);
    if (error) return;
    loaded->module = LoadLibraryW(loaded->path.c_str());
    if (!loaded->module) return;
    loaded->getClassObject = Export<GetClassObjectFn>(loaded->module, "DllGetClassObject");
    loaded->canUnloadNow = Export<NoArgumentFn>(loaded->module, "DllCanUnloadNow");
    loaded->registerServer = Export<NoArgumentFn>(loaded->module, "DllRegisterServer");
    loaded->unregisterServer = Export<NoArgumentFn>(loaded->module, "DllUnregisterServer");
  }

  void SetUp() override {
    LeakCheckedTest::SetUp();
    // A fatal failure in SetUp skips the test body, so the bodies use loaded_ and its exports
    // without checking them again.
    ASSERT_TRUE(redirect_->ok()) << "cannot redirect HKEY_CLASSES_ROOT";
    ASSERT_NE(loaded_->module, nullptr) << "cannot load a copy of " << TVX_MODULE_FILE_NAME;
    ASSERT_TRUE(loaded_->getClassObject && loaded_->canUnloadNow && loaded_->registerServer &&
                loaded_->unregisterServer);
    clsidKey_ = Ole("CLSID\\") + tvx::test::GuidText(CLSID_OPCHDAServer);
  }

  void TearDown() override {
    // Runs after the body's local ComPtrs have released their objects, so S_FALSE here points to a
    // leaked reference or lock.
    EXPECT_EQ(loaded_->canUnloadNow(), S_OK) << "objects or locks of the DLL left behind";
    LeakCheckedTest::TearDown();
  }

  // Registered for the library's own locale.
  static bool TypeLibraryRegistered() {
    ComPtr<ITypeLib> library;
    return SUCCEEDED(LoadRegTypeLib(LIBID_OPCHDAAutomation, 1, 0, 0x0409, library.put()));
  }

  // Asks the DLL's own class factory rather than COM, so it does not depend on the registration.
  // On failure the result is empty, with the failure recorded, and the caller has to check it.
  ComPtr<IDispatch> CreateServer() {
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(loaded_->getClassObject(CLSID_OPCHDAServer, IID_IClassFactory, factory.put_void()), S_OK);
    ComPtr<IDispatch> server;
    if (factory) {
      EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, server.put_void()), S_OK);
    }
    return server;
  }

  static tvx::test::ScopedClassesRootRedirect* redirect_;
  static LoadedModule* loaded_;
  OleString clsidKey_;
};

tvx::test::ScopedClassesRootRedirect* RegistrationTest::redirect_ = nullptr;
LoadedModule* RegistrationTest::loaded_ = nullptr;

TEST_F(RegistrationTest, CarriesItsScriptAndTypeLibrary) {
  // The script names the class of the type library's coclass.
  const ResourceData script = FindModuleResource(loaded_->module, OLESTR("REGISTRY"), MAKEINTRESOURCEW(101));
  ASSERT_NE(script.data, nullptr);
  OleString text;
  for (DWORD i = 0; i < script.size; ++i) text.push_back(static_cast<OLECHAR>(script.data[i]));
  const OleString clsid = tvx::test::GuidText(CLSID_OPCHDAServer);
  size_t mentions = 0;
  for (size_t at = text.find(clsid); at != OleString::npos; at = text.find(clsid, at + 1)) ++mentions;
  // One mention for the CLSID value under each of the two ProgIDs and one for the class key
  // itself.
  EXPECT_EQ(mentions, 3u);
  EXPECT_EQ(text.find(Ole("@")), OleString::npos) << "a template placeholder was left in the script";

  const ResourceData typeLibrary = FindModuleResource(loaded_->module, OLESTR("TYPELIB"), MAKEINTRESOURCEW(1));
  ASSERT_GE(typeLibrary.size, 4u);
  EXPECT_EQ(ReadDword(typeLibrary.data), 0x5446534Du);  // "MSFT"
}

TEST_F(RegistrationTest, CarriesItsNameAndVersionBlock) {
  if (tvx::test::CanInjectAllocationFailures()) {
    GTEST_SKIP() << "the string table and the version block are resources of the Windows DLL only";
  }
  // String 100 is the fifth string of string block 7 (ids 96 to 111).
  const ResourceData strings = FindModuleResource(loaded_->module, MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(7));
  ASSERT_NE(strings.data, nullptr);
  const BYTE* entry = strings.data;
  // Each entry is a length word followed by that many characters without a terminator; an unused
  // id is just a zero word. Four steps pass ids 96 to 99 and stop at 100.
  for (int i = 0; i < 4; ++i) entry += 2 + 2 * ReadWord(entry);
  EXPECT_EQ(ReadText(entry + 2, ReadWord(entry)), Ole("TVXHDAAuto"));

  const ResourceData version = FindModuleResource(loaded_->module, MAKEINTRESOURCEW(16), MAKEINTRESOURCEW(1));
  ASSERT_NE(version.data, nullptr);
  const VersionNode root = ReadVersionNode(version.data);
  EXPECT_EQ(root.key, Ole("VS_VERSION_INFO"));
  // Fatal, because the fixed fields below are read at offsets up to 36 and need these bytes.
  ASSERT_EQ(root.valueLength, 52u);  // VS_FIXEDFILEINFO
  EXPECT_EQ(ReadDword(root.value), 0xFEEF04BDu);
  EXPECT_EQ(ReadDword(root.value + 8), 0x00010000u);   // file version 1.0
  EXPECT_EQ(ReadDword(root.value + 12), 0x00000001u);  // .0.1
  EXPECT_EQ(ReadDword(root.value + 16), 0x00010000u);  // product version 1.0
  EXPECT_EQ(ReadDword(root.value + 20), 0x00000001u);  // .0.1
  EXPECT_EQ(ReadDword(root.value + 32), 0x00000004u);  // VOS__WINDOWS32
  EXPECT_EQ(ReadDword(root.value + 36), 0x00000002u);  // VFT_DLL
  std::map<OleString, OleString> values;
  CollectVersionStrings(root, 0, &values);
  const std::map<OleString, OleString> expected = {
      {Ole("CompanyName"), Ole("")},
      {Ole("FileDescription"), Ole("TVXHDAAuto Module")},
      {Ole("FileVersion"), Ole("1, 0, 0, 1")},
      {Ole("InternalName"), Ole("TVXHDAAuto")},
      {Ole("OLESelfRegister"), Ole("")},
      {Ole("OriginalFilename"), Ole("TVXHDAAuto.DLL")},
      {Ole("ProductName"), Ole("TVXHDAAuto Module")},
      {Ole("ProductVersion"), Ole("1, 0, 0, 1")}};
  // Compares whole maps, so an extra string in the block fails as well as a missing or different
  // one.
  EXPECT_EQ(values, expected);
}

TEST_F(RegistrationTest, RegisterWritesExactlyTheScriptsEntries) {
  ASSERT_EQ(loaded_->registerServer(), S_OK);
  const OleString clsid = tvx::test::GuidText(CLSID_OPCHDAServer);
  const std::set<OleString> defaultOnly = Names({""});

  for (const char* progId : {"Quenvale.TarvixHDAAuto.1", "Quenvale.TarvixHDAAuto"}) {
    SCOPED_TRACE(progId);
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, Ole(progId), nullptr), Ole("Tarvix HDA Server"));
    EXPECT_EQ(ValueNames(HKEY_CLASSES_ROOT, Ole(progId)), defaultOnly);
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, Ole(progId) + Ole("\\CLSID"), nullptr), clsid);
    EXPECT_EQ(ValueNames(HKEY_CLASSES_ROOT, Ole(progId) + Ole("\\CLSID")), defaultOnly);
  }
  EXPECT_EQ(SubkeyNames(HKEY_CLASSES_ROOT, Ole("Quenvale.TarvixHDAAuto.1")), Names({"CLSID"}));
  EXPECT_EQ(SubkeyNames(HKEY_CLASSES_ROOT, Ole("Quenvale.TarvixHDAAuto")), Names({"CLSID", "CURVER"}));
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, Ole("Quenvale.TarvixHDAAuto\\CurVer"), nullptr),
            Ole("Quenvale.TarvixHDAAuto.1"));

  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, clsidKey_, nullptr), Ole("Tarvix HDA Server"));
  EXPECT_EQ(ValueNames(HKEY_CLASSES_ROOT, clsidKey_), defaultOnly);
  EXPECT_EQ(SubkeyNames(HKEY_CLASSES_ROOT, clsidKey_),
            Names({"PROGID", "VERSIONINDEPENDENTPROGID", "PROGRAMMABLE", "INPROCSERVER32"}));
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, clsidKey_ + Ole("\\ProgID"), nullptr),
            Ole("Quenvale.TarvixHDAAuto.1"));
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, clsidKey_ + Ole("\\VersionIndependentProgID"), nullptr),
            Ole("Quenvale.TarvixHDAAuto"));
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, clsidKey_ + Ole("\\Programmable")));
  EXPECT_TRUE(ValueNames(HKEY_CLASSES_ROOT, clsidKey_ + Ole("\\Programmable")).empty());
  EXPECT_TRUE(SubkeyNames(HKEY_CLASSES_ROOT, clsidKey_ + Ole("\\Programmable")).empty());

  // The exact path of the copy, its single quote included.
  const OleString inproc = clsidKey_ + Ole("\\InprocServer32");
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, inproc, nullptr), loaded_->path);
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, inproc, OLESTR("ThreadingModel")), Ole("Free"));
  EXPECT_EQ(ValueNames(HKEY_CLASSES_ROOT, inproc), Names({"", "THREADINGMODEL"}));

  EXPECT_TRUE(TypeLibraryRegistered());
}

// The library is also registered where a locale-neutral lookup finds it (as the marshaller that
// serves single-threaded apartments looks it up), naming the same file.
TEST_F(RegistrationTest, TypeLibraryIsAlsoRegisteredUnderTheNeutralLocale) {
  ASSERT_EQ(loaded_->registerServer(), S_OK);
  const OleString version = Ole("TypeLib\\") + tvx::test::GuidText(LIBID_OPCHDAAutomation) + Ole("\\1.0");
  // The library is registered under the subkey for the pointer size of the process: 8-byte
  // pointers give win64.
  const OleString platform = Ole(sizeof(void*) == 8 ? "win64" : "win32");
  const auto own = ReadString(HKEY_CLASSES_ROOT, version + Ole("\\409\\") + platform, nullptr);
  ASSERT_TRUE(own.has_value());
  // By now own holds a value, so a missing neutral entry compares unequal rather than passing as
  // two empty results.
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, version + Ole("\\0\\") + platform, nullptr), own);
  ComPtr<ITypeLib> library;
  ASSERT_EQ(LoadRegTypeLib(LIBID_OPCHDAAutomation, 1, 0, 0, library.put()), S_OK);
  TLIBATTR* attributes = nullptr;
  ASSERT_EQ(library->GetLibAttr(&attributes), S_OK);
  EXPECT_EQ(attributes->lcid, 0x0409u) << "the library keeps its own locale";
  library->ReleaseTLibAttr(attributes);
}

// A module whose path is longer than the type-library calls take is refused before anything is
// written.
TEST_F(RegistrationTest, RegisteringFromAnOverLongPathFailsAndWritesNothing) {
  // Earlier tests leave their entries in the shared scratch key; without this call the absence
  // checks below would see those.
  ASSERT_EQ(loaded_->unregisterServer(), S_OK);
  LoadedModule deep;
  // The two directory names alone add 200 + 1 + 100 = 301 characters, beyond the 260 of MAX_PATH,
  // while each name stays below the usual limit of 255 for a single component.
  Load(&deep, OleString(200, 'd') + Ole("/") + OleString(100, 'e'));
  if (!deep.module) GTEST_SKIP() << "this system cannot load a module from a path that long";
  ASSERT_TRUE(deep.registerServer && deep.canUnloadNow);
  ASSERT_GE(deep.path.size(), static_cast<size_t>(MAX_PATH));
  EXPECT_EQ(deep.registerServer(), HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, Ole("Quenvale.TarvixHDAAuto")));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, clsidKey_));
  // The second copy has its own object and lock counts, so the check in TearDown does not cover
  // it.
  EXPECT_EQ(deep.canUnloadNow(), S_OK);
  FreeLibrary(deep.module);
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::path(deep.directory), ignored);
}

TEST_F(RegistrationTest, RegisteringAgainReplacesTheClassKeyAsAWhole) {
  ASSERT_EQ(loaded_->registerServer(), S_OK);
  ASSERT_EQ(tvx::test::CreateRegistryKey(HKEY_CLASSES_ROOT, clsidKey_ + Ole("\\Stale\\Deeper")), ERROR_SUCCESS);
  ASSERT_EQ(loaded_->registerServer(), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, clsidKey_ + Ole("\\Stale")));
  EXPECT_EQ(SubkeyNames(HKEY_CLASSES_ROOT, clsidKey_),
            Names({"PROGID", "VERSIONINDEPENDENTPROGID", "PROGRAMMABLE", "INPROCSERVER32"}));
}

TEST_F(RegistrationTest, UnregisterRemovesTheEntriesButNotTheClassesKeyOrTheTypeLibrary) {
  ASSERT_EQ(loaded_->registerServer(), S_OK);
  // A class that the script does not list, below CLSID; its survival shows that unregistering
  // deletes the class key and not CLSID itself.
  const OleString foreign = Ole("CLSID\\{0D9F1E2A-3B4C-4D5E-8F60-718293A4B5C6}");
  ASSERT_EQ(tvx::test::CreateRegistryKey(HKEY_CLASSES_ROOT, foreign), ERROR_SUCCESS);

  EXPECT_EQ(loaded_->unregisterServer(), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, Ole("Quenvale.TarvixHDAAuto.1")));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, Ole("Quenvale.TarvixHDAAuto")));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, clsidKey_));
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, foreign));
  EXPECT_TRUE(TypeLibraryRegistered());

  EXPECT_EQ(loaded_->unregisterServer(), S_OK);
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, foreign));
  // The redirected root outlives this test, so the foreign class has to be taken out here.
  tvx::test::DeleteKeyTree(HKEY_CLASSES_ROOT, foreign);
}

TEST_F(RegistrationTest, DispatchWorksThroughTheRegisteredTypeLibraryAndAfterUnregistering) {
  if (tvx::test::CanInjectAllocationFailures()) {
    GTEST_SKIP() << "the native platform has no type-information implementation behind IDispatch";
  }
  ASSERT_EQ(loaded_->registerServer(), S_OK);
  ComPtr<IDispatch> server = CreateServer();
  ASSERT_TRUE(server);
  ComPtr<IOPCHDAAutoServer> automation;
  ASSERT_EQ(server.As(IID_IOPCHDAAutoServer, &automation), S_OK);

  UINT count = 0;
  EXPECT_EQ(server->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);

  // Invoke reaches the same member as the vtable does; a failing member comes back as
  // DISP_E_EXCEPTION carrying its code.
  LONG direct = 0;
  // The vtable's answer decides what Invoke has to return below, so the test holds whether the
  // status can be read or the member fails.
  const HRESULT directResult = automation->get_HistorianStatus(&direct);
  // Runs name lookup and Invoke once in the given locale and frees what it receives, so it can be
  // repeated after the leak baseline is taken.
  auto dispatchRound = [&](LCID lcid) {
    LPOLESTR name = const_cast<LPOLESTR>(OLESTR("HistorianStatus"));
    DISPID id = DISPID_UNKNOWN;
    EXPECT_EQ(server->GetIDsOfNames(IID_NULL, &name, 1, lcid, &id), S_OK);
    EXPECT_EQ(id, static_cast<DISPID>(0x60020000));
    // Spelled in lower case throughout: lookup by name ignores case.
    LPOLESTR vendor = const_cast<LPOLESTR>(OLESTR("historianvendorinfo"));
    DISPID vendorId = DISPID_UNKNOWN;
    EXPECT_EQ(server->GetIDsOfNames(IID_NULL, &vendor, 1, lcid, &vendorId), S_OK);
    EXPECT_EQ(vendorId, static_cast<DISPID>(0x60020007));

    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    tvx::com::UniqueVariant result;
    EXCEPINFO exception = {};
    const HRESULT hr = server->Invoke(id, IID_NULL, lcid, DISPATCH_PROPERTYGET, &none, result.put(),
                                      &exception, nullptr);
    if (SUCCEEDED(directResult)) {
      EXPECT_EQ(hr, S_OK);
      EXPECT_EQ(result.get()->vt, VT_I4);
      EXPECT_EQ(result.get()->lVal, direct);
    } else {
      EXPECT_EQ(hr, DISP_E_EXCEPTION);
      EXPECT_EQ(exception.scode, directResult);
    }
    // Invoke may fill these strings for DISP_E_EXCEPTION, and the caller owns them. After a
    // success they are still null from the initialiser, which SysFreeString ignores.
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);

    EXPECT_EQ(server->Invoke(0x7fff0000, IID_NULL, lcid, DISPATCH_METHOD, &none, nullptr, nullptr,
                             nullptr),
              DISP_E_MEMBERNOTFOUND);
  };

  // The first use loads the type information, here for a caller in a locale that the library is
  // not registered for. What the runtimes keep of the loaded library stays until the DLL is
  // unloaded; from then on every call must give back everything it takes.
  const LCID german = 0x0407;
  ComPtr<ITypeInfo> typeInfo;
  ASSERT_EQ(server->GetTypeInfo(0, german, typeInfo.put()), S_OK);
  TYPEATTR* attributes = nullptr;
  ASSERT_EQ(typeInfo->GetTypeAttr(&attributes), S_OK);
  EXPECT_TRUE(IsEqualGUID(attributes->guid, IID_IOPCHDAAutoServer));
  typeInfo->ReleaseTypeAttr(attributes);
  // Dropped before the baseline is taken; otherwise the reference held here would be counted in
  // it.
  typeInfo.reset();
  dispatchRound(german);
  ResetLeakBaseline();

  dispatchRound(LOCALE_USER_DEFAULT);
  dispatchRound(LOCALE_NEUTRAL);

  // The type library stays registered: existing objects keep answering.
  EXPECT_EQ(loaded_->unregisterServer(), S_OK);
  dispatchRound(LOCALE_SYSTEM_DEFAULT);
}

}  // namespace
