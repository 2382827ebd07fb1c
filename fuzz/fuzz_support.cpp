/*
 * Turns a fuzzer's raw bytes into client values and injected allocation failures, and keeps the
 * counts that show whether an input gave everything back. A target builds its values first, then
 * brackets the call under test with Arm and Disarm, so the builder's own allocations stay outside
 * the injected failure. Strings, arrays and objects go into the builder's lists as they are made,
 * and its destructor frees them, which must happen before the live counts are compared. Each
 * choice is a draw from the same input, so adding, removing or reordering a draw changes what
 * saved inputs mean.
 */
#include "fuzz/fuzz_support.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/test_hooks.h"
#include "support/nothrow_new_failure.h"

namespace tvx::fuzz {

// Aborts rather than returns, so a broken expectation cannot be followed by more work on a damaged
// state. The flush comes first because abort need not write out buffered streams.
void Fail(const char* what, const char* file, int line) noexcept {
  std::fprintf(stderr, "\n*** expectation broken at %s:%d: %s\n", file, line, what);
  std::fflush(stderr);
  std::abort();
}

// Only differences mean something: a target reads it before its builder exists and again after the
// builder is gone, since the builder's own strings and arrays count too.
LONG LiveAllocations() noexcept { return platform::hooks::LiveTaskAllocations(); }

void InitializeProcess() noexcept {
  // A zone with daylight saving: local times that are skipped or repeated reach the converters.
  setenv("TZ", "Europe/Berlin", 1);
  // Makes the C library take up the TZ value just set; it has to run before the first local time
  // is converted.
  tzset();
}

// ---- fault injection ----------------------------------------------------------------------

AllocationFailure::AllocationFailure(FuzzedDataProvider& in) noexcept {
  // One input in four injects a failure, most of them early in the call.
  if (in.ConsumeIntegralInRange<int>(0, 3) == 3) {
    heap_ = in.ConsumeBool();
    // The number of allocations let through first: 0 fails the very first one after Arm. It stays
    // at -1 when nothing is injected, which is what Arm tests.
    after_ = in.ConsumeIntegralInRange<LONG>(0, 40);
  }
}

// Remembers the running count of the chosen allocator, so that Disarm can tell from the difference
// how many allocations the call made. Without an injection active_ stays false and the matching
// Disarm does nothing.
void AllocationFailure::Arm() noexcept {
  if (after_ < 0) return;
  active_ = true;
  if (heap_) {
    countAtArm_ = test::NothrowNewCount();
    test::FailNothrowNewAfter(after_);
  } else {
    countAtArm_ = platform::hooks::TaskAllocationCount();
    platform::hooks::FailTaskAllocationAfter(after_);
  }
}

// Safe to call twice, as happens when a target disarms and the destructor does so again: active_
// lets only the first call through. reached_ is never reset, so it covers all Arm and Disarm
// rounds of one object. With after_ = 3 it turns true once a round has counted a fourth
// allocation.
void AllocationFailure::Disarm() noexcept {
  if (!active_) return;
  active_ = false;
  if (heap_) {
    test::FailNothrowNewAfter(-1);
    reached_ = reached_ || test::NothrowNewCount() - countAtArm_ > after_;
  } else {
    platform::hooks::FailTaskAllocationAfter(-1);
    reached_ = reached_ || platform::hooks::TaskAllocationCount() - countAtArm_ > after_;
  }
}

// ---- counted object -----------------------------------------------------------------------

std::atomic<LONG> CountedObject::live_{0};

// Returns null when memory runs out, so callers test the pointer before they store it.
CountedObject* CountedObject::Create() noexcept { return new (std::nothrow) CountedObject(); }

HRESULT CountedObject::QueryInterface(REFIID riid, void** ppv) noexcept {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // Both interfaces get the same pointer, which keeps the COM rule that one object has one
  // IUnknown identity.
  if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDispatch)) return E_NOINTERFACE;
  AddRef();
  *ppv = static_cast<IDispatch*>(this);
  return S_OK;
}

ULONG CountedObject::AddRef() noexcept { return static_cast<ULONG>(++references_); }

ULONG CountedObject::Release() noexcept {
  // The count is copied because the member no longer exists after the delete. The destructor
  // lowers live_, so a reference that is never given back shows up in Live().
  const LONG left = --references_;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT CountedObject::GetTypeInfoCount(UINT* count) noexcept {
  if (!count) return E_INVALIDARG;
  *count = 0;
  return S_OK;
}
HRESULT CountedObject::GetTypeInfo(UINT, LCID, ITypeInfo**) noexcept { return E_NOTIMPL; }
HRESULT CountedObject::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) noexcept {
  return E_NOTIMPL;
}
HRESULT CountedObject::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                              UINT*) noexcept {
  return E_NOTIMPL;
}

