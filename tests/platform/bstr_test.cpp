// BSTR allocation, lengths and the documented memory layout.
#include <cstring>

#include "platform_test_support.h"
#include "support/leak_check.h"

namespace {

using tvx::platform_test::Printable;

// Allocates strings through the SysAllocString family, compares the reported lengths with the raw
// memory, and frees them. The buffer is checked directly as well as through the API: the prefix is
// read from in front of the pointer and the terminator from just past the last character. The last
// two tests depend on the native allocation hooks to inject failures and count blocks.
class BstrTest : public tvx::test::LeakCheckedTest {};

// The 32-bit byte count stored just before the characters.
UINT StoredByteLength(BSTR text) {
  UINT length;
  // A BSTR points at its first character, so the prefix lies four bytes lower; memcpy reads it
  // without a type-punned dereference.
  std::memcpy(&length, reinterpret_cast<const char*>(text) - sizeof(UINT), sizeof(length));
  return length;
}

TEST_F(BstrTest, KeepsLengthPrefixAndTerminator) {
  BSTR text = SysAllocString(OLESTR("Tarvix"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(SysStringLen(text), 6u);
  // Six characters of two bytes each make 12; the terminator is in neither count.
  EXPECT_EQ(SysStringByteLen(text), 12u);
  EXPECT_EQ(StoredByteLength(text), 12u);
  EXPECT_EQ(text[6], 0);
  EXPECT_EQ(Printable(text), "Tarvix");
  SysFreeString(text);
}

TEST_F(BstrTest, EmbeddedZerosCountInTheLength) {
  // The array has no terminator of its own, so text[5] below can only be zero if the allocation
  // added one.
  const OLECHAR source[] = {'a', 0, 'b', 0, 'c'};
  BSTR text = SysAllocStringLen(source, 5);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(SysStringLen(text), 5u);
  EXPECT_EQ(std::memcmp(text, source, sizeof(source)), 0);
  EXPECT_EQ(text[5], 0);
  SysFreeString(text);
}

TEST_F(BstrTest, NullSourcesAndNullStrings) {
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  SysFreeString(nullptr);

  // Without a source the string has the requested length and is terminated.
  BSTR blank = SysAllocStringLen(nullptr, 4);
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(SysStringLen(blank), 4u);
  EXPECT_EQ(blank[4], 0);
  SysFreeString(blank);

  // Unlike a null source, an empty one yields a real allocation, which must be freed.
  BSTR empty = SysAllocString(OLESTR(""));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SysStringLen(empty), 0u);
  EXPECT_EQ(empty[0], 0);
  SysFreeString(empty);
}

TEST_F(BstrTest, ByteLengthStringsKeepOddLengths) {
  BSTR bytes = SysAllocStringByteLen("abc", 3);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(SysStringByteLen(bytes), 3u);
  // Three bytes hold one whole two-byte character: 3 / 2 rounds down to 1.
  EXPECT_EQ(SysStringLen(bytes), 1u);
  EXPECT_EQ(std::memcmp(bytes, "abc", 3), 0);
  EXPECT_EQ(reinterpret_cast<const char*>(bytes)[3], 0);
  SysFreeString(bytes);

  BSTR uninitialised = SysAllocStringByteLen(nullptr, 7);
  ASSERT_NE(uninitialised, nullptr);
  EXPECT_EQ(SysStringByteLen(uninitialised), 7u);
  SysFreeString(uninitialised);
}

TEST_F(BstrTest, ReallocationReplacesTheString) {
  BSTR text = SysAllocString(OLESTR("short"));
  ASSERT_NE(text, nullptr);
  // The call may move the string, so it takes the variable's address; earlier copies of the
  // pointer must not be used afterwards.
  ASSERT_TRUE(SysReAllocString(&text, OLESTR("a longer text")));
  EXPECT_EQ(Printable(text), "a longer text");

  // Only the given number of characters is taken.
  ASSERT_TRUE(SysReAllocStringLen(&text, OLESTR("longer still"), 6));
  EXPECT_EQ(Printable(text), "longer");
  EXPECT_EQ(SysStringLen(text), 6u);
  EXPECT_EQ(text[6], 0);

  ASSERT_TRUE(SysReAllocStringLen(&text, OLESTR("xy"), 2));
  EXPECT_EQ(Printable(text), "xy");
  SysFreeString(text);

  // A null BSTR is a valid start: there is no old string to free.
  BSTR fromNothing = nullptr;
  ASSERT_TRUE(SysReAllocString(&fromNothing, OLESTR("new")));
  EXPECT_EQ(Printable(fromNothing), "new");
  SysFreeString(fromNothing);
}

TEST_F(BstrTest, FailedAllocationLeavesTheOldString) {
  TVX_REQUIRE_NATIVE_HOOKS();
  BSTR text = SysAllocString(OLESTR("kept"));
  ASSERT_NE(text, nullptr);
  {
    // The block confines the injected failure to one call, before the old string is read back.
    tvx::test::ScopedAllocationFailure failNext(0);
    EXPECT_FALSE(SysReAllocString(&text, OLESTR("replacement")));
  }
  EXPECT_EQ(Printable(text), "kept");
  {
    tvx::test::ScopedAllocationFailure failNext(0);
    EXPECT_EQ(SysAllocString(OLESTR("lost")), nullptr);
  }
  SysFreeString(text);
}

TEST_F(BstrTest, EveryBstrIsOneTaskAllocation) {
  TVX_REQUIRE_NATIVE_HOOKS();
  // Counting from a baseline keeps blocks that were already live out of the result.
  const LONG before = tvx::test::LiveAllocations();
  BSTR text = SysAllocString(OLESTR("counted"));
  EXPECT_EQ(tvx::test::LiveAllocations(), before + 1);
  SysFreeString(text);
  EXPECT_EQ(tvx::test::LiveAllocations(), before);
}

}  // namespace
