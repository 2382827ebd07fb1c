// Native stand-in: the OLE Automation data types (BSTR, VARIANT, SAFEARRAY, CY, DECIMAL, the
// IDispatch argument records) with the documented layouts, and the V_xxx accessors.
#pragma once

#include "platform/basetypes.h"
#include "platform/com_decl.h"

// Incomplete types are enough here, because the records below hold only pointers to them.
struct IUnknown;
struct IDispatch;
struct IRecordInfo;

// ---- scalars -----------------------------------------------------------------------------------
typedef unsigned short VARTYPE;
typedef SHORT VARIANT_BOOL;
// True is -1, all 16 bits set, so comparing with the Win32 TRUE (1) fails; test against
// VARIANT_FALSE instead.
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

// A BSTR points at the characters; the 32-bit byte length sits just before them and a zero
// character after them. It is allocated by SysAllocString & co. and freed with SysFreeString.
typedef OLECHAR* BSTR;
typedef BSTR* LPBSTR;

typedef LONG DISPID;
typedef DISPID MEMBERID;
typedef DWORD HREFTYPE;

// Currency: a 64-bit integer scaled by 10000.
typedef union tagCY {
  // The low half comes first, matching a little-endian int64. The amount 1.5 is stored as 15000,
  // so Lo is 15000 and Hi is 0.
  struct {
    ULONG Lo;
    LONG Hi;
  };
  LONGLONG int64;
} CY, CURRENCY;

// 96-bit integer with a power-of-ten scale and a sign byte.
typedef struct tagDEC {
  // Overlaps `vt` when the DECIMAL sits inside a VARIANT.
  USHORT wReserved;
  union {
    struct {
      BYTE scale;
      BYTE sign;
    };
    // Covers scale and sign together. For -1.5, Lo64 is 15, scale is 1 and sign is 0x80, so
    // signscale reads 0x8001 on a little-endian machine.
    USHORT signscale;
  };
  ULONG Hi32;
  union {
    struct {
      ULONG Lo32;
      ULONG Mid32;
    };
    ULONGLONG Lo64;
  };
} DECIMAL;
#define DECIMAL_NEG ((BYTE)0x80)

// The low 12 bits name the base type and the higher bits are modifiers. An array of strings is
// VT_ARRAY | VT_BSTR = 0x2008, and masking that with VT_TYPEMASK gives back 8, VT_BSTR.
enum VARENUM {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_VOID = 24,
  VT_HRESULT = 25,
  VT_PTR = 26,
  VT_SAFEARRAY = 27,
  VT_CARRAY = 28,
  VT_USERDEFINED = 29,
  VT_LPSTR = 30,
  VT_LPWSTR = 31,
  VT_RECORD = 36,
  VT_INT_PTR = 37,
  VT_UINT_PTR = 38,
  VT_FILETIME = 64,
  VT_BLOB = 65,
  VT_STREAM = 66,
  VT_STORAGE = 67,
  VT_STREAMED_OBJECT = 68,
  VT_STORED_OBJECT = 69,
  VT_BLOB_OBJECT = 70,
  VT_CF = 71,
  VT_CLSID = 72,
  VT_VERSIONED_STREAM = 73,
  VT_BSTR_BLOB = 0x0FFF,
  VT_VECTOR = 0x1000,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_RESERVED = 0x8000,
  VT_ILLEGAL = 0xFFFF,
  VT_ILLEGALMASKED = 0x0FFF,
  VT_TYPEMASK = 0x0FFF
};

// ---- SAFEARRAY -------------------------------------------------------------------------------
typedef struct tagSAFEARRAYBOUND {
  // Valid indices run from lLbound to lLbound + cElements - 1: three elements with lower bound 1
  // are 1 to 3.
  ULONG cElements;
  LONG lLbound;
} SAFEARRAYBOUND, *LPSAFEARRAYBOUND;

