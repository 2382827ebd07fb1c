// SAFEARRAY shape, bounds, element ownership (BSTR, VARIANT, IUnknown) and error codes.
#include <cstring>
#include <string>

#include "platform_test_support.h"
#include "support/leak_check.h"

namespace {

using tvx::platform_test::CountingUnknown;
using tvx::platform_test::Printable;

// Drives the SAFEARRAY functions through creation, element access, copying and destruction, and
// reads the descriptor and pvData directly where the layout matters. Element ownership is the
// recurring theme: putting, getting and copying duplicate strings and add references, so the tests
// release their own values separately from the array. Duplicates are recognised by comparing
// pointers, references by CountingUnknown, and lost memory by the leak check. The final test uses
// the native hooks to fail a copy at successive allocations.
class SafeArrayTest : public tvx::test::LeakCheckedTest {};

TEST_F(SafeArrayTest, VectorShape) {
  // The arguments are the lower bound and the element count, so the upper bound is 1 + 3 - 1 = 3.
  SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 1, 3);
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(SafeArrayGetDim(array), 1u);
  EXPECT_EQ(SafeArrayGetElemsize(array), 4u);
  LONG lower = 0, upper = 0;
  EXPECT_EQ(SafeArrayGetLBound(array, 1, &lower), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(array, 1, &upper), S_OK);
  EXPECT_EQ(lower, 1);
  EXPECT_EQ(upper, 3);
  VARTYPE vt = VT_EMPTY;
  EXPECT_EQ(SafeArrayGetVartype(array, &vt), S_OK);
  EXPECT_EQ(vt, VT_I4);

  // New elements are zero.
  LONG* data = nullptr;
  // Access locks the array until the matching SafeArrayUnaccessData; without that call the destroy
  // below would be refused.
  ASSERT_EQ(SafeArrayAccessData(array, reinterpret_cast<void**>(&data)), S_OK);
  // The OR is zero only if all three elements are.
  EXPECT_EQ(data[0] | data[1] | data[2], 0);
  EXPECT_EQ(SafeArrayUnaccessData(array), S_OK);
  EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}

TEST_F(SafeArrayTest, ElementTypesAndTheirFeatures) {
  struct Row {
    VARTYPE vt;
    UINT size;
    USHORT feature;
  };
  // Pointer-sized elements use sizeof so that the table holds for 32-bit and 64-bit builds. A
  // feature of 0 means there is no flag to check.
  const Row rows[] = {
      {VT_UI1, 1, 0},
      {VT_I2, 2, 0},
      {VT_BOOL, 2, 0},
      {VT_R8, 8, 0},
      {VT_DATE, 8, 0},
      {VT_CY, 8, 0},
      {VT_BSTR, sizeof(BSTR), FADF_BSTR},
      {VT_UNKNOWN, sizeof(IUnknown*), FADF_UNKNOWN},
      {VT_DISPATCH, sizeof(IDispatch*), FADF_DISPATCH},
      {VT_VARIANT, sizeof(VARIANT), FADF_VARIANT},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.vt);
    SAFEARRAY* array = SafeArrayCreateVector(row.vt, 0, 2);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(SafeArrayGetElemsize(array), row.size);
    if (row.feature) {
      // Only the one bit is tested, because the descriptor may carry other feature flags too.
      EXPECT_TRUE(array->fFeatures & row.feature);
    }
    VARTYPE vt = VT_EMPTY;
    EXPECT_EQ(SafeArrayGetVartype(array, &vt), S_OK);
    EXPECT_EQ(vt, row.vt);
    SafeArrayDestroy(array);
  }
}

TEST_F(SafeArrayTest, EmptyVectorHasUpperBoundBelowLowerBound) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 1, 0);
  ASSERT_NE(array, nullptr);
  LONG lower = 0, upper = 0;
  EXPECT_EQ(SafeArrayGetLBound(array, 1, &lower), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(array, 1, &upper), S_OK);
  EXPECT_EQ(lower, 1);
  // With no elements the upper bound is 1 + 0 - 1 = 0, so even the lower bound is not a valid
  // index.
  EXPECT_EQ(upper, 0);
  LONG index = 1;
  VARIANT v;
  EXPECT_EQ(SafeArrayGetElement(array, &index, &v), DISP_E_BADINDEX);
  SafeArrayDestroy(array);
}

