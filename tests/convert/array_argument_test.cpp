// The array argument readers: the shapes of argument that are accepted or refused (refused ones
// before anything is allocated or read), what each element kind becomes, the flag rule, and an
// allocation-failure sweep.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "com/owners.h"
#include "com/text.h"
#include "convert/array_argument.h"
#include "convert/time_conversion.h"
#include "support/time_text.h"
#include "support/allocation_sweep.h"
#include "support/leak_check.h"

namespace tvx::test {
namespace {

using com::OleString;
using com::UniqueSafeArray;
using com::UniqueVariant;
using convert::CheckArrayShape;
using convert::FileTimeArray;
using convert::HandleArray;
using convert::ReadArrayArgument;
using convert::ReadCheckedArray;
using convert::StringArray;
using convert::VariantArray;
using convert::WordArray;

// A one-dimensional array of `vt` with the given lower bound, element k (from the lower bound on)
// set by `fill(k, element)`.
UniqueSafeArray Vector(VARTYPE vt, LONG lower, ULONG count,
                       const std::function<void(LONG, void*)>& fill = nullptr) {
  // The bounds run from lower to lower + count - 1, so a count of 0 gives an array whose upper
  // bound lies one below its lower bound.
  UniqueSafeArray array(SafeArrayCreateVector(vt, lower, count));
  EXPECT_TRUE(array);
  // Without a fill function the elements stay as the array's creation left them; the refusal rows
  // use that, because their elements are not meant to be read.
  if (fill && count > 0) {
    char* data = nullptr;
    EXPECT_EQ(SafeArrayAccessData(array.get(), reinterpret_cast<void**>(&data)), S_OK);
    for (ULONG i = 0; i < count; ++i) {
      // The fill function gets the array index, not the offset: with lower bound -2, the element
      // at byte 0 is filled as k = -2. The step comes from the array's own element size, since the
      // type is known only at run time.
      fill(lower + static_cast<LONG>(i), data + i * SafeArrayGetElemsize(array.get()));
    }
    // SafeArrayAccessData locks the array, and a locked array cannot be destroyed. Without this
    // call the owner's clean-up would fail and the array would leak.
    SafeArrayUnaccessData(array.get());
  }
  return array;
}

// VT_I4 elements whose value tells their index: element k holds 10 * k (element 0 holds 99, so
// that reading it shows).
UniqueSafeArray Longs(LONG lower, ULONG count) {
  // Longs(0, 3) holds 99, 10, 20 and Longs(-2, 6) holds -20, -10, 99, 10, 20, 30. A reader that
  // started at the lower bound instead of at index 1 would therefore return visibly wrong values.
  return Vector(VT_I4, lower, count, [](LONG k, void* e) { *static_cast<LONG*>(e) = k == 0 ? 99 : 10 * k; });
}

// The VARIANT that owns `array` as VT_ARRAY | vt (vt as given, whatever the array holds).
UniqueVariant ArrayVariant(VARTYPE vt, UniqueSafeArray array) {
  // The type is written unchecked, so a test can declare one element type over an array of
  // another. Releasing the array from its first owner leaves the VARIANT as the single one that
  // destroys it.
  UniqueVariant v;
  v.get()->vt = vt;
  v.get()->parray = array.release();
  return v;
}

// The handles are converted back to LONG so that they compare directly with the signed values in
// the tables.
std::vector<LONG> Values(const HandleArray& items) {
  std::vector<LONG> values;
  for (ULONG i = 0; i < items.size(); ++i) values.push_back(static_cast<LONG>(items[i]));
  return values;
}

// Task allocations made by `call` (under Wine those the malloc spy sees).
template <class Call>
LONG AllocationsOf(Call call) {
  // Only the difference counts. Whatever the test allocates for its own arrays must be built
  // before the call, or it would be charged to the reader.
  const LONG before = AllocationCount();
  call();
  return AllocationCount() - before;
}

class ArrayArgumentTest : public LeakCheckedTest {};

// ---- the shape of a typed array (CheckArrayShape + ReadCheckedArray, and the same rules under
// ReadArrayArgument's vt check) ----

struct ShapeRow {
  const char* name;
  // A factory instead of an array: each test builds a fresh one per row, inside that row's trace,
  // and may give it away to a VARIANT that destroys it.
  std::function<UniqueSafeArray()> array;
  // Signed, as the caller passes it, so that the rows can hold negative counts.
  LONG count;
  // The result for a VARIANT argument. The typed check gives the same one unless
  // typedRefusesNoElements is set.
  HRESULT expected;
  std::vector<LONG> values;  // read on success
  // Where the server object's typed form decides otherwise: it wants bounds that cover 1..N even
  // for N = 0, while an array argument of the sub-interfaces then reads nothing whatever its bounds.
  bool typedRefusesNoElements = false;
};

// A row succeeds when the array has one dimension, its elements fit VT_I4 and the indexes 1 to N
// lie within the bounds; reading starts at index 1 whatever the lower bound. With bounds 0 to 2, N
// 2 reads indexes 1 and 2, while N 3 would need index 3 and is refused. For N 0 the typed form
// still wants a lower bound of at most 1 and an upper bound of at least 0, so an empty array at
// lower bound 0, whose upper bound is -1, fails there.
std::vector<ShapeRow> ShapeRows() {
  return {
      {"bounds 1 to 3, N 3", [] { return Longs(1, 3); }, 3, S_OK, {10, 20, 30}},
      {"bounds 0 to 2, N 3 (index 3 missing)", [] { return Longs(0, 3); }, 3, E_INVALIDARG, {}},
      {"bounds 0 to 2, N 2 (element 0 not read)", [] { return Longs(0, 3); }, 2, S_OK, {10, 20}},
      {"bounds 0 to 3, N 3", [] { return Longs(0, 4); }, 3, S_OK, {10, 20, 30}},
      {"bounds 1 to 5, N 2 (elements past N ignored)", [] { return Longs(1, 5); }, 2, S_OK, {10, 20}},
      {"bounds -2 to 3, N 3", [] { return Longs(-2, 6); }, 3, S_OK, {10, 20, 30}},
      {"lower bound 2, N 2", [] { return Longs(2, 3); }, 2, E_INVALIDARG, {}},
      {"lower bound 2, N 0", [] { return Longs(2, 3); }, 0, S_OK, {}, true},
      {"N 0, no elements, lower bound 1", [] { return Longs(1, 0); }, 0, S_OK, {}},
      {"N 0, no elements, lower bound 0", [] { return Longs(0, 0); }, 0, S_OK, {}, true},
      {"N 1, no elements", [] { return Longs(1, 0); }, 1, E_INVALIDARG, {}},
      {"no elements at lower bound -2^31 (the reported upper bound wraps to 2^31 - 1), N 3",
       [] { return Longs(static_cast<LONG>(0x80000000u), 0); }, 3, E_INVALIDARG, {}},
      {"no elements at lower bound -2^31, N 0",
       [] { return Longs(static_cast<LONG>(0x80000000u), 0); }, 0, S_OK, {}, true},
      {"negative N", [] { return Longs(1, 3); }, -1, E_INVALIDARG, {}},
      {"most negative N", [] { return Longs(1, 3); }, static_cast<LONG>(0x80000000u), E_INVALIDARG, {}},
      {"two dimensions",
       [] {
         // Each bound is {element count, lower bound}, so both dimensions run from 1 to 3. Either
         // would satisfy N 3 by itself, which leaves the number of dimensions as the sole reason
         // to refuse.
         SAFEARRAYBOUND bounds[2] = {{3, 1}, {3, 1}};
         return UniqueSafeArray(SafeArrayCreate(VT_I4, 2, bounds));
       },
       3, E_INVALIDARG, {}},
      {"two dimensions, N 0",
       [] {
         // Reading no elements does not excuse a second dimension: the dimension rule holds even
         // where the bounds no longer matter.
         SAFEARRAYBOUND bounds[2] = {{3, 1}, {3, 1}};
         return UniqueSafeArray(SafeArrayCreate(VT_I4, 2, bounds));
       },
       0, E_INVALIDARG, {}},
      {"elements of another 32-bit type (VT_R4)", [] { return Vector(VT_R4, 1, 3); }, 3, E_INVALIDARG, {}},
      {"elements of VT_UI4", [] { return Vector(VT_UI4, 1, 3); }, 3, E_INVALIDARG, {}},
      {"BSTR elements", [] { return Vector(VT_BSTR, 1, 3); }, 3, E_INVALIDARG, {}},
      {"VARIANT elements", [] { return Vector(VT_VARIANT, 1, 3); }, 3, E_INVALIDARG, {}},
      {"a typeless descriptor of 4-byte elements",
       [] {
         SAFEARRAY* array = nullptr;
         // A bare descriptor records no element type, so the check has to judge this array by its
         // element size, here the 4 bytes of a VT_I4.
         EXPECT_EQ(SafeArrayAllocDescriptor(1, &array), S_OK);
         // Size and bounds must be set before SafeArrayAllocData, which computes the storage from
         // them: 3 elements of 4 bytes make 12 bytes.
         array->cbElements = 4;
         array->rgsabound[0] = {3, 1};
         EXPECT_EQ(SafeArrayAllocData(array), S_OK);
         // Index k lies at offset k - 1 because the lower bound is 1.
         for (LONG k = 1; k <= 3; ++k) static_cast<LONG*>(array->pvData)[k - 1] = 10 * k;
         return UniqueSafeArray(array);
       },
       3, S_OK, {10, 20, 30}},
      {"a typeless descriptor of 8-byte elements",
       [] {
         SAFEARRAY* array = nullptr;
         EXPECT_EQ(SafeArrayAllocDescriptor(1, &array), S_OK);
         // Eight bytes cannot be a VT_I4, so this otherwise fitting array is refused. Its elements
         // are left unset because nothing reads them.
         array->cbElements = 8;
         array->rgsabound[0] = {3, 1};
         EXPECT_EQ(SafeArrayAllocData(array), S_OK);
         return UniqueSafeArray(array);
       },
       3, E_INVALIDARG, {}},
  };
}

TEST_F(ArrayArgumentTest, TypedArrayShapes) {
  for (const ShapeRow& row : ShapeRows()) {
    SCOPED_TRACE(row.name);
    UniqueSafeArray array = row.array();
    ASSERT_TRUE(array);
    // No row expects E_UNEXPECTED, so a check that did not run could not pass for a result.
    HRESULT hr = E_UNEXPECTED;
    const LONG allocations = AllocationsOf([&] { hr = CheckArrayShape(array.get(), VT_I4, row.count); });
    // The one place where the two forms differ: for the marked N 0 rows the typed check refuses
    // what the VARIANT reader accepts.
    EXPECT_EQ(hr, row.typedRefusesNoElements ? E_INVALIDARG : row.expected);
    EXPECT_EQ(allocations, 0) << "the shape check allocates nothing";
    // ReadCheckedArray is given just the array and the count, not the element type, so it is
    // called here only after CheckArrayShape has accepted the shape.
    if (FAILED(hr)) continue;
    HandleArray items;
    ASSERT_EQ(ReadCheckedArray(array.get(), row.count, &items), S_OK);
    EXPECT_EQ(Values(items), row.values);
    EXPECT_NE(items.data(), nullptr) << "even N = 0 gives a buffer";
  }
}

TEST_F(ArrayArgumentTest, VariantArgumentShapes) {
  // The same shapes through ReadArrayArgument: every refusal is E_INVALIDARG, nothing is
  // allocated for it, and the output is empty.
  for (const ShapeRow& row : ShapeRows()) {
    SCOPED_TRACE(row.name);
    // The VARIANT now owns the row's array and destroys it at the end of the iteration, after the
    // values have been compared.
    UniqueVariant argument = ArrayVariant(VT_ARRAY | VT_I4, row.array());
    HandleArray items;
    // Starting from a filled output makes the checks below meaningful: a refusal has to empty it,
    // not merely leave it untouched. This allocation happens outside the measured call.
    ASSERT_EQ(items.Allocate(2), S_OK);  // what the output held before is let go
    HRESULT hr = E_UNEXPECTED;
    const LONG allocations = AllocationsOf([&] { hr = ReadArrayArgument(OLESTR("Arg"), *argument.get(), row.count, &items); });
    EXPECT_EQ(hr, row.expected);
    if (FAILED(hr)) {
      EXPECT_EQ(allocations, 0);
      EXPECT_EQ(items.data(), nullptr);
      EXPECT_EQ(items.size(), 0u);
      continue;
    }
    EXPECT_EQ(Values(items), row.values);
  }
}

TEST_F(ArrayArgumentTest, ArrayWithoutDimensionsPassesTheBoundsFailureOn) {
  // Zero-initialised, so it has no dimensions and no flags. With the element size matching VT_I4,
  // what is left to fail is the question for the bounds of dimension 1.
  SAFEARRAY bare{};
  bare.cbElements = 4;
  const HRESULT hr = CheckArrayShape(&bare, VT_I4, 1);
  // The typed check hands on the failure it got, so no particular code is expected here, whereas
  // ReadArrayArgument below turns it into E_INVALIDARG.
  EXPECT_TRUE(FAILED(hr));
  EXPECT_NE(hr, S_OK);
  // A null array is refused even for N 0, where there would be nothing to read.
  EXPECT_EQ(CheckArrayShape(nullptr, VT_I4, 0), E_INVALIDARG);
  UniqueVariant argument;
  argument.get()->vt = VT_ARRAY | VT_I4;
  // The VARIANT only borrows this array, which lives on the stack. It must be taken out again
  // before the owner clears the VARIANT, since that would try to destroy it.
  argument.get()->parray = &bare;
  HandleArray items;
  EXPECT_EQ(ReadArrayArgument(OLESTR("Arg"), *argument.get(), 1, &items), E_INVALIDARG);
  argument.get()->parray = nullptr;
  EXPECT_EQ(ReadArrayArgument(OLESTR("Arg"), *argument.get(), 0, &items), E_INVALIDARG) << "a null array";
  // With its type emptied, the VARIANT leaves its owner nothing to clear.
  argument.get()->vt = VT_EMPTY;
}

TEST_F(ArrayArgumentTest, TypelessDescriptorsAreTakenByTheirFlags) {
  SAFEARRAY* array = nullptr;
  ASSERT_EQ(SafeArrayAllocDescriptor(1, &array), S_OK);
  // The owner takes the descriptor before its data exists, so a failed assertion below does not
  // leak it.
  UniqueSafeArray owner(array);
  array->cbElements = sizeof(BSTR);
  // FADF_BSTR is all that says what the elements are. It also makes destroying the array free each
  // element as a string.
  array->fFeatures = FADF_BSTR;
  array->rgsabound[0] = {1, 1};
  ASSERT_EQ(SafeArrayAllocData(array), S_OK);
  EXPECT_EQ(CheckArrayShape(array, VT_BSTR, 1), S_OK);
  EXPECT_EQ(CheckArrayShape(array, VT_VARIANT, 1), E_INVALIDARG);
  EXPECT_EQ(CheckArrayShape(array, VT_I4, 1), E_INVALIDARG);
  // The type is chosen to have the size of a BSTR: VT_DATE where pointers have 8 bytes, VT_I4
  // where they have 4. A check by size alone would accept it.
  EXPECT_EQ(CheckArrayShape(array, sizeof(BSTR) == 8 ? VT_DATE : VT_I4, 1), E_INVALIDARG)
      << "a string array is not taken by its size";
  StringArray copies;
  // The single element was not set and is a null BSTR, so the copy is an allocated string of
  // length 0.
  ASSERT_EQ(ReadCheckedArray(array, 1, &copies), S_OK);
  ASSERT_NE(copies[0], nullptr);
  EXPECT_EQ(SysStringLen(copies[0]), 0u);
}

// ---- the exact vt of a VARIANT argument ----

TEST_F(ArrayArgumentTest, OnlyTheExactVtIsAccepted) {
  UniqueSafeArray longs = Longs(1, 3);
  // A VT_BYREF | VT_ARRAY argument holds the address of an array pointer, so the pointer needs a
  // variable of its own.
  SAFEARRAY* longsPointer = longs.get();
  UniqueVariant inner = ArrayVariant(VT_ARRAY | VT_I4, Longs(1, 3));
  UniqueSafeArray variants = Vector(VT_VARIANT, 1, 3, [](LONG k, void* e) {
    auto* v = static_cast<VARIANT*>(e);
    v->vt = VT_I4;
    v->lVal = 10 * k;
  });

  struct Row {
    const char* name;
    VARTYPE vt;
    // Borrowed from longs, inner or variants above, or null.
    void* payload;
  };
  const Row rows[] = {
      {"VT_EMPTY", VT_EMPTY, nullptr},
      {"VT_NULL", VT_NULL, nullptr},
      {"a plain VT_I4", VT_I4, nullptr},
      {"VT_BYREF | VT_ARRAY | VT_I4", VT_BYREF | VT_ARRAY | VT_I4, &longsPointer},
      {"VT_BYREF | VT_VARIANT holding the right array", VT_BYREF | VT_VARIANT, inner.get()},
      {"VT_ARRAY | VT_VARIANT holding longs", VT_ARRAY | VT_VARIANT, variants.get()},
      {"VT_ARRAY | VT_I2 over a long array", VT_ARRAY | VT_I2, longs.get()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A plain VARIANT without an owner: clearing it would destroy arrays that belong to the
    // variables above.
    VARIANT argument;
    VariantInit(&argument);
    argument.vt = row.vt;
    // The pointer members of a VARIANT share their storage, so this one assignment also sets
    // parray, pparray or pvarVal, whichever the row's type selects.
    argument.byref = row.payload;
    HandleArray items;
    EXPECT_EQ(ReadArrayArgument(OLESTR("Arg"), argument, 3, &items), E_INVALIDARG);
    // An N of 0 relaxes the rule on bounds, not the one on the type.
    EXPECT_EQ(ReadArrayArgument(OLESTR("Arg"), argument, 0, &items), E_INVALIDARG) << "even when nothing is read";
    EXPECT_EQ(items.data(), nullptr);
    EXPECT_EQ(argument.vt, row.vt) << "the argument is never written";
  }
  // The right vt over the same array.
  VARIANT argument;
  VariantInit(&argument);
  argument.vt = VT_ARRAY | VT_I4;
  argument.parray = longs.get();
  HandleArray items;
  // Success over the very array that the VT_I2 row used shows that the row was refused for its
  // declared type, not for its content.
  EXPECT_EQ(ReadArrayArgument(OLESTR("Arg"), argument, 3, &items), S_OK);
  EXPECT_EQ(Values(items), (std::vector<LONG>{10, 20, 30}));
}

// ---- element kinds ----

TEST_F(ArrayArgumentTest, ShortsAndLongsKeepTheirBits) {
  UniqueVariant shorts = ArrayVariant(VT_ARRAY | VT_I2, Vector(VT_I2, 1, 2, [](LONG k, void* e) {
                                        *static_cast<SHORT*>(e) = static_cast<SHORT>(k == 1 ? -1 : 7);
                                      }));
  WordArray words;
  ASSERT_EQ(ReadArrayArgument(OLESTR("Arg"), *shorts.get(), 2, &words), S_OK);
  // The SHORT -1 has the bits 0xFFFF and must arrive as 65535, without its sign being extended.
  EXPECT_EQ(words[0], 0xFFFF);
  EXPECT_EQ(words[1], 7);
  // The top bit is set, so the LONG is negative; the handle must come out as the same 32 bits.
  UniqueVariant longs = ArrayVariant(VT_ARRAY | VT_I4, Vector(VT_I4, 1, 1, [](LONG, void* e) {
                                       *static_cast<LONG*>(e) = static_cast<LONG>(0xC0040007u);
                                     }));
  HandleArray handles;
  ASSERT_EQ(ReadArrayArgument(OLESTR("Arg"), *longs.get(), 1, &handles), S_OK);
  EXPECT_EQ(handles[0], 0xC0040007u);
}

TEST_F(ArrayArgumentTest, DatesBecomeFileTimesOrTheCallIsRefused) {
  // 2026-01-01 00:00 and 12:00 local time (the tests run in UTC), then a date before 1601 that
  // has no FILETIME.
  const DATE kNewYear = 46023.0;
  // Elements 1 to 3 hold 46023.0, 46023.5 and -146095.0. Automation dates count days from 30
  // December 1899, which puts the last one at 1 January 1500.
  UniqueVariant dates = ArrayVariant(VT_ARRAY | VT_DATE, Vector(VT_DATE, 1, 3, [&](LONG k, void* e) {
                                       *static_cast<DATE*>(e) = k == 3 ? -146095.0 : kNewYear + 0.5 * (k - 1);
                                     }));
  FileTimeArray times;
  // N 2 stops before the date that cannot be converted, so that date does not spoil the call.
  ASSERT_EQ(ReadArrayArgument(OLESTR("Arg"), *dates.get(), 2, &times), S_OK);
  FILETIME expected;
  ASSERT_TRUE(convert::LocalDateToFileTime(kNewYear, &expected));
  EXPECT_EQ(times[0].dwLowDateTime, expected.dwLowDateTime);
  EXPECT_EQ(times[0].dwHighDateTime, expected.dwHighDateTime);
  // The first element is compared with the converter's own result; this difference,
  // 432,000,000,000 ticks of 100 ns, tests the second one independently of it.
  EXPECT_EQ(Ticks(times[1]) - Ticks(times[0]), 12ull * 3600 * 10000000) << "twelve hours apart";

  // Year 1500: refused, and what was read before it is given back.
  EXPECT_EQ(ReadArrayArgument(OLESTR("Arg"), *dates.get(), 3, &times), E_INVALIDARG);
  // The output still held two times from the successful call, so this also shows that a refusal
  // lets go of old content.
  EXPECT_EQ(times.data(), nullptr);
}

TEST_F(ArrayArgumentTest, StringsAreOwnedCopiesAndNullBecomesEmpty) {
  // The length is given explicitly because SysAllocString would stop at the embedded zero and keep
  // only "a".
  com::UniqueBstr source(SysAllocStringLen(OLESTR("a\0b"), 3));
  UniqueVariant strings = ArrayVariant(VT_ARRAY | VT_BSTR, Vector(VT_BSTR, 0, 3, [&](LONG k, void* e) {
                                         // Element 0 holds a pointer that reading would show.
                                         if (k == 0) *static_cast<BSTR*>(e) = reinterpret_cast<BSTR>(0x10);
                                         if (k == 1) *static_cast<BSTR*>(e) = SysAllocString(OLESTR("first"));
                                         if (k == 2) *static_cast<BSTR*>(e) = nullptr;
                                       }));
  StringArray copies;
  // With lower bound 0, N 2 reads indexes 1 and 2, so copies[0] comes from element 1 and copies[1]
  // from the null element 2.
  ASSERT_EQ(ReadArrayArgument(OLESTR("Arg"), *strings.get(), 2, &copies), S_OK);
  BSTR* elements = nullptr;
  ASSERT_EQ(SafeArrayAccessData(strings.get()->parray, reinterpret_cast<void**>(&elements)), S_OK);
  EXPECT_NE(copies[0], elements[1]) << "a copy, not the client's string";
  EXPECT_EQ(com::ToOleString(copies[0]), OLESTR("first"));
  ASSERT_NE(copies[1], nullptr) << "a null string is sent as an empty one";
  EXPECT_EQ(SysStringLen(copies[1]), 0u);
  elements[0] = nullptr;  // so that destroying the array frees nothing it does not own
  // Unlocked before the VARIANT goes out of scope, since a locked array could not be destroyed.
  SafeArrayUnaccessData(strings.get()->parray);

  UniqueVariant embedded = ArrayVariant(VT_ARRAY | VT_BSTR, Vector(VT_BSTR, 1, 1, [&](LONG, void* e) {
                                          *static_cast<BSTR*>(e) = SysAllocStringLen(source.get(), 3);
                                        }));
  // The output is reused without a reset: the two strings it held must be freed when the one new
  // string replaces them, or the leak check would fail.
  ASSERT_EQ(ReadArrayArgument(OLESTR("Arg"), *embedded.get(), 1, &copies), S_OK);
  EXPECT_EQ(com::ToOleString(copies[0]), OleString(OLESTR("a\0b"), 3)) << "embedded zeros kept";
}

TEST_F(ArrayArgumentTest, VariantsAreCopiedWithTheirContent) {
  // Declared before the array, so the variable outlives the VT_BYREF element that points into it.
  VARIANT referenced;
  VariantInit(&referenced);
  referenced.vt = VT_I4;
  referenced.lVal = 42;
  UniqueVariant values = ArrayVariant(VT_ARRAY | VT_VARIANT, Vector(VT_VARIANT, 0, 4, [&](LONG k, void* e) {
                                        auto* v = static_cast<VARIANT*>(e);
                                        if (k == 0) v->vt = 0x0FFF;  // not a type: copying it fails
                                        if (k == 1) {
                                          v->vt = VT_BSTR;
                                          v->bstrVal = SysAllocString(OLESTR("text"));
                                        }
                                        if (k == 2) {
                                          v->vt = VT_BYREF | VT_I4;
                                          v->plVal = &referenced.lVal;
                                        }
                                        if (k == 3) {
                                          v->vt = VT_R8;
                                          v->dblVal = 2.5;
                                        }
                                      }));
  VariantArray copies;
  // The copies are shifted by one against the array: copies[0] is element 1 (string), copies[1]
  // element 2 (reference) and copies[2] element 3 (double).
  ASSERT_EQ(ReadArrayArgument(OLESTR("Arg"), *values.get(), 3, &copies), S_OK) << "element 0 is never read";
  VARIANT* elements = nullptr;
  ASSERT_EQ(SafeArrayAccessData(values.get()->parray, reinterpret_cast<void**>(&elements)), S_OK);
  ASSERT_EQ(copies[0].vt, VT_BSTR);
  // Different pointers show that the string itself was duplicated, not just the VARIANT that
  // points to it.
  EXPECT_NE(copies[0].bstrVal, elements[1].bstrVal);
  EXPECT_EQ(com::ToOleString(copies[0].bstrVal), OLESTR("text"));
  ASSERT_EQ(copies[1].vt, VT_I4) << "a reference arrives as its value";
  EXPECT_EQ(copies[1].lVal, 42);
  ASSERT_EQ(copies[2].vt, VT_R8);
  EXPECT_EQ(copies[2].dblVal, 2.5);
  elements[0].vt = VT_EMPTY;  // the array can be destroyed again
  elements[2].vt = VT_EMPTY;
  SafeArrayUnaccessData(values.get()->parray);

  // A VARIANT that cannot be copied refuses the call.
  UniqueVariant broken = ArrayVariant(VT_ARRAY | VT_VARIANT, Vector(VT_VARIANT, 1, 2, [&](LONG k, void* e) {
                                        auto* v = static_cast<VARIANT*>(e);
                                        // The good string comes first, so the reader has already
                                        // copied it when element 2 fails. That copy has to be
                                        // freed on the way out.
                                        if (k == 1) {
                                          v->vt = VT_BSTR;
                                          v->bstrVal = SysAllocString(OLESTR("kept"));
                                        } else {
                                          v->vt = 0x0FFF;
                                        }
                                      }));
  // The failed copy is reported as E_INVALIDARG, like a wrong shape, and the three values left in
  // the output by the earlier call are gone.
  EXPECT_EQ(ReadArrayArgument(OLESTR("Arg"), *broken.get(), 2, &copies), E_INVALIDARG);
  EXPECT_EQ(copies.data(), nullptr);
  ASSERT_EQ(SafeArrayAccessData(broken.get()->parray, reinterpret_cast<void**>(&elements)), S_OK);
  // This array starts at index 1, so offset 1 is element 2, the one with the impossible type. It
  // must be made clearable before the array is destroyed.
  elements[1].vt = VT_EMPTY;
  SafeArrayUnaccessData(broken.get()->parray);
}

TEST_F(ArrayArgumentTest, FlagIsTrueOnlyForMinusOne) {
  // -1 is VARIANT_TRUE, the automation form of true.
  EXPECT_EQ(convert::FlagArgument(-1), TRUE);
  // Nonzero is not enough: 1, the usual true in C++, also counts as false here.
  for (LONG value : {0L, 1L, 2L, -2L, 0x7FFFFFFFL}) {
    EXPECT_EQ(convert::FlagArgument(value), FALSE) << value;
  }
}

// ---- allocation failures (native build) ----

TEST_F(ArrayArgumentTest, ReadersGiveOutOfMemoryAndKeepNothing) {
  TVX_REQUIRE_NATIVE_HOOKS();
  UniqueVariant strings = ArrayVariant(VT_ARRAY | VT_BSTR, Vector(VT_BSTR, 1, 3, [](LONG, void* e) {
                                         *static_cast<BSTR*>(e) = SysAllocString(OLESTR("s"));
                                       }));
  UniqueVariant values = ArrayVariant(VT_ARRAY | VT_VARIANT, Vector(VT_VARIANT, 1, 3, [](LONG, void* e) {
                                        auto* v = static_cast<VARIANT*>(e);
                                        v->vt = VT_BSTR;
                                        v->bstrVal = SysAllocString(OLESTR("v"));
                                      }));
  UniqueVariant longs = ArrayVariant(VT_ARRAY | VT_I4, Longs(1, 3));
  // Taken after the source arrays are built, so they belong to the baseline. Each run must come
  // back to this number once its output is reset.
  const LONG live = LiveAllocations();
  auto check = [&](HRESULT hr, ULONG size, bool empty) {
    EXPECT_TRUE(hr == S_OK || hr == E_OUTOFMEMORY) << std::hex << hr;
    // Success and content go together: a failed read leaves no buffer, not even one with the
    // elements copied so far.
    EXPECT_EQ(empty, hr != S_OK);
    if (hr == S_OK) {
      EXPECT_EQ(size, 3u);
    }
  };
  StringArray strs;
  // The call is repeated with a different allocation failing each time. The sources are only read,
  // so every run starts from the same input.
  int runs = SweepAllocations([&] { return ReadArrayArgument(OLESTR("Arg"), *strings.get(), 3, &strs); },
                              [&](HRESULT hr) {
                                check(hr, strs.size(), strs.data() == nullptr);
                                // Reset before counting, because a successful run still holds its
                                // buffer and strings, which would count as live.
                                strs.reset();
                                EXPECT_EQ(LiveAllocations(), live);
                              });
  EXPECT_GE(runs, 5) << "the buffer and three strings";
  VariantArray vars;
  runs = SweepAllocations([&] { return ReadArrayArgument(OLESTR("Arg"), *values.get(), 3, &vars); },
                          [&](HRESULT hr) {
                            check(hr, vars.size(), vars.data() == nullptr);
                            vars.reset();
                            EXPECT_EQ(LiveAllocations(), live);
                          });
  // As with the strings: one buffer and three copied BSTRs can each fail once, and a last run
  // succeeds, which makes five.
  EXPECT_GE(runs, 5);
  HandleArray handles;
  runs = SweepAllocations([&] { return ReadArrayArgument(OLESTR("Arg"), *longs.get(), 3, &handles); },
                          [&](HRESULT hr) {
                            check(hr, handles.size(), handles.data() == nullptr);
                            handles.reset();
                          });
  // Longs need no allocation per element, so the least is one run in which the buffer fails and
  // one that succeeds.
  EXPECT_GE(runs, 2);
}

}  // namespace
}  // namespace tvx::test
