// VariantChangeType: the coercions between numbers, text, VT_EMPTY and objects, with rounding,
// range checks and ownership of what is converted.
#include <cmath>
#include <string>

#include "platform_test_support.h"
#include "support/leak_check.h"

namespace {

using tvx::platform_test::Printable;
using tvx::platform_test::ValueDispatch;

// Drives VariantChangeType mostly from tables: each row names a source value, a target type, the
// expected HRESULT and the expected result. ExpectConversions builds the source, converts it into
// an empty destination, compares the outcome and clears both variants. Checks that a row can't
// express, such as converting in place, keeping an old destination value or counting object
// references, build their variants by hand. A string or interface pointer that ends up in a
// destination belongs to it and has to be cleared, or the test leaks.
class VariantChangeTypeTest : public tvx::test::LeakCheckedTest {};

// One value: vt plus the field that vt reads (integer, real or ASCII text).
struct Value {
  VARTYPE vt;
  // Also carries booleans and unsigned values. A VT_UI8 value is kept by its bits, so -2 stands
  // for 2^64 - 2.
  LONGLONG integer;
  double real;
  // Not owned. It must be non-null for VT_BSTR, because Build measures it, and is null for other
  // types, which is how Describe tells text from numbers.
  const char* text;
};

// These builders fill the members in order and leave the unused ones zero or null. The vt has to
// suit the builder: Int(VT_R8, 7) would build 0.0, because Build reads only the field that vt
// selects.
Value Int(VARTYPE vt, LONGLONG v) { return {vt, v, 0, nullptr}; }
Value Real(VARTYPE vt, double v) { return {vt, 0, v, nullptr}; }
Value Text(const char* s) { return {VT_BSTR, 0, 0, s}; }
Value Empty() { return {VT_EMPTY, 0, 0, nullptr}; }
Value Null() { return {VT_NULL, 0, 0, nullptr}; }

// Overwrites v without clearing it, so v must not own anything yet. For VT_BSTR the variant owns a
// new string afterwards, and the caller has to clear it or convert it in place.
void Build(const Value& value, VARIANT* v) {
  VariantInit(v);
  V_VT(v) = value.vt;
  switch (value.vt) {
    case VT_I1: V_I1(v) = static_cast<CHAR>(value.integer); break;
    case VT_UI1: V_UI1(v) = static_cast<BYTE>(value.integer); break;
    case VT_I2: V_I2(v) = static_cast<SHORT>(value.integer); break;
    case VT_UI2: V_UI2(v) = static_cast<USHORT>(value.integer); break;
    case VT_I4: V_I4(v) = static_cast<LONG>(value.integer); break;
    case VT_UI4: V_UI4(v) = static_cast<ULONG>(value.integer); break;
    case VT_I8: V_I8(v) = value.integer; break;
    case VT_UI8: V_UI8(v) = static_cast<ULONGLONG>(value.integer); break;
    case VT_INT: V_INT(v) = static_cast<INT>(value.integer); break;
    case VT_UINT: V_UINT(v) = static_cast<UINT>(value.integer); break;
    case VT_BOOL: V_BOOL(v) = static_cast<VARIANT_BOOL>(value.integer); break;
    case VT_R4: V_R4(v) = static_cast<float>(value.real); break;
    case VT_R8: V_R8(v) = value.real; break;
    case VT_DATE: V_DATE(v) = value.real; break;
    case VT_BSTR: {
      // Each char becomes one OLECHAR by value, which is right only for ASCII.
      std::basic_string<OLECHAR> wide(value.text, value.text + std::char_traits<char>::length(value.text));
      // The explicit length makes "" an allocated string of length zero, not a null pointer.
      V_BSTR(v) = SysAllocStringLen(wide.c_str(), static_cast<UINT>(wide.size()));
      break;
    }
    // VT_EMPTY and VT_NULL carry no value, so the type alone completes them. A new type used in a
    // table needs its own case here, and in IntegerOf or RealOf.
    default: break;
  }
}

// Reads the field named by the variant's own type, so signed values are sign-extended and unsigned
// ones zero-extended: the byte 0xFF gives 255 as VT_UI1 but -1 as VT_I1.
LONGLONG IntegerOf(const VARIANT* v) {
  switch (V_VT(v)) {
    case VT_I1: return V_I1(v);
    case VT_UI1: return V_UI1(v);
    case VT_I2: return V_I2(v);
    case VT_UI2: return V_UI2(v);
    case VT_I4: return V_I4(v);
    case VT_UI4: return V_UI4(v);
    case VT_I8: return V_I8(v);
    // Reverses the cast in Build, so large unsigned values compare equal by their bits.
    case VT_UI8: return static_cast<LONGLONG>(V_UI8(v));
    case VT_INT: return V_INT(v);
    case VT_UINT: return V_UINT(v);
    case VT_BOOL: return V_BOOL(v);
    // No table expects this number, so a result of a non-integer type fails the comparison instead
    // of matching by chance.
    default: return 0x7EADBEEF;
  }
}

double RealOf(const VARIANT* v) {
  switch (V_VT(v)) {
    case VT_R4: return V_R4(v);
    case VT_R8: return V_R8(v);
    case VT_DATE: return V_DATE(v);
    // NaN is equal to nothing, itself included, so a result of the wrong type can't pass.
    default: return std::nan("");
  }
}

struct Case {
  Value from;
  VARTYPE to;
  HRESULT hr;
  Value expected;  // read only on success
};

std::string Describe(const Case& c) {
  return "from vt " + std::to_string(c.from.vt) + " (" +
         (c.from.text ? std::string("\"") + c.from.text + "\"" : std::to_string(c.from.integer) + "/" + std::to_string(c.from.real)) +
         ") to vt " + std::to_string(c.to);
}

// Uses EXPECT, not ASSERT, so that a failing row neither skips the clean-up below nor hides the
// rows after it.
void ExpectConversions(const Case* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const Case& c = cases[i];
    // Lasts for one pass of the loop and adds the row's description to any failure reported in it.
    SCOPED_TRACE(Describe(c));
    VARIANT source, result;
    Build(c.from, &source);
    // The destination must be a valid variant before the call, because a conversion that succeeds
    // releases what it held.
    VariantInit(&result);
    const HRESULT hr = VariantChangeType(&result, &source, 0, c.to);
    EXPECT_EQ(hr, c.hr);
    // If only one of the two is a success, the check above has already failed and there is no pair
    // of values to compare.
    if (SUCCEEDED(hr) && SUCCEEDED(c.hr)) {
      EXPECT_EQ(V_VT(&result), c.expected.vt);
      if (c.expected.vt == VT_BSTR) {
        EXPECT_EQ(Printable(V_BSTR(&result)), c.expected.text);
      } else if (c.expected.vt == VT_R4 || c.expected.vt == VT_R8 || c.expected.vt == VT_DATE) {
        // Exact comparison is fine here: the expected reals in the tables, such as 0.5 and
        // 45000.25, have exact binary forms.
        EXPECT_EQ(RealOf(&result), c.expected.real);
      } else if (c.expected.vt != VT_EMPTY && c.expected.vt != VT_NULL) {
        EXPECT_EQ(IntegerOf(&result), c.expected.integer);
      }
    } else {
      // A failed conversion must leave the destination as VariantInit made it.
      EXPECT_EQ(V_VT(&result), VT_EMPTY);
    }
    VariantClear(&result);
    VariantClear(&source);
  }
}

