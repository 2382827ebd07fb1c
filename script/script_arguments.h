// Script arguments in the forms the TVXHDAAuto members require.
//
// Script hosts pass what they have: a variable by reference (VT_BYREF|VT_VARIANT), their own
// arrays (VBScript: VT_ARRAY|VT_VARIANT with lower bound 0; JScript: an object with a `length`
// property and properties named "0", "1", ...), numbers as doubles, dates as text. These readers
// turn such an argument into one value of the required type, or into a one-dimensional SAFEARRAY
// of the required element type with lower bound 1 (the source's first element becomes element 1,
// whatever its lower bound).
//
// Coercions use VariantChangeTypeEx with the user's locale, so a date given as text is read in
// the local format. On failure a reader returns the HRESULT of the refusal and fills an
// ArgumentProblem with a text that names the argument and, for arrays, the element; nothing is
// left allocated.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include "com/owners.h"
#include "script/message_text.h"

namespace tvx::script {

// Why an argument was refused: the HRESULT of the call and a text for a person.
struct ArgumentProblem {
  HRESULT hr = S_OK;
  MessageText text;
};

// The value an argument stands for: the target of VT_BYREF|VT_VARIANT (followed through any
// depth), else the argument itself. Other by-reference forms stay as they are (the coercions
// read through them). Null for a null argument.
const VARIANT* ArgumentValue(const VARIANT* argument) noexcept;

// True for an argument the caller left out: none at all, or VT_ERROR DISP_E_PARAMNOTFOUND
// (directly or by reference).
bool IsMissing(const VARIANT* argument) noexcept;

// True for "no value": missing, VT_EMPTY or VT_NULL (JScript's undefined and null).
bool IsNoValue(const VARIANT* argument) noexcept;

// One value coerced to `vt` (VT_I4, VT_I2, VT_BSTR, VT_DATE, VT_BOOL, ...) into *out, which must be
// empty. VT_VARIANT copies the argument's value (VariantCopyInd). `name` names the argument in
// the problem's text.
HRESULT ReadScalar(const VARIANT* argument, VARTYPE vt, LPCOLESTR name, VARIANT* out,
                   ArgumentProblem* problem) noexcept;

// A time argument, as the HDA members take it: a DATE stays a DATE; text that reads as a date in
// the local format becomes that DATE; other text is passed on as it is (a relative time such as
// "NOW-1H"); numbers are read as DATEs.
HRESULT ReadTime(const VARIANT* argument, LPCOLESTR name, VARIANT* out, ArgumentProblem* problem) noexcept;

// The most bytes that one array made for a call may take. A call makes arrays of as many elements
// as its script array has, the largest of VARIANTs (the script form of every result array), so
// the element count is bounded by that size: far below the sizes at which a 32-bit size
// computation wraps (SafeArrayCreateVector near 2^32 bytes), in both builds.
constexpr ULONGLONG kMaxArrayBytes = 0x7FFFFFFF;

// The most elements an array argument or a result array may have: kMaxArrayBytes of VARIANTs.
LONG MaxArrayElements() noexcept;

// S_OK for a count of at most MaxArrayElements(); otherwise E_OUTOFMEMORY with a text that names
// the argument. Checked before anything is sized from the count.
HRESULT CheckArrayCount(LONGLONG count, LPCOLESTR name, ArgumentProblem* problem) noexcept;

// The number of elements of an array argument; 0 for an argument with no value (missing, Empty,
// Null). Refuses what is not a one-dimensional array, a JScript array whose length is not a
// whole number from 0 to 2^31-1 (E_INVALIDARG), and one longer than MaxArrayElements()
// (E_OUTOFMEMORY); nothing is read or allocated then.
HRESULT ScriptArrayLength(const VARIANT* argument, LPCOLESTR name, LONG* length,
                          ArgumentProblem* problem) noexcept;

// The first `count` elements of an array argument, each coerced to `elementType` (VT_I4, VT_I2,
// VT_BSTR, VT_DATE or VT_VARIANT), as a new SAFEARRAY with lower bound 1 that *out adopts. An
// argument with no value is an array of no elements. Refused: a count above the array's length,
// a negative count, a count above MaxArrayElements() (E_OUTOFMEMORY, before anything is
// allocated), a multi-dimensional array, and an element that cannot be coerced (the text
// gives its position as element k counted from 1 and its index in the script's own array).
HRESULT ReadScriptArray(const VARIANT* argument, VARTYPE elementType, LONG count, LPCOLESTR name,
                        com::UniqueSafeArray* out, ArgumentProblem* problem) noexcept;

// Element `index` (in the array's own numbering) of a one-dimensional array whose elements are of
// type `elementType`, into the empty *out as a VARIANT of that type (a VARIANT element as it is).
// DISP_E_BADVARTYPE for element types that a VARIANT cannot hold.
HRESULT GetArrayElement(SAFEARRAY* array, VARTYPE elementType, LONG index, VARIANT* out) noexcept;

// What an element type is called in the problem texts ("a number", "text", "a date", ...).
LPCOLESTR TypeDescription(VARTYPE vt) noexcept;

}  // namespace tvx::script
