// Native stand-in: GUIDs, their comparison, and their text form ("{XXXXXXXX-XXXX-...}").
// DEFINE_GUID itself lives in <guiddef.h>, which is re-read with INITGUID to define GUIDs.
#pragma once

#include <cstring>

#include "platform/basetypes.h"
#include "platform/com_decl.h"

typedef struct _GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
} GUID, *LPGUID;
typedef const GUID* LPCGUID;

typedef GUID IID;
typedef IID* LPIID;
typedef GUID CLSID;
typedef CLSID* LPCLSID;
typedef GUID FMTID;

typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
typedef const FMTID& REFFMTID;

inline BOOL InlineIsEqualGUID(REFGUID a, REFGUID b) {
  return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}
inline BOOL IsEqualGUID(REFGUID a, REFGUID b) { return InlineIsEqualGUID(a, b); }
inline BOOL IsEqualIID(REFIID a, REFIID b) { return InlineIsEqualGUID(a, b); }
inline BOOL IsEqualCLSID(REFCLSID a, REFCLSID b) { return InlineIsEqualGUID(a, b); }
inline bool operator==(REFGUID a, REFGUID b) { return InlineIsEqualGUID(a, b) != FALSE; }
inline bool operator!=(REFGUID a, REFGUID b) { return !(a == b); }

// The all-zero GUID under its three names.
EXTERN_C const GUID GUID_NULL;
EXTERN_C const IID IID_NULL;
EXTERN_C const CLSID CLSID_NULL;

// Characters of the braced form including the terminator. (On Windows this macro comes with the
// DirectShow headers only, so product code spells the number out.)
#define CHARS_IN_GUID 39

// Writes the braced form (upper-case hex, 38 characters) and returns the characters written
// including the terminator (39), or 0 when cchMax is too small.
EXTERN_C int WINAPI StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
// The braced form in a new block of task memory that the caller frees with CoTaskMemFree.
STDAPI StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz);
// Parses the braced form (either case of hex). NULL text gives CLSID_NULL. Anything else is
// CO_E_CLASSSTRING: natively there is no ProgID lookup here (that belongs to the registry).
STDAPI CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);
// Parses the braced form. NULL text gives IID_NULL; text of the wrong length E_INVALIDARG, and
// text of the right length that is no GUID CO_E_IIDSTRING.
STDAPI IIDFromString(LPCOLESTR lpsz, LPIID lpiid);
