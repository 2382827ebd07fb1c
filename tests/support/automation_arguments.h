// VARIANT arguments in the shapes Automation callers pass them. Each builder borrows what it is
// given: the VARIANT does not own the BSTR or the referenced VARIANT, so clearing it is the
// caller's choice.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include "com/owners.h"
#include "com/text.h"

namespace tvx::test {

// A test's own BSTR: a copy of `text` (null for a null text).
inline com::UniqueBstr Bstr(LPCOLESTR text) { return com::UniqueBstr(SysAllocString(text)); }
// The same for a text that may hold zeros.
inline com::UniqueBstr Bstr(const com::OleString& text) {
  return com::UniqueBstr(SysAllocStringLen(text.c_str(), static_cast<UINT>(text.size())));
}

// An [out] VARIANT as a test passes it to a call that must not write it when it fails: a value
// no member ever writes, checked with IsUntouched.
inline VARIANT UntouchedOutput() {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_I4;
  V_I4(&v) = 0x5EED;
  return v;
}
inline bool IsUntouched(const VARIANT& v) { return V_VT(&v) == VT_I4 && V_I4(&v) == 0x5EED; }

// An optional argument left out.
inline VARIANT OmittedArgument() {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_ERROR;
  V_ERROR(&v) = DISP_E_PARAMNOTFOUND;
  return v;
}

inline VARIANT BstrArgument(BSTR text) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_BSTR;
  V_BSTR(&v) = text;
  return v;
}

inline VARIANT DateArgument(DATE date) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_DATE;
  V_DATE(&v) = date;
  return v;
}

inline VARIANT ShortArgument(SHORT value) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_I2;
  V_I2(&v) = value;
  return v;
}

inline VARIANT DoubleArgument(double value) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_R8;
  V_R8(&v) = value;
  return v;
}

// Unlike the others, a VARIANT that owns its text: a new BSTR, cleared with the VARIANT.
inline VARIANT BstrValue(LPCOLESTR text) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_BSTR;
  V_BSTR(&v) = SysAllocString(text);
  return v;
}

// A variable passed by reference, as script hosts pass one.
inline VARIANT ByRefArgument(VARIANT* target) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_BYREF | VT_VARIANT;
  V_VARIANTREF(&v) = target;
  return v;
}

}  // namespace tvx::test

namespace tvx::test {

inline VARIANT LongArgument(LONG value) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_I4;
  V_I4(&v) = value;
  return v;
}

// A caller's Long variable, passed by reference.
inline VARIANT LongRefArgument(LONG* variable) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_BYREF | VT_I4;
  V_I4REF(&v) = variable;
  return v;
}

// A caller's array variable of `elementType`, passed by reference (VB passes arrays that way).
inline VARIANT ArrayRefArgument(VARTYPE elementType, SAFEARRAY** variable) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = static_cast<VARTYPE>(VT_BYREF | VT_ARRAY | elementType);
  V_ARRAYREF(&v) = variable;
  return v;
}

}  // namespace tvx::test
