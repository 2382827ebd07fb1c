// UTF-16 <-> 8-bit conversion (size queries, short buffers, terminators) and the lstr* helpers.
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "platform_test_support.h"
#include "support/leak_check.h"

namespace {

using tvx::platform_test::Printable;

// Converts one sample text between UTF-16 and 8-bit form, first as size queries with no buffer,
// then into real buffers, then with arguments that must be refused. The two constants hold the
// same characters, so the output of each direction is checked against the other's input. A failed
// conversion returns 0 and leaves its reason in the thread's last-error value, which is set to 0
// before each such call so that a stale code can't satisfy the check.
class TextConversionTest : public tvx::test::LeakCheckedTest {};

// U+00E9, U+20AC and U+1F600 (a surrogate pair in UTF-16).
const char kUtf8[] = "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
// Here the sample is 1 + 1 + 2 = 4 units, and in UTF-8 it is 2 + 3 + 4 = 9 bytes; a terminator
// makes these 5 and 10.
const OLECHAR kUtf16[] = {0x00E9, 0x20AC, 0xD83D, 0xDE00, 0};

TEST_F(TextConversionTest, SizeQueriesCountTheTerminatorOnlyWhenItIsPartOfTheInput) {
  // A length of -1 means "up to and including the terminator"; an explicit length converts exactly
  // that much and adds none.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, kUtf8, -1, nullptr, 0), 5);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, kUtf8, 9, nullptr, 0), 4);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, kUtf16, -1, nullptr, 0, nullptr, nullptr), 10);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, kUtf16, 4, nullptr, 0, nullptr, nullptr), 9);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "plain", -1, nullptr, 0), 6);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, OLESTR("plain"), -1, nullptr, 0, nullptr, nullptr), 6);
}

TEST_F(TextConversionTest, Utf8RoundTrips) {
  OLECHAR wide[8] = {};
  ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, kUtf8, -1, wide, 8), 5);
  // sizeof includes the terminating unit, so this also proves that the terminator was written.
  EXPECT_EQ(std::memcmp(wide, kUtf16, sizeof(kUtf16)), 0);
  char narrow[16] = {};
  ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, -1, narrow, sizeof(narrow), nullptr, nullptr), 10);
  EXPECT_STREQ(narrow, kUtf8);
}

TEST_F(TextConversionTest, AsciiThroughTheAnsiCodePage) {
  OLECHAR wide[16] = {};
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, "Node-7", -1, wide, 16), 7);
  EXPECT_EQ(Printable(wide, 6), "Node-7");
  char narrow[16] = {};
  ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, OLESTR("Node-7"), -1, narrow, sizeof(narrow), nullptr, nullptr), 7);
  EXPECT_STREQ(narrow, "Node-7");
}

TEST_F(TextConversionTest, ShortBuffersAndBadArgumentsFail) {
  OLECHAR wide[4];
  SetLastError(0);
  // One unit short: the text needs 5 with its terminator.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, kUtf8, -1, wide, 4), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

  char narrow[9];
  SetLastError(0);
  // Nine bytes hold the characters but not the terminator, which -1 makes part of the input.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, kUtf16, -1, narrow, 9, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

  SetLastError(0);
  // A source length of 0 is an error, not an empty conversion.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "x", 0, wide, 4), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, nullptr, -1, wide, 4), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  SetLastError(0);
  // The byte 0xFF never occurs in UTF-8, and the flag asks for an error in that case.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "\xFF", 1, wide, 4), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
}

TEST_F(TextConversionTest, LstrHelpers) {
  EXPECT_EQ(lstrlenW(OLESTR("four")), 4);
  EXPECT_EQ(lstrlenW(nullptr), 0);
  EXPECT_EQ(lstrlenA("three"), 5);
  EXPECT_EQ(lstrcmpW(OLESTR("same"), OLESTR("same")), 0);
  EXPECT_LT(lstrcmpW(OLESTR("abc"), OLESTR("abd")), 0);
  EXPECT_GT(lstrcmpW(OLESTR("abd"), OLESTR("abc")), 0);
  EXPECT_LT(lstrcmpW(OLESTR("ab"), OLESTR("abc")), 0);
  EXPECT_EQ(lstrcmpiW(OLESTR("Quenvale.TarvixHDASim"), OLESTR("QUENVALE.tarvixhdasim")), 0);
  EXPECT_NE(lstrcmpiW(OLESTR("Quenvale"), OLESTR("Quenval")), 0);
}

// Two threads set their own values in turn and each reads back its own. Only atomics run between
// the set and the read: other system calls may reset the value.
TEST_F(TextConversionTest, LastErrorBelongsToTheThread) {
  // Goes 0, 1, 2: the first thread has set its value, then the second has set and read its own.
  // The first reads last, so a value shared between threads would show it ERROR_FILE_NOT_FOUND.
  std::atomic<int> step{0};
  DWORD seenByFirst = 0, seenBySecond = 0;
  std::thread first([&] {
    SetLastError(ERROR_MORE_DATA);
    step.store(1);
    while (step.load() != 2) {
    }
    seenByFirst = GetLastError();
  });
  std::thread second([&] {
    while (step.load() != 1) {
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    seenBySecond = GetLastError();
    step.store(2);
  });
  first.join();
  second.join();
  EXPECT_EQ(seenByFirst, static_cast<DWORD>(ERROR_MORE_DATA));
  EXPECT_EQ(seenBySecond, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
