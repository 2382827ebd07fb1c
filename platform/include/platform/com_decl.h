// Native stand-in: the macros with which COM interfaces and API functions are declared, as
// widl's generated headers and our own code use them. Interfaces are C++ structs with a vtable;
// calling conventions are the platform's default.
#pragma once

#include "platform/basetypes.h"

#define interface struct
#define MIDL_INTERFACE(x) struct DECLSPEC_UUID(x) DECLSPEC_NOVTABLE
#define BEGIN_INTERFACE
#define END_INTERFACE
#define CONST_VTBL const
#define PURE = 0
#define FORCEINLINE inline __attribute__((always_inline))
#define DECLSPEC_NOTHROW
#define DECLSPEC_IMPORT

#define STDMETHOD(method) virtual HRESULT STDMETHODCALLTYPE method
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE
#define STDAPI EXTERN_C HRESULT STDAPICALLTYPE
#define STDAPI_(type) EXTERN_C type STDAPICALLTYPE
#define WINOLEAPI STDAPI
#define WINOLEAPI_(type) STDAPI_(type)
#define WINOLEAUTAPI STDAPI
#define WINOLEAUTAPI_(type) STDAPI_(type)
#define WINBASEAPI EXTERN_C

// Calling-convention marks of the RPC runtime that widl's headers put on the marshalling
// prototypes they declare (unused natively).
#define __RPC_USER
#define __RPC_STUB
#define __RPC_API
#define __RPC_FAR
#define __RPC_CALLEE
#define RPC_ENTRY
