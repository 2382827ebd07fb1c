// The script object's argument and result conversions, driven directly: the array shapes that
// VBScript, JScript and VB send, by-reference variables, coercions and refusals, and the result
// arrays scripts can read; with allocation-failure sweeps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "com/owners.h"
#include "com/text.h"
#include "script/script_arguments.h"
#include "script/script_results.h"
#include "support/allocation_sweep.h"
#include "support/leak_check.h"

namespace tvx::script {
namespace {

using com::OleString;
using com::UniqueSafeArray;
using com::UniqueVariant;

// A JScript array as a script engine hands it out: an object with `length` and properties
// "0", "1", ... read through GetIDsOfNames and Invoke.
class FakeScriptArray final : public IDispatch {
 public:
  // An Empty length_ is the sign for Invoke to answer "length" with the real number of values; the
  // other constructor puts a claimed length in its place.
  explicit FakeScriptArray(std::vector<LONG> values) : values_(std::move(values)) { VariantInit(&length_); }
  // An object that claims the length `length` (any VARIANT a script may hold) over `values`.
  FakeScriptArray(std::vector<LONG> values, VARIANT length) : values_(std::move(values)), length_(length) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
      *ppv = static_cast<IDispatch*>(this);
      // Objects of this class live on the test's stack and start with one reference, which is the
      // test's own. A caller's AddRef and Release must therefore bring refs() back to 1.
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() noexcept override { return ++refs_; }
  // Reaching zero does not delete the object, since it was not made with new; the count is there
  // for the tests to read.
  ULONG STDMETHODCALLTYPE Release() noexcept override { return --refs_; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) noexcept override { *n = 0; return S_OK; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* ids) noexcept override {
    // Names other than "length" are read as decimal digits, so "12" becomes 1 and then 1 * 10 + 2
    // = 12. The DISPID of an element is its index, and 1000 stands for the length, so the number
    // of values has to stay below 1000 for the two not to collide.
    const OleString name(names[0]);
    if (name == OLESTR("length")) {
      *ids = 1000;
      return S_OK;
    }
    LONG index = 0;
    for (OLECHAR c : name) index = index * 10 + (c - '0');
    // An index past the end is an unknown name, as with a property the object does not have.
    // Invoke indexes values_ without a check of its own and relies on this refusal.
    if (index >= static_cast<LONG>(values_.size())) return DISP_E_UNKNOWNNAME;
    *ids = index;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                                   UINT*) noexcept override {
    if (id == 1000 && length_.vt != VT_EMPTY) {
      *result = length_;
      return S_OK;
    }
    // Reads of the length are left out of the count, so elementReads() shows whether a refusal
    // came before the first element was touched.
    if (id != 1000) ++elementReads_;
    result->vt = VT_I4;
    result->lVal = id == 1000 ? static_cast<LONG>(values_.size()) : values_[id];
    return S_OK;
  }
  ULONG refs() const { return refs_; }
  int elementReads() const { return elementReads_; }

