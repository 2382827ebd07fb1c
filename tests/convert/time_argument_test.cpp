// ReadTimeArgument and its optional-end form: which argument types are taken, what the HDA
// server's record then holds, and that the client's argument is never touched.
#include <cstring>
#include <limits>

#include "support/automation_arguments.h"
#include "support/leak_check.h"
#include "time_text.h"

namespace {

using tvx::convert::LocalDateToFileTime;
using tvx::convert::ReadOptionalEndTimeArgument;
using tvx::convert::ReadTimeArgument;
using tvx::test::BstrArgument;
using tvx::test::DateArgument;
using tvx::test::DateOf;
using tvx::test::Ticks;

class TimeArgument : public tvx::test::LeakCheckedTest {};

using Reader = HRESULT (*)(LPCOLESTR, const VARIANT*, OPCHDA_TIME*);

// A record full of recognisable garbage, to see whether a reader wrote to it.
OLECHAR g_marker[] = OLESTR("marker");
// No field holds a value that a reader would write: 7 is neither TRUE nor FALSE, and the pointer
// and both time halves are non-zero. A write to a single field therefore shows.
OPCHDA_TIME FilledRecord() {
  OPCHDA_TIME t;
  t.bString = 7;
  t.szTime = g_marker;
  t.ftTime.dwLowDateTime = 0x11111111;
  t.ftTime.dwHighDateTime = 0x22222222;
  return t;
}

bool SameBytes(const void* a, const void* b, size_t size) { return std::memcmp(a, b, size) == 0; }

// Compared field by field, since padding bytes in the structure have no defined value. The text is
// compared by address, not by characters.
bool IsFilledRecord(const OPCHDA_TIME& t) {
  const OPCHDA_TIME f = FilledRecord();
  return t.bString == f.bString && t.szTime == f.szTime && t.ftTime.dwLowDateTime == f.ftTime.dwLowDateTime &&
         t.ftTime.dwHighDateTime == f.ftTime.dwHighDateTime;
}

// The state the optional form leaves both for "no end time" and for an argument it refuses; only
// the HRESULT tells the two apart.
bool IsZeroRecord(const OPCHDA_TIME& t) {
  return t.bString == FALSE && t.szTime == nullptr && t.ftTime.dwLowDateTime == 0 && t.ftTime.dwHighDateTime == 0;
}

TEST_F(TimeArgument, TextGoesToTheServerAsTheBstrsOwnCharacters) {
  BSTR text = SysAllocString(OLESTR("NOW-1D"));
  ASSERT_NE(text, nullptr);
  VARIANT arg = BstrArgument(text);
  VARIANT snapshot;
  // A raw byte copy also takes the reserved fields and the unused part of the union, so the later
  // comparison notices a change anywhere in the VARIANT.
  std::memcpy(&snapshot, &arg, sizeof arg);
  for (Reader read : {&ReadTimeArgument, &ReadOptionalEndTimeArgument}) {
    OPCHDA_TIME t = FilledRecord();
    EXPECT_EQ(read(OLESTR("Arg"), &arg, &t), S_OK);
    EXPECT_EQ(t.bString, TRUE);
    // The record only borrows the client's characters, so it may be used no longer than the
    // argument lives.
    EXPECT_EQ(t.szTime, text);  // not a copy
    EXPECT_EQ(Ticks(t.ftTime), 0u);
    EXPECT_TRUE(SameBytes(&arg, &snapshot, sizeof arg));
    EXPECT_EQ(SysStringLen(text), 6u);
    // Seven characters are compared: the six of "NOW-1D" and the terminating zero.
    EXPECT_TRUE(SameBytes(text, OLESTR("NOW-1D"), 7 * sizeof(OLECHAR)));
  }
  VariantClear(&arg);
}

TEST_F(TimeArgument, EmptyTextIsPassedAsTextButMeansNoEndTimeInTheOptionalForm) {
  BSTR empty = SysAllocString(OLESTR(""));
  ASSERT_NE(empty, nullptr);
  VARIANT empty_arg = BstrArgument(empty);
  VARIANT null_arg = BstrArgument(nullptr);

  OPCHDA_TIME t = FilledRecord();
  EXPECT_EQ(ReadTimeArgument(OLESTR("Arg"), &empty_arg, &t), S_OK);
  EXPECT_EQ(t.bString, TRUE);
  EXPECT_EQ(t.szTime, empty);
  EXPECT_EQ(Ticks(t.ftTime), 0u);

  // A NULL BSTR is the empty string to Automation; the server gets a real empty text.
  t = FilledRecord();
  EXPECT_EQ(ReadTimeArgument(OLESTR("Arg"), &null_arg, &t), S_OK);
  EXPECT_EQ(t.bString, TRUE);
  ASSERT_NE(t.szTime, nullptr);
  EXPECT_EQ(t.szTime[0], 0);

  // An allocated empty BSTR and a null one must come out the same: S_OK and a zeroed record,
  // unlike the text record that ReadTimeArgument gives.
  for (VARIANT* arg : {&empty_arg, &null_arg}) {
    t = FilledRecord();
    EXPECT_EQ(ReadOptionalEndTimeArgument(OLESTR("Arg"), arg, &t), S_OK);
    EXPECT_TRUE(IsZeroRecord(t));
  }
  EXPECT_EQ(V_VT(&null_arg), VT_BSTR);
  EXPECT_EQ(V_BSTR(&null_arg), nullptr);
  EXPECT_EQ(V_BSTR(&empty_arg), empty);
  // Only empty_arg holds an allocation; null_arg has nothing to free.
  VariantClear(&empty_arg);
}

TEST_F(TimeArgument, DateGoesToTheServerAsUtcFileTime) {
  const DATE local = DateOf("2024-07-15 12:34:56.789");
  FILETIME expected{};
  // The expected value comes from the converter itself, so the test holds in whatever zone the
  // process runs.
  ASSERT_TRUE(LocalDateToFileTime(local, &expected));
  VARIANT arg = DateArgument(local);
  VARIANT snapshot;
  std::memcpy(&snapshot, &arg, sizeof arg);
  for (Reader read : {&ReadTimeArgument, &ReadOptionalEndTimeArgument}) {
    OPCHDA_TIME t = FilledRecord();
    EXPECT_EQ(read(OLESTR("Arg"), &arg, &t), S_OK);
    EXPECT_EQ(t.bString, FALSE);
    EXPECT_EQ(t.szTime, nullptr);
    EXPECT_EQ(Ticks(t.ftTime), Ticks(expected));
    EXPECT_TRUE(SameBytes(&arg, &snapshot, sizeof arg));
  }
}

TEST_F(TimeArgument, DatesThatCannotBeSentAreRefused) {
  // The three calendar dates lie months or more before 1601, where FILETIME starts, so no zone
  // offset can bring them into range. 1e12 days is far past year 9999, and NaN is not a time at
  // all.
  const DATE refused[] = {DateOf("1500-06-01 00:00:00.000"), DateOf("1600-06-01 00:00:00.000"),
                          DateOf("0100-01-01 00:00:00.000"), 1e12, std::numeric_limits<double>::quiet_NaN()};
  for (DATE date : refused) {
    VARIANT arg = DateArgument(date);
    OPCHDA_TIME t = FilledRecord();
    EXPECT_EQ(ReadTimeArgument(OLESTR("Arg"), &arg, &t), E_INVALIDARG) << date;
    // The record is not refilled between the two calls: it must survive the first refusal
    // untouched, and the second reader must clear it although it fails as well.
    EXPECT_TRUE(IsFilledRecord(t));
    EXPECT_EQ(ReadOptionalEndTimeArgument(OLESTR("Arg"), &arg, &t), E_INVALIDARG) << date;
    EXPECT_TRUE(IsZeroRecord(t));
  }
}

TEST_F(TimeArgument, EveryOtherTypeIsRefused) {
  DATE date = DateOf("2024-07-15 12:00:00.000");
  BSTR text = SysAllocString(OLESTR("NOW"));
  ASSERT_NE(text, nullptr);
  VARIANT inner = DateArgument(date);

  // A null byref marks a case whose value sits in the VARIANT itself; otherwise it is the address
  // the VARIANT points to.
  struct Case {
    VARTYPE vt;
    void* byref;
  };
  const Case cases[] = {
      {VT_EMPTY, nullptr},           {VT_NULL, nullptr},     {VT_I2, nullptr},
      {VT_I4, nullptr},              {VT_R4, nullptr},       {VT_R8, nullptr},
      {VT_CY, nullptr},              {VT_BOOL, nullptr},     {VT_ERROR, nullptr},
      {VT_UI4, nullptr},             {VT_I8, nullptr},       {VT_DECIMAL, nullptr},
      {VT_ARRAY | VT_DATE, nullptr}, {VT_ARRAY | VT_BSTR, nullptr},
      {VT_BYREF | VT_DATE, &date},   {VT_BYREF | VT_BSTR, &text},
      {VT_BYREF | VT_VARIANT, &inner},
  };
  for (const Case& c : cases) {
    VARIANT arg;
    std::memset(&arg, 0, sizeof arg);
    V_VT(&arg) = c.vt;
    // The array cases also get the number, so their array pointer is not a real address. A reader
    // has to decide by the type alone, before it follows anything.
    if (c.byref != nullptr)
      V_BYREF(&arg) = c.byref;
    else
      V_R8(&arg) = date;  // a number that would make a plausible DATE
    VARIANT snapshot;
    std::memcpy(&snapshot, &arg, sizeof arg);

    OPCHDA_TIME t = FilledRecord();
    EXPECT_EQ(ReadTimeArgument(OLESTR("Arg"), &arg, &t), E_INVALIDARG) << "vt " << c.vt;
    EXPECT_TRUE(IsFilledRecord(t)) << "vt " << c.vt;
    EXPECT_EQ(ReadOptionalEndTimeArgument(OLESTR("Arg"), &arg, &t), E_INVALIDARG) << "vt " << c.vt;
    EXPECT_TRUE(IsZeroRecord(t)) << "vt " << c.vt;
    EXPECT_TRUE(SameBytes(&arg, &snapshot, sizeof arg)) << "vt " << c.vt;
  }
  // The VARIANT behind VT_BYREF | VT_VARIANT must be unchanged too, not just the outer one.
  EXPECT_EQ(V_DATE(&inner), date);
  // The BYREF case only lent the address of text, so the string is still the test's to free.
  SysFreeString(text);
}

TEST_F(TimeArgument, NullPointersAreRefused) {
  VARIANT arg = DateArgument(DateOf("2024-07-15 12:00:00.000"));
  OPCHDA_TIME t = FilledRecord();
  for (Reader read : {&ReadTimeArgument, &ReadOptionalEndTimeArgument}) {
    // With no argument even the optional form leaves the record alone, whereas an argument of a
    // wrong type makes it clear the record.
    EXPECT_EQ(read(OLESTR("Arg"), nullptr, &t), E_INVALIDARG);
    EXPECT_TRUE(IsFilledRecord(t));
    EXPECT_EQ(read(OLESTR("Arg"), &arg, nullptr), E_INVALIDARG);
  }
}

}  // namespace
