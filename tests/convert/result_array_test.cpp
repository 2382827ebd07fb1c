// Result arrays: one dimension, lower bound 1, N elements (N = 0 too), handed to an [out] VARIANT or
// SAFEARRAY* unlocked and whole, and destroyed with what they hold when the call fails.
#include <gtest/gtest.h>

#include "com/owners.h"
#include "com/text.h"
#include "convert/result_array.h"
#include "support/allocation_sweep.h"
#include "support/counted_object.h"
#include "support/leak_check.h"

namespace tvx::test {
namespace {

using com::UniqueSafeArray;
using com::UniqueVariant;
using convert::ResultArray;

// An IDispatch that only counts its references.
class CountedDispatch final : public IDispatch, public CountedObject {
 public:
  TVX_IUNKNOWN_METHODS
  HRESULT QueryInterfaceImpl(REFIID riid, void** ppv) noexcept {
    // IDispatch derives from IUnknown, so the same pointer answers both interface IDs.
    return com::QueryInterfaceFromTable(riid, ppv, {{&IID_IUnknown, this}, {&IID_IDispatch, this}});
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) noexcept override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) noexcept override {
    return E_NOTIMPL;
  }
};

struct Bounds {
  UINT dims;
  LONG lower;
  LONG upper;
  ULONG locks;
};

// The array must not be null, because cLocks is read straight from its descriptor. The results of
// the two bound calls are dropped: when dimension 1 does not exist, lower and upper keep the 0
// they start with, so dims has to be looked at too.
Bounds BoundsOf(SAFEARRAY* array) {
  Bounds b{SafeArrayGetDim(array), 0, 0, array->cLocks};
  SafeArrayGetLBound(array, 1, &b.lower);
  SafeArrayGetUBound(array, 1, &b.upper);
  return b;
}

class ResultArrayTest : public LeakCheckedTest {};

TEST_F(ResultArrayTest, MovedIntoAVariantWithLowerBoundOne) {
  // A count of 0 is the edge case: the array still exists, with upper bound 0 below lower bound 1.
  for (ULONG count : {0u, 1u, 3u}) {
    SCOPED_TRACE(count);
    ResultArray<VT_I4> errors;
    ASSERT_EQ(errors.Create(count), S_OK);
    ASSERT_TRUE(errors);
    EXPECT_EQ(errors.size(), count);
    for (ULONG i = 0; i < count; ++i) {
      EXPECT_EQ(errors[i], 0) << "elements start empty";
      errors[i] = static_cast<LONG>(100 + i);
    }
    UniqueVariant out;
    errors.MoveTo(out.get());
    // The move leaves the wrapper without an array, so from here on out alone destroys it. A
    // second owner would free it twice.
    EXPECT_FALSE(errors);
    EXPECT_EQ(errors.size(), 0u);
    ASSERT_EQ(out.get()->vt, VT_ARRAY | VT_I4);
    const Bounds b = BoundsOf(out.get()->parray);
    EXPECT_EQ(b.dims, 1u);
    EXPECT_EQ(b.lower, 1);
    // With lower bound 1 the upper bound is 1 + count - 1, so it equals the count: 3 elements give
    // 1..3.
    EXPECT_EQ(b.upper, static_cast<LONG>(count));
    EXPECT_EQ(b.locks, 0u) << "handed out unlocked";
    VARTYPE vt = VT_EMPTY;
    EXPECT_EQ(SafeArrayGetVartype(out.get()->parray, &vt), S_OK);
    EXPECT_EQ(vt, VT_I4);
    // The wrapper counts from 0 and the finished array from 1. Element errors[0] was set to 100
    // and is read back at k = 1, where 99 + k is 100.
    for (LONG k = 1; k <= static_cast<LONG>(count); ++k) {
      LONG value = 0;
      ASSERT_EQ(SafeArrayGetElement(out.get()->parray, &k, &value), S_OK);
      EXPECT_EQ(value, 99 + k);
    }
  }
}

TEST_F(ResultArrayTest, MovedIntoATypedArrayPointer) {
  ResultArray<VT_BSTR> names;
  ASSERT_EQ(names.Create(2), S_OK);
  names[0] = SysAllocString(OLESTR("one"));
  names[1] = nullptr;
  SAFEARRAY* out = reinterpret_cast<SAFEARRAY*>(0x1);  // written without being read
  names.MoveTo(&out);
  // Ownership is taken before the first assertion, so a failing ASSERT still frees the array.
  UniqueSafeArray owner(out);
  ASSERT_NE(out, reinterpret_cast<SAFEARRAY*>(0x1));
  const Bounds b = BoundsOf(out);
  EXPECT_EQ(b.lower, 1);
  EXPECT_EQ(b.upper, 2);
  EXPECT_EQ(b.locks, 0u);
  LONG k = 1;
  BSTR first = nullptr;
  // SafeArrayGetElement hands back a copy of the BSTR, which the test frees itself; the array
  // keeps its own string.
  ASSERT_EQ(SafeArrayGetElement(out, &k, &first), S_OK);
  EXPECT_EQ(com::ToOleString(first), OLESTR("one"));
  SysFreeString(first);

  // An empty result: still an array, with no elements.
  ResultArray<VT_DATE> none;
  ASSERT_EQ(none.Create(0), S_OK);
  SAFEARRAY* empty = nullptr;
  none.MoveTo(&empty);
  UniqueSafeArray emptyOwner(empty);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(BoundsOf(empty).lower, 1);
  EXPECT_EQ(BoundsOf(empty).upper, 0);
  EXPECT_EQ(BoundsOf(empty).locks, 0u);
}

TEST_F(ResultArrayTest, DestructionFreesWhatWasStored) {
  CountedDispatch* object = new CountedDispatch();  // one reference, the test's
  {
    ResultArray<VT_DISPATCH> data;
    ASSERT_EQ(data.Create(3), S_OK);
    // Storing the pointer adds no reference, so the one that the array will release has to be
    // added first. The count goes 1, 2, then back to 1 when the block ends.
    object->AddRef();
    data[1] = object;  // the array's reference
    EXPECT_EQ(object->References(), 2);
  }
  EXPECT_EQ(object->References(), 1) << "the array gave its reference back";
  {
    ResultArray<VT_BSTR> names;
    ASSERT_EQ(names.Create(2), S_OK);
    names[0] = SysAllocString(OLESTR("freed with the array"));
    ResultArray<VT_VARIANT> values;
    ASSERT_EQ(values.Create(1), S_OK);
    values[0].vt = VT_BSTR;
    values[0].bstrVal = SysAllocString(OLESTR("cleared with the array"));
    // Create again: what was held is destroyed first.
    ASSERT_EQ(names.Create(1), S_OK);
    // The null element shows that the second Create gave fresh storage, not the old "freed with
    // the array" string.
    EXPECT_EQ(names[0], nullptr);
  }  // the leak check proves both strings were freed
  object->Release();
}

// E_FAIL is the code of a result array that cannot be created, whichever allocation failed.
TEST_F(ResultArrayTest, CreationFailureGivesFail) {
  TVX_REQUIRE_NATIVE_HOOKS();
  ResultArray<VT_I4> errors;
  // One undisturbed run gives the number of allocations Create(4) makes. The temporary array is
  // gone when the lambda returns.
  const LONG all = CountAllocations([] { ResultArray<VT_I4>().Create(4); });
  SweepAllocations([&] { return errors.Create(4); },
                   [&](HRESULT hr, LONG n) {
                     // Rounds with n below that number hit a failing allocation and must give
                     // E_FAIL; from n = all on, nothing is left to fail and Create succeeds.
                     EXPECT_EQ(hr, n < all ? E_FAIL : S_OK) << std::hex << hr;
                     EXPECT_EQ(static_cast<bool>(errors), hr == S_OK);
                     // The same object serves each round, so it is emptied before the next one.
                     errors.reset();
                   });
}

}  // namespace
}  // namespace tvx::test