TEST_F(SafeArrayTest, BadDimensionsAndIndicesAndNulls) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 1, 3);
  ASSERT_NE(array, nullptr);
  LONG bound = 0;
  // Dimensions are numbered from 1; a vector has just that one, so 0 and 2 are both outside.
  EXPECT_EQ(SafeArrayGetLBound(array, 0, &bound), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayGetUBound(array, 2, &bound), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayGetLBound(nullptr, 1, &bound), E_INVALIDARG);
  EXPECT_EQ(SafeArrayGetUBound(array, 1, nullptr), E_INVALIDARG);

  LONG value = 5;
  // Valid indices run from 1 to 3: 0 and 4 are the nearest misses, and -1 covers a negative index.
  const LONG badIndices[] = {0, 4, -1};
  for (LONG index : badIndices) {
    SCOPED_TRACE(index);
    LONG i = index;
    EXPECT_EQ(SafeArrayPutElement(array, &i, &value), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetElement(array, &i, &value), DISP_E_BADINDEX);
    void* element = nullptr;
    EXPECT_EQ(SafeArrayPtrOfIndex(array, &i, &element), DISP_E_BADINDEX);
  }
  // The index is valid for the real array, which leaves the null array as the only reason to
  // refuse.
  LONG index = 3;
  EXPECT_EQ(SafeArrayGetElement(nullptr, &index, &value), E_INVALIDARG);
  EXPECT_EQ(SafeArrayPutElement(nullptr, &index, &value), E_INVALIDARG);
  EXPECT_EQ(SafeArrayGetDim(nullptr), 0u);
  EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
  SafeArrayDestroy(array);
}

TEST_F(SafeArrayTest, CreationRefusesWhatCannotBeAnArray) {
  // Three elements from 0 is a valid bound, so each refusal comes from the element type or the
  // dimension count.
  SAFEARRAYBOUND bound = {3, 0};
  EXPECT_EQ(SafeArrayCreate(VT_EMPTY, 1, &bound), nullptr);
  EXPECT_EQ(SafeArrayCreate(VT_NULL, 1, &bound), nullptr);
  EXPECT_EQ(SafeArrayCreate(VT_I4, 0, &bound), nullptr);
  EXPECT_EQ(SafeArrayCreateVector(VT_EMPTY, 0, 3), nullptr);
}

TEST_F(SafeArrayTest, ScalarElementsRoundTrip) {
  // Five elements from -2 give the indices -2 to 2.
  SAFEARRAY* array = SafeArrayCreateVector(VT_R8, -2, 5);
  ASSERT_NE(array, nullptr);
  for (LONG i = -2; i <= 2; ++i) {
    // The values -3.0, -1.5, 0, 1.5 and 3.0 are exact in binary, so they can be compared for
    // equality later.
    double value = i * 1.5;
    ASSERT_EQ(SafeArrayPutElement(array, &i, &value), S_OK);
  }
  double read = 0;
  LONG index = 2;
  ASSERT_EQ(SafeArrayGetElement(array, &index, &read), S_OK);
  EXPECT_EQ(read, 3.0);
  void* element = nullptr;
  index = -2;
  ASSERT_EQ(SafeArrayPtrOfIndex(array, &index, &element), S_OK);
  // The lower bound maps to the first cell: the offset is the index minus the bound, here -2 -
  // (-2) = 0.
  EXPECT_EQ(element, array->pvData);
  EXPECT_EQ(*static_cast<double*>(element), -3.0);
  SafeArrayDestroy(array);
}

