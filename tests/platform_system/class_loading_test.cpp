// Creating objects: class objects registered in the process, in-process servers named by the
// registry, CoCreateInstanceEx with several interfaces, and the ProgID lookups.
#include <windows.h>
#include <objbase.h>

#include "com/owners.h"
#include "probe_exports.h"
#include "support/leak_check.h"
#include "system_test_support.h"

namespace {

using tvx::com::ComPtr;
using tvx::test::ClassesCleanup;
using tvx::test::CountingFactory;
using tvx::test::GuidText;
using tvx::test::OleString;

// Creates COM objects through class objects that a test registers itself and through a server
// library named in the registry, and looks up ProgIDs in both directions. Registration and
// ProbeServerRegistration tie the set-up to a scope, so it is undone even when an ASSERT leaves
// the test early. CountingFactory's counters show whether references and objects are given back,
// and the number returned by Ping tells which factory or server made an object. Counts are
// compared with 0 only after the scopes holding the pointers and registrations have ended.
class ClassLoadingTest : public tvx::test::LeakCheckedTest {};

// Classes of these tests only; each test uses its own.
const CLSID kRegisteredClass = {0x6A1F3C52, 0x7D24, 0x4B8E, {0xA3, 0x11, 0x5C, 0x2E, 0x90, 0x47, 0xB6, 0x01}};
const CLSID kMultiQiClass = {0x6A1F3C52, 0x7D24, 0x4B8E, {0xA3, 0x11, 0x5C, 0x2E, 0x90, 0x47, 0xB6, 0x02}};
const CLSID kContextClass = {0x6A1F3C52, 0x7D24, 0x4B8E, {0xA3, 0x11, 0x5C, 0x2E, 0x90, 0x47, 0xB6, 0x03}};
const CLSID kProgIdClass = {0x6A1F3C52, 0x7D24, 0x4B8E, {0xA3, 0x11, 0x5C, 0x2E, 0x90, 0x47, 0xB6, 0x04}};
// Never registered and never written to the registry, so each lookup of it has to fail.
const CLSID kUnknownClass = {0x6A1F3C52, 0x7D24, 0x4B8E, {0xA3, 0x11, 0x5C, 0x2E, 0x90, 0x47, 0xB6, 0xFF}};
// Gets a registry entry whose library does not exist, which is a different failure from having no
// entry.
const CLSID kMissingServerClass = {0x6A1F3C52, 0x7D24, 0x4B8E, {0xA3, 0x11, 0x5C, 0x2E, 0x90, 0x47, 0xB6, 0x05}};
// An interface no object of these tests has.
const IID kAbsentInterface = {0x6A1F3C52, 0x7D24, 0x4B8E, {0xA3, 0x11, 0x5C, 0x2E, 0x90, 0x47, 0xB6, 0xEE}};

// Keeps a class object registered for the scope.
class Registration {
 public:
  // A constructor cannot return the result, so it is kept in hr_ and the test has to check hr()
  // before relying on the registration.
  Registration(REFCLSID clsid, IUnknown* object, DWORD context, DWORD flags) {
    hr_ = CoRegisterClassObject(clsid, object, context, flags, &cookie_);
  }
  ~Registration() {
    // The cookie means something only after a successful registration.
    if (SUCCEEDED(hr_)) CoRevokeClassObject(cookie_);
  }
  // A copy would revoke the same cookie a second time.
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;
  HRESULT hr() const { return hr_; }
  DWORD cookie() const { return cookie_; }
  // Revokes now; the destructor then does nothing.
  HRESULT Revoke() {
    // The destructor looks only at hr_, so the failure code is what stops a second revocation. As
    // a result hr() reports failure after Revoke, even when the revocation succeeded.
    hr_ = E_FAIL;
    return CoRevokeClassObject(cookie_);
  }

