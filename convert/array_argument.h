// Reading a client's array argument into a counted C array for the HDA server.
//
// Two forms of argument exist:
//   - the sub-interfaces take a VARIANT holding a SAFEARRAY, whose whole vt must equal one exact
//     value (VT_ARRAY combined with the element type): ReadArrayArgument;
//   - the server object's own members take a typed SAFEARRAY* (SAFEARRAY(BSTR)*, SAFEARRAY(long)*
//     ...): CheckArrayShape, then ReadCheckedArray.
// Either way the elements read are those at indices 1 to N, where N is the method's count
// argument: an array whose bounds cover 1..N is accepted (elements past N are ignored, element 0
// of a zero-based array is never read).
//
// Before anything is allocated or read, the array's shape is checked: one dimension, the element
// type the vt names, bounds that cover 1..N, a count that is not negative. Every refusal is
// E_INVALIDARG, except that the typed form passes a failing bounds query on unchanged. For N = 0
// the typed form still wants bounds that cover 1..0 (lower bound at most 1, upper bound at least
// 0), while a VARIANT array argument then reads nothing whatever its bounds.
//
// The element type selects the kind of the temporary array:
//   ArgumentArray<DWORD>     VT_I4     32-bit handles, IDs, qualities (bits unchanged)
//   ArgumentArray<WORD>      VT_I2     16-bit codes (browse filter operators)
//   ArgumentArray<FILETIME>  VT_DATE   UTC times, each DATE converted by LocalDateToFileTime
//   ArgumentArray<VARIANT>   VT_VARIANT owned copies with content (VariantCopyInd: a by-reference
//                                      element arrives as its value), cleared on destruction
//   ArgumentArray<BSTR>      VT_BSTR   owned copies, freed on destruction; a null BSTR becomes an
//                                      empty string, so no element handed on is ever null
// The array's storage is task memory and never null, even for N = 0, because a marshaller
// refuses a null pointer for a counted array.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include "com/owners.h"

