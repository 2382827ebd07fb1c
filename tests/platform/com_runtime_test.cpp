// Apartment initialisation is counted per thread; process security can be set once.
#include <thread>

#include "platform_test_support.h"
#include "support/leak_check.h"

namespace {

class ComRuntimeTest : public tvx::test::LeakCheckedTest {};

TEST_F(ComRuntimeTest, InitialisationIsCountedPerThread) {
  HRESULT first = E_FAIL, second = E_FAIL, third = E_FAIL, otherModel = E_FAIL;
  std::thread worker([&] {
    first = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    second = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    otherModel = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    CoUninitialize();
    CoUninitialize();
    third = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // a fresh start after the last
    CoUninitialize();
  });
  worker.join();
  EXPECT_EQ(first, S_OK);
  EXPECT_EQ(second, S_FALSE);
  EXPECT_EQ(otherModel, RPC_E_CHANGED_MODE);
  EXPECT_EQ(third, S_OK);

  // The test program's main thread is in the multithreaded apartment already.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
  CoUninitialize();
}

TEST_F(ComRuntimeTest, SecurityIsSetOnceForTheProcess) {
  // Wine's CoInitializeSecurity always succeeds; Windows and the native layer refuse a second
  // call.
  TVX_REQUIRE_NATIVE_HOOKS();
  const HRESULT first = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_NONE,
                                             RPC_C_IMP_LEVEL_IDENTIFY, nullptr, EOAC_NONE, nullptr);
  EXPECT_TRUE(first == S_OK || first == RPC_E_TOO_LATE);
  EXPECT_EQ(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_NONE,
                                 RPC_C_IMP_LEVEL_IDENTIFY, nullptr, EOAC_NONE, nullptr),
            RPC_E_TOO_LATE);
}

}  // namespace