 private:
  std::vector<LONG> values_;
  VARIANT length_;
  ULONG refs_ = 1;
  int elementReads_ = 0;
};

// Long and Double make VARIANTs that own nothing, so they can be copied bit by bit and dropped
// without VariantClear.
VARIANT Long(LONG v) { VARIANT x; x.vt = VT_I4; x.lVal = v; return x; }
VARIANT Double(double v) { VARIANT x; x.vt = VT_R8; x.dblVal = v; return x; }

// A VBScript array: VT_ARRAY|VT_VARIANT from `lower`, the elements copied in.
UniqueVariant VariantArray(LONG lower, std::vector<VARIANT> elements) {
  UniqueVariant v;
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, lower, static_cast<ULONG>(elements.size()));
  for (size_t i = 0; i < elements.size(); ++i) {
    LONG index = lower + static_cast<LONG>(i);
    // SafeArrayPutElement stores a copy of the VARIANT, including a copy of any text in it. The
    // element passed in is still owned here and is cleared on the next line; without that each
    // text would leak.
    SafeArrayPutElement(array, &index, &elements[i]);
    VariantClear(&elements[i]);
  }
  // From here the UniqueVariant owns the array, and clearing it destroys the array with its
  // elements.
  v.get()->vt = VT_ARRAY | VT_VARIANT;
  v.get()->parray = array;
  return v;
}

UniqueVariant TextArray(LONG lower, std::vector<const OLECHAR*> texts) {
  std::vector<VARIANT> elements;
  for (const OLECHAR* t : texts) {
    VARIANT x;
    x.vt = VT_BSTR;
    // The string is held by a plain VARIANT that does not free it. Copying the vector into
    // VariantArray copies the pointer, and VariantArray frees it once after putting its copy into
    // the array.
    x.bstrVal = SysAllocString(t);
    elements.push_back(x);
  }
  return VariantArray(lower, elements);
}

UniqueVariant TypedLongArray(LONG lower, std::vector<LONG> values) {
  UniqueVariant v;
  SAFEARRAY* array = SafeArrayCreateVector(VT_I4, lower, static_cast<ULONG>(values.size()));
  for (size_t i = 0; i < values.size(); ++i) {
    LONG index = lower + static_cast<LONG>(i);
    // A VT_I4 array holds bare LONGs, so the address of a LONG is passed here, where VariantArray
    // passes the address of a VARIANT.
    SafeArrayPutElement(array, &index, &values[i]);
  }
  v.get()->vt = VT_ARRAY | VT_I4;
  v.get()->parray = array;
  return v;
}

// The elements of a result, each as text (numbers in decimal).
std::vector<OleString> Texts(SAFEARRAY* array) {
  std::vector<OleString> texts;
  // These starting bounds describe an empty array, so the loop does not run if the bounds cannot
  // be read.
  LONG lower = 0, upper = -1;
  SafeArrayGetLBound(array, 1, &lower);
  SafeArrayGetUBound(array, 1, &upper);
  VARTYPE vt = VT_EMPTY;
  SafeArrayGetVartype(array, &vt);
  for (LONG k = lower; k <= upper; ++k) {
    UniqueVariant element;
    GetArrayElement(array, vt, k, element.get());
    UniqueVariant text;
    if (FAILED(VariantChangeType(text.get(), element.get(), 0, VT_BSTR))) {
      // A placeholder keeps the list as long as the array, so an element that has no text form
      // shows up as a mismatch at its own position.
      texts.push_back(OLESTR("?"));
    } else {
      texts.push_back(com::ToOleString(text.get()->bstrVal));
    }
  }
  return texts;
}

class ScriptArgumentTest : public test::LeakCheckedTest {};

struct ArrayRow {
  const char* what;
  // A function instead of a value, so that each row's array is made inside the loop of the test
  // and freed at the end of its pass.
  std::function<UniqueVariant()> argument;
  VARTYPE elementType;
  LONG count;
  HRESULT hr;
  std::vector<OleString> elements;  // on success
  const OLECHAR* problem;           // on failure: the start of the text
};

TEST_F(ScriptArgumentTest, ArraysBecomeTheRequiredShapeFromElementOne) {
  // In the expected texts the element number counts from one while the index is the array's own.
  // The second element of an array from 0 is "element 2 (index 1)", and the first of an array from
  // 1 is "element 1 (index 1)". The value 1e12 is a whole number but lies above 2147483647, the
  // largest LONG, so it is an overflow and not a type mismatch.
  static const std::vector<ArrayRow> rows = {
      {"VBScript array from 0, numbers as doubles", [] { return VariantArray(0, {Double(4), Double(5)}); }, VT_I4, 2,
       S_OK, {OLESTR("4"), OLESTR("5")}, nullptr},
      {"typed array from 5, fewer elements asked", [] { return TypedLongArray(5, {7, 8, 9}); }, VT_I4, 2, S_OK,
       {OLESTR("7"), OLESTR("8")}, nullptr},
      {"numbers as text elements", [] { return TextArray(0, {OLESTR("12"), OLESTR(" 13 ")}); }, VT_I4, 2, S_OK,
       {OLESTR("12"), OLESTR("13")}, nullptr},
      {"numbers to text", [] { return TypedLongArray(0, {1, 22}); }, VT_BSTR, 2, S_OK, {OLESTR("1"), OLESTR("22")},
       nullptr},
      {"short elements", [] { return VariantArray(0, {Long(3)}); }, VT_I2, 1, S_OK, {OLESTR("3")}, nullptr},
      {"an element VARIANT kept as it is", [] { return TextArray(0, {OLESTR("x")}); }, VT_VARIANT, 1, S_OK,
       {OLESTR("x")}, nullptr},
      {"Empty is an array of no elements", [] { return UniqueVariant(); }, VT_I4, 0, S_OK, {}, nullptr},
      {"a bad element names its position", [] { return TextArray(0, {OLESTR("1"), OLESTR("two")}); }, VT_I4, 2,
       DISP_E_TYPEMISMATCH, {}, OLESTR("Arg: element 2 (index 1) cannot be read as a whole number (type mismatch).")},
      {"an element out of range", [] { return VariantArray(1, {Double(1e12)}); }, VT_I4, 1, DISP_E_OVERFLOW, {},
       OLESTR("Arg: element 1 (index 1) cannot be read as a whole number (out of range).")},
      {"a count above the length", [] { return VariantArray(0, {Long(1)}); }, VT_I4, 2, E_INVALIDARG, {},
       OLESTR("Arg has 1 elements, but its count is 2.")},
      {"Empty with a count", [] { return UniqueVariant(); }, VT_I4, 1, E_INVALIDARG, {},
       OLESTR("Arg has 0 elements, but its count is 1.")},
      {"a scalar is no array", [] { UniqueVariant v; *v.get() = Long(1); return v; }, VT_I4, 1, E_INVALIDARG, {},
       OLESTR("Arg must be an array.")},
      {"two dimensions", [] {
         // Each bound is the number of elements followed by the lower bound, so this is a two by
         // two array from 0.
         SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
         UniqueVariant v;
         v.get()->vt = VT_ARRAY | VT_I4;
         v.get()->parray = SafeArrayCreate(VT_I4, 2, bounds);
         return v;
       }, VT_I4, 1, E_INVALIDARG, {}, OLESTR("Arg must be an array of one dimension.")},
  };
  for (const ArrayRow& row : rows) {
    SCOPED_TRACE(row.what);
    UniqueVariant argument = row.argument();
    // A script passes its variable by reference: the same result either way.
    for (bool byReference : {false, true}) {
      // The reference points at the argument and owns nothing, so it is not cleared. Both passes
      // read the same argument, which means that the first must leave it unchanged for the second
      // to give the same result.
      VARIANT reference;
      reference.vt = VT_BYREF | VT_VARIANT;
      reference.pvarVal = argument.get();
      UniqueSafeArray out;
      ArgumentProblem problem;
      const HRESULT hr = ReadScriptArray(byReference ? &reference : argument.get(), row.elementType, row.count,
                                         OLESTR("Arg"), &out, &problem);
      EXPECT_EQ(hr, row.hr);
      if (SUCCEEDED(row.hr)) {
        // An assertion, because the calls below need an array to look at.
        ASSERT_TRUE(out);
        LONG lower = 0;
        SafeArrayGetLBound(out.get(), 1, &lower);
        // The lower bound is 1 whatever the source had: the rows send arrays from 0 and from 5.
        EXPECT_EQ(lower, 1);
        VARTYPE vt = VT_EMPTY;
        SafeArrayGetVartype(out.get(), &vt);
        EXPECT_EQ(vt, row.elementType);
        EXPECT_EQ(Texts(out.get()), row.elements);
      } else {
        EXPECT_FALSE(out);
        // The two texts must be equal from start to end.
        EXPECT_EQ(OleString(problem.text.get()), OleString(row.problem));
      }
    }
  }
}

TEST_F(ScriptArgumentTest, JScriptArrayObjectIsReadByItsProperties) {
  FakeScriptArray array({10, 20, 30});
  VARIANT argument;
  argument.vt = VT_DISPATCH;
  // The VARIANT borrows the object on the stack without a reference of its own, so it must not be
  // cleared.
  argument.pdispVal = &array;
  LONG length = 0;
  ArgumentProblem problem;
  ASSERT_EQ(ScriptArrayLength(&argument, OLESTR("Arg"), &length, &problem), S_OK);
  EXPECT_EQ(length, 3);
  UniqueSafeArray out;
  ASSERT_EQ(ReadScriptArray(&argument, VT_BSTR, 3, OLESTR("Arg"), &out, &problem), S_OK);
  EXPECT_EQ(Texts(out.get()), (std::vector<OleString>{OLESTR("10"), OLESTR("20"), OLESTR("30")}));
  // Every reference taken while reading the length and the elements has been given back; the one
  // left is the test's.
  EXPECT_EQ(array.refs(), 1u);
}

// A script object may claim any length: only a whole number from 0 to 2^31-1 is a count, and a
// count above what a call can take is refused as out of memory, before anything is read or sized
// from it.
TEST_F(ScriptArgumentTest, JScriptArrayLengthIsBoundedBeforeAnythingIsAllocated) {
  const double kNaN = std::nan("");
  struct Row {
    double length;
    HRESULT hr;
  };
  // The rows fall into two groups. The first three lengths fit a LONG but are more than a call can
  // take, hence E_OUTOFMEMORY. The others are no count at all: 2147483648 is one above the largest
  // LONG, and the rest are negative, not finite or not whole, hence E_INVALIDARG.
  const Row rows[] = {
      {536870912.0, E_OUTOFMEMORY},   // 2^29
      {1073741824.0, E_OUTOFMEMORY},  // 2^30
      {2147483647.0, E_OUTOFMEMORY},  // 2^31-1
      {2147483648.0, E_INVALIDARG},   // 2^31
      {1e10, E_INVALIDARG},
      {-1.0, E_INVALIDARG},
      {kNaN, E_INVALIDARG},
      {HUGE_VAL, E_INVALIDARG},
      {2.5, E_INVALIDARG},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.length);
    FakeScriptArray array({1, 2, 3}, Double(row.length));
    VARIANT argument;
    argument.vt = VT_DISPATCH;
    argument.pdispVal = &array;
    // A value that no answer could give, so that the check below proves a refused call leaves the
    // caller's length alone.
    LONG length = -7;
    ArgumentProblem problem;
    const LONG allocations = test::AllocationCount();
    EXPECT_EQ(ScriptArrayLength(&argument, OLESTR("ItemIDs"), &length, &problem), row.hr);
    EXPECT_EQ(test::AllocationCount(), allocations) << "refused before anything is allocated";
    EXPECT_EQ(length, -7);
    EXPECT_EQ(problem.text.get()[0], 'I') << "the text names the argument";
    UniqueSafeArray out;
    // The claimed length is an upper limit for the count, not the number of elements to read. With
    // a claim of 2^29 and a count of 2, the properties "0" and "1" are read from the three real
    // values. A length that is no count is refused before the first element, so the number of
    // reads stays 0.
    EXPECT_EQ(ReadScriptArray(&argument, VT_BSTR, 2, OLESTR("ItemIDs"), &out, &problem),
              row.hr == E_OUTOFMEMORY ? S_OK : row.hr) << "a small count of a long array is read";
    EXPECT_EQ(array.elementReads(), row.hr == E_OUTOFMEMORY ? 2 : 0);
  }
  // The largest count that can be taken, and one more.
  FakeScriptArray array({}, Double(2147483647.0));
  VARIANT argument;
  argument.vt = VT_DISPATCH;
  argument.pdispVal = &array;
  ArgumentProblem problem;
  UniqueSafeArray out;
  // The maximum itself is tried through the check alone, which spares the test an array of that
  // size.
  EXPECT_EQ(CheckArrayCount(MaxArrayElements(), OLESTR("ItemIDs"), &problem), S_OK);
  const LONG allocations = test::AllocationCount();
  EXPECT_EQ(ReadScriptArray(&argument, VT_I2, MaxArrayElements() + 1, OLESTR("ItemIDs"), &out, &problem),
            E_OUTOFMEMORY);
  EXPECT_EQ(test::AllocationCount(), allocations);
  EXPECT_EQ(array.elementReads(), 0);
  // The text also holds parts that depend on the count, so the fixed part is searched for.
  EXPECT_TRUE(OleString(problem.text.get()).find(OLESTR("elements are more than a call can take")) !=
              OleString::npos);
}

