// The sample historian's DLL through its exports: the class object it hands out, when it may be
// unloaded, and (Windows) its version block.
#include <windows.h>
#include <ole2.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "com/text.h"
#include "TVXHDASim.h"
#include "com/owners.h"
#include "opchda.h"
#include "support/leak_check.h"
#include "support/ole_text.h"

namespace {

using tvx::com::ComPtr;
using tvx::test::OleString;

// The extra macro layer lets TVX_SIM_MODULE_FILE expand to its string literal before OLESTR adds
// the wide prefix; OLESTR applied straight to the name would prefix the name instead.
#define TVX_WIDEN_LITERAL(s) OLESTR(s)
#define TVX_WIDEN(s) TVX_WIDEN_LITERAL(s)

// The DLL lands beside the test program.
OleString SimModulePath() {
  OLECHAR buffer[1024] = {};
  const DWORD length = GetModuleFileNameW(nullptr, buffer, 1024);
  OleString path(buffer, length);
  // Cuts the program's own name but keeps the last separator, so C:\t\tests.exe becomes C:\t\.
  // With no separator at all, npos + 1 wraps to 0 and the bare module file name is left.
  path.resize(path.find_last_of(OLESTR("\\/")) + 1);
  return path + TVX_WIDEN(TVX_SIM_MODULE_FILE);
}

using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using NoArgumentFn = HRESULT(STDAPICALLTYPE*)();

template <class Fn>
Fn Export(HMODULE module, const char* name) {
  // An export that is not found comes back as null through both casts, so callers must check the
  // result before calling it, as SetUp does.
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// Keeps the DLL loaded around the whole leak check: the base SetUp runs after the load and the
// base TearDown before FreeLibrary. A failed assertion in SetUp skips the test body but not
// TearDown, hence the null test on module_ there.
class SimModuleTest : public tvx::test::LeakCheckedTest {
 protected:
  void SetUp() override {
    module_ = LoadLibraryW(SimModulePath().c_str());
    ASSERT_NE(module_, nullptr);
    getClassObject_ = Export<GetClassObjectFn>(module_, "DllGetClassObject");
    canUnloadNow_ = Export<NoArgumentFn>(module_, "DllCanUnloadNow");
    ASSERT_NE(getClassObject_, nullptr);
    ASSERT_NE(canUnloadNow_, nullptr);
    // The registration exports are only looked up, never called, so a run leaves the machine's
    // registry alone.
    ASSERT_NE(Export<NoArgumentFn>(module_, "DllRegisterServer"), nullptr);
    ASSERT_NE(Export<NoArgumentFn>(module_, "DllUnregisterServer"), nullptr);
    LeakCheckedTest::SetUp();
  }
  void TearDown() override {
    LeakCheckedTest::TearDown();
    if (module_) FreeLibrary(module_);
  }

  HMODULE module_ = nullptr;
  GetClassObjectFn getClassObject_ = nullptr;
  NoArgumentFn canUnloadNow_ = nullptr;
};

TEST_F(SimModuleTest, HandsOutTheClassObjectOfTheSampleHistorianOnly) {
  EXPECT_EQ(getClassObject_(CLSID_TVXHDASim, IID_IClassFactory, nullptr), E_POINTER);
  // A non-null start value proves that the failing call itself writes null to the out pointer,
  // rather than leaving it untouched.
  void* out = reinterpret_cast<void*>(1);
  // An interface ID stands in here for a class the DLL does not serve; the next call has the right
  // class but an interface the class object lacks, so the two refusals are told apart.
  EXPECT_EQ(getClassObject_(IID_IOPCHDA_Server, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(out, nullptr);
  out = reinterpret_cast<void*>(1);
  EXPECT_EQ(getClassObject_(CLSID_TVXHDASim, IID_IDispatch, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);

  ComPtr<IClassFactory> factory;
  ASSERT_EQ(getClassObject_(CLSID_TVXHDASim, IID_IClassFactory, factory.put_void()), S_OK);
  ComPtr<IOPCHDA_Server> server;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IOPCHDA_Server, server.put_void()), S_OK);
  DWORD status = 0;
  FILETIME current{}, start{};
  WORD major = 0, minor = 0, build = 0;
  tvx::com::UniqueTaskMem<OLECHAR> text, vendor;
  ASSERT_EQ(server->GetHistorianStatus(&status, &current, &start, &major, &minor, &build, text.put(),
                                       vendor.put()),
            S_OK);
  EXPECT_EQ(status, 1u);
}

TEST_F(SimModuleTest, MayBeUnloadedOnlyWhenNoFactorySessionOrLockIsLeft) {
  EXPECT_EQ(canUnloadNow_(), S_OK);
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(getClassObject_(CLSID_TVXHDASim, IID_IClassFactory, factory.put_void()), S_OK);
  EXPECT_EQ(canUnloadNow_(), S_FALSE) << "a client holds the class object";

  ComPtr<IUnknown> session;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, session.put_void()), S_OK);
  ASSERT_EQ(factory->LockServer(TRUE), S_OK);
  // Dropping the factory leaves the session and the lock, each of which must keep the DLL loaded
  // by itself; they are then taken away one at a time.
  factory.reset();
  EXPECT_EQ(canUnloadNow_(), S_FALSE) << "a session and a lock are left";
  session.reset();
  EXPECT_EQ(canUnloadNow_(), S_FALSE) << "a lock is left";

  // The lock belongs to the module and not to the class object that took it, so a newly fetched
  // one can undo it. That object must also go before the last check, since holding it alone gives
  // S_FALSE.
  ASSERT_EQ(getClassObject_(CLSID_TVXHDASim, IID_IClassFactory, factory.put_void()), S_OK);
  ASSERT_EQ(factory->LockServer(FALSE), S_OK);
  factory.reset();
  EXPECT_EQ(canUnloadNow_(), S_OK);
}

TEST_F(SimModuleTest, VersionBlockMarksASelfRegisteringDllOfVersion1_0) {
#if defined(TVX_NATIVE_PLATFORM)
  GTEST_SKIP() << "a shared library has no version block";
#else
  const OleString path = SimModulePath();
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> data(size, 0);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, &data[0]));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The root path yields the fixed block as a pointer into data, so data must outlive fixed.
  ASSERT_TRUE(VerQueryValueW(&data[0], OLESTR("\\"), reinterpret_cast<void**>(&fixed), &length));
  // The two words of each half read 1.0 and 0.1, which together make file version 1.0.0.1.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
  void* value = nullptr;
  // Only the presence of this entry is checked, not its text.
  EXPECT_TRUE(VerQueryValueW(&data[0], OLESTR("\\StringFileInfo\\040904B0\\OLESelfRegister"), &value, &length));
  ASSERT_TRUE(VerQueryValueW(&data[0], OLESTR("\\StringFileInfo\\040904B0\\OriginalFilename"), &value, &length));
  EXPECT_TRUE(OleString(static_cast<LPCOLESTR>(value)) == OLESTR("TVXHDASim.DLL"));
#endif
}

}  // namespace