TEST_F(SafeArrayTest, BstrElementsAreCopiedInAndOut) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 1, 2);
  ASSERT_NE(array, nullptr);
  BSTR text = SysAllocString(OLESTR("first"));
  LONG index = 1;
  ASSERT_EQ(SafeArrayPutElement(array, &index, text), S_OK);  // pv is the BSTR itself
  SysFreeString(text);  // the array holds its own copy

  // Replacing an element frees the old one (leak check).
  BSTR replacement = SysAllocString(OLESTR("second"));
  ASSERT_EQ(SafeArrayPutElement(array, &index, replacement), S_OK);

  BSTR read = nullptr;
  // Reading takes the address of a BSTR, whereas putting takes the BSTR itself. The result is a
  // fresh copy that the caller frees.
  ASSERT_EQ(SafeArrayGetElement(array, &index, &read), S_OK);
  EXPECT_NE(read, replacement);
  EXPECT_NE(read, static_cast<BSTR*>(array->pvData)[0]);
  EXPECT_EQ(Printable(read), "second");
  SysFreeString(read);
  SysFreeString(replacement);

  // A NULL element reads back as NULL.
  index = 2;
  // The variable starts out non-null to show that NULL is really written. SafeArrayGetElement
  // overwrites it without freeing the old string, so the pointer is kept in previous and freed
  // separately.
  read = SysAllocString(OLESTR("overwritten"));
  BSTR previous = read;
  ASSERT_EQ(SafeArrayGetElement(array, &index, &read), S_OK);
  EXPECT_EQ(read, nullptr);
  SysFreeString(previous);
  EXPECT_EQ(SafeArrayDestroy(array), S_OK);  // frees the stored strings (leak check)
}

TEST_F(SafeArrayTest, VariantElementsAreDeepCopies) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  ASSERT_NE(array, nullptr);
  VARIANT value;
  V_VT(&value) = VT_BSTR;
  V_BSTR(&value) = SysAllocString(OLESTR("inside"));
  LONG index = 0;
  ASSERT_EQ(SafeArrayPutElement(array, &index, &value), S_OK);
  // Besides freeing the caller's string, this leaves the variant as VT_EMPTY, which is the value
  // put next.
  VariantClear(&value);
  ASSERT_EQ(SafeArrayPutElement(array, &index, &value), S_OK);  // VT_EMPTY replaces the string
  V_VT(&value) = VT_BSTR;
  V_BSTR(&value) = SysAllocString(OLESTR("again"));
  ASSERT_EQ(SafeArrayPutElement(array, &index, &value), S_OK);
  VariantClear(&value);

  VARIANT read;  // filled as uninitialised memory
  // The garbage bytes would expose a read that tried to clear the destination's old contents
  // before filling it.
  std::memset(&read, 0xCC, sizeof(read));
  ASSERT_EQ(SafeArrayGetElement(array, &index, &read), S_OK);
  ASSERT_EQ(V_VT(&read), VT_BSTR);
  EXPECT_EQ(Printable(V_BSTR(&read)), "again");
  // Different pointers mean that clearing read cannot free the string inside the array.
  EXPECT_NE(V_BSTR(&read), V_BSTR(&static_cast<VARIANT*>(array->pvData)[0]));
  VariantClear(&read);
  SafeArrayDestroy(array);
}

TEST_F(SafeArrayTest, InterfaceElementsAreAddRefedAndReleased) {
  // Both objects live on the stack and never delete themselves, so the array must drop its
  // references before they go out of scope.
  CountingUnknown first, second;
  SAFEARRAY* array = SafeArrayCreateVector(VT_UNKNOWN, 1, 2);
  ASSERT_NE(array, nullptr);
  LONG index = 1;
  // Like a BSTR, an interface element is passed as the pointer itself, not as the address of a
  // variable holding it.
  ASSERT_EQ(SafeArrayPutElement(array, &index, static_cast<IUnknown*>(&first)), S_OK);
  EXPECT_EQ(first.extraRefs(), 1);
  ASSERT_EQ(SafeArrayPutElement(array, &index, static_cast<IUnknown*>(&second)), S_OK);
  // Overwriting the cell releases the first object and adds a reference to the second.
  EXPECT_EQ(first.extraRefs(), 0);
  EXPECT_EQ(second.extraRefs(), 1);

  IUnknown* read = nullptr;
  ASSERT_EQ(SafeArrayGetElement(array, &index, &read), S_OK);
  EXPECT_EQ(read, &second);
  // One reference belongs to the array's cell and one to read, which the caller must release.
  EXPECT_EQ(second.extraRefs(), 2);
  read->Release();

  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(array, &copy), S_OK);
  // The release above brought the count back to 1; the copied cell adds its own reference.
  // Destroying both arrays then takes it to 0.
  EXPECT_EQ(second.extraRefs(), 2);
  SafeArrayDestroy(copy);
  SafeArrayDestroy(array);
  EXPECT_EQ(second.extraRefs(), 0);
}