TEST_F(ScriptArgumentTest, ScalarsAndTimes) {
  // The expected 42 shows that the conversion to a whole number rounds; cutting off the fraction
  // would give 41.
  VARIANT number = Double(41.6);
  VARIANT reference;
  reference.vt = VT_BYREF | VT_VARIANT;
  reference.pvarVal = &number;
  ArgumentProblem problem;
  UniqueVariant out;
  ASSERT_EQ(ReadScalar(&reference, VT_I4, OLESTR("N"), out.get(), &problem), S_OK);
  EXPECT_EQ(out.get()->vt, VT_I4);
  EXPECT_EQ(out.get()->lVal, 42);

  // A time: a DATE stays a DATE, a relative time text stays text.
  VARIANT date;
  date.vt = VT_DATE;
  // A DATE counts days, with the time of day as the fraction, so .5 is noon. The exact comparison
  // below works because .5 has an exact binary form and the value should pass through unchanged.
  date.date = 46110.5;
  UniqueVariant time;
  ASSERT_EQ(ReadTime(&date, OLESTR("T"), time.get(), &problem), S_OK);
  EXPECT_EQ(time.get()->vt, VT_DATE);
  EXPECT_EQ(time.get()->date, 46110.5);
  com::UniqueBstr relative(SysAllocString(OLESTR("NOW-1H")));
  VARIANT text;
  text.vt = VT_BSTR;
  // The VARIANT borrows the string; relative frees it at the end of the test.
  text.bstrVal = relative.get();
  ASSERT_EQ(ReadTime(&text, OLESTR("T"), time.put(), &problem), S_OK);
  ASSERT_EQ(time.get()->vt, VT_BSTR);
  EXPECT_EQ(com::ToOleString(time.get()->bstrVal), OleString(OLESTR("NOW-1H")));

  // VT_ERROR with this code is how Automation passes an argument that was left out. ReadScalar
  // returns the same code, so a caller can tell a missing argument from one of the wrong type.
  VARIANT missing;
  missing.vt = VT_ERROR;
  missing.scode = DISP_E_PARAMNOTFOUND;
  UniqueVariant none;
  EXPECT_EQ(ReadScalar(&missing, VT_BSTR, OLESTR("ProgID"), none.get(), &problem), DISP_E_PARAMNOTFOUND);
  EXPECT_EQ(OleString(problem.text.get()), OleString(OLESTR("ProgID is missing.")));
}