TEST_F(VariantChangeTypeTest, IntegersConvertWithinRange) {
  // Between integers of different sizes the value decides: 70000 is above 32767, and -1 fits no
  // wider or narrower unsigned type. The last row is the smallest LONG, which must still fit.
  const Case cases[] = {
      {Int(VT_I4, 1234), VT_I2, S_OK, Int(VT_I2, 1234)},
      {Int(VT_I4, 70000), VT_I2, DISP_E_OVERFLOW, {}},
      {Int(VT_I4, 100), VT_UI1, S_OK, Int(VT_UI1, 100)},
      {Int(VT_I4, -1), VT_UI1, DISP_E_OVERFLOW, {}},
      {Int(VT_I4, -1), VT_UI8, DISP_E_OVERFLOW, {}},
      {Int(VT_I2, -1), VT_UI4, DISP_E_OVERFLOW, {}},
      {Int(VT_I2, -200), VT_I1, DISP_E_OVERFLOW, {}},
      {Int(VT_UI1, 200), VT_I4, S_OK, Int(VT_I4, 200)},
      {Int(VT_UI4, 4000000000LL), VT_I8, S_OK, Int(VT_I8, 4000000000LL)},
      {Int(VT_UI4, 4000000000LL), VT_I2, DISP_E_OVERFLOW, {}},
      {Int(VT_I8, 1LL << 40), VT_I4, DISP_E_OVERFLOW, {}},
      {Int(VT_I8, -2147483648LL), VT_I4, S_OK, Int(VT_I4, -2147483648LL)},
  };
  ExpectConversions(cases, ARRAYSIZE(cases));
}

