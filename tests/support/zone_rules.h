// Zones whose yearly rules the platform cannot give. Wine knows some zones (Africa/Cairo,
// Australia/Lord_Howe, America/Nuuk, America/Scoresbysund) by their current rules only: its
// GetTimeZoneInformationForYear fails there for every year. Natively a test hook makes any zone
// look like that; under Wine the zone runs in those zones show the real thing.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "support/leak_check.h"

#if defined(TVX_NATIVE_PLATFORM)
#include "platform/test_hooks.h"
#endif

namespace tvx::test {

// While it lives, the platform gives the zone's current rules only (natively; elsewhere it does
// nothing, so a test that needs it starts with TVX_REQUIRE_NATIVE_HOOKS()).
class ScopedCurrentZoneRulesOnly {
 public:
  ScopedCurrentZoneRulesOnly() { Switch(true); }
  ~ScopedCurrentZoneRulesOnly() { Switch(false); }
  ScopedCurrentZoneRulesOnly(const ScopedCurrentZoneRulesOnly&) = delete;
  ScopedCurrentZoneRulesOnly& operator=(const ScopedCurrentZoneRulesOnly&) = delete;

 private:
  static void Switch(bool on) {
#if defined(TVX_NATIVE_PLATFORM)
    platform::hooks::ForgetYearlyZoneRules(on);
#else
    (void)on;
#endif
  }
};

// How a suite's tests get the zone's rules: each year's own, or the current ones only.
enum class ZoneRules { kYearly, kCurrentOnly };

inline const char* ZoneRulesText(ZoneRules rules) {
  return rules == ZoneRules::kYearly ? "YearlyRules" : "CurrentRulesOnly";
}
inline std::string ZoneRulesName(const ::testing::TestParamInfo<ZoneRules>& info) { return ZoneRulesText(info.param); }
inline void PrintTo(ZoneRules rules, std::ostream* out) { *out << ZoneRulesText(rules); }

// Fixture of a suite that holds in every zone whether or not the platform knows the zone's
// yearly rules; instantiate it with TVX_WITH_EITHER_ZONE_RULES(Suite). The current-rules-only
// run needs the native hook and skips under Wine, where the zone runs in the zones above take
// its place.
class EitherZoneRules : public LeakCheckedTest, public ::testing::WithParamInterface<ZoneRules> {
 protected:
  void SetUp() override {
    LeakCheckedTest::SetUp();
    if (GetParam() == ZoneRules::kCurrentOnly) {
      TVX_REQUIRE_NATIVE_HOOKS();
      currentOnly_.emplace();
    }
  }
  void TearDown() override {
    currentOnly_.reset();
    LeakCheckedTest::TearDown();
  }

 private:
  std::optional<ScopedCurrentZoneRulesOnly> currentOnly_;
};

}  // namespace tvx::test

// Names the runs ".../YearlyRules" and ".../CurrentRulesOnly", under the prefix AnyZone.
#define TVX_WITH_EITHER_ZONE_RULES(Suite)                                                     \
  INSTANTIATE_TEST_SUITE_P(AnyZone, Suite,                                                    \
                           ::testing::Values(::tvx::test::ZoneRules::kYearly,                 \
                                             ::tvx::test::ZoneRules::kCurrentOnly),           \
                           ::tvx::test::ZoneRulesName)