TEST_F(ScriptArgumentTest, ArrayReadingLeaksNothingWhenAllocationsFail) {
  TVX_REQUIRE_NATIVE_HOOKS();
  // Built before the sweep, so that the failures hit the conversion and not the making of its
  // input. ReadScriptArray leaves its argument as it was, so one array serves each run.
  UniqueVariant argument = TextArray(0, {OLESTR("a"), OLESTR("b"), OLESTR("c")});
  UniqueSafeArray out;
  test::SweepAllocations(
      [&] {
        ArgumentProblem problem;
        return ReadScriptArray(argument.get(), VT_BSTR, 3, OLESTR("Arg"), &out, &problem);
      },
      [&](HRESULT hr) {
        EXPECT_TRUE(hr == S_OK || hr == E_OUTOFMEMORY) << std::hex << hr;
        // The output is filled exactly when the call succeeds; a half-built array must not come
        // out with a failure.
        EXPECT_EQ(static_cast<bool>(out), hr == S_OK);
        // Emptied after each run, so that the next one starts with an empty output and the check
        // above cannot see an array from before.
        out.reset();
      });
}

class ScriptResultTest : public test::LeakCheckedTest {};

TEST_F(ScriptResultTest, TypedArraysBecomeVariantArraysFromOne) {
  // The source starts at 0 and the result must start at 1, so its upper bound moves from 2 to 3.
  UniqueVariant typed = TypedLongArray(0, {5, 6, 7});
  UniqueVariant out;
  ASSERT_EQ(ToScriptValue(typed.get(), nullptr, out.get()), S_OK);
  EXPECT_EQ(typed.get()->vt, VT_EMPTY) << "the source is taken";
  ASSERT_EQ(out.get()->vt, VT_ARRAY | VT_VARIANT);
  LONG lower = 0, upper = 0;
  SafeArrayGetLBound(out.get()->parray, 1, &lower);
  SafeArrayGetUBound(out.get()->parray, 1, &upper);
  EXPECT_EQ(lower, 1);
  EXPECT_EQ(upper, 3);
  EXPECT_EQ(Texts(out.get()->parray), (std::vector<OleString>{OLESTR("5"), OLESTR("6"), OLESTR("7")}));

  // Nested arrays in VARIANT elements too, and an empty array.
  UniqueVariant inner = TypedLongArray(0, {1});
  UniqueVariant outer;
  {
    std::vector<VARIANT> elements(1);
    VariantInit(&elements[0]);
    // VariantCopy duplicates the whole array, so inner and the element each own one. VariantArray
    // then stores another copy and clears this element.
    VariantCopy(&elements[0], inner.get());
    outer = VariantArray(0, elements);
  }
  UniqueVariant nested;
  ASSERT_EQ(ToScriptValue(outer.get(), nullptr, nested.get()), S_OK);
  LONG index = 1;
  UniqueVariant first;
  ASSERT_EQ(SafeArrayGetElement(nested.get()->parray, &index, first.get()), S_OK);
  // The inner array was VT_ARRAY | VT_I4, so this type shows that the conversion goes down into
  // elements that are arrays themselves.
  EXPECT_EQ(first.get()->vt, VT_ARRAY | VT_VARIANT);

  UniqueVariant empty = TypedLongArray(0, {});
  UniqueVariant none;
  ASSERT_EQ(ToScriptValue(empty.get(), nullptr, none.get()), S_OK);
  SafeArrayGetUBound(none.get()->parray, 1, &upper);
  // An array of no elements from 1 has the upper bound 1 + 0 - 1 = 0, so a script's loop from the
  // lower to the upper bound does not run.
  EXPECT_EQ(upper, 0);
}

