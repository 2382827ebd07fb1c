// The argument layer under any client value: ReadArrayArgument for every element kind,
// CheckArrayShape with ReadCheckedArray (the typed SAFEARRAY* form), and the time arguments.
//
// Each input must end with a documented HRESULT (S_OK, E_INVALIDARG, or E_OUTOFMEMORY when an
// injected failure explains it), a successful read must hold exactly `count` elements equal to the
// array's elements 1..count, a refused one must hold nothing, and no task memory or object
// reference may be left behind.
#include <windows.h>
#include <oleauto.h>

#include <cmath>
#include <cstring>
#include <type_traits>

#include "convert/array_argument.h"
#include "convert/time_conversion.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace tvx::convert;
using tvx::fuzz::AllocationFailure;
using tvx::fuzz::ValueBuilder;

// What the shape rules say about an array before anything is read. An array made from a
// hand-filled descriptor records no element type; whether its element size and flags pass is
// left to the code under test (kUnknown).
enum class Shape { kRefused, kAccepted, kUnknown };

Shape ShapeOf(SAFEARRAY* array, VARTYPE elementType, LONG count, bool typed) {
  if (!array || count < 0 || SafeArrayGetDim(array) != 1) return Shape::kRefused;
  LONG lower = 0;
  LONG upper = 0;
  if (FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper)))
    return Shape::kRefused;
  // The last index from the element count (the reported upper bound wraps near -2^31).
  const LONGLONG last = static_cast<LONGLONG>(lower) + array->rgsabound[0].cElements - 1;
  // The typed form wants bounds that cover 1..N even for N = 0.
  if ((count > 0 || typed) && (lower > 1 || last < count)) return Shape::kRefused;
  VARTYPE actual = VT_EMPTY;
  if (FAILED(SafeArrayGetVartype(array, &actual))) return Shape::kUnknown;
  return actual == elementType ? Shape::kAccepted : Shape::kRefused;
}

void CheckResult(HRESULT hr, const AllocationFailure& failure) {
  TVX_FUZZ_CHECK(hr == S_OK || hr == E_INVALIDARG || (hr == E_OUTOFMEMORY && failure.reached()));
}

// Element k (1-based) of an accepted array, read through the API the client would use.
template <class Source>
bool ClientElement(SAFEARRAY* array, LONG k, Source* value) {
  return SUCCEEDED(SafeArrayGetElement(array, &k, value));
}

template <class T>
void CheckRead(HRESULT hr, const ArgumentArray<T>& out, SAFEARRAY* array, LONG count,
               Shape shape, const AllocationFailure& failure) {
  CheckResult(hr, failure);
  if (FAILED(hr)) {
    TVX_FUZZ_CHECK(out.size() == 0 && out.data() == nullptr);
    return;
  }
  TVX_FUZZ_CHECK(shape != Shape::kRefused);
  TVX_FUZZ_CHECK(out.size() == static_cast<ULONG>(count) && out.data() != nullptr);
  for (LONG k = 1; k <= count && k <= 64; ++k) {
    const T& got = out[static_cast<ULONG>(k - 1)];
    if constexpr (std::is_same_v<T, DWORD>) {
      LONG value = 0;
      TVX_FUZZ_CHECK(ClientElement(array, k, &value) && static_cast<DWORD>(value) == got);
    } else if constexpr (std::is_same_v<T, WORD>) {
      SHORT value = 0;
      TVX_FUZZ_CHECK(ClientElement(array, k, &value) && static_cast<WORD>(value) == got);
    } else if constexpr (std::is_same_v<T, BSTR>) {
      TVX_FUZZ_CHECK(got != nullptr);  // a null element goes on as an empty string
    } else if constexpr (std::is_same_v<T, VARIANT>) {
      TVX_FUZZ_CHECK((got.vt & VT_BYREF) == 0);  // copied with its content
    } else {
      DATE value = 0;
      FILETIME expected = {};
      TVX_FUZZ_CHECK(ClientElement(array, k, &value) && LocalDateToFileTime(value, &expected));
      TVX_FUZZ_CHECK(std::memcmp(&expected, &got, sizeof got) == 0);
    }
  }
}

template <class T>
void FuzzReadArrayArgument(const VARIANT& argument, LONG count, AllocationFailure& failure) {
  constexpr VARTYPE kVt = ArgumentElement<T>::kVarType;
  const Shape shape =
      argument.vt == (VT_ARRAY | kVt) ? ShapeOf(argument.parray, kVt, count, false) : Shape::kRefused;
  const VARIANT before = argument;
  ArgumentArray<T> out;
  failure.Arm();
  const HRESULT hr = ReadArrayArgument(OLESTR("Arg"), argument, count, &out);
  failure.Disarm();
  TVX_FUZZ_CHECK(std::memcmp(&before, &argument, sizeof before) == 0);  // never written
  if (argument.vt != (VT_ARRAY | kVt)) TVX_FUZZ_CHECK(hr == E_INVALIDARG);
  if (shape == Shape::kRefused) TVX_FUZZ_CHECK(hr == E_INVALIDARG);
  CheckRead(hr, out, argument.parray, count, shape, failure);
}