// Between the signed and unsigned integer of one size, and from VT_BOOL, the bits are kept.
TEST_F(VariantChangeTypeTest, SameSizeIntegersAndBooleansKeepTheirBits) {
  // 200 as a signed byte is 200 - 256 = -56. VARIANT_TRUE is the 16-bit value -1, so it is cut to
  // 0xFF for VT_UI1 and sign-extended to 0xFFFFFFFF for VT_UI4; neither counts as overflow.
  const Case cases[] = {
      {Int(VT_UI1, 200), VT_I1, S_OK, Int(VT_I1, -56)},
      {Int(VT_I2, -1), VT_UI2, S_OK, Int(VT_UI2, 0xFFFF)},
      {Int(VT_I4, -1), VT_UI4, S_OK, Int(VT_UI4, 0xFFFFFFFFLL)},
      {Int(VT_UI4, 4000000000LL), VT_I4, S_OK, Int(VT_I4, 4000000000LL - 4294967296LL)},
      {Int(VT_I8, -2), VT_UI8, S_OK, Int(VT_UI8, -2)},
      {Int(VT_BOOL, VARIANT_TRUE), VT_UI1, S_OK, Int(VT_UI1, 0xFF)},
      {Int(VT_BOOL, VARIANT_TRUE), VT_UI4, S_OK, Int(VT_UI4, 0xFFFFFFFFLL)},
      {Int(VT_BOOL, VARIANT_TRUE), VT_I1, S_OK, Int(VT_I1, -1)},
  };
  ExpectConversions(cases, ARRAYSIZE(cases));
}

TEST_F(VariantChangeTypeTest, RealsRoundHalfToEvenAndCheckRange) {
  // The range applies to the rounded value. -32768.4 becomes -32768 and fits VT_I2, while 32767.5
  // becomes 32768 and doesn't. For VT_UI1, -0.5 is a tie that goes to 0, but -0.6 becomes -1 and
  // overflows. 1e39 is beyond the largest float, about 3.4e38.
  const Case cases[] = {
      {Real(VT_R8, 2.5), VT_I4, S_OK, Int(VT_I4, 2)},
      {Real(VT_R8, 3.5), VT_I4, S_OK, Int(VT_I4, 4)},
      {Real(VT_R8, -2.5), VT_I4, S_OK, Int(VT_I4, -2)},
      {Real(VT_R8, 2.4999), VT_I4, S_OK, Int(VT_I4, 2)},
      {Real(VT_R8, -0.6), VT_I4, S_OK, Int(VT_I4, -1)},
      {Real(VT_R8, 32767.5), VT_I2, DISP_E_OVERFLOW, {}},
      {Real(VT_R8, -32768.4), VT_I2, S_OK, Int(VT_I2, -32768)},
      {Real(VT_R8, 1e10), VT_I4, DISP_E_OVERFLOW, {}},
      {Real(VT_R8, -0.5), VT_UI1, S_OK, Int(VT_UI1, 0)},
      {Real(VT_R8, -0.6), VT_UI1, DISP_E_OVERFLOW, {}},
      {Real(VT_R8, 1e300), VT_DATE, DISP_E_OVERFLOW, {}},
      {Real(VT_R8, 1e39), VT_R4, DISP_E_OVERFLOW, {}},
      {Real(VT_R4, 0.5), VT_R8, S_OK, Real(VT_R8, 0.5)},
      {Int(VT_I4, 7), VT_R8, S_OK, Real(VT_R8, 7.0)},
      {Int(VT_I4, -3), VT_R4, S_OK, Real(VT_R4, -3.0)},
  };
  ExpectConversions(cases, ARRAYSIZE(cases));
}