TEST_F(ScriptResultTest, ElementsKeepTheirTypeAndValue) {
  // Numbers of every size, from any lower bound: each element a VARIANT of the array's own type.
  struct Case { VARTYPE vt; LONGLONG bits; };
  // These are bit patterns, not values. The index is added to tell the elements apart: VT_UI1 gets
  // 0xAB + 3 = 0xAE and 0xAF. For VT_BOOL, 0xFFFF + 3 leaves 2 in the low two bytes, which is
  // neither of the usual truth values, so a conversion that normalized it would be caught.
  const Case cases[] = {{VT_UI1, 0xAB}, {VT_I2, 0x8001}, {VT_BOOL, 0xFFFF}, {VT_I4, 0x80000001},
                        {VT_R4, 0x3FC00000}, {VT_DATE, 0x40E5F5E000000000}, {VT_I8, -5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vt);
    UniqueVariant typed;
    typed.get()->vt = VT_ARRAY | c.vt;
    typed.get()->parray = SafeArrayCreateVector(c.vt, 3, 2);
    for (LONG index = 3; index <= 4; ++index) {
      LONGLONG bits = c.bits + index;
      // The address of the eight-byte number serves for the smaller types too, because on a
      // little-endian machine its low bytes come first and SafeArrayPutElement reads as many as
      // the element type has.
      ASSERT_EQ(SafeArrayPutElement(typed.get()->parray, &index, &bits), S_OK);
    }
    UniqueVariant out;
    ASSERT_EQ(ToScriptValue(typed.get(), nullptr, out.get()), S_OK);
    const size_t size = c.vt == VT_UI1 ? 1 : c.vt == VT_I2 || c.vt == VT_BOOL ? 2
                        : c.vt == VT_I4 || c.vt == VT_R4 ? 4 : 8;
    for (LONG index = 1; index <= 2; ++index) {
      UniqueVariant element;
      ASSERT_EQ(SafeArrayGetElement(out.get()->parray, &index, element.get()), S_OK);
      EXPECT_EQ(element.get()->vt, c.vt);
      // The source ran from 3 and the result runs from 1, so result element 1 holds what was put
      // at index 3, which is 1 + 2.
      const LONGLONG bits = c.bits + index + 2;
      LONGLONG got = 0, want = 0;
      // The members of a VARIANT's union share one address, so llVal gives the start of the value
      // whatever its type. Both numbers begin as zero and receive just the bytes of the type, so
      // stray bytes behind a short value do not enter the comparison.
      std::memcpy(&got, &element.get()->llVal, size);
      std::memcpy(&want, &bits, size);
      EXPECT_EQ(got, want) << "element " << index;
    }
  }

  // VARIANTs of plain values, from 0: the same values from 1, texts included.
  std::vector<VARIANT> elements(3);
  // The third element keeps this Empty value, and Texts reads it as the empty text at the end of
  // the expected list.
  for (VARIANT& v : elements) VariantInit(&v);
  elements[0].vt = VT_R8;
  elements[0].dblVal = 2.5;
  elements[1].vt = VT_BSTR;
  elements[1].bstrVal = SysAllocString(OLESTR("text"));
  UniqueVariant variants = VariantArray(0, elements);  // takes the elements over
  UniqueVariant out;
  ASSERT_EQ(ToScriptValue(variants.get(), nullptr, out.get()), S_OK);
  EXPECT_EQ(variants.get()->vt, VT_EMPTY) << "the source is taken";
  LONG lower = 0, upper = 0;
  SafeArrayGetLBound(out.get()->parray, 1, &lower);
  SafeArrayGetUBound(out.get()->parray, 1, &upper);
  EXPECT_EQ(lower, 1);
  EXPECT_EQ(upper, 3);
  EXPECT_EQ(Texts(out.get()->parray), (std::vector<OleString>{OLESTR("2.5"), OLESTR("text"), OLESTR("")}));
}

