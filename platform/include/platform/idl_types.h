// Native stand-in: the IDL base types that widl's generated headers may name.
#pragma once

#include "platform/basetypes.h"

typedef unsigned char byte;
typedef unsigned char boolean;
typedef int64_t hyper;
typedef uint64_t MIDL_uhyper;
typedef int8_t INT8;
typedef uint8_t UINT8;
typedef int16_t INT16;
typedef uint16_t UINT16;
typedef int32_t INT32;
typedef uint32_t UINT32;
typedef int64_t INT64;
typedef uint64_t UINT64;
typedef int32_t LONG32;
typedef uint32_t ULONG32;
typedef uint32_t DWORD32;
typedef void* handle_t;
typedef ULONG error_status_t;
