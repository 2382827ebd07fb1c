#include "script/script_results.h"

#include "com/hresult_macros.h"
#include "com/owners.h"
#include "script/script_arguments.h"

#include <cstring>

namespace tvx::script {
namespace {

// Takes the reference of `inner` into *out: wrapped, or as it is.
HRESULT TakeObject(IDispatch* inner, const ObjectWrapper* wrapper, VARIANT* out) noexcept {
  if (inner && wrapper) {
    IDispatch* wrapped = nullptr;
    TVX_RETURN_IF_FAILED(wrapper->wrap(wrapper->context, inner, &wrapped));
    inner = wrapped;
  }
  out->vt = VT_DISPATCH;
  out->pdispVal = inner;
  return S_OK;
}

// Whether elements of `elementType` are moved out of their array (pointers and VARIANTs), rather
// than copied (numbers).
bool Moves(VARTYPE elementType) noexcept {
  return elementType == VT_DISPATCH || elementType == VT_UNKNOWN || elementType == VT_BSTR ||
         elementType == VT_VARIANT;
}

// Element i of `data` (an array of moved elements) into the empty *out, the source left empty.
HRESULT TakeElement(void* data, VARTYPE elementType, ULONG i, const ObjectWrapper* wrapper, VARIANT* out) noexcept {
  switch (elementType) {
    case VT_VARIANT:
      return ToScriptValue(&static_cast<VARIANT*>(data)[i], wrapper, out);
    case VT_DISPATCH: {
      IDispatch*& element = static_cast<IDispatch**>(data)[i];
      IDispatch* const taken = element;
      element = nullptr;
      return TakeObject(taken, wrapper, out);
    }
    case VT_UNKNOWN: {
      IUnknown*& element = static_cast<IUnknown**>(data)[i];
      out->vt = VT_UNKNOWN;
      out->punkVal = element;
      element = nullptr;
      return S_OK;
    }
    default: {
      BSTR& element = static_cast<BSTR*>(data)[i];
      out->vt = VT_BSTR;
      out->bstrVal = element;
      element = nullptr;
      return S_OK;
    }
  }
}

UINT ElementSize(VARTYPE elementType) noexcept {
  switch (elementType) {
    case VT_VARIANT: return sizeof(VARIANT);
    case VT_DISPATCH: return sizeof(IDispatch*);
    case VT_UNKNOWN: return sizeof(IUnknown*);
    default: return sizeof(BSTR);
  }
}

// Whether a VARIANT element goes into a script array exactly as it is: no reference to follow, no
// array to turn into script form and no object to wrap.
bool PassesAsItIs(const VARIANT& element) noexcept {
  return !(element.vt & (VT_BYREF | VT_ARRAY)) && element.vt != VT_DISPATCH;
}

// The `count` elements of the typed `data` (numbers of type T) into VARIANTs of `elementType`.
template <class T>
void NumbersToVariants(const void* data, VARTYPE elementType, ULONG count, VARIANT* elements) noexcept {
  const T* const numbers = static_cast<const T*>(data);
  for (ULONG i = 0; i < count; ++i) {
    VARIANT& element = elements[i];
    element.vt = elementType;
    element.wReserved1 = element.wReserved2 = element.wReserved3 = 0;
    element.llVal = 0;
    // Every member of the union starts at the same place: the number lands in the right one.
    std::memcpy(&element.llVal, &numbers[i], sizeof(T));
  }
}

// The elements of a number array into *elements in one pass over its data; false when the array
// is not one of plain numbers of the size its type has (then it is read element by element).
bool CopyNumbers(SAFEARRAY* source, VARTYPE elementType, ULONG count, VARIANT* elements) noexcept {
  UINT size = 0;
  switch (elementType) {
    case VT_I1: case VT_UI1: size = 1; break;
    case VT_I2: case VT_UI2: case VT_BOOL: size = 2; break;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: size = 4; break;
    case VT_I8: case VT_UI8: case VT_R8: case VT_CY: case VT_DATE: size = 8; break;
    default: return false;
  }
  if (SafeArrayGetElemsize(source) != size) return false;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(source, &data))) return false;
  switch (size) {
    case 1: NumbersToVariants<BYTE>(data, elementType, count, elements); break;
    case 2: NumbersToVariants<USHORT>(data, elementType, count, elements); break;
    case 4: NumbersToVariants<ULONG>(data, elementType, count, elements); break;
    default: NumbersToVariants<ULONGLONG>(data, elementType, count, elements); break;
  }
  SafeArrayUnaccessData(source);
  return true;
}

