// The process environment, checked the same way natively and under Wine.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(Environment, SetReadAndRemove) {
  const char* name = "TVX_ENVIRONMENT_TEST";
  ASSERT_TRUE(SetEnvironmentVariableA(name, "C:\\data\\events.csv"));
  char buffer[64] = {};
  EXPECT_EQ(GetEnvironmentVariableA(name, buffer, sizeof buffer), 18u);
  EXPECT_EQ(std::string(buffer), "C:\\data\\events.csv");
  // Too small: the size needed, terminator included, and nothing copied.
  char small[4] = {'x', 0, 0, 0};
  EXPECT_EQ(GetEnvironmentVariableA(name, small, sizeof small), 19u);
  EXPECT_EQ(small[0], 'x');
  ASSERT_TRUE(SetEnvironmentVariableA(name, nullptr));
  SetLastError(0);
  EXPECT_EQ(GetEnvironmentVariableA(name, buffer, sizeof buffer), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
}

}  // namespace