TEST_F(SafeArrayTest, CopyIsDeep) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 5, 2);
  ASSERT_NE(array, nullptr);
  BSTR text = SysAllocString(OLESTR("copied"));
  // Two elements from 5 have the indices 5 and 6. Only the second is filled, so the copy has to
  // handle a null string as well.
  LONG index = 6;
  ASSERT_EQ(SafeArrayPutElement(array, &index, text), S_OK);
  SysFreeString(text);

  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(array, &copy), S_OK);
  ASSERT_NE(copy, nullptr);
  LONG lower = 0;
  EXPECT_EQ(SafeArrayGetLBound(copy, 1, &lower), S_OK);
  EXPECT_EQ(lower, 5);
  const BSTR* original = static_cast<BSTR*>(array->pvData);
  const BSTR* copied = static_cast<BSTR*>(copy->pvData);
  EXPECT_EQ(copied[0], nullptr);
  EXPECT_NE(copied[1], original[1]);
  EXPECT_EQ(Printable(copied[1]), "copied");
  SafeArrayDestroy(array);
  SafeArrayDestroy(copy);

  // The sentinel only supplies a non-null starting pointer, to show that copying a null array
  // stores null; its contents are never read.
  SAFEARRAY sentinel;
  SAFEARRAY* none = &sentinel;
  EXPECT_EQ(SafeArrayCopy(nullptr, &none), S_OK);
  EXPECT_EQ(none, nullptr);
}

TEST_F(SafeArrayTest, MultipleDimensionsUseTheDocumentedLayout) {
  // Dimension 1: two elements from 1; dimension 2: three elements from 0.
  SAFEARRAYBOUND bounds[2] = {{2, 1}, {3, 0}};
  SAFEARRAY* array = SafeArrayCreate(VT_I4, 2, bounds);
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(SafeArrayGetDim(array), 2u);
  // The descriptor keeps the bounds in reverse order of dimensions.
  EXPECT_EQ(array->rgsabound[1].cElements, 2u);
  EXPECT_EQ(array->rgsabound[1].lLbound, 1);
  EXPECT_EQ(array->rgsabound[0].cElements, 3u);
  EXPECT_EQ(array->rgsabound[0].lLbound, 0);

  // Neither bound of either dimension is -1, so a call that left its output untouched would be
  // noticed.
  LONG lower = -1, upper = -1;
  EXPECT_EQ(SafeArrayGetLBound(array, 1, &lower), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(array, 1, &upper), S_OK);
  EXPECT_EQ(lower, 1);
  EXPECT_EQ(upper, 2);
  EXPECT_EQ(SafeArrayGetLBound(array, 2, &lower), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(array, 2, &upper), S_OK);
  EXPECT_EQ(lower, 0);
  EXPECT_EQ(upper, 2);
  EXPECT_EQ(SafeArrayGetUBound(array, 3, &upper), DISP_E_BADINDEX);

  // Index vectors list dimension 1 first, and dimension 1 varies fastest in memory.
  for (LONG second = 0; second <= 2; ++second) {
    for (LONG first = 1; first <= 2; ++first) {
      LONG indices[2] = {first, second};
      // The tens digit records the first index and the units digit the second, so each cell tells
      // which indices wrote it.
      LONG value = first * 10 + second;
      ASSERT_EQ(SafeArrayPutElement(array, indices, &value), S_OK);
    }
  }
  const LONG* data = static_cast<LONG*>(array->pvData);
  // The cell number is (first - 1) + 2 * second. Indices (2, 1) therefore land in cell 1 + 2 = 3,
  // which holds 21.
  const LONG expected[6] = {10, 20, 11, 21, 12, 22};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(data[i], expected[i]) << "cell " << i;

  // The first index is one too high, yet the computed cell (3 - 1) + 2 * 0 = 2 still lies inside
  // the data. Only a check per dimension catches it.
  LONG outside[2] = {3, 0};
  LONG value = 0;
  EXPECT_EQ(SafeArrayGetElement(array, outside, &value), DISP_E_BADINDEX);
  LONG outsideSecond[2] = {1, 3};
  EXPECT_EQ(SafeArrayGetElement(array, outsideSecond, &value), DISP_E_BADINDEX);
  SafeArrayDestroy(array);
}