TEST_F(VariantChangeTypeTest, DatesAndBooleansAreNumbers) {
  // A date is a double that counts days, so 2.5 rounds to 2 like any real. True becomes -1, not 1.
  // In the other direction whatever isn't zero is true, even 0.25, so the value must not be
  // rounded to an integer first.
  const Case cases[] = {
      {Real(VT_DATE, 45000.25), VT_R8, S_OK, Real(VT_R8, 45000.25)},
      {Real(VT_R8, 45000.5), VT_DATE, S_OK, Real(VT_DATE, 45000.5)},
      {Real(VT_DATE, 2.5), VT_I4, S_OK, Int(VT_I4, 2)},
      {Int(VT_I4, 3), VT_DATE, S_OK, Real(VT_DATE, 3.0)},
      {Int(VT_BOOL, VARIANT_TRUE), VT_I4, S_OK, Int(VT_I4, -1)},
      {Int(VT_BOOL, VARIANT_FALSE), VT_I2, S_OK, Int(VT_I2, 0)},
      {Int(VT_BOOL, VARIANT_TRUE), VT_R8, S_OK, Real(VT_R8, -1.0)},
      {Int(VT_I4, 5), VT_BOOL, S_OK, Int(VT_BOOL, VARIANT_TRUE)},
      {Int(VT_I4, 0), VT_BOOL, S_OK, Int(VT_BOOL, VARIANT_FALSE)},
      {Real(VT_R8, 0.25), VT_BOOL, S_OK, Int(VT_BOOL, VARIANT_TRUE)},
  };
  ExpectConversions(cases, ARRAYSIZE(cases));
}

