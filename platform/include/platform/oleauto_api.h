// Native stand-in: the OLE Automation runtime's BSTR, VARIANT and SAFEARRAY functions. All
// memory comes from the task allocator, so the test hooks count it.
#pragma once

#include "platform/automation_types.h"
#include "platform/com_decl.h"
#include "platform/errors.h"
#include "platform/guid.h"

// ---- BSTR --------------------------------------------------------------------------------------
// NULL is a valid, empty BSTR for every reader (length 0) and for SysFreeString.
STDAPI_(BSTR) SysAllocString(const OLECHAR* psz);                      // NULL in, NULL out
STDAPI_(BSTR) SysAllocStringLen(const OLECHAR* strIn, UINT ui);        // strIn may be NULL
STDAPI_(BSTR) SysAllocStringByteLen(LPCSTR psz, UINT len);             // psz may be NULL
// Replace *pbstr with a copy of psz (NULL gives a NULL BSTR). FALSE, with *pbstr untouched, when
// memory runs out. psz may point into *pbstr.
STDAPI_(INT) SysReAllocString(BSTR* pbstr, const OLECHAR* psz);
// Replace *pbstr with len characters of psz; with psz NULL the old characters are kept as far as
// they reach and the rest is zero.
STDAPI_(INT) SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len);
STDAPI_(void) SysFreeString(BSTR bstrString);
STDAPI_(UINT) SysStringLen(BSTR pbstr);
STDAPI_(UINT) SysStringByteLen(BSTR bstr);

// ---- VARIANT -----------------------------------------------------------------------------------
STDAPI_(void) VariantInit(VARIANTARG* pvarg);
// Frees what the VARIANT owns (BSTR, interface reference, array; nothing for VT_BYREF) and sets
// VT_EMPTY. DISP_E_BADVARTYPE leaves it as it was; so does DISP_E_ARRAYISLOCKED. Natively
// VT_RECORD values are not supported (DISP_E_BADVARTYPE) here and in the copies.
STDAPI VariantClear(VARIANTARG* pvarg);
// Deep copy (BSTRs and arrays copied, interfaces AddRef-ed; VT_BYREF copies the pointer). The
// copy is made before the destination is cleared, so a failure leaves the destination intact.
STDAPI VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc);
// As VariantCopy, but a VT_BYREF source is copied as the value it refers to.
STDAPI VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc);

#define VARIANT_NOVALUEPROP 0x01
#define VARIANT_ALPHABOOL 0x02
#define VARIANT_NOUSEROVERRIDE 0x04
#define VARIANT_CALENDAR_HIJRI 0x08
#define VARIANT_LOCALBOOL 0x10
#define VARIANT_CALENDAR_THAI 0x20
#define VARIANT_CALENDAR_GREGORIAN 0x40
#define VARIANT_USE_NLS 0x80

// Coercion between the numeric types (VT_I1 ... VT_UINT, VT_R4, VT_R8, VT_CY, VT_DATE as its
// number of days, VT_BOOL), to and from VT_BSTR, from VT_EMPTY, to VT_EMPTY and VT_NULL,
// between VT_UNKNOWN and VT_DISPATCH, and from an object through its value property. Numbers
// round half to even when they become integers; out of range is DISP_E_OVERFLOW, any other
// pair DISP_E_TYPEMISMATCH. As in oleaut32, the signed and unsigned integers of one size convert
// into each other bit for bit, and VT_BOOL becomes any integer bit for bit (VARIANT_TRUE: 0xFF,
// 0xFFFF, ...), without a range check. Natively numbers are written and read in the invariant
// form whatever the LCID, and dates are not parsed from or formatted to text
// (DISP_E_TYPEMISMATCH); VT_DECIMAL is not converted natively. The destination is only written
// on success; it may be the source.
STDAPI VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags, VARTYPE vt);
STDAPI VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID lcid, USHORT wFlags,
                           VARTYPE vt);

// ---- SAFEARRAY -------------------------------------------------------------------------------
// rgsabound of SafeArrayCreate lists dimension 1 first; the descriptor stores it reversed.
// Index vectors (rgIndices) list dimension 1 first too.
STDAPI_(SAFEARRAY*) SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound);
STDAPI_(SAFEARRAY*) SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
STDAPI SafeArrayAllocDescriptor(UINT cDims, SAFEARRAY** ppsaOut);
STDAPI SafeArrayAllocDescriptorEx(VARTYPE vt, UINT cDims, SAFEARRAY** ppsaOut);
STDAPI SafeArrayAllocData(SAFEARRAY* psa);
STDAPI SafeArrayDestroy(SAFEARRAY* psa);
STDAPI SafeArrayDestroyData(SAFEARRAY* psa);
STDAPI SafeArrayDestroyDescriptor(SAFEARRAY* psa);
STDAPI_(UINT) SafeArrayGetDim(SAFEARRAY* psa);
STDAPI_(UINT) SafeArrayGetElemsize(SAFEARRAY* psa);
STDAPI SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound);
STDAPI SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound);
STDAPI SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt);
STDAPI SafeArrayLock(SAFEARRAY* psa);
STDAPI SafeArrayUnlock(SAFEARRAY* psa);
STDAPI SafeArrayAccessData(SAFEARRAY* psa, void** ppvData);
STDAPI SafeArrayUnaccessData(SAFEARRAY* psa);
STDAPI SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData);
// Get copies the element out: a new BSTR, a VariantCopy into uninitialised *pv, an AddRef-ed
// interface. Put copies pv in, freeing the old element: for BSTR and interface arrays pv *is*
// the BSTR or interface pointer, for every other type it points to the value.
STDAPI SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
STDAPI SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
// Deep copy (as the elements' types need). A NULL source gives a NULL copy and S_OK.
STDAPI SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut);
