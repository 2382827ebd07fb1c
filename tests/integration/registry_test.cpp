// The registry entries that self-registration writes and removes, for both DLLs.
#include <windows.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include "support/leak_check.h"
#include "support/registry_access.h"
#include "tests/integration/integration_support.h"
#include "tests/integration/registry_expectations.h"

namespace {

using namespace tvx::test;

TEST(RegistryEntries, AfterRegistration) {
  ASSERT_EQ(EnsureServersRegistered(), S_OK);
  ExpectRegistered(AutomationServerRegistration(), AutomationServerModulePath());
  ExpectRegistered(SampleHistorianRegistration(), SampleHistorianModulePath());
}

TEST(RegistryEntries, AfterUnregistration) {
  // Without in-process registration the exports are not called, and the expectations below judge
  // the registry as they find it.
  if (RegistersInProcess()) {
    ASSERT_EQ(EnsureServersRegistered(), S_OK);
    // The second round runs with the entries already removed and must still return S_OK, so
    // unregistering twice is not an error.
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(CallModuleExport(AutomationServerModulePath(), "DllUnregisterServer"), S_OK) << round;
      EXPECT_EQ(CallModuleExport(SampleHistorianModulePath(), "DllUnregisterServer"), S_OK) << round;
    }
  }
  ExpectUnregistered(AutomationServerRegistration());
  ExpectUnregistered(SampleHistorianRegistration());
}

// Plants an extra subkey in each class key and registers again. ExpectKey accepts no unlisted
// subkey, so Stale, a fifth beside the automation server's four, fails the test unless
// registration clears the old key.
TEST(RegistryEntries, RegisteringAgainReplacesTheClassKeyAsAWhole) {
  if (!RegistersInProcess()) GTEST_SKIP() << "needs in-process registration";
  ASSERT_EQ(EnsureServersRegistered(), S_OK);
  // Both accessors return references to static objects, so the pointers in this list stay valid
  // throughout the loop.
  for (const ServerRegistration* server : {&AutomationServerRegistration(), &SampleHistorianRegistration()}) {
    const OleString stale = OleString(OLESTR("CLSID\\")) + GuidText(*server->clsid) + OLESTR("\\Stale");
    ASSERT_EQ(CreateRegistryKey(HKEY_CLASSES_ROOT, stale), ERROR_SUCCESS);
  }
  ASSERT_EQ(EnsureServersRegistered(), S_OK);
  ExpectRegistered(AutomationServerRegistration(), AutomationServerModulePath());
  ExpectRegistered(SampleHistorianRegistration(), SampleHistorianModulePath());
}

}  // namespace