TEST_F(VariantChangeTypeTest, TextToNumbers) {
  // Text is read as a real number and then rounded, so "2.5" gives 2 and "1e3" gives 1000. Text
  // that isn't wholly a number is a type mismatch, while a well-formed number that is too large is
  // an overflow. The "1,000" row relies on the comma being accepted as a grouping separator.
  const Case cases[] = {
      {Text("42"), VT_I4, S_OK, Int(VT_I4, 42)},
      {Text("-17"), VT_I2, S_OK, Int(VT_I2, -17)},
      {Text("3.25"), VT_R8, S_OK, Real(VT_R8, 3.25)},
      {Text("1e3"), VT_I4, S_OK, Int(VT_I4, 1000)},
      {Text("2.5"), VT_I4, S_OK, Int(VT_I4, 2)},
      {Text(" 12 "), VT_I4, S_OK, Int(VT_I4, 12)},
      {Text("+5"), VT_I4, S_OK, Int(VT_I4, 5)},
      {Text("1,000"), VT_I4, S_OK, Int(VT_I4, 1000)},
      {Text(".5"), VT_R8, S_OK, Real(VT_R8, 0.5)},
      {Text("1e400"), VT_R8, DISP_E_OVERFLOW, {}},
      {Text("99999999999"), VT_I4, DISP_E_OVERFLOW, {}},
      {Text("300"), VT_UI1, DISP_E_OVERFLOW, {}},
      {Text("abc"), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {Text("12abc"), VT_R8, DISP_E_TYPEMISMATCH, {}},
      {Text(""), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {Text("True"), VT_BOOL, S_OK, Int(VT_BOOL, VARIANT_TRUE)},
      {Text("true"), VT_BOOL, S_OK, Int(VT_BOOL, VARIANT_TRUE)},
      {Text("1.5"), VT_BOOL, S_OK, Int(VT_BOOL, VARIANT_TRUE)},
      {Text("False"), VT_BOOL, S_OK, Int(VT_BOOL, VARIANT_FALSE)},
      {Text("0"), VT_BOOL, S_OK, Int(VT_BOOL, VARIANT_FALSE)},
  };
  ExpectConversions(cases, ARRAYSIZE(cases));
}

TEST_F(VariantChangeTypeTest, NumbersToText) {
  // Very large and very small reals take exponent form with at least two exponent digits. The
  // VT_R4 row needs float precision: 0.1f widened to double and printed with 15 digits would show
  // 0.100000001490116.
  const Case cases[] = {
      {Int(VT_I4, -17), VT_BSTR, S_OK, Text("-17")},
      {Int(VT_UI1, 255), VT_BSTR, S_OK, Text("255")},
      {Int(VT_I8, -9000000000LL), VT_BSTR, S_OK, Text("-9000000000")},
      {Real(VT_R8, 0.5), VT_BSTR, S_OK, Text("0.5")},
      {Real(VT_R8, -1234.25), VT_BSTR, S_OK, Text("-1234.25")},
      {Real(VT_R8, 1e20), VT_BSTR, S_OK, Text("1E+20")},
      {Real(VT_R8, 1e15), VT_BSTR, S_OK, Text("1E+15")},
      {Real(VT_R8, 0.00001), VT_BSTR, S_OK, Text("1E-05")},
      {Real(VT_R4, 0.1), VT_BSTR, S_OK, Text("0.1")},
      {Int(VT_BOOL, VARIANT_TRUE), VT_BSTR, S_OK, Text("-1")},
      {Int(VT_BOOL, VARIANT_FALSE), VT_BSTR, S_OK, Text("0")},
  };
  ExpectConversions(cases, ARRAYSIZE(cases));
}

TEST_F(VariantChangeTypeTest, CurrencyIsScaledByTenThousand) {
  VARIANT source, result;
  VariantInit(&result);
  // Setting the type and the value is enough here, and currency owns no memory, so source is never
  // cleared.
  V_VT(&source) = VT_CY;
  V_CY(&source).int64 = 25000;  // 2.5
  ASSERT_EQ(VariantChangeType(&result, &source, 0, VT_I4), S_OK);
  // 2.5 is a tie and goes to the even 2, as for reals.
  EXPECT_EQ(V_I4(&result), 2);
  ASSERT_EQ(VariantChangeType(&result, &source, 0, VT_R8), S_OK);
  EXPECT_EQ(V_R8(&result), 2.5);
  // 15000 / 10000 = 1.5.
  V_CY(&source).int64 = 15000;
  ASSERT_EQ(VariantChangeType(&result, &source, 0, VT_BSTR), S_OK);
  EXPECT_EQ(Printable(V_BSTR(&result)), "1.5");
  VariantClear(&result);
  V_VT(&source) = VT_R8;
  V_R8(&source) = -1.25;
  ASSERT_EQ(VariantChangeType(&result, &source, 0, VT_CY), S_OK);
  EXPECT_EQ(V_VT(&result), VT_CY);
  EXPECT_EQ(V_CY(&result).int64, -12500);
}

TEST_F(VariantChangeTypeTest, BooleansAsWordsOnRequest) {
  VARIANT source, result;
  V_VT(&source) = VT_BOOL;
  V_BOOL(&source) = VARIANT_TRUE;
  VariantInit(&result);
  // Without this flag the text would be "-1", as in the NumbersToText table.
  ASSERT_EQ(VariantChangeType(&result, &source, VARIANT_ALPHABOOL, VT_BSTR), S_OK);
  EXPECT_EQ(Printable(V_BSTR(&result)), "True");
  V_BOOL(&source) = VARIANT_FALSE;
  // result still owns "True" here, so the conversion has to free that string before storing the
  // new one.
  ASSERT_EQ(VariantChangeType(&result, &source, VARIANT_ALPHABOOL, VT_BSTR), S_OK);
  EXPECT_EQ(Printable(V_BSTR(&result)), "False");
  VariantClear(&result);
}

TEST_F(VariantChangeTypeTest, EmptyAndNull) {
  // VT_EMPTY acts as the zero of the target type: 0, 0.0, "" or false. VT_NULL is refused for all
  // targets here but VT_NULL itself, even for VT_EMPTY. A number may be dropped to either of the
  // two.
  const Case cases[] = {
      {Empty(), VT_I4, S_OK, Int(VT_I4, 0)},
      {Empty(), VT_R8, S_OK, Real(VT_R8, 0.0)},
      {Empty(), VT_BSTR, S_OK, Text("")},
      {Empty(), VT_BOOL, S_OK, Int(VT_BOOL, VARIANT_FALSE)},
      {Null(), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {Null(), VT_BSTR, DISP_E_TYPEMISMATCH, {}},
      {Null(), VT_NULL, S_OK, Null()},
      {Null(), VT_EMPTY, DISP_E_TYPEMISMATCH, {}},
      {Int(VT_I4, 3), VT_EMPTY, S_OK, Empty()},
      {Int(VT_I4, 3), VT_NULL, S_OK, Null()},
      {Empty(), VT_NULL, S_OK, Null()},
  };
  ExpectConversions(cases, ARRAYSIZE(cases));
}

TEST_F(VariantChangeTypeTest, ConvertsInPlaceAndFreesTheOldValue) {
  VARIANT v;
  Build(Text("7"), &v);
  // Source and destination are the same variant, so the text must be read before it is freed.
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);  // the string is freed (leak check)
  EXPECT_EQ(V_VT(&v), VT_I4);
  EXPECT_EQ(V_I4(&v), 7);
}

TEST_F(VariantChangeTypeTest, FailureLeavesTheDestinationAsItWas) {
  VARIANT source, dest;
  Build(Int(VT_I4, 70000), &source);
  Build(Text("kept"), &dest);
  // 70000 doesn't fit VT_I2. The destination owns a string beforehand, so clearing it before the
  // outcome is known would show up below.
  EXPECT_EQ(VariantChangeType(&dest, &source, 0, VT_I2), DISP_E_OVERFLOW);
  ASSERT_EQ(V_VT(&dest), VT_BSTR);
  EXPECT_EQ(Printable(V_BSTR(&dest)), "kept");
  VariantClear(&dest);
}

TEST_F(VariantChangeTypeTest, ReferencesAreReadThrough) {
  LONG number = 300;
  VARIANT byRef, result;
  // The variant only points at number, which must outlive it. The result gets a converted copy,
  // and neither the reference nor its target may change.
  V_VT(&byRef) = VT_BYREF | VT_I4;
  V_I4REF(&byRef) = &number;
  VariantInit(&result);
  ASSERT_EQ(VariantChangeType(&result, &byRef, 0, VT_I2), S_OK);
  EXPECT_EQ(V_VT(&result), VT_I2);
  EXPECT_EQ(V_I2(&result), 300);
  EXPECT_EQ(V_VT(&byRef), VT_BYREF | VT_I4);
  EXPECT_EQ(number, 300);
}

TEST_F(VariantChangeTypeTest, ObjectsGiveTheirValuePropertyOrAnotherInterface) {
  ValueDispatch object(42);
  VARIANT source, result;
  V_VT(&source) = VT_DISPATCH;
  // No reference is added, so source must not be cleared: that would release a reference it
  // doesn't hold.
  V_DISPATCH(&source) = &object;  // borrowed
  VariantInit(&result);

  ASSERT_EQ(VariantChangeType(&result, &source, 0, VT_I4), S_OK);
  EXPECT_EQ(V_VT(&result), VT_I4);
  EXPECT_EQ(V_I4(&result), 42);
  // Any reference taken while reading the value must be given back before the call returns.
  EXPECT_EQ(object.extraRefs(), 0);

  // This time the result holds an interface pointer with a reference of its own, which
  // VariantClear gives back.
  ASSERT_EQ(VariantChangeType(&result, &source, 0, VT_UNKNOWN), S_OK);
  EXPECT_EQ(V_VT(&result), VT_UNKNOWN);
  EXPECT_EQ(object.extraRefs(), 1);
  VariantClear(&result);
  EXPECT_EQ(object.extraRefs(), 0);
}

TEST_F(VariantChangeTypeTest, RefusesBadTypes) {
  VARIANT source, result;
  Build(Int(VT_I4, 1), &source);
  VariantInit(&result);
  // A type code that isn't valid is reported differently from a valid type that a number can't be
  // converted to.
  EXPECT_EQ(VariantChangeType(&result, &source, 0, 15), DISP_E_BADVARTYPE);
  EXPECT_EQ(VariantChangeType(&result, &source, 0, VT_UNKNOWN), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(VariantChangeType(&result, &source, 0, VT_ERROR), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(VariantChangeType(&result, &source, 0, VT_BYREF | VT_I4), DISP_E_TYPEMISMATCH);
  // Overwriting the type in place loses nothing, since a VT_I4 owns no memory. A bad source type
  // gets the same code as a bad target type.
  V_VT(&source) = VT_VECTOR | VT_I4;
  EXPECT_EQ(VariantChangeType(&result, &source, 0, VT_I4), DISP_E_BADVARTYPE);
  // None of the refused calls above may have touched the destination.
  EXPECT_EQ(V_VT(&result), VT_EMPTY);
}

}  // namespace