 private:
  HRESULT hr_ = E_FAIL;
  DWORD cookie_ = 0;
};

// Returns 0 when the object lacks IProbeCustom, which is why the factories here use other numbers
// (7, 11 and 3). The reference from QueryInterface is released on return, so the caller's
// live-object counts are not disturbed.
LONG PingOf(IUnknown* object) {
  ComPtr<IProbeCustom> probe;
  if (FAILED(object->QueryInterface(IID_IProbeCustom, probe.put_void()))) return 0;
  LONG value = 0;
  probe->Ping(&value);
  return value;
}

TEST_F(ClassLoadingTest, RegisteredClassObjectServesCreationUntilRevoked) {
  // The factory lives on the stack outside the inner block, so it outlives the registration and
  // the pointers that refer to it.
  CountingFactory factory(7);
  {
    Registration registration(kRegisteredClass, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE);
    ASSERT_EQ(registration.hr(), S_OK);
    EXPECT_GE(factory.references(), 1);  // the registration holds the factory

    ComPtr<IUnknown> object;
    ASSERT_EQ(CoCreateInstance(kRegisteredClass, nullptr, CLSCTX_ALL, IID_IUnknown, object.put_void()), S_OK);
    EXPECT_EQ(PingOf(object.get()), 7);
    EXPECT_EQ(factory.created(), 1);

    ComPtr<IClassFactory> classObject;
    ASSERT_EQ(CoGetClassObject(kRegisteredClass, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               classObject.put_void()),
              S_OK);
    // Within the process the caller gets the registered object itself and no proxy. The cast
    // selects the IClassFactory base, so that the same interface pointer is compared.
    EXPECT_EQ(classObject.get(), static_cast<IClassFactory*>(&factory));
    classObject.reset();

    // The factory's refusal to aggregate reaches the caller.
    ComPtr<IUnknown> aggregated;
    // A non-null outer object asks for aggregation. IID_IUnknown is the interface COM demands in
    // that case, so the refusal cannot be blamed on the interface asked for.
    EXPECT_EQ(CoCreateInstance(kRegisteredClass, object.get(), CLSCTX_INPROC_SERVER, IID_IUnknown,
                               aggregated.put_void()),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(aggregated.get(), nullptr);

    const DWORD cookie = registration.cookie();
    EXPECT_EQ(registration.Revoke(), S_OK);
    // Calls the API directly with the spent cookie: a cookie is good for one revocation.
    EXPECT_EQ(CoRevokeClassObject(cookie), E_INVALIDARG);
    ComPtr<IUnknown> after;
    // The object created earlier is still alive; revoking only stops new ones from being made.
    EXPECT_EQ(CoCreateInstance(kRegisteredClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, after.put_void()),
              REGDB_E_CLASSNOTREG);
  }
  EXPECT_EQ(factory.references(), 0);
  EXPECT_EQ(factory.liveObjects(), 0);
}

TEST_F(ClassLoadingTest, CreationFailuresAreReportedWithNullResults) {
  // The class is unknown too, so E_POINTER shows that the result pointer is checked before the
  // class is looked up.
  EXPECT_EQ(CoCreateInstance(kUnknownClass, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr), E_POINTER);
  // Starts with a non-null value that is never dereferenced. Had it started as null, the check
  // below would pass even if the call wrote nothing.
  IUnknown* object = reinterpret_cast<IUnknown*>(static_cast<ULONG_PTR>(0x1));
  EXPECT_EQ(CoCreateInstance(kUnknownClass, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&object)),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object, nullptr);

  MULTI_QI entry = {&IID_IUnknown, nullptr, S_OK};
  // A count of 0 and a null array are both refused before the class is looked up, or the answer
  // would be REGDB_E_CLASSNOTREG.
  EXPECT_EQ(CoCreateInstanceEx(kUnknownClass, nullptr, CLSCTX_ALL, nullptr, 0, &entry), E_INVALIDARG);
  EXPECT_EQ(CoCreateInstanceEx(kUnknownClass, nullptr, CLSCTX_ALL, nullptr, 1, nullptr), E_INVALIDARG);
  EXPECT_EQ(CoCreateInstanceEx(kUnknownClass, nullptr, CLSCTX_ALL, nullptr, 1, &entry), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(entry.pItf, nullptr);
  // The entry started with S_OK, so the call wrote this code. The real reason, the missing class,
  // is only in the return value.
  EXPECT_EQ(entry.hr, E_NOINTERFACE);
}

TEST_F(ClassLoadingTest, CreateInstanceExAnswersEachInterfaceOnItsOwn) {
  CountingFactory factory(11);
  Registration registration(kMultiQiClass, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE);
  ASSERT_EQ(registration.hr(), S_OK);

  // Each entry starts with E_FAIL, so both S_OK and E_NOINTERFACE must come from the call. The
  // absent interface sits in the middle to show that the entries after a miss are still answered.
  MULTI_QI some[3] = {{&IID_IUnknown, nullptr, E_FAIL},
                      {&kAbsentInterface, nullptr, E_FAIL},
                      {&IID_IProbeCustom, nullptr, E_FAIL}};
  // This is a success code, so SUCCEEDED alone does not tell a caller that each pointer is set;
  // the hr of each entry has to be read.
  ASSERT_EQ(CoCreateInstanceEx(kMultiQiClass, nullptr, CLSCTX_INPROC_SERVER, nullptr, 3, some), CO_S_NOTALLINTERFACES);
  EXPECT_EQ(some[0].hr, S_OK);
  EXPECT_NE(some[0].pItf, nullptr);
  EXPECT_EQ(some[1].hr, E_NOINTERFACE);
  EXPECT_EQ(some[1].pItf, nullptr);
  EXPECT_EQ(some[2].hr, S_OK);
  ASSERT_NE(some[2].pItf, nullptr);
  EXPECT_EQ(PingOf(some[2].pItf), 11);
  // Both pointers belong to one object and each carries its own reference, so the object goes away
  // only after the second Release.
  some[0].pItf->Release();
  some[2].pItf->Release();
  EXPECT_EQ(factory.liveObjects(), 0);

  // Nothing obtained: the object is not kept.
  MULTI_QI none[1] = {{&kAbsentInterface, nullptr, E_FAIL}};
  EXPECT_EQ(CoCreateInstanceEx(kMultiQiClass, nullptr, CLSCTX_INPROC_SERVER, nullptr, 1, none), E_NOINTERFACE);
  EXPECT_EQ(none[0].hr, E_NOINTERFACE);
  EXPECT_EQ(none[0].pItf, nullptr);
  // One object from the call for three interfaces and one from this call: the object is created
  // first, then dropped because it has nothing to offer.
  EXPECT_EQ(factory.created(), 2);
  EXPECT_EQ(factory.liveObjects(), 0);

  // A server info that names this machine creates locally.
  OLECHAR computer[MAX_COMPUTERNAME_LENGTH + 1];
  // The length counts OLECHARs including the terminator and is replaced by the length of the name.
  DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
  ASSERT_TRUE(GetComputerNameW(computer, &length));
  COSERVERINFO server = {0, computer, nullptr, 0};
  MULTI_QI all[1] = {{&IID_IProbeCustom, nullptr, E_FAIL}};
  // CLSCTX_SERVER includes the in-process context, so the registration above can serve the request
  // once the name is recognised as this machine.
  ASSERT_EQ(CoCreateInstanceEx(kMultiQiClass, nullptr, CLSCTX_SERVER, &server, 1, all), S_OK);
  EXPECT_EQ(PingOf(all[0].pItf), 11);
  all[0].pItf->Release();
}

TEST_F(ClassLoadingTest, RegistrationContextDecidesWhichRequestsItServes) {
  // One factory serves two registrations of the same class in turn. The first must be revoked at
  // the end of its block, or it would answer the local-server request that has to fail in the
  // second.
  CountingFactory factory(3);
  {
    // A local-server registration for several uses serves in-process requests too.
    Registration local(kContextClass, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE);
    ASSERT_EQ(local.hr(), S_OK);
    ComPtr<IUnknown> object;
    ASSERT_EQ(CoCreateInstance(kContextClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.put_void()), S_OK);
    EXPECT_EQ(PingOf(object.get()), 3);
  }
  {
    Registration inproc(kContextClass, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE);
    ASSERT_EQ(inproc.hr(), S_OK);
    ComPtr<IUnknown> object;
    // The reverse does not hold: a request for a local server only is not served by an in-process
    // registration.
    EXPECT_EQ(CoCreateInstance(kContextClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, object.put_void()),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object.get(), nullptr);
  }
  EXPECT_EQ(factory.references(), 0);
  EXPECT_EQ(factory.liveObjects(), 0);
}

TEST_F(ClassLoadingTest, ProgIdsMapToClassesThroughTheRegistry) {
  const OleString progId = OLESTR("TvxPlatformSystemTest.ProgIdLookup");
  const OleString classKey = OLESTR("CLSID\\") + GuidText(kProgIdClass);
  // Both cleanups exist before the first write, so an ASSERT that fails halfway leaves no keys
  // behind.
  ClassesCleanup progIdKey(progId);
  ClassesCleanup classKeyCleanup(classKey);
  // RegSetValueW creates the key if needed and sets its default value; for a string the size
  // argument is ignored. The two directions are separate entries: this one answers
  // CLSIDFromProgID, the next one ProgIDFromCLSID.
  ASSERT_EQ(RegSetValueW(HKEY_CLASSES_ROOT, (progId + OLESTR("\\CLSID")).c_str(), REG_SZ,
                         GuidText(kProgIdClass).c_str(), 0),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueW(HKEY_CLASSES_ROOT, (classKey + OLESTR("\\ProgID")).c_str(), REG_SZ, progId.c_str(), 0),
            ERROR_SUCCESS);

  // The classes root is the machine's Software\Classes.
  EXPECT_TRUE(tvx::test::KeyExists(HKEY_LOCAL_MACHINE, OLESTR("Software\\Classes\\") + progId));

  CLSID clsid = GUID_NULL;
  ASSERT_EQ(CLSIDFromProgID(progId.c_str(), &clsid), S_OK);
  EXPECT_TRUE(IsEqualCLSID(clsid, kProgIdClass));

  LPOLESTR name = nullptr;
  ASSERT_EQ(ProgIDFromCLSID(kProgIdClass, &name), S_OK);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(OleString(name), progId);
  // The string comes from the task allocator and belongs to the caller.
  CoTaskMemFree(name);
  if (tvx::test::CanInjectAllocationFailures()) {
    tvx::test::ScopedAllocationFailure failure(0);
    // name still holds the address freed above, so it is reset before the call that fails.
    name = nullptr;
    EXPECT_EQ(ProgIDFromCLSID(kProgIdClass, &name), E_OUTOFMEMORY);
    EXPECT_EQ(name, nullptr);
  }

  EXPECT_EQ(CLSIDFromProgID(OLESTR("TvxPlatformSystemTest.NoSuchProgId"), &clsid), CO_E_CLASSSTRING);
  EXPECT_EQ(CLSIDFromProgID(nullptr, &clsid), E_INVALIDARG);
  EXPECT_EQ(CLSIDFromProgID(progId.c_str(), nullptr), E_INVALIDARG);
  name = nullptr;
  EXPECT_EQ(ProgIDFromCLSID(kUnknownClass, &name), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(name, nullptr);

  // A class entry that is no GUID.
  ASSERT_EQ(RegSetValueW(HKEY_CLASSES_ROOT, (progId + OLESTR("\\CLSID")).c_str(), REG_SZ, OLESTR("not a guid"), 0),
            ERROR_SUCCESS);
  // The same code as for an unknown ProgID, so a caller cannot tell a missing entry from a
  // malformed one.
  EXPECT_EQ(CLSIDFromProgID(progId.c_str(), &clsid), CO_E_CLASSSTRING);
}

// The probe server registered as the in-process server of its class, for the test's duration.
class ProbeServerRegistration {
 public:
  explicit ProbeServerRegistration(const OleString& path)
      : key_(OLESTR("CLSID\\") + GuidText(CLSID_ProbeObject)), cleanup_(key_) {
    const OleString server = key_ + OLESTR("\\InprocServer32");
    ok_ = RegSetValueW(HKEY_CLASSES_ROOT, server.c_str(), REG_SZ, path.c_str(), 0) == ERROR_SUCCESS;
    HKEY key = nullptr;
    if (ok_ && RegOpenKeyExW(HKEY_CLASSES_ROOT, server.c_str(), 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
      // An array and not a pointer, so that sizeof gives the bytes to store: five OLECHARs,
      // counting the terminator.
      const OLECHAR model[] = OLESTR("Free");
      ok_ = RegSetValueExW(key, OLESTR("ThreadingModel"), 0, REG_SZ, reinterpret_cast<const BYTE*>(model),
                           sizeof(model)) == ERROR_SUCCESS;
      RegCloseKey(key);
    }
  }
  bool ok() const { return ok_; }

 private:
  // Must stay declared before cleanup_, which is built from it, because members are initialised in
  // declaration order.
  OleString key_;
  ClassesCleanup cleanup_;
  bool ok_ = false;
};

// The detour through void (*)() keeps compilers from warning about a cast between unrelated
// function types. A missing export comes out as null, which the caller has to check; nothing
// verifies that Function matches the real signature.
template <class Function>
Function ProbeFunction(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

TEST_F(ClassLoadingTest, InprocServerFromTheRegistryIsLoadedAndAskedBeforeUnloading) {
  ProbeServerRegistration registration(tvx::test::ProbePath());
  ASSERT_TRUE(registration.ok());
  // Our own reference keeps the server loaded whatever CoFreeUnusedLibraries decides.
  HMODULE module = LoadLibraryW(tvx::test::ProbePath().c_str());
  ASSERT_NE(module, nullptr);
  auto liveObjects = ProbeFunction<ProbeLiveObjectsFunction>(module, TVX_PROBE_LIVE_OBJECTS);
  auto canUnloadCalls = ProbeFunction<ProbeCanUnloadCallsFunction>(module, TVX_PROBE_CAN_UNLOAD_CALLS);
  ASSERT_NE(liveObjects, nullptr);
  ASSERT_NE(canUnloadCalls, nullptr);

  {
    ComPtr<IProbeCustom> probe;
    ASSERT_EQ(CoCreateInstance(CLSID_ProbeObject, nullptr, CLSCTX_INPROC_SERVER, IID_IProbeCustom, probe.put_void()),
              S_OK);
    LONG value = 0;
    ASSERT_EQ(probe->Ping(&value), S_OK);
    EXPECT_EQ(value, kProbePingValue);
    EXPECT_EQ(liveObjects(), 1);
  }
  EXPECT_EQ(liveObjects(), 0);
  // The counter may already have moved, so the test asks only that it grows. The call shows that
  // the server was asked, whatever it answered.
  const LONG before = canUnloadCalls();
  CoFreeUnusedLibraries();
  EXPECT_GT(canUnloadCalls(), before);
  // Gives up the test's own reference; liveObjects and canUnloadCalls must not be called after
  // this.
  EXPECT_TRUE(FreeLibrary(module));
}

// Windows unloads servers of the multithreaded apartment only after a delay; natively the
// unloading is immediate, which this checks.
TEST_F(ClassLoadingTest, InprocServerIsUnloadedOnceItAllowsIt) {
  TVX_REQUIRE_NATIVE_HOOKS();
  ProbeServerRegistration registration(tvx::test::ProbePath());
  ASSERT_TRUE(registration.ok());
  ComPtr<IProbeCustom> probe;
  ASSERT_EQ(CoCreateInstance(CLSID_ProbeObject, nullptr, CLSCTX_INPROC_SERVER, IID_IProbeCustom, probe.put_void()),
            S_OK);
  // GetModuleHandleW adds no reference, so looking for the server does not itself keep it loaded.
  // For the same reason this test, unlike the one before, does not call LoadLibraryW.
  EXPECT_NE(GetModuleHandleW(tvx::test::ProbeFileName().c_str()), nullptr);
  CoFreeUnusedLibraries();  // an object is alive: the server stays
  EXPECT_NE(GetModuleHandleW(tvx::test::ProbeFileName().c_str()), nullptr);
  // The object must be released before the server can go: a Release after unloading would call
  // code that is no longer there.
  probe.reset();
  CoFreeUnusedLibraries();
  EXPECT_EQ(GetModuleHandleW(tvx::test::ProbeFileName().c_str()), nullptr);
}

TEST_F(ClassLoadingTest, InprocServerThatCannotBeLoadedFails) {
  const OleString key = OLESTR("CLSID\\") + GuidText(kMissingServerClass);
  ClassesCleanup cleanup(key);
  ASSERT_EQ(RegSetValueW(HKEY_CLASSES_ROOT, (key + OLESTR("\\InprocServer32")).c_str(), REG_SZ,
                         tvx::test::BesideProgram(OLESTR("tvx_no_such_server.dll")).c_str(), 0),
            ERROR_SUCCESS);
  ComPtr<IUnknown> object;
  // The exact load error is left open. What matters is that it differs from REGDB_E_CLASSNOTREG,
  // since the class entry was found and only its library is missing.
  const HRESULT hr = CoCreateInstance(kMissingServerClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                      object.put_void());
  EXPECT_TRUE(FAILED(hr));
  EXPECT_NE(hr, REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object.get(), nullptr);
}

}  // namespace
