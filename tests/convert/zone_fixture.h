// Fixtures for tests that hold in one time zone only. The zone runs in CMakeLists.txt start the
// test program with TZ set; elsewhere these tests skip, so an unfiltered run still passes.
#pragma once

#include <windows.h>

#include "support/leak_check.h"

namespace tvx::test {

// A zone, told apart by its 2024 rules: the bias and the month daylight saving starts (0: none).
struct Tokyo {
  static constexpr const char* kName = "Asia/Tokyo";
  static constexpr LONG kBias = -540;
  static constexpr WORD kDaylightMonth = 0;
};
struct Berlin {
  static constexpr const char* kName = "Europe/Berlin";
  static constexpr LONG kBias = -60;
  static constexpr WORD kDaylightMonth = 3;
};
struct NewYork {
  static constexpr const char* kName = "America/New_York";
  static constexpr LONG kBias = 300;
  static constexpr WORD kDaylightMonth = 3;
};
struct Utc {
  static constexpr const char* kName = "UTC";
  static constexpr LONG kBias = 0;
  static constexpr WORD kDaylightMonth = 0;
};

template <class Zone>
class InZone : public LeakCheckedTest {
 protected:
  void SetUp() override {
    LeakCheckedTest::SetUp();
    TIME_ZONE_INFORMATION tzi{};
    if (!GetTimeZoneInformationForYear(2024, nullptr, &tzi) || tzi.Bias != Zone::kBias ||
        tzi.DaylightDate.wMonth != Zone::kDaylightMonth)
      GTEST_SKIP() << "runs with TZ=" << Zone::kName;
  }
};

}  // namespace tvx::test