TEST_F(ScriptResultTest, ObjectsGoThroughTheWrapper) {
  FakeScriptArray inner({}), wrapped({});
  SAFEARRAY* array = SafeArrayCreateVector(VT_DISPATCH, 0, 2);
  LONG index = 0;
  // For objects the interface pointer itself is passed, not its address. The array takes a
  // reference of its own, so inner goes from 1 to 2. The second slot is never set and stays null.
  SafeArrayPutElement(array, &index, static_cast<IDispatch*>(&inner));
  UniqueVariant objects;
  objects.get()->vt = VT_ARRAY | VT_DISPATCH;
  objects.get()->parray = array;
  struct Context { IDispatch* wrapped; int calls; } context{&wrapped, 0};
  // The wrapper takes over the reference of the object it wraps.
  const ObjectWrapper wrapper{[](const void* c, IDispatch* given, IDispatch** out) noexcept -> HRESULT {
                                // The wrapper receives its context as const, but the struct behind
                                // it is an ordinary local variable, so writing the call count
                                // through the cast is allowed.
                                auto* ctx = const_cast<Context*>(static_cast<const Context*>(c));
                                ++ctx->calls;
                                // This gives back the array's reference, taking inner from 2 to 1,
                                // while the line below takes wrapped from 1 to 2 for the result.
                                // Without the Release the array's reference would be lost, because
                                // the conversion has handed it over.
                                given->Release();
                                ctx->wrapped->AddRef();
                                *out = ctx->wrapped;
                                return S_OK;
                              },
                              &context};
  {
    UniqueVariant out;
    ASSERT_EQ(ToScriptValue(objects.get(), &wrapper, out.get()), S_OK);
    EXPECT_EQ(context.calls, 1);  // the null element stays null
    EXPECT_EQ(wrapped.refs(), 2u);
    EXPECT_EQ(inner.refs(), 1u) << "the array's reference went to the wrapper";
    EXPECT_EQ(objects.get()->vt, VT_EMPTY);
  }
  // The end of the block destroyed the result, which held the second reference.
  EXPECT_EQ(wrapped.refs(), 1u);
}