// A VARIANT array whose every element passes as it is becomes the script array itself: only its
// lower bound changes. False (and nothing changed) when some element needs turning into script
// form, or the array is locked.
bool TakeOverVariants(SAFEARRAY* source, ULONG count) noexcept {
  VARIANT* elements = nullptr;
  if (FAILED(SafeArrayAccessData(source, reinterpret_cast<void**>(&elements)))) return false;
  ULONG i = 0;
  while (i < count && PassesAsItIs(elements[i])) ++i;
  SafeArrayUnaccessData(source);
  if (i < count || source->cLocks != 0) return false;
  source->rgsabound[0].lLbound = 1;
  return true;
}

HRESULT ArrayToScript(SAFEARRAY* source, VARTYPE elementType, const ObjectWrapper* wrapper,
                      VARIANT* out) noexcept {
  LONG lower = 0;
  LONG upper = -1;
  ULONG count = 0;
  if (source) {
    TVX_RETURN_IF_FAILED(SafeArrayGetLBound(source, 1, &lower));
    TVX_RETURN_IF_FAILED(SafeArrayGetUBound(source, 1, &upper));
    const LONGLONG length = static_cast<LONGLONG>(upper) - lower + 1;
    TVX_RETURN_HR_IF(E_OUTOFMEMORY, length > MaxArrayElements());
    count = length > 0 ? static_cast<ULONG>(length) : 0;
  }
  const bool moves = Moves(elementType);
  TVX_RETURN_HR_IF(DISP_E_BADVARTYPE, moves && count > 0 && SafeArrayGetElemsize(source) != ElementSize(elementType));
  if (elementType == VT_VARIANT && source && TakeOverVariants(source, count)) {
    out->vt = VT_ARRAY | VT_VARIANT;
    out->parray = source;
    return S_FALSE;  // the source itself handed on
  }
  com::UniqueSafeArray result(SafeArrayCreateVector(VT_VARIANT, 1, count));
  TVX_RETURN_IF_NULL_ALLOC(result.get());
  if (count > 0) {
    VARIANT* elements = nullptr;
    TVX_RETURN_IF_FAILED(SafeArrayAccessData(result.get(), reinterpret_cast<void**>(&elements)));
    void* data = nullptr;
    HRESULT hr = moves ? SafeArrayAccessData(source, &data) : S_OK;
    const bool copied = !moves && CopyNumbers(source, elementType, count, elements);
    for (ULONG i = 0; i < count && SUCCEEDED(hr) && !copied; ++i) {
      if (moves) {
        hr = TakeElement(data, elementType, i, wrapper, &elements[i]);
      } else {
        hr = GetArrayElement(source, elementType, lower + static_cast<LONG>(i), &elements[i]);
      }
    }
    if (moves && data) SafeArrayUnaccessData(source);
    SafeArrayUnaccessData(result.get());
    TVX_RETURN_IF_FAILED(hr);
  }
  out->vt = VT_ARRAY | VT_VARIANT;
  out->parray = result.release();
  return S_OK;
}

}  // namespace

HRESULT ToScriptValue(VARIANT* value, const ObjectWrapper* wrapper, VARIANT* out) noexcept {
  VariantInit(out);
  const VARTYPE vt = value->vt;
  if (vt & VT_BYREF) {
    // No member hands out a reference; should one, its content is copied and taken instead.
    com::UniqueVariant copy;
    TVX_RETURN_IF_FAILED(VariantCopyInd(copy.get(), value));
    TVX_RETURN_IF_FAILED(ToScriptValue(copy.get(), wrapper, out));
    VariantClear(value);
    return S_OK;
  }
  if (vt & VT_ARRAY) {
    // Arrays of more dimensions are made by no member; they are handed on as they are.
    if (value->parray && SafeArrayGetDim(value->parray) != 1) {
      *out = *value;
      VariantInit(value);
      return S_OK;
    }
    const HRESULT hr = ArrayToScript(value->parray, vt & ~VT_ARRAY, wrapper, out);
    TVX_RETURN_IF_FAILED(hr);
    if (hr == S_FALSE) {
      VariantInit(value);  // its array is *out's now
    } else {
      VariantClear(value);  // the source array, its moved elements now empty
    }
    return S_OK;
  }
  if (vt == VT_DISPATCH) {
    IDispatch* const inner = value->pdispVal;
    VariantInit(value);
    return TakeObject(inner, wrapper, out);
  }
  *out = *value;
  VariantInit(value);
  return S_OK;
}

}  // namespace tvx::script
