// Results in the forms scripts can read.
//
// Wine's VBScript (and older script engines generally) can index, bound and For Each only arrays
// of VARIANTs; a typed array (VT_ARRAY|VT_I4, VT_ARRAY|VT_DISPATCH, ...) is opaque to it. So every
// array handed to a script becomes a one-dimensional VT_ARRAY|VT_VARIANT with lower bound 1,
// element k holding element k of the source (whatever its lower bound) as a VARIANT of its own
// type. Objects in a result (data objects, event records, a browser, a collection) are replaced
// by their script-side wrappers, so that what they hand out is script-friendly too.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

namespace tvx::script {

// Makes the script-side object for an object that a member hands out; takes over the reference
// of `inner`, also when it fails.
struct ObjectWrapper {
  HRESULT (*wrap)(const void* context, IDispatch* inner, IDispatch** out) noexcept;
  const void* context;
};

// The content of *value in script form into the empty *out, moved rather than copied (objects,
// texts and VARIANT elements change hands, so that handing them on makes no call on them): arrays
// as described above (nested arrays in VARIANT elements too), an IDispatch through `wrapper`
// (null: kept as it is), anything else as it is (by-reference forms copied with their content).
// On success *value is left empty; on failure (E_OUTOFMEMORY, an array longer than
// MaxArrayElements(), or the wrapper's failure) *out is empty and what is left in *value is still
// the caller's to clear.
HRESULT ToScriptValue(VARIANT* value, const ObjectWrapper* wrapper, VARIANT* out) noexcept;

}  // namespace tvx::script
