// Self-registration of the built DLL: a copy of it, in a directory whose name holds a single
// quote, is loaded and driven through its exports. HKEY_CLASSES_ROOT is redirected to a scratch
// key for the whole program (classes_root_redirect.h).
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <filesystem>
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
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

std::set<OleString> Names(std::initializer_list<const char*> names) {
  std::set<OleString> set;
  for (const char* name : names) set.insert(Ole(name));
  return set;
}

// The loaded copy of the DLL and its exports.
struct LoadedModule {
  OleString directory;
  OleString path;
  HMODULE module = nullptr;
  GetClassObjectFn getClassObject = nullptr;
  NoArgumentFn canUnloadNow = nullptr;
  NoArgumentFn registerServer = nullptr;
  NoArgumentFn unregisterServer = nullptr;
};

class RegistrationTest : public tvx::test::LeakCheckedTest {
 protected:
  static void SetUpTestSuite() {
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
    if (!loaded_->directory.empty()) std::filesystem::remove_all(std::filesystem::path(loaded_->directory), ignored);
    delete loaded_;
    delete redirect_;
  }

  // Copies the DLL from beside this program into "<dir>/tvx module'quote <pid>/" and loads it.
  static void Load(LoadedModule* loaded) {
    OLECHAR self[4096];
    const DWORD length = GetModuleFileNameW(nullptr, self, 4096);
    if (length == 0 || length >= 4096) return;
    OleString program(self, length);
    const size_t slash = program.find_last_of(Ole("\\/"));
    if (slash == OleString::npos) return;
    const OLECHAR separator = program[slash];
    loaded->directory = program.substr(0, slash + 1) + tvx::test::ProcessUniqueName("tvx module'quote ");
    const OleString original = program.substr(0, slash + 1) + Ole(TVX_MODULE_FILE_NAME);
    loaded->path = loaded->directory + separator + Ole(TVX_MODULE_FILE_NAME);

    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(loaded->directory), error);
    std::filesystem::create_directory(std::filesystem::path(loaded->directory), error);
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
    ASSERT_TRUE(redirect_->ok()) << "cannot redirect HKEY_CLASSES_ROOT";
    ASSERT_NE(loaded_->module, nullptr) << "cannot load a copy of " << TVX_MODULE_FILE_NAME;
    ASSERT_TRUE(loaded_->getClassObject && loaded_->canUnloadNow && loaded_->registerServer &&
                loaded_->unregisterServer);
    clsidKey_ = Ole("CLSID\\") + tvx::test::GuidText(CLSID_OPCHDAServer);
  }

  void TearDown() override {
    EXPECT_EQ(loaded_->canUnloadNow(), S_OK) << "objects or locks of the DLL left behind";
    LeakCheckedTest::TearDown();
  }

  // Registered for the library's own locale.
  static bool TypeLibraryRegistered() {
    ComPtr<ITypeLib> library;
    return SUCCEEDED(LoadRegTypeLib(LIBID_OPCHDAAutomation, 1, 0, 0x0409, library.put()));
  }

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

TEST_F(RegistrationTest, RegisteringAgainReplacesTheClassKeyAsAWhole) {
  ASSERT_EQ(loaded_->registerServer(), S_OK);
  HKEY stale = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, (clsidKey_ + Ole("\\Stale\\Deeper")).c_str(), 0, nullptr, 0,
                            KEY_WRITE, nullptr, &stale, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(stale);
  ASSERT_EQ(loaded_->registerServer(), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, clsidKey_ + Ole("\\Stale")));
  EXPECT_EQ(SubkeyNames(HKEY_CLASSES_ROOT, clsidKey_),
            Names({"PROGID", "VERSIONINDEPENDENTPROGID", "PROGRAMMABLE", "INPROCSERVER32"}));
}

TEST_F(RegistrationTest, UnregisterRemovesTheEntriesButNotTheClassesKeyOrTheTypeLibrary) {
  ASSERT_EQ(loaded_->registerServer(), S_OK);
  const OleString foreign = Ole("CLSID\\{0D9F1E2A-3B4C-4D5E-8F60-718293A4B5C6}");
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, foreign.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);

  EXPECT_EQ(loaded_->unregisterServer(), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, Ole("Quenvale.TarvixHDAAuto.1")));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, Ole("Quenvale.TarvixHDAAuto")));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, clsidKey_));
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, foreign));
  EXPECT_TRUE(TypeLibraryRegistered());

  EXPECT_EQ(loaded_->unregisterServer(), S_OK);
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, foreign));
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
  const HRESULT directResult = automation->get_HistorianStatus(&direct);
  auto dispatchRound = [&](LCID lcid) {
    LPOLESTR name = const_cast<LPOLESTR>(OLESTR("HistorianStatus"));
    DISPID id = DISPID_UNKNOWN;
    EXPECT_EQ(server->GetIDsOfNames(IID_NULL, &name, 1, lcid, &id), S_OK);
    EXPECT_EQ(id, static_cast<DISPID>(0x60020000));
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