// ---- values -------------------------------------------------------------------------------

namespace {

// Each of these has a case of its own in Element; a type added here without one would get VT_EMPTY
// values there.
constexpr VARTYPE kElementTypes[] = {VT_I4, VT_I2,   VT_DATE, VT_BSTR,     VT_VARIANT,
                                     VT_R8, VT_UI1, VT_BOOL, VT_DISPATCH, VT_UNKNOWN};

// Plain type codes a VARIANT may carry by value with a zeroed value (no record: a record needs
// its record information).
constexpr VARTYPE kPlainTypes[] = {VT_EMPTY, VT_NULL, VT_I2,   VT_I4,  VT_R4,   VT_R8,  VT_CY,
                                   VT_DATE,  VT_BSTR, VT_ERROR, VT_BOOL, VT_I1,  VT_UI1, VT_UI2,
                                   VT_UI4,   VT_I8,   VT_UI8,  VT_INT, VT_UINT, VT_DECIMAL};

template <class T, size_t N>
T Pick(FuzzedDataProvider& in, const T (&values)[N]) {
  // The range includes both ends, hence N - 1.
  return values[in.ConsumeIntegralInRange<size_t>(0, N - 1)];
}

// VariantInit sets only the type: a value built here starts all zero, so that a type code
// chosen without a value carries none.
VARIANT Zeroed() {
  VARIANT v;
  std::memset(&v, 0, sizeof v);
  return v;
}

// Reaches every bit pattern, including NaNs with payloads and denormals. The copy through memcpy
// avoids reading an integer object as a double.
double DoubleFromBits(uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace

// Array elements are copies or hold references of their own, so destroying the arrays leaves the
// strings and objects in the other lists valid. variants_ is not cleared: its entries only point
// at things these lists own, and clearing them would free those twice.
ValueBuilder::~ValueBuilder() {
  for (SAFEARRAY* array : arrays_) SafeArrayDestroy(array);
  for (BSTR text : strings_) SysFreeString(text);
  for (IUnknown* object : objects_) object->Release();
}

LONG ValueBuilder::Count() {
  switch (in_.ConsumeIntegralInRange<int>(0, 9)) {
    case 0: return 0;
    case 1: return -1;
    case 2: return std::numeric_limits<LONG>::min();
    case 3: return std::numeric_limits<LONG>::max();
    case 4: return in_.ConsumeIntegral<LONG>();
    // Half of the draws land here; these small counts often fit the arrays, which have at most 8
    // elements in their first dimension.
    default: return in_.ConsumeIntegralInRange<LONG>(1, 6);
  }
}

DATE ValueBuilder::Date() {
  static const double kDates[] = {
      0.0,  45000.5, 45382.0833333333,  // 2024-03-31 02:00, skipped in Berlin
      45592.1,                          // 2024-10-27 02:24, repeated in Berlin
      -657434.0,                        // 0100-01-01
      2958465.99999999,                 // 9999-12-31 23:59:59.999
      -109205.0,                        // 1601-01-01
      -109206.5,                        // before 1601
      2958466.0,                        // past 9999
      -1.25, 1e300, -1e300};
  switch (in_.ConsumeIntegralInRange<int>(0, 5)) {
    case 0: return std::numeric_limits<double>::quiet_NaN();
    case 1: return std::numeric_limits<double>::infinity();
    case 2: return DoubleFromBits(in_.ConsumeIntegral<uint64_t>());
    // Runs past both ends of the DATE range, which spans -657434 to just under 2958466.
    case 3: return in_.ConsumeFloatingPointInRange<double>(-700000.0, 3000000.0);
    default: return Pick(in_, kDates);
  }
}

BSTR ValueBuilder::String() {
  if (in_.ConsumeIntegralInRange<int>(0, 7) == 0) return nullptr;
  const std::string bytes = in_.ConsumeRandomLengthString(48);
  OleString text;
  if (in_.ConsumeBool()) {
    for (unsigned char c : bytes) text.push_back(static_cast<OLECHAR>(c));  // Latin-1, may hold 0
  } else {
    // An odd last byte is dropped: 5 bytes give 2 units. The low byte comes first, so 41 00
    // becomes U+0041.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {  // any UTF-16 units, lone surrogates too
      text.push_back(static_cast<OLECHAR>(static_cast<unsigned char>(bytes[i]) |
                                          (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
  }
  // The explicit length keeps embedded zeros, and an empty text gives a zero-length BSTR rather
  // than null. A failed allocation is handed on as a null string.
  BSTR result = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  if (result) strings_.push_back(result);
  return result;
}

VARIANT ValueBuilder::Element(VARTYPE elementType, int depth) {
  VARIANT v = Zeroed();
  v.vt = elementType;
  switch (elementType) {
    case VT_I4: v.lVal = in_.ConsumeIntegral<LONG>(); break;
    case VT_I2: v.iVal = in_.ConsumeIntegral<SHORT>(); break;
    case VT_DATE: v.date = Date(); break;
    case VT_R8: v.dblVal = DoubleFromBits(in_.ConsumeIntegral<uint64_t>()); break;
    case VT_UI1: v.bVal = in_.ConsumeIntegral<BYTE>(); break;
    case VT_BOOL: v.boolVal = in_.ConsumeBool() ? VARIANT_TRUE : VARIANT_FALSE; break;
    case VT_BSTR: v.bstrVal = String(); break;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      if (in_.ConsumeBool()) {
        CountedObject* object = CountedObject::Create();
        if (object) objects_.push_back(object);
        v.pdispVal = object;  // IDispatch derives from IUnknown: one pointer serves both
      } else {
        v.pdispVal = nullptr;
      }
      break;
    // Replaces the whole value, so the result carries the type of the inner VARIANT and not
    // VT_VARIANT.
    case VT_VARIANT: v = Variant(depth - 1); break;
    default: v.vt = VT_EMPTY; break;
  }
  return v;
}

void ValueBuilder::FillArray(SAFEARRAY* array, VARTYPE elementType, int depth) {
  const UINT dims = SafeArrayGetDim(array);
  // The index arrays below have room for three dimensions.
  if (dims == 0 || dims > 3) return;
  LONG lower[3] = {};
  LONG upper[3] = {};
  for (UINT d = 0; d < dims; ++d) {
    if (FAILED(SafeArrayGetLBound(array, d + 1, &lower[d])) ||
        FAILED(SafeArrayGetUBound(array, d + 1, &upper[d])))
      return;
  }
  // Only the first few elements get values from the input; the rest keep their zeroed start.
  LONG index[3] = {lower[0], lower[1], lower[2]};
  for (int filled = 0; filled < 12 && in_.remaining_bytes() > 0; ++filled) {
    for (UINT d = 0; d < dims; ++d) {
      // Widened because the distance between two LONG bounds can exceed a LONG. An empty dimension
      // reports an upper bound one below its lower bound, so the span is -1 and there is nothing
      // to fill.
      const LONGLONG span = static_cast<LONGLONG>(upper[d]) - lower[d];
      if (span < 0) return;
      index[d] = static_cast<LONG>(lower[d] + in_.ConsumeIntegralInRange<LONGLONG>(0, span));
    }
    VARIANT element = Element(elementType, depth);
    void* where = nullptr;
    // SafeArrayPutElement takes a BSTR or interface pointer itself, but the address of any other
    // kind of value.
    switch (elementType) {
      case VT_BSTR: where = element.bstrVal; break;           // copied by PutElement
      case VT_DISPATCH: case VT_UNKNOWN: where = element.pdispVal; break;  // AddRef-ed by it
      case VT_VARIANT: where = &element; break;                // copied by it
      // The simple values share one union, so the address of lVal is also that of date, dblVal,
      // iVal, bVal and boolVal.
      default: where = &element.lVal; break;
    }
    if (elementType == VT_BSTR || elementType == VT_DISPATCH || elementType == VT_UNKNOWN ||
        elementType == VT_VARIANT || where) {
      SafeArrayPutElement(array, index, where);
    }
  }
}

SAFEARRAY* ValueBuilder::Array(int depth) {
  if (in_.ConsumeIntegralInRange<int>(0, 15) == 0) return nullptr;
  const VARTYPE elementType = Pick(in_, kElementTypes);
  const UINT dims = in_.ConsumeIntegralInRange<UINT>(1, in_.ConsumeIntegralInRange<int>(0, 4) == 0 ? 3 : 1);
  SAFEARRAYBOUND bounds[3] = {};
  ULONG total = 1;
  for (UINT d = 0; d < dims; ++d) {
    // From the largest LONG less 2, three elements still fit; a fourth would have an index beyond
    // LONG.
    static const LONG kLower[] = {1, 1, 1, 0, 0, 2, -1, -5, std::numeric_limits<LONG>::min(),
                                  std::numeric_limits<LONG>::max() - 2};
    bounds[d].lLbound = in_.ConsumeBool() ? Pick(in_, kLower) : in_.ConsumeIntegral<LONG>();
    // Once the product passes 8, a further dimension gets at most one element, so an array never
    // exceeds 64: 8 by 8 by 1, for example.
    bounds[d].cElements = in_.ConsumeIntegralInRange<ULONG>(0, total > 8 ? 1 : 8);
    total *= bounds[d].cElements > 0 ? bounds[d].cElements : 1;
  }
  SAFEARRAY* array = nullptr;
  switch (in_.ConsumeIntegralInRange<int>(0, 5)) {
    case 0:
      // Uses the first bound only, so this array has one dimension whatever dims says.
      array = SafeArrayCreateVector(elementType, bounds[0].lLbound, bounds[0].cElements);
      break;
    case 1: {
      // A hand-filled descriptor, as some clients make them: no element type recorded, only the
      // element size (and, for strings and VARIANTs, the feature flag).
      if (FAILED(SafeArrayAllocDescriptor(dims, &array))) return nullptr;
      static const ULONG kSizes[] = {1, 2, 4, 8, sizeof(VARIANT), sizeof(void*)};
      array->cbElements = Pick(in_, kSizes);
      // The flag is set only where the size fits, because OLE frees the elements by it when the
      // array is destroyed. Zeroed elements are then null strings, which need no freeing.
      if (elementType == VT_BSTR && array->cbElements == sizeof(BSTR) && in_.ConsumeBool())
        array->fFeatures |= FADF_BSTR;
      if (elementType == VT_VARIANT && array->cbElements == sizeof(VARIANT) && in_.ConsumeBool())
        array->fFeatures |= FADF_VARIANT;
      // rgsabound holds the dimensions in reverse order (the last one first).
      for (UINT d = 0; d < dims; ++d) array->rgsabound[d] = bounds[dims - 1 - d];
      if (FAILED(SafeArrayAllocData(array))) {
        // Only the descriptor exists at this point, and it is not yet in arrays_, so it has to be
        // freed here.
        SafeArrayDestroyDescriptor(array);
        return nullptr;
      }
      arrays_.push_back(array);
      return array;  // raw bytes: left zeroed
    }
    default: array = SafeArrayCreate(elementType, dims, bounds); break;
  }
  if (!array) return nullptr;
  arrays_.push_back(array);
  FillArray(array, elementType, depth);
  return array;
}

VARIANT ValueBuilder::Variant(int depth) {
  VARIANT v = Zeroed();
  // At depth 0 or below the by-reference kinds 10 to 13 drop out. Arrays remain possible, and
  // their nesting ends when FillArray finds no input left.
  const int kind = in_.ConsumeIntegralInRange<int>(0, depth > 0 ? 13 : 9);
  switch (kind) {
    case 0: break;  // VT_EMPTY
    case 1: v.vt = VT_NULL; break;
    case 2: v = Element(VT_I4, depth); break;
    case 3: v = Element(VT_I2, depth); break;
    case 4: v = Element(VT_R8, depth); break;
    case 5: v = Element(VT_DATE, depth); break;
    case 6: v = Element(VT_BSTR, depth); break;
    case 7: v = Element(in_.ConsumeBool() ? VT_DISPATCH : VT_BOOL, depth); break;
    case 8:  // an arbitrary type code with a zeroed value (never by reference)
      // The by-reference bit is removed because the zeroed value would be a null reference. The
      // array bit may remain and then goes with a null parray.
      v.vt = in_.ConsumeBool() ? Pick(in_, kPlainTypes)
                               : static_cast<VARTYPE>(in_.ConsumeIntegral<VARTYPE>() & ~VT_BYREF);
      if ((v.vt & VT_TYPEMASK) == VT_RECORD) v.vt = VT_EMPTY;
      break;
    case 9: {  // an array, its vt either its own element type or a lie
      SAFEARRAY* array = Array(depth);
      VARTYPE elementType = VT_I4;
      if (array && FAILED(SafeArrayGetVartype(array, &elementType))) elementType = VT_I4;
      if (in_.ConsumeIntegralInRange<int>(0, 4) == 0) elementType = Pick(in_, kElementTypes);
      v.vt = static_cast<VARTYPE>(VT_ARRAY | elementType);
      v.parray = array;
      break;
    }
    case 10: {  // VT_BYREF | VT_VARIANT holding anything
      v.vt = VT_BYREF | VT_VARIANT;
      // Keep stores into a deque, where adding at the end leaves earlier addresses valid; a vector
      // could move the target. From depth 2 such references chain at most twice.
      v.pvarVal = Keep(Variant(depth - 1));
      break;
    }
    case 11: {  // by reference to a plain value
      switch (in_.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: v.vt = VT_BYREF | VT_I4; v.plVal = Keep(in_.ConsumeIntegral<LONG>()); break;
        case 1: v.vt = VT_BYREF | VT_DATE; v.pdate = Keep(Date()); break;
        case 2: v.vt = VT_BYREF | VT_BSTR; v.pbstrVal = Keep(String()); break;
        default: v.vt = VT_BYREF | VT_I2; v.piVal = Keep(in_.ConsumeIntegral<SHORT>()); break;
      }
      break;
    }
    default: {  // by reference to an array (how VB passes an array variable)
      SAFEARRAY* array = Array(depth - 1);
      VARTYPE elementType = VT_I4;
      if (array) SafeArrayGetVartype(array, &elementType);
      arrayRefs_.push_back(array);
      v.vt = static_cast<VARTYPE>(VT_BYREF | VT_ARRAY | elementType);
      // Points at the stored slot, so the reference itself is never null, though the array pointer
      // in it may be.
      v.pparray = &arrayRefs_.back();
      break;
    }
  }
  return v;
}

VARIANT ValueBuilder::ArrayArgument(VARTYPE elementType, LONG count, bool exact) {
  if (!exact && in_.ConsumeIntegralInRange<int>(0, 3) == 0) return Variant(2);
  const LONG lower = !exact && in_.ConsumeIntegralInRange<int>(0, 5) == 0 ? 0 : 1;
  // Cut to 16 so that a count near the top of LONG does not ask for a huge array.
  LONG elements = count < 0 ? 0 : (count > 16 ? 16 : count);
  // A count of 3 gives 2, 3 or 4 elements; a count of 0 can give -1, which the next line brings
  // back to 0.
  if (!exact) elements += in_.ConsumeIntegralInRange<LONG>(-1, 1);
  if (elements < 0) elements = 0;
  SAFEARRAY* array = SafeArrayCreateVector(elementType, lower, static_cast<ULONG>(elements));
  VARIANT v = Zeroed();
  // A failed allocation yields VT_EMPTY.
  if (!array) return v;
  arrays_.push_back(array);
  // Elements left over when the input runs out keep their zeroed start.
  for (LONG i = 0; i < elements && in_.remaining_bytes() > 0; ++i) {
    LONG index = lower + i;
    VARIANT element = Element(elementType, 2);
    switch (elementType) {
      case VT_BSTR: SafeArrayPutElement(array, &index, element.bstrVal); break;
      case VT_VARIANT: SafeArrayPutElement(array, &index, &element); break;
      default: SafeArrayPutElement(array, &index, &element.lVal); break;
    }
  }
  v.vt = static_cast<VARTYPE>(VT_ARRAY | elementType);
  v.parray = array;
  return v;
}

VARIANT ValueBuilder::TimeArgument() {
  VARIANT v = Zeroed();
  switch (in_.ConsumeIntegralInRange<int>(0, 4)) {
    case 0:
    case 1:
      v.vt = VT_DATE;
      v.date = Date();
      return v;
    case 2: {
      static const char* const kTexts[] = {"NOW", "NOW-1H", "DAY+2D", "", "YEAR-1Y+3MO", "NOW-",
                                           "12/31/2023 10:00", "SECOND-99999999999S"};
      // The upper index 7 matches the eight texts and has to change with them.
      const char* text = kTexts[in_.ConsumeIntegralInRange<size_t>(0, 7)];
      OleString wide;
      for (; *text; ++text) wide.push_back(static_cast<OLECHAR>(*text));
      BSTR s = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
      if (s) strings_.push_back(s);
      v.vt = VT_BSTR;
      v.bstrVal = s;
      return v;
    }
    case 3:
      v.vt = VT_BSTR;
      v.bstrVal = String();
      return v;
    default:
      return Variant(1);
  }
}

}  // namespace tvx::fuzz