template <class T>
void FuzzCheckedArray(SAFEARRAY* array, LONG count, AllocationFailure& failure) {
  constexpr VARTYPE kVt = ArgumentElement<T>::kVarType;
  const Shape shape = ShapeOf(array, kVt, count, true);
  failure.Arm();
  HRESULT hr = CheckArrayShape(array, kVt, count);
  ArgumentArray<T> out;
  if (SUCCEEDED(hr)) {
    TVX_FUZZ_CHECK(hr == S_OK);
    hr = ReadCheckedArray(array, count, &out);
    failure.Disarm();
    CheckRead(hr, out, array, count, shape, failure);
  } else {
    failure.Disarm();
    // Refused: the shape is wrong, or the bounds could not be read (passed on unchanged).
    TVX_FUZZ_CHECK(shape != Shape::kAccepted);
    TVX_FUZZ_CHECK(out.size() == 0);
  }
}

void FuzzTimeArgument(ValueBuilder& values, bool optional, bool nullPointer, AllocationFailure& failure) {
  VARIANT argument = values.TimeArgument();
  const VARIANT before = argument;
  OPCHDA_TIME time;
  std::memset(&time, 0x5A, sizeof time);
  const OPCHDA_TIME untouched = time;
  failure.Arm();
  const HRESULT hr = optional ? ReadOptionalEndTimeArgument(OLESTR("Arg"), nullPointer ? nullptr : &argument, &time)
                              : ReadTimeArgument(OLESTR("Arg"), nullPointer ? nullptr : &argument, &time);
  failure.Disarm();
  TVX_FUZZ_CHECK(std::memcmp(&before, &argument, sizeof before) == 0);
  TVX_FUZZ_CHECK(hr == S_OK || hr == E_INVALIDARG);
  if (nullPointer || (argument.vt != VT_DATE && argument.vt != VT_BSTR)) TVX_FUZZ_CHECK(hr == E_INVALIDARG);
  if (FAILED(hr)) {
    if (!optional) TVX_FUZZ_CHECK(std::memcmp(&time, &untouched, sizeof time) == 0);
    return;
  }
  if (argument.vt == VT_DATE) {
    FILETIME expected = {};
    TVX_FUZZ_CHECK(LocalDateToFileTime(argument.date, &expected));
    TVX_FUZZ_CHECK(!time.bString && time.szTime == nullptr &&
                   std::memcmp(&expected, &time.ftTime, sizeof expected) == 0);
  } else if (optional && SysStringLen(argument.bstrVal) == 0) {
    TVX_FUZZ_CHECK(!time.bString && time.szTime == nullptr);
  } else {
    TVX_FUZZ_CHECK(time.bString && time.szTime != nullptr);
    if (argument.bstrVal) TVX_FUZZ_CHECK(time.szTime == argument.bstrVal);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tvx::fuzz::InitializeProcess();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const LONG live = tvx::fuzz::LiveAllocations();
  {
    ValueBuilder values(in);
    AllocationFailure failure(in);
    const int operation = in.ConsumeIntegralInRange<int>(0, 11);
    const LONG count = values.Count();
    switch (operation) {
      case 0: FuzzReadArrayArgument<DWORD>(values.Variant(), count, failure); break;
      case 1: FuzzReadArrayArgument<WORD>(values.Variant(), count, failure); break;
      case 2: FuzzReadArrayArgument<FILETIME>(values.Variant(), count, failure); break;
      case 3: FuzzReadArrayArgument<VARIANT>(values.Variant(), count, failure); break;
      case 4: FuzzReadArrayArgument<BSTR>(values.Variant(), count, failure); break;
      case 5: FuzzCheckedArray<DWORD>(values.Array(), count, failure); break;
      case 6: FuzzCheckedArray<WORD>(values.Array(), count, failure); break;
      case 7: FuzzCheckedArray<FILETIME>(values.Array(), count, failure); break;
      case 8: FuzzCheckedArray<VARIANT>(values.Array(), count, failure); break;
      case 9: FuzzCheckedArray<BSTR>(values.Array(), count, failure); break;
      case 10: FuzzTimeArgument(values, false, in.ConsumeIntegralInRange<int>(0, 15) == 0, failure); break;
      default: FuzzTimeArgument(values, true, in.ConsumeIntegralInRange<int>(0, 15) == 0, failure); break;
    }
  }
  TVX_FUZZ_CHECK(tvx::fuzz::LiveAllocations() == live);
  TVX_FUZZ_CHECK(tvx::fuzz::CountedObject::Live() == 0);
  return 0;
}