// rgsabound holds the dimensions in reverse order: rgsabound[cDims - 1] is dimension 1 (the
// one whose index varies fastest in memory), rgsabound[0] the last dimension.
typedef struct tagSAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  // While this is not zero, SafeArrayDestroy and SafeArrayRedim refuse the array.
  ULONG cLocks;
  PVOID pvData;
  // Declared with one element but followed in memory by cDims - 1 more, so sizeof(SAFEARRAY)
  // covers only a one-dimensional array and copying the struct by value loses the other bounds.
  SAFEARRAYBOUND rgsabound[1];
} SAFEARRAY, *LPSAFEARRAY;

#define FADF_AUTO 0x0001
#define FADF_STATIC 0x0002
#define FADF_EMBEDDED 0x0004
#define FADF_FIXEDSIZE 0x0010
#define FADF_RECORD 0x0020
// The IID, like the type marked by FADF_HAVEVARTYPE, is kept in front of the descriptor. The
// descriptor pointer is then not the start of its memory block, so free it with the SafeArray
// functions.
#define FADF_HAVEIID 0x0040
#define FADF_HAVEVARTYPE 0x0080
#define FADF_BSTR 0x0100
#define FADF_UNKNOWN 0x0200
#define FADF_DISPATCH 0x0400
#define FADF_VARIANT 0x0800
#define FADF_RESERVED 0xF008

// ---- VARIANT -----------------------------------------------------------------------------------
typedef struct tagVARIANT VARIANT, *LPVARIANT, VARIANTARG, *LPVARIANTARG;

// `vt` says which union member is valid, and nothing checks it on access. Without VT_BYREF the
// variant owns its string, array or interface reference, which VariantClear releases; with
// VT_BYREF it only points at the caller's storage.
struct tagVARIANT {
  union {
    struct {
      VARTYPE vt;
      WORD wReserved1;
      WORD wReserved2;
      WORD wReserved3;
      union {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        CY cyVal;
        DATE date;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        BYTE* pbVal;
        SHORT* piVal;
        LONG* plVal;
        LONGLONG* pllVal;
        FLOAT* pfltVal;
        DOUBLE* pdblVal;
        VARIANT_BOOL* pboolVal;
        SCODE* pscode;
        CY* pcyVal;
        DATE* pdate;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        SAFEARRAY** pparray;
        VARIANT* pvarVal;
        PVOID byref;
        CHAR cVal;
        USHORT uiVal;
        ULONG ulVal;
        ULONGLONG ullVal;
        INT intVal;
        UINT uintVal;
        // Only a pointer fits here: a DECIMAL takes 16 bytes and so has its own place over the
        // whole variant.
        DECIMAL* pdecVal;
        CHAR* pcVal;
        USHORT* puiVal;
        ULONG* pulVal;
        ULONGLONG* pullVal;
        INT* pintVal;
        UINT* puintVal;
        // The record needs its IRecordInfo beside it to be copied or cleared. These two pointers
        // make the variant 24 bytes with 64-bit pointers and 16 with 32-bit ones.
        struct {
          PVOID pvRecord;
          IRecordInfo* pRecInfo;
        };
      };
    };
    // Starts at the same address as `vt`, so storing a whole DECIMAL overwrites the type. Store
    // the value first and set `vt` to VT_DECIMAL afterwards.
    DECIMAL decVal;
  };
};

#define V_VT(X) ((X)->vt)
// These tests yield the flag bit itself, such as 0x4000, and not 1.
#define V_ISBYREF(X) (V_VT(X) & VT_BYREF)
#define V_ISARRAY(X) (V_VT(X) & VT_ARRAY)
#define V_ISVECTOR(X) (V_VT(X) & VT_VECTOR)
#define V_NONE(X) V_I2(X)

