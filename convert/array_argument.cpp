#include "convert/array_argument.h"

#include "com/error_info.h"
#include "convert/time_conversion.h"

namespace tvx::convert {

namespace {

// The element type of an array. SafeArrayGetVartype answers for arrays made by SafeArrayCreate;
// an array described only by a hand-filled descriptor is taken by its feature flags (BSTR,
// VARIANT, interface, record) or, without any, by its element size.
bool HasElementType(SAFEARRAY* array, VARTYPE wanted) noexcept {
  VARTYPE actual = VT_EMPTY;
  if (SUCCEEDED(SafeArrayGetVartype(array, &actual))) return actual == wanted;
  const USHORT features = array->fFeatures;
  if (features & FADF_RECORD) return false;
  if (features & FADF_BSTR) return wanted == VT_BSTR;
  if (features & FADF_VARIANT) return wanted == VT_VARIANT;
  if (features & (FADF_UNKNOWN | FADF_DISPATCH)) return false;
  switch (wanted) {
    case VT_I4: return array->cbElements == 4;
    case VT_I2: return array->cbElements == 2;
    case VT_DATE: return array->cbElements == sizeof(DATE);
    default: return false;  // strings and VARIANTs need their flag
  }
}

// Element k (1-based) of the data of a checked array whose lower bound is `lower`.
template <class Source>
const Source& ElementAt(const void* data, LONG lower, LONG k) noexcept {
  // 64-bit: with a lower bound far below 0 the offset of element k exceeds a LONG.
  const LONGLONG offset = static_cast<LONGLONG>(k) - lower;
  return static_cast<const Source*>(data)[static_cast<size_t>(offset)];
}

// Locks the array's data for reading and reads elements 1..count into *out through `convert`
// (HRESULT convert(const Source&, T*)). On failure *out is empty.
template <class Source, class T, class Convert>
HRESULT ReadElements(SAFEARRAY* array, LONG count, ArgumentArray<T>* out, LONG* failedElement,
                     Convert convert) noexcept {
  out->reset();
  if (failedElement) *failedElement = 0;
  if (count < 0) return E_INVALIDARG;
  ArgumentArray<T> items;
  HRESULT hr = items.Allocate(static_cast<ULONG>(count));
  if (FAILED(hr)) return hr;
  if (count > 0) {
    LONG lower = 0;
    hr = SafeArrayGetLBound(array, 1, &lower);
    if (FAILED(hr)) return hr;
    void* data = nullptr;
    hr = SafeArrayAccessData(array, &data);
    if (FAILED(hr)) return hr;
    for (LONG k = 1; k <= count && SUCCEEDED(hr); ++k) {
      hr = convert(ElementAt<Source>(data, lower, k), &items[static_cast<ULONG>(k - 1)]);
      if (FAILED(hr) && failedElement) *failedElement = k;
    }
    SafeArrayUnaccessData(array);
    if (FAILED(hr)) return hr;
  }
  *out = std::move(items);
  return S_OK;
}

}  // namespace

namespace {

// The shape check both forms share. The typed form checks the bounds as the server object's
// members always have: the lower bound at most 1 and the upper bound at least `count`, also for a
// count of 0 (an empty one-based array passes, an empty zero-based one does not). An array
// argument of the sub-interfaces reads nothing for a count of 0, whatever its bounds.
HRESULT CheckShape(SAFEARRAY* array, VARTYPE elementType, LONG count, bool boundsForNoElements) noexcept {
  if (!array || count < 0) return E_INVALIDARG;
  if (SafeArrayGetDim(array) > 1) return E_INVALIDARG;
  LONG lower = 0;
  LONG upper = 0;
  HRESULT hr = SafeArrayGetLBound(array, 1, &lower);
  if (FAILED(hr)) return hr;
  hr = SafeArrayGetUBound(array, 1, &upper);
  if (FAILED(hr)) return hr;
  if (!HasElementType(array, elementType)) return E_INVALIDARG;
  // Elements 1..count must exist. The last index is computed from the element count: the upper
  // bound that SafeArrayGetUBound reports wraps around for an array near the bottom of the index
  // range (an empty array with lower bound -2^31 reports 2^31 - 1), which would let elements be
  // read that the array does not have.
  const LONGLONG last = static_cast<LONGLONG>(lower) + array->rgsabound[0].cElements - 1;
  if ((count > 0 || boundsForNoElements) && (lower > 1 || last < count)) return E_INVALIDARG;
  return S_OK;
}

}  // namespace

HRESULT CheckArrayShape(SAFEARRAY* array, VARTYPE elementType, LONG count) noexcept {
  return CheckShape(array, elementType, count, true);
}

HRESULT CheckArrayArgumentShape(SAFEARRAY* array, VARTYPE elementType, LONG count) noexcept {
  return CheckShape(array, elementType, count, false);
}

HRESULT ReadCheckedArray(SAFEARRAY* array, LONG count, HandleArray* out, LONG* failedElement) noexcept {
  return ReadElements<LONG>(array, count, out, failedElement, [](const LONG& from, DWORD* to) noexcept {
    *to = static_cast<DWORD>(from);
    return S_OK;
  });
}

HRESULT ReadCheckedArray(SAFEARRAY* array, LONG count, WordArray* out, LONG* failedElement) noexcept {
  return ReadElements<SHORT>(array, count, out, failedElement, [](const SHORT& from, WORD* to) noexcept {
    *to = static_cast<WORD>(from);
    return S_OK;
  });
}

HRESULT ReadCheckedArray(SAFEARRAY* array, LONG count, FileTimeArray* out, LONG* failedElement) noexcept {
  // One converter for the whole array: the zone rules are read once per year involved.
  UtcFileTimeConverter converter;
  return ReadElements<DATE>(array, count, out, failedElement, [&converter](const DATE& from, FILETIME* to) noexcept {
    return converter.Convert(from, to) ? S_OK : E_INVALIDARG;
  });
}

HRESULT ReadCheckedArray(SAFEARRAY* array, LONG count, VariantArray* out, LONG* failedElement) noexcept {
  // A by-reference element is copied with what it refers to: the HDA server may keep the values
  // it is sent, and must not be left holding a pointer into the client's memory.
  return ReadElements<VARIANT>(array, count, out, failedElement, [](const VARIANT& from, VARIANT* to) noexcept {
    const HRESULT hr = VariantCopyInd(to, const_cast<VARIANT*>(&from));  // read only
    return hr == E_OUTOFMEMORY || SUCCEEDED(hr) ? hr : E_INVALIDARG;
  });
}

HRESULT ReadCheckedArray(SAFEARRAY* array, LONG count, StringArray* out, LONG* failedElement) noexcept {
  return ReadElements<BSTR>(array, count, out, failedElement, [](const BSTR& from, BSTR* to) noexcept {
    *to = SysAllocStringLen(from, SysStringLen(from));
    return *to ? S_OK : E_OUTOFMEMORY;
  });
}

HRESULT ReportArrayProblem(HRESULT hr, LPCOLESTR name, VARTYPE elementType, LONG count, LONG element) noexcept {
  LPCOLESTR kind = OLESTR("values");
  LPCOLESTR vt = OLESTR("VT_ARRAY | VT_VARIANT");
  switch (elementType) {
    case VT_I4: kind = OLESTR("numbers (Long)"); vt = OLESTR("VT_ARRAY | VT_I4"); break;
    case VT_I2: kind = OLESTR("numbers (Integer)"); vt = OLESTR("VT_ARRAY | VT_I2"); break;
    case VT_DATE: kind = OLESTR("dates"); vt = OLESTR("VT_ARRAY | VT_DATE"); break;
    case VT_BSTR: kind = OLESTR("texts"); vt = OLESTR("VT_ARRAY | VT_BSTR"); break;
    default: break;
  }
  com::MessageText text;
  text.Append(name ? name : OLESTR("array argument")).Append(OLESTR(": "));
  if (element > 0) {
    text.Append(OLESTR("element ")).AppendNumber(element);
    text.Append(elementType == VT_DATE ? OLESTR(" is a date outside the range the historian's times can hold")
                                       : OLESTR(" cannot be read"));
  } else if (count < 0) {
    text.Append(OLESTR("the count of elements is negative (")).AppendNumber(count).Append(OLESTR(")"));
  } else {
    text.Append(OLESTR("expected a one-dimensional array of ")).Append(kind).Append(OLESTR(" (")).Append(vt)
        .Append(OLESTR(") with elements 1 to ")).AppendNumber(count);
  }
  return com::ReportError(hr, text);
}

}  // namespace tvx::convert