TEST_F(SafeArrayTest, LockedArrayIsNotDestroyed) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, 1);
  ASSERT_NE(array, nullptr);
  ASSERT_EQ(SafeArrayLock(array), S_OK);
  // A refused destroy leaves the array intact, so it can still be unlocked and destroyed below.
  EXPECT_EQ(SafeArrayDestroy(array), DISP_E_ARRAYISLOCKED);
  VARIANT holder;
  V_VT(&holder) = VT_ARRAY | VT_I4;
  V_ARRAY(&holder) = array;
  // Clearing a variant that holds an array destroys the array, so the lock blocks this too. The
  // holder must not be cleared again once the array is destroyed directly.
  EXPECT_EQ(VariantClear(&holder), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnlock(array), S_OK);
  // The single lock is already undone, so there is nothing left to release.
  EXPECT_EQ(SafeArrayUnlock(array), E_UNEXPECTED);
  EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}

// Data the array does not own outlives SafeArrayDestroyData: what its elements owned is freed
// and the elements are zeroed, so nothing dangles in the caller's memory.
TEST_F(SafeArrayTest, DestroyingDataItDoesNotOwnZeroesTheElements) {
  BSTR strings[2] = {SysAllocString(OLESTR("a")), SysAllocString(OLESTR("b"))};
  // The descriptor is on the stack, with the one bound entry that the struct itself contains; zero
  // initialisation also sets the lower bound to 0.
  SAFEARRAY array{};
  array.cDims = 1;
  // The first two flags say that the data is not the array's to free; FADF_BSTR says that its
  // elements own strings.
  array.fFeatures = FADF_AUTO | FADF_STATIC | FADF_BSTR;
  array.cbElements = sizeof(BSTR);
  array.pvData = strings;
  array.rgsabound[0].cElements = 2;
  EXPECT_EQ(SafeArrayDestroyData(&array), S_OK);  // the leak check sees the strings freed
  EXPECT_EQ(array.pvData, strings);
  EXPECT_EQ(strings[0], nullptr);
  EXPECT_EQ(strings[1], nullptr);

  VARIANT values[2];
  V_VT(&values[0]) = VT_BSTR;
  V_BSTR(&values[0]) = SysAllocString(OLESTR("c"));
  V_VT(&values[1]) = VT_R8;
  V_R8(&values[1]) = 1.5;
  // The descriptor is reused for the variants: the count of 2 still applies, but flags, element
  // size and data pointer must change together.
  array.fFeatures = FADF_AUTO | FADF_STATIC | FADF_VARIANT;
  array.cbElements = sizeof(VARIANT);
  array.pvData = values;
  EXPECT_EQ(SafeArrayDestroyData(&array), S_OK);
  const VARIANT zero{};
  // The whole variant is compared, not just its type. Setting the second one to VT_EMPTY alone
  // would leave the bytes of 1.5 behind and fail.
  EXPECT_EQ(std::memcmp(&values[0], &zero, sizeof zero), 0);
  EXPECT_EQ(std::memcmp(&values[1], &zero, sizeof zero), 0);
}