namespace tvx::convert {

template <class T>
struct ArgumentElement;  // what VARTYPE a temporary element comes from, and how it is freed

template <>
struct ArgumentElement<DWORD> {
  static constexpr VARTYPE kVarType = VT_I4;
  static void Clear(DWORD*) noexcept {}
};
template <>
struct ArgumentElement<WORD> {
  static constexpr VARTYPE kVarType = VT_I2;
  static void Clear(WORD*) noexcept {}
};
template <>
struct ArgumentElement<FILETIME> {
  static constexpr VARTYPE kVarType = VT_DATE;
  static void Clear(FILETIME*) noexcept {}
};
template <>
struct ArgumentElement<VARIANT> {
  static constexpr VARTYPE kVarType = VT_VARIANT;
  static void Clear(VARIANT* v) noexcept { VariantClear(v); }
};
template <>
struct ArgumentElement<BSTR> {
  static constexpr VARTYPE kVarType = VT_BSTR;
  static void Clear(BSTR* s) noexcept {
    SysFreeString(*s);
    *s = nullptr;
  }
};

// A counted temporary array that the method owns for one call. Its elements start zero-filled
// (VT_EMPTY, null strings), so clearing a partly filled array is always safe.
template <class T>
using ArgumentArray = com::UniqueTaskArray<T, ArgumentElement<T>>;

using HandleArray = ArgumentArray<DWORD>;
using WordArray = ArgumentArray<WORD>;
using FileTimeArray = ArgumentArray<FILETIME>;
using VariantArray = ArgumentArray<VARIANT>;
using StringArray = ArgumentArray<BSTR>;

// The shape check of a typed SAFEARRAY argument: E_INVALIDARG for a null array, a negative
// count, more than one dimension or an element type other than `elementType`; the HRESULT of
// SafeArrayGetLBound/GetUBound when the bounds cannot be read (an array without dimensions);
// E_INVALIDARG when the lower bound is above 1 or the upper bound below `count` (so for a count
// of 0 an empty one-based array passes and an empty zero-based one does not).
HRESULT CheckArrayShape(SAFEARRAY* array, VARTYPE elementType, LONG count) noexcept;

// The same for the SAFEARRAY of a VARIANT array argument, except that a count of 0 accepts any
// bounds. ReadArrayArgument calls it.
HRESULT CheckArrayArgumentShape(SAFEARRAY* array, VARTYPE elementType, LONG count) noexcept;

// Reads elements 1..count of an array that passed CheckArrayShape with the element type of T.
// E_OUTOFMEMORY when a temporary or a copy cannot be made, E_INVALIDARG for a DATE that cannot be
// converted, a VARIANT that cannot be copied or a negative count. On failure *out is empty and,
// when `failedElement` is given, it receives the index of the element that failed (0 if none).
HRESULT ReadCheckedArray(SAFEARRAY* array, LONG count, HandleArray* out, LONG* failedElement = nullptr) noexcept;
HRESULT ReadCheckedArray(SAFEARRAY* array, LONG count, WordArray* out, LONG* failedElement = nullptr) noexcept;
HRESULT ReadCheckedArray(SAFEARRAY* array, LONG count, FileTimeArray* out, LONG* failedElement = nullptr) noexcept;
HRESULT ReadCheckedArray(SAFEARRAY* array, LONG count, VariantArray* out, LONG* failedElement = nullptr) noexcept;
HRESULT ReadCheckedArray(SAFEARRAY* array, LONG count, StringArray* out, LONG* failedElement = nullptr) noexcept;

// The description of a refused array argument named `name` (com/error_info.h), returning hr:
// its vt is not VT_ARRAY | elementType, its shape does not hold elements 1..count, or (element
// > 0) that element cannot be read.
HRESULT ReportArrayProblem(HRESULT hr, LPCOLESTR name, VARTYPE elementType, LONG count, LONG element) noexcept;

// The same checks and reads for the typed array argument `name` of a server object's member: a
// refusal (but E_OUTOFMEMORY) is described as that argument's.
inline HRESULT CheckArrayShape(LPCOLESTR name, SAFEARRAY* array, VARTYPE elementType, LONG count) noexcept {
  const HRESULT hr = CheckArrayShape(array, elementType, count);
  return FAILED(hr) ? ReportArrayProblem(hr, name, elementType, count, 0) : hr;
}
template <class T>
HRESULT ReadCheckedArray(LPCOLESTR name, SAFEARRAY* array, LONG count, ArgumentArray<T>* out) noexcept {
  LONG failed = 0;
  const HRESULT hr = ReadCheckedArray(array, count, out, &failed);
  if (FAILED(hr) && hr != E_OUTOFMEMORY) return ReportArrayProblem(hr, name, ArgumentElement<T>::kVarType, count, failed);
  return hr;
}

// A sub-interface's array argument, named `name` in the descriptions of its refusals:
// `argument` must be VT_ARRAY | (the element type of T) exactly, with no VT_BYREF, and pass the
// shape check; every refusal, of the vt, the shape or a DATE, is E_INVALIDARG; E_OUTOFMEMORY
// when a temporary or a copy cannot be made. The argument is never written to. On failure *out
// is empty.
template <class T>
HRESULT ReadArrayArgument(LPCOLESTR name, const VARIANT& argument, LONG count, ArgumentArray<T>* out) noexcept {
  out->reset();
  constexpr VARTYPE kElement = ArgumentElement<T>::kVarType;
  if (argument.vt != (VT_ARRAY | kElement) ||
      FAILED(CheckArrayArgumentShape(argument.parray, kElement, count))) {
    return ReportArrayProblem(E_INVALIDARG, name, kElement, count, 0);
  }
  LONG failed = 0;
  const HRESULT hr = ReadCheckedArray(argument.parray, count, out, &failed);
  if (FAILED(hr) && hr != E_OUTOFMEMORY) return ReportArrayProblem(hr, name, kElement, count, failed);
  return hr;
}

// The flag rule: an integer argument is TRUE only when it equals -1 (the Automation TRUE); every
// other value, 1 included, is FALSE.
inline BOOL FlagArgument(LONG value) noexcept { return value == -1 ? TRUE : FALSE; }

}  // namespace tvx::convert