// The accessors take a pointer and expand to the member itself, so they can be assigned to. None
// of them reads or sets `vt`; that stays with the caller.
#define V_UI1(X) ((X)->bVal)
#define V_UI1REF(X) ((X)->pbVal)
#define V_I2(X) ((X)->iVal)
#define V_I2REF(X) ((X)->piVal)
#define V_I4(X) ((X)->lVal)
#define V_I4REF(X) ((X)->plVal)
#define V_I8(X) ((X)->llVal)
#define V_I8REF(X) ((X)->pllVal)
#define V_R4(X) ((X)->fltVal)
#define V_R4REF(X) ((X)->pfltVal)
#define V_R8(X) ((X)->dblVal)
#define V_R8REF(X) ((X)->pdblVal)
#define V_I1(X) ((X)->cVal)
#define V_I1REF(X) ((X)->pcVal)
#define V_UI2(X) ((X)->uiVal)
#define V_UI2REF(X) ((X)->puiVal)
#define V_UI4(X) ((X)->ulVal)
#define V_UI4REF(X) ((X)->pulVal)
#define V_UI8(X) ((X)->ullVal)
#define V_UI8REF(X) ((X)->pullVal)
#define V_INT(X) ((X)->intVal)
#define V_INTREF(X) ((X)->pintVal)
#define V_UINT(X) ((X)->uintVal)
#define V_UINTREF(X) ((X)->puintVal)
#define V_INT_PTR(X) ((X)->llVal)
#define V_UINT_PTR(X) ((X)->ullVal)
#define V_CY(X) ((X)->cyVal)
#define V_CYREF(X) ((X)->pcyVal)
#define V_DATE(X) ((X)->date)
#define V_DATEREF(X) ((X)->pdate)
#define V_BSTR(X) ((X)->bstrVal)
#define V_BSTRREF(X) ((X)->pbstrVal)
#define V_DISPATCH(X) ((X)->pdispVal)
#define V_DISPATCHREF(X) ((X)->ppdispVal)
#define V_ERROR(X) ((X)->scode)
#define V_ERRORREF(X) ((X)->pscode)
#define V_BOOL(X) ((X)->boolVal)
#define V_BOOLREF(X) ((X)->pboolVal)
#define V_UNKNOWN(X) ((X)->punkVal)
#define V_UNKNOWNREF(X) ((X)->ppunkVal)
#define V_VARIANTREF(X) ((X)->pvarVal)
#define V_ARRAY(X) ((X)->parray)
#define V_ARRAYREF(X) ((X)->pparray)
#define V_BYREF(X) ((X)->byref)
#define V_DECIMAL(X) ((X)->decVal)
#define V_DECIMALREF(X) ((X)->pdecVal)
#define V_RECORD(X) ((X)->pvRecord)
#define V_RECORDINFO(X) ((X)->pRecInfo)

// ---- IDispatch arguments -------------------------------------------------------------------
#define DISPID_UNKNOWN (-1)
#define DISPID_VALUE 0
// Names the argument that carries the new value in a property put.
#define DISPID_PROPERTYPUT (-3)
#define DISPID_NEWENUM (-4)
#define DISPID_EVALUATE (-5)
#define DISPID_CONSTRUCTOR (-6)
#define DISPID_DESTRUCTOR (-7)
#define DISPID_COLLECT (-8)
#define MEMBERID_NIL DISPID_UNKNOWN

// Bits that may be combined: a caller that cannot tell a method from a property read passes 0x1 |
// 0x2 = 3.
#define DISPATCH_METHOD 0x1
#define DISPATCH_PROPERTYGET 0x2
#define DISPATCH_PROPERTYPUT 0x4
#define DISPATCH_PROPERTYPUTREF 0x8

// Arguments arrive in reverse order: rgvarg[cArgs - 1] is the first one.
typedef struct tagDISPPARAMS {
  VARIANTARG* rgvarg;
  // Entry i names rgvarg[i], so named arguments come first. With cArgs 3 and cNamedArgs 1,
  // rgvarg[0] is the named one, rgvarg[2] the first positional and rgvarg[1] the second.
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
} DISPPARAMS;

// Filled in by Invoke when it returns DISP_E_EXCEPTION; the caller then frees the three strings.
typedef struct tagEXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  PVOID pvReserved;
  // When not null, the caller must run this before reading the strings, which may not be filled in
  // yet.
  HRESULT(STDMETHODCALLTYPE* pfnDeferredFillIn)(struct tagEXCEPINFO*);
  SCODE scode;
} EXCEPINFO, *LPEXCEPINFO;