TEST_F(ScriptResultTest, ResultsLeakNothingWhenAllocationsFail) {
  TVX_REQUIRE_NATIVE_HOOKS();
  // The conversion takes its source: each call gets a new one, made while nothing fails.
  const auto makeTexts = [] {
    SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, 3);
    for (LONG k = 0; k < 3; ++k) {
      com::UniqueBstr text(SysAllocString(OLESTR("text")));
      // The array stores its own copy of the string, and the UniqueBstr frees the one made here at
      // the end of each round.
      SafeArrayPutElement(array, &k, text.get());
    }
    UniqueVariant texts;
    texts.get()->vt = VT_ARRAY | VT_BSTR;
    texts.get()->parray = array;
    return texts;
  };
  UniqueVariant texts = makeTexts();
  UniqueVariant out;
  test::SweepAllocations([&] { return ToScriptValue(texts.get(), nullptr, out.get()); },
                         [&](HRESULT hr) {
                           EXPECT_TRUE(hr == S_OK || hr == E_OUTOFMEMORY) << std::hex << hr;
                           // A failed conversion must leave the output Empty, not an array filled
                           // halfway.
                           EXPECT_EQ(out.get()->vt, hr == S_OK ? VT_ARRAY | VT_VARIANT : VT_EMPTY);
                           out.reset();
                           // A new source is needed after failures as well as successes, since
                           // nothing here relies on a failed conversion leaving the old one whole.
                           texts = makeTexts();
                         });
}

}  // namespace
}  // namespace tvx::script
