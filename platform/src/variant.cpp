// VARIANT lifetime: init, clear, copy and copy-through-reference.
#include <cstring>

#include <oleauto.h>

#include "oleauto_internal.h"

namespace tvx::platform {

bool IsValidVariantType(VARTYPE vt) {
  if (vt & (VT_VECTOR | VT_RESERVED)) return false;
  const VARTYPE base = vt & VT_TYPEMASK;
  const bool modified = (vt & (VT_ARRAY | VT_BYREF)) != 0;
  switch (base) {
    case VT_EMPTY:
    case VT_NULL:
      return !modified;
    case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_DATE: case VT_BSTR:
    case VT_DISPATCH: case VT_ERROR: case VT_BOOL: case VT_UNKNOWN: case VT_DECIMAL:
    case VT_I1: case VT_UI1: case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8: case VT_INT:
    case VT_UINT: case VT_RECORD: case VT_VARIANT:
      return true;
    default:
      return false;
  }
}

size_t ScalarSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_UI1:
      return 1;
    case VT_I2: case VT_UI2: case VT_BOOL:
      return 2;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR:
      return 4;
    case VT_I8: case VT_UI8: case VT_R8: case VT_CY: case VT_DATE:
      return 8;
    default:
      return 0;
  }
}

HRESULT CopyBstr(BSTR source, BSTR* copy) {
  *copy = nullptr;
  if (!source) return S_OK;
  *copy = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(source), SysStringByteLen(source));
  return *copy ? S_OK : E_OUTOFMEMORY;
}

}  // namespace tvx::platform

namespace {

using tvx::platform::CopyBstr;
using tvx::platform::IsValidVariantType;
using tvx::platform::ScalarSize;

// Records cannot be cleared or copied here (no IRecordInfo natively).
bool IsSupportedType(VARTYPE vt) {
  return IsValidVariantType(vt) && (vt & VT_TYPEMASK) != VT_RECORD;
}

// Makes *copy an owning copy of *source (VT_BYREF: the same reference). *copy is overwritten
// without being cleared; on failure it is VT_EMPTY.
HRESULT CopyValue(const VARIANT* source, VARIANT* copy) {
  *copy = *source;
  const VARTYPE vt = source->vt;
  if (vt & VT_BYREF) return S_OK;
  HRESULT hr = S_OK;
  if (vt & VT_ARRAY) {
    hr = SafeArrayCopy(source->parray, &copy->parray);
  } else if (vt == VT_BSTR) {
    hr = CopyBstr(source->bstrVal, &copy->bstrVal);
  } else if ((vt == VT_UNKNOWN || vt == VT_DISPATCH) && source->punkVal) {
    source->punkVal->AddRef();
  }
  if (FAILED(hr)) VariantInit(copy);
  return hr;
}

// *value becomes an owning copy of what the VT_BYREF variant *source refers to.
HRESULT CopyReferencedValue(const VARIANT* source, VARIANT* value) {
  VariantInit(value);
  const VARTYPE base = source->vt & ~VT_BYREF;
  if (!source->byref) return E_INVALIDARG;
  if (base == VT_VARIANT) {
    const VARIANT* inner = source->pvarVal;
    if (inner->vt == (VT_BYREF | VT_VARIANT)) return E_INVALIDARG;
    return VariantCopyInd(value, inner);
  }
  HRESULT hr = S_OK;
  if (base & VT_ARRAY) {
    hr = SafeArrayCopy(*source->pparray, &value->parray);
  } else if (base == VT_BSTR) {
    hr = CopyBstr(*source->pbstrVal, &value->bstrVal);
  } else if (base == VT_UNKNOWN || base == VT_DISPATCH) {
    value->punkVal = *source->ppunkVal;
    if (value->punkVal) value->punkVal->AddRef();
  } else if (base == VT_DECIMAL) {
    value->decVal = *source->pdecVal;
  } else if (const size_t size = ScalarSize(base)) {
    std::memcpy(&value->llVal, source->byref, size);
  } else {
    return DISP_E_BADVARTYPE;
  }
  if (FAILED(hr)) return hr;
  value->vt = base;
  return S_OK;
}

// Gives up what a VARIANT built here owns (it is known to be of a supported type).
void DiscardValue(VARIANT* value) { VariantClear(value); }

// Clears *dest and moves *value into it; when the clear fails, *dest stays as it was and the
// value is discarded.
HRESULT ReplaceValue(VARIANT* dest, VARIANT* value) {
  const HRESULT hr = VariantClear(dest);
  if (FAILED(hr)) {
    DiscardValue(value);
    return hr;
  }
  *dest = *value;
  return S_OK;
}

}  // namespace

STDAPI_(void) VariantInit(VARIANTARG* pvarg) {
  if (!pvarg) return;
  pvarg->vt = VT_EMPTY;
  pvarg->wReserved1 = pvarg->wReserved2 = pvarg->wReserved3 = 0;
}

STDAPI VariantClear(VARIANTARG* pvarg) {
  if (!pvarg) return E_INVALIDARG;
  const VARTYPE vt = pvarg->vt;
  // VT_EMPTY up to VT_DATE, without modifiers: valid types that own nothing. The common case
  // of arrays of numbers and times, decided by one comparison.
  if (vt <= VT_DATE) {
    pvarg->vt = VT_EMPTY;
    return S_OK;
  }
  if (!IsSupportedType(vt)) return DISP_E_BADVARTYPE;
  if (!(vt & VT_BYREF)) {
    if (vt & VT_ARRAY) {
      const HRESULT hr = SafeArrayDestroy(pvarg->parray);
      if (FAILED(hr)) return hr;
    } else if (vt == VT_BSTR) {
      SysFreeString(pvarg->bstrVal);
    } else if ((vt == VT_UNKNOWN || vt == VT_DISPATCH) && pvarg->punkVal) {
      pvarg->punkVal->Release();
    }
  }
  pvarg->vt = VT_EMPTY;
  return S_OK;
}

STDAPI VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) {
  if (!pvargDest || !pvargSrc) return E_INVALIDARG;
  if (!IsSupportedType(pvargSrc->vt)) return DISP_E_BADVARTYPE;
  if (pvargDest == pvargSrc) return S_OK;
  VARIANT copy;
  const HRESULT hr = CopyValue(pvargSrc, &copy);
  if (FAILED(hr)) return hr;
  return ReplaceValue(pvargDest, &copy);
}

STDAPI VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc) {
  if (!pvarDest || !pvargSrc) return E_INVALIDARG;
  if (!IsSupportedType(pvargSrc->vt)) return DISP_E_BADVARTYPE;
  if (!(pvargSrc->vt & VT_BYREF)) return VariantCopy(pvarDest, pvargSrc);
  VARIANT value;
  const HRESULT hr = CopyReferencedValue(pvargSrc, &value);
  if (FAILED(hr)) return hr;
  // The value is a copy of its own, so clearing the destination cannot take it away, even when
  // the destination is the source or what the source refers to.
  return ReplaceValue(pvarDest, &value);
}