TEST_F(SafeArrayTest, DescriptorAndDataAllocatedSeparately) {
  SAFEARRAY* array = nullptr;
  ASSERT_EQ(SafeArrayAllocDescriptor(1, &array), S_OK);
  // This descriptor comes without an element type, so size and bounds must be filled in before
  // SafeArrayAllocData, which derives the block size from them: 4 elements of 4 bytes make 16.
  array->cbElements = sizeof(LONG);
  array->rgsabound[0].cElements = 4;
  array->rgsabound[0].lLbound = 0;
  ASSERT_EQ(SafeArrayAllocData(array), S_OK);
  ASSERT_NE(array->pvData, nullptr);
  LONG index = 3, value = 9;
  EXPECT_EQ(SafeArrayPutElement(array, &index, &value), S_OK);
  // The data goes first, because the descriptor holds the pointer to it.
  EXPECT_EQ(SafeArrayDestroyData(array), S_OK);
  EXPECT_EQ(SafeArrayDestroyDescriptor(array), S_OK);

  ASSERT_EQ(SafeArrayAllocDescriptorEx(VT_BSTR, 1, &array), S_OK);
  VARTYPE vt = VT_EMPTY;
  EXPECT_EQ(SafeArrayGetVartype(array, &vt), S_OK);
  EXPECT_EQ(vt, VT_BSTR);
  // Here the element size follows from the type given to SafeArrayAllocDescriptorEx, with no
  // assignment by the caller.
  EXPECT_EQ(SafeArrayGetElemsize(array), sizeof(BSTR));
  // No data was allocated for this one, so freeing the descriptor is enough.
  EXPECT_EQ(SafeArrayDestroyDescriptor(array), S_OK);

  EXPECT_EQ(SafeArrayAllocDescriptor(0, &array), E_INVALIDARG);
}

// Each allocation of a copy fails in turn: the copy reports E_OUTOFMEMORY and leaves nothing.
TEST_F(SafeArrayTest, CopySurvivesEveryFailedAllocation) {
  TVX_REQUIRE_NATIVE_HOOKS();
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 1, 3);
  ASSERT_NE(array, nullptr);
  for (LONG i = 1; i <= 3; ++i) {
    VARIANT value;
    V_VT(&value) = VT_BSTR;
    V_BSTR(&value) = SysAllocString(OLESTR("element"));
    ASSERT_EQ(SafeArrayPutElement(array, &i, &value), S_OK);
    // The caller's string is freed at once, so the baseline taken below counts the array's copies
    // and not these temporaries.
    VariantClear(&value);
  }
  const LONG live = tvx::test::LiveAllocations();
  // failAt is how many allocations succeed before one fails; the loop raises it until the copy
  // gets through.
  for (LONG failAt = 0;; ++failAt) {
    SCOPED_TRACE(failAt);
    SAFEARRAY* copy = nullptr;
    HRESULT hr;
    {
      // The failure ends with this block, so the checks that follow can allocate normally.
      tvx::test::ScopedAllocationFailure failure(failAt);
      hr = SafeArrayCopy(array, &copy);
    }
    if (SUCCEEDED(hr)) {
      // The five allocations are numbered 0 to 4, so 4 still hits the last string and 5 is the
      // first value that is never reached.
      EXPECT_EQ(failAt, 5);  // descriptor, data, three strings
      SafeArrayDestroy(copy);
      break;
    }
    EXPECT_EQ(hr, E_OUTOFMEMORY);
    EXPECT_EQ(copy, nullptr);
    // A partial copy must be undone completely: with failAt 3, the descriptor, the data and one
    // string already exist when the second string fails.
    EXPECT_EQ(tvx::test::LiveAllocations(), live);
    // The loop has no condition of its own, so this limit stops it if the copy never succeeds.
    ASSERT_LT(failAt, 20);
  }
  SafeArrayDestroy(array);
}

}  // namespace
