// VARIANT ownership: what VariantClear frees, what VariantCopy and VariantCopyInd copy or AddRef.
#include <cstring>

#include "platform_test_support.h"
#include "support/leak_check.h"

namespace {

using tvx::platform_test::CountingUnknown;
using tvx::platform_test::Printable;

// Checks who owns what a VARIANT points to, by passing hand-filled VARIANTs to VariantClear,
// VariantCopy and VariantCopyInd and then looking at the return code, the type tag and the
// payload. Freed strings and arrays leave nothing to look at, so those cases rest on the leak
// check of the fixture's base class. Interface references are counted by CountingUnknown, whose
// extraRefs() is back at 0 when each AddRef has met its Release. A VARIANT tagged VT_BYREF owns
// nothing, so the tests free the referenced value themselves.
class VariantTest : public tvx::test::LeakCheckedTest {};

TEST_F(VariantTest, ClearFreesWhatTheVariantOwns) {
  CountingUnknown object;
  VARIANT v;

  VariantInit(&v);
  EXPECT_EQ(V_VT(&v), VT_EMPTY);

  V_VT(&v) = VT_BSTR;
  V_BSTR(&v) = SysAllocString(OLESTR("owned"));
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(V_VT(&v), VT_EMPTY);

  // This reference is handed over to v, and VariantClear gives it up again, so the count ends at
  // 0.
  object.AddRef();
  V_VT(&v) = VT_UNKNOWN;
  V_UNKNOWN(&v) = &object;
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(object.extraRefs(), 0);

  V_VT(&v) = VT_ARRAY | VT_BSTR;
  V_ARRAY(&v) = SafeArrayCreateVector(VT_BSTR, 0, 2);
  ASSERT_NE(V_ARRAY(&v), nullptr);
  // The vector has lower bound 0 and two elements, so 1 is the last valid index. Element 0 stays a
  // null BSTR, which the clear has to accept as well.
  LONG index = 1;
  BSTR element = SysAllocString(OLESTR("x"));
  ASSERT_EQ(SafeArrayPutElement(V_ARRAY(&v), &index, element), S_OK);  // stores a copy
  SysFreeString(element);
  EXPECT_EQ(VariantClear(&v), S_OK);  // destroys the array with its elements (leak check)

  V_VT(&v) = VT_DISPATCH;
  V_DISPATCH(&v) = nullptr;  // a null interface is allowed
  EXPECT_EQ(VariantClear(&v), S_OK);
}

TEST_F(VariantTest, ClearEmptiesValuesThatOwnNothing) {
  const VARTYPE plainTypes[] = {VT_EMPTY, VT_NULL, VT_I2, VT_I4, VT_R4, VT_R8, VT_CY, VT_DATE, VT_ERROR,
                                VT_BOOL, VT_DECIMAL, VT_I1, VT_UI1, VT_UI2, VT_UI4, VT_I8, VT_UI8, VT_INT, VT_UINT};
  for (VARTYPE vt : plainTypes) {
    SCOPED_TRACE(vt);
    VARIANT v;
    V_VT(&v) = vt;
    // Fills the payload with non-zero bits whatever the tag says. A clear that took them for a
    // pointer would act on a wild address.
    V_R8(&v) = 2.5;
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(V_VT(&v), VT_EMPTY);
  }
  double referenced = 2.5;
  VARIANT v;
  // With VT_BYREF the payload is the address of a variable the VARIANT does not own: the clear
  // resets the tag and must not write through the pointer.
  V_VT(&v) = VT_BYREF | VT_R8;
  V_R8REF(&v) = &referenced;
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(V_VT(&v), VT_EMPTY);
  EXPECT_EQ(referenced, 2.5);
}

TEST_F(VariantTest, ClearLeavesReferencedValuesAlone) {
  CountingUnknown object;
  // V_UNKNOWNREF takes the address of an interface pointer, so the pointer needs a variable of its
  // own. No AddRef is made for it, hence a clear must not release anything.
  IUnknown* held = &object;
  BSTR text = SysAllocString(OLESTR("still mine"));
  VARIANT v;

  V_VT(&v) = VT_BYREF | VT_BSTR;
  V_BSTRREF(&v) = &text;
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(V_VT(&v), VT_EMPTY);
  EXPECT_EQ(Printable(text), "still mine");

  V_VT(&v) = VT_BYREF | VT_UNKNOWN;
  V_UNKNOWNREF(&v) = &held;
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(object.extraRefs(), 0);
  // Neither clear freed the string, so it still belongs to the test.
  SysFreeString(text);
}

TEST_F(VariantTest, ClearAndCopyRefuseTypesAVariantCannotHold) {
  // 15 lies in the gap between VT_DECIMAL (14) and VT_I1 (16), VT_VECTOR is not for VARIANTs, and
  // VT_NULL and VT_EMPTY have no value to refer to or to make an array of.
  const VARTYPE badTypes[] = {15, VT_VECTOR | VT_I4, VT_BYREF | VT_NULL, VT_ARRAY | VT_EMPTY, 0x0FFF};
  for (VARTYPE vt : badTypes) {
    SCOPED_TRACE(vt);
    VARIANT bad;
    V_VT(&bad) = vt;
    V_I4(&bad) = 7;
    EXPECT_EQ(VariantClear(&bad), DISP_E_BADVARTYPE);
    // A refused clear leaves the tag alone, so bad is still a bad source for the copy below.
    EXPECT_EQ(V_VT(&bad), vt);

    // The destination keeps its value when the source is refused.
    VARIANT dest;
    V_VT(&dest) = VT_BSTR;
    V_BSTR(&dest) = SysAllocString(OLESTR("kept"));
    EXPECT_EQ(VariantCopy(&dest, &bad), DISP_E_BADVARTYPE);
    ASSERT_EQ(V_VT(&dest), VT_BSTR);
    EXPECT_EQ(Printable(V_BSTR(&dest)), "kept");
    VariantClear(&dest);
  }
}

TEST_F(VariantTest, CopyIsDeepForStringsAndArraysAndAddRefsInterfaces) {
  // The zero in the middle shows that the copy goes by the BSTR's stored length: stopping at the
  // first zero would give length 1 instead of 3.
  const OLECHAR withZero[] = {'a', 0, 'b'};
  VARIANT source;
  V_VT(&source) = VT_BSTR;
  V_BSTR(&source) = SysAllocStringLen(withZero, 3);

  // The destination's old string is freed by the copy (leak check).
  VARIANT copy;
  V_VT(&copy) = VT_BSTR;
  V_BSTR(&copy) = SysAllocString(OLESTR("old"));
  ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
  ASSERT_EQ(V_VT(&copy), VT_BSTR);
  EXPECT_NE(V_BSTR(&copy), V_BSTR(&source));
  ASSERT_EQ(SysStringLen(V_BSTR(&copy)), 3u);
  EXPECT_EQ(std::memcmp(V_BSTR(&copy), withZero, sizeof(withZero)), 0);
  VariantClear(&copy);
  VariantClear(&source);

  CountingUnknown object;
  V_VT(&source) = VT_UNKNOWN;
  // Since no reference was added, source must not be cleared while it holds this pointer; it is
  // simply overwritten further down.
  V_UNKNOWN(&source) = &object;  // borrowed: the test's own reference
  VariantInit(&copy);
  ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
  EXPECT_EQ(V_UNKNOWN(&copy), &object);
  EXPECT_EQ(object.extraRefs(), 1);
  VariantClear(&copy);
  EXPECT_EQ(object.extraRefs(), 0);

  V_VT(&source) = VT_ARRAY | VT_I4;
  // Lower bound 1 and three elements give the valid indexes 1 to 3. Reading the copy at the same
  // index 2 also depends on the bounds having been copied.
  V_ARRAY(&source) = SafeArrayCreateVector(VT_I4, 1, 3);
  ASSERT_NE(V_ARRAY(&source), nullptr);
  LONG index = 2, value = 42, read = 0;
  ASSERT_EQ(SafeArrayPutElement(V_ARRAY(&source), &index, &value), S_OK);
  ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
  ASSERT_EQ(V_VT(&copy), VT_ARRAY | VT_I4);
  EXPECT_NE(V_ARRAY(&copy), V_ARRAY(&source));
  ASSERT_EQ(SafeArrayGetElement(V_ARRAY(&copy), &index, &read), S_OK);
  EXPECT_EQ(read, 42);
  VariantClear(&copy);
  VariantClear(&source);

  // Copying onto itself changes nothing.
  V_VT(&source) = VT_BSTR;
  V_BSTR(&source) = SysAllocString(OLESTR("self"));
  // Clearing the destination before reading the source would free the very string that is to be
  // copied.
  EXPECT_EQ(VariantCopy(&source, &source), S_OK);
  EXPECT_EQ(Printable(V_BSTR(&source)), "self");
  VariantClear(&source);
}

TEST_F(VariantTest, CopyOfAReferenceSharesItAndCopyIndFollowsIt) {
  BSTR text = SysAllocString(OLESTR("referenced"));
  VARIANT byRef;
  V_VT(&byRef) = VT_BYREF | VT_BSTR;
  V_BSTRREF(&byRef) = &text;

  VARIANT copy;
  VariantInit(&copy);
  // Only the address is copied and no string is allocated, so both VARIANTs now refer to text.
  ASSERT_EQ(VariantCopy(&copy, &byRef), S_OK);
  EXPECT_EQ(V_VT(&copy), VT_BYREF | VT_BSTR);
  EXPECT_EQ(V_BSTRREF(&copy), &text);

  // The destination still refers to text here. Emptying it must leave text alone, because the new
  // string is made from it.
  ASSERT_EQ(VariantCopyInd(&copy, &byRef), S_OK);
  ASSERT_EQ(V_VT(&copy), VT_BSTR);
  EXPECT_NE(V_BSTR(&copy), text);
  EXPECT_EQ(Printable(V_BSTR(&copy)), "referenced");
  VariantClear(&copy);
  SysFreeString(text);
}

TEST_F(VariantTest, CopyIndDereferencesEachKind) {
  LONG number = -5;
  double real = 2.5;
  VARIANT_BOOL flag = VARIANT_TRUE;
  VARIANT inner;
  V_VT(&inner) = VT_BSTR;
  V_BSTR(&inner) = SysAllocString(OLESTR("inside"));
  CountingUnknown object;
  IUnknown* held = &object;

  VARIANT v;
  VARIANT out;
  // Each copy below first clears out, so it must start with a valid tag. v is never cleared: it
  // only ever holds references, which own nothing.
  VariantInit(&out);

  V_VT(&v) = VT_BYREF | VT_I4;
  V_I4REF(&v) = &number;
  ASSERT_EQ(VariantCopyInd(&out, &v), S_OK);
  EXPECT_EQ(V_VT(&out), VT_I4);
  EXPECT_EQ(V_I4(&out), -5);

  V_VT(&v) = VT_BYREF | VT_R8;
  V_R8REF(&v) = &real;
  ASSERT_EQ(VariantCopyInd(&out, &v), S_OK);
  EXPECT_EQ(V_VT(&out), VT_R8);
  EXPECT_EQ(V_R8(&out), 2.5);

  V_VT(&v) = VT_BYREF | VT_BOOL;
  V_BOOLREF(&v) = &flag;
  ASSERT_EQ(VariantCopyInd(&out, &v), S_OK);
  EXPECT_EQ(V_VT(&out), VT_BOOL);
  EXPECT_EQ(V_BOOL(&out), VARIANT_TRUE);

  // A reference to a VARIANT gives a copy of that VARIANT's value.
  V_VT(&v) = VT_BYREF | VT_VARIANT;
  V_VARIANTREF(&v) = &inner;
  ASSERT_EQ(VariantCopyInd(&out, &v), S_OK);
  ASSERT_EQ(V_VT(&out), VT_BSTR);
  EXPECT_NE(V_BSTR(&out), V_BSTR(&inner));
  EXPECT_EQ(Printable(V_BSTR(&out)), "inside");

  V_VT(&v) = VT_BYREF | VT_UNKNOWN;
  V_UNKNOWNREF(&v) = &held;
  ASSERT_EQ(VariantCopyInd(&out, &v), S_OK);  // frees the string copied before (leak check)
  EXPECT_EQ(V_VT(&out), VT_UNKNOWN);
  // The one extra reference belongs to out; held never had one counted.
  EXPECT_EQ(object.extraRefs(), 1);
  VariantClear(&out);
  EXPECT_EQ(object.extraRefs(), 0);
  VariantClear(&inner);
}

TEST_F(VariantTest, FailedCopyLeavesTheDestinationIntact) {
  TVX_REQUIRE_NATIVE_HOOKS();
  VARIANT source;
  V_VT(&source) = VT_BSTR;
  V_BSTR(&source) = SysAllocString(OLESTR("new"));
  VARIANT dest;
  V_VT(&dest) = VT_BSTR;
  V_BSTR(&dest) = SysAllocString(OLESTR("old"));
  {
    // Both strings exist before the failure is armed, so it can only hit the copy. The new string
    // must be allocated before the old one is freed, or dest would have lost "old" by the time
    // E_OUTOFMEMORY is returned.
    tvx::test::ScopedAllocationFailure failNext(0);
    EXPECT_EQ(VariantCopy(&dest, &source), E_OUTOFMEMORY);
  }
  ASSERT_EQ(V_VT(&dest), VT_BSTR);
  EXPECT_EQ(Printable(V_BSTR(&dest)), "old");
  VariantClear(&dest);
  VariantClear(&source);
}

}  // namespace
