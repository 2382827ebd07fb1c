// GUID text in both directions, and the registered values of the standard interface IDs.
#include <string>

#include <ocidl.h>

#include "platform_test_support.h"
#include "support/leak_check.h"

// Included last: from here on DEFINE_GUID defines the GUIDs it names.
#include <initguid.h>

// Converts GUIDs to text and back, and checks both the well-known interface IDs and the refusal of
// malformed text. This macro line emits a real definition because initguid.h precedes it, and a
// later test prints that GUID to show its fields arrived intact. The tests format through a
// 39-character buffer, and most compare the result as plain ASCII.
DEFINE_GUID(IID_TvxGuidTestProbe, 0x0A1B2C3D, 0x4E5F, 0x6071, 0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9);

namespace {

using tvx::platform_test::PrintableZ;

class GuidTest : public tvx::test::LeakCheckedTest {};

// The braced form's characters with the terminator.
constexpr int kCharsInGuid = 39;

// StringFromGUID2 returns the characters written, terminator included, so success is exactly 39:
// 38 visible and one zero. The failure text cannot equal a braced GUID, so a failed conversion
// shows up in the caller's comparison.
std::string TextOf(REFGUID guid) {
  OLECHAR text[kCharsInGuid];
  if (StringFromGUID2(guid, text, kCharsInGuid) != kCharsInGuid) return "(failed)";
  return PrintableZ(text);
}

TEST_F(GuidTest, StandardInterfaceIdsHaveTheirRegisteredValues) {
  struct Row {
    const IID* iid;
    const char* text;
  };
  // IID and CLSID are the same struct as GUID, so one pointer type serves the whole table.
  const Row rows[] = {
      {&IID_NULL, "{00000000-0000-0000-0000-000000000000}"},
      {&GUID_NULL, "{00000000-0000-0000-0000-000000000000}"},
      {&CLSID_NULL, "{00000000-0000-0000-0000-000000000000}"},
      {&IID_IUnknown, "{00000000-0000-0000-C000-000000000046}"},
      {&IID_IClassFactory, "{00000001-0000-0000-C000-000000000046}"},
      {&IID_IMalloc, "{00000002-0000-0000-C000-000000000046}"},
      {&IID_IEnumUnknown, "{00000100-0000-0000-C000-000000000046}"},
      {&IID_IEnumString, "{00000101-0000-0000-C000-000000000046}"},
      {&IID_IDispatch, "{00020400-0000-0000-C000-000000000046}"},
      {&IID_ITypeInfo, "{00020401-0000-0000-C000-000000000046}"},
      {&IID_ITypeLib, "{00020402-0000-0000-C000-000000000046}"},
      {&IID_IEnumVARIANT, "{00020404-0000-0000-C000-000000000046}"},
      {&IID_IConnectionPointContainer, "{B196B284-BAB4-101A-B69C-00AA00341D07}"},
      {&IID_IEnumConnectionPoints, "{B196B285-BAB4-101A-B69C-00AA00341D07}"},
      {&IID_IConnectionPoint, "{B196B286-BAB4-101A-B69C-00AA00341D07}"},
      {&IID_IEnumConnections, "{B196B287-BAB4-101A-B69C-00AA00341D07}"},
  };
  for (const Row& row : rows) EXPECT_EQ(TextOf(*row.iid), row.text);
}

TEST_F(GuidTest, TextRoundTripsInEitherCase) {
  const GUID guid = {0x1234ABCD, 0xEF01, 0x2345, {0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45}};
  OLECHAR text[kCharsInGuid];
  ASSERT_EQ(StringFromGUID2(guid, text, kCharsInGuid), kCharsInGuid);
  // The first three fields print as numbers, the last eight bytes in array order: 0x67 and 0x89
  // form the fourth group, the other six the fifth.
  EXPECT_EQ(PrintableZ(text), "{1234ABCD-EF01-2345-6789-ABCDEF012345}");

  // Starting from the null GUID exposes a parser that returns S_OK without writing its result.
  CLSID parsed = GUID_NULL;
  ASSERT_EQ(CLSIDFromString(text, &parsed), S_OK);
  EXPECT_TRUE(IsEqualGUID(parsed, guid));
  EXPECT_TRUE(parsed == guid);

  IID lower = GUID_NULL;
  ASSERT_EQ(IIDFromString(OLESTR("{1234abcd-ef01-2345-6789-abcdef012345}"), &lower), S_OK);
  EXPECT_TRUE(IsEqualIID(lower, guid));
  EXPECT_FALSE(IsEqualCLSID(lower, CLSID_NULL));
}

TEST_F(GuidTest, DefineGuidAfterInitGuidDefinesTheGuid) {
  EXPECT_EQ(TextOf(IID_TvxGuidTestProbe), "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
}

TEST_F(GuidTest, TooSmallBufferGivesZero) {
  // 38 characters would hold the visible text but not its terminator.
  OLECHAR text[kCharsInGuid - 1];
  EXPECT_EQ(StringFromGUID2(IID_IDispatch, text, kCharsInGuid - 1), 0);
}

TEST_F(GuidTest, StringFromClsidHandsOutTaskMemory) {
  LPOLESTR text = nullptr;
  ASSERT_EQ(StringFromCLSID(IID_IDispatch, &text), S_OK);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(PrintableZ(text), "{00020400-0000-0000-C000-000000000046}");
  CoTaskMemFree(text);  // the leak check proves it was the caller's to free
}

TEST_F(GuidTest, MalformedClassTextIsRefused) {
  // The rows break the form in different ways: a non-hex digit, a missing closing brace, a colon
  // for a dash, a dash one place early with the total length unchanged, no braces, and a name. The
  // name must stay unregistered on the machine, since CLSIDFromString also accepts program IDs.
  const OLECHAR* const bad[] = {
      OLESTR("{00020400-0000-0000-C000-00000000004G}"),
      OLESTR("{00020400-0000-0000-C000-000000000046"),
      OLESTR("{00020400:0000-0000-C000-000000000046}"),
      OLESTR("{0002040-00000-0000-C000-000000000046}"),
      OLESTR("00020400-0000-0000-C000-000000000046"),
      OLESTR("Quenvale.NotRegisteredAnywhere"),
  };
  for (const OLECHAR* text : bad) {
    SCOPED_TRACE(PrintableZ(text));
    CLSID clsid;
    EXPECT_EQ(CLSIDFromString(text, &clsid), CO_E_CLASSSTRING);
  }
}

TEST_F(GuidTest, MalformedInterfaceTextIsRefused) {
  IID iid;
  // The last group has 11 digits instead of 12, so the length is wrong. The next text has the
  // right length and a bad digit; there any failure code is accepted.
  EXPECT_EQ(IIDFromString(OLESTR("{00020400-0000-0000-C000-00000000046}"), &iid), E_INVALIDARG);
  EXPECT_TRUE(FAILED(IIDFromString(OLESTR("{00020400-0000-0000-C000-00000000004G}"), &iid)));
}

}  // namespace
