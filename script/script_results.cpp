/*
 * Converts a member's result into what a script engine can read. ToScriptValue sorts a value into
 * array, object or plain value; ArrayToScript rebuilds an array element by element and calls
 * ToScriptValue for each, so arrays nested in VARIANT elements are converted as well. The wrapper
 * travels down unchanged, so objects at any depth meet the same one.
 */
#include "script/script_results.h"

#include "com/hresult_macros.h"
#include "com/owners.h"
#include "script/script_arguments.h"

namespace tvx::script {
namespace {

HRESULT WrapObject(IDispatch* inner, const ObjectWrapper* wrapper, VARIANT* out) noexcept {
  // A null object still becomes VT_DISPATCH, which a script sees as Nothing rather than Empty.
  if (!inner || !wrapper) {
    if (inner) inner->AddRef();
    out->vt = VT_DISPATCH;
    out->pdispVal = inner;
    return S_OK;
  }
  IDispatch* wrapped = nullptr;
  TVX_RETURN_IF_FAILED(wrapper->wrap(wrapper->context, inner, &wrapped));
  out->vt = VT_DISPATCH;
  out->pdispVal = wrapped;
  return S_OK;
}

HRESULT ArrayToScript(SAFEARRAY* source, VARTYPE elementType, const ObjectWrapper* wrapper,
                      VARIANT* out) noexcept {
  LONG lower = 0;
  // With these bounds a null source gives an empty array, not an error.
  LONG upper = -1;
  ULONG count = 0;
  if (source) {
    // Arrays of more dimensions are not made by any member; they are handed on as they are.
    if (SafeArrayGetDim(source) != 1) {
      // `copy` only borrows the source array, so it is not cleared; VariantCopy makes the
      // duplicate.
      VARIANT copy;
      copy.vt = VT_ARRAY | elementType;
      copy.parray = source;
      return VariantCopy(out, &copy);
    }
    TVX_RETURN_IF_FAILED(SafeArrayGetLBound(source, 1, &lower));
    TVX_RETURN_IF_FAILED(SafeArrayGetUBound(source, 1, &upper));
    // Computed in 64 bits, because the difference of two LONG bounds can overflow. Bounds 5 to 7
    // give 3, and 0 to -1 gives 0.
    const LONGLONG length = static_cast<LONGLONG>(upper) - lower + 1;
    count = length > 0 ? static_cast<ULONG>(length) : 0;
  }
  com::UniqueSafeArray result(SafeArrayCreateVector(VT_VARIANT, 1, count));
  if (!result) return E_OUTOFMEMORY;
  if (count > 0) {
    VARIANT* elements = nullptr;
    TVX_RETURN_IF_FAILED(SafeArrayAccessData(result.get(), reinterpret_cast<void**>(&elements)));
    HRESULT hr = S_OK;
    for (ULONG i = 0; i < count && SUCCEEDED(hr); ++i) {
      com::UniqueVariant element;
      // The source is read from its own lower bound and the target is filled from offset 0, so
      // element 0 of a zero-based array lands at script index 1.
      hr = GetArrayElement(source, elementType, lower + static_cast<LONG>(i), element.get());
      if (SUCCEEDED(hr)) hr = ToScriptValue(*element.get(), wrapper, &elements[i]);
    }
    // Unlocked before hr is looked at, since a locked array cannot be destroyed and a failure
    // leaves `result` to free it.
    SafeArrayUnaccessData(result.get());
    TVX_RETURN_IF_FAILED(hr);
  }
  out->vt = VT_ARRAY | VT_VARIANT;
  out->parray = result.release();
  return S_OK;
}

}  // namespace

HRESULT ToScriptValue(const VARIANT& given, const ObjectWrapper* wrapper, VARIANT* out) noexcept {
  VariantInit(out);
  const VARIANT* value = ArgumentValue(&given);
  const VARTYPE vt = value->vt;
  // Tested before the object cases because the array flag is combined with the element type:
  // VT_ARRAY | VT_DISPATCH is not equal to VT_DISPATCH. Masking off both flags leaves the bare
  // element type.
  if (vt & VT_ARRAY) {
    SAFEARRAY* array = (vt & VT_BYREF) ? *value->pparray : value->parray;
    return ArrayToScript(array, vt & ~(VT_ARRAY | VT_BYREF), wrapper, out);
  }
  if (vt == VT_DISPATCH) return WrapObject(value->pdispVal, wrapper, out);
  if (vt == (VT_BYREF | VT_DISPATCH)) return WrapObject(*value->ppdispVal, wrapper, out);
  // The Windows SDK declares VariantCopyInd with a non-const source that it only reads.
  return VariantCopyInd(out, const_cast<VARIANT*>(value));
}

}  // namespace tvx::script
