// Helpers shared by the VARIANT and SAFEARRAY implementations.
#pragma once

#include <oleauto.h>

namespace tvx::platform {

// True for the types a VARIANT may hold: the scalar, string and interface types, VT_VARIANT and
// VT_RECORD, each also with VT_ARRAY and/or VT_BYREF; VT_EMPTY and VT_NULL only bare. VT_VECTOR
// and VT_RESERVED never.
bool IsValidVariantType(VARTYPE vt);

// Bytes of the plain scalar types (integers, reals, VT_BOOL, VT_ERROR, VT_CY, VT_DATE); 0 for
// every other type.
size_t ScalarSize(VARTYPE vt);

// A copy of a BSTR with the same byte length (odd lengths and embedded zeros kept). A NULL
// source gives a NULL copy and S_OK.
HRESULT CopyBstr(BSTR source, BSTR* copy);

}  // namespace tvx::platform
