// Native stand-in: the process environment, through the C library's environment (so a variable
// set before the program started, or by setenv, is seen). Narrow texts pass through unchanged
// (UTF-8 natively).
#pragma once

#include "platform/basetypes.h"
#include "platform/com_decl.h"
#include "platform/errors.h"

#ifndef ERROR_ENVVAR_NOT_FOUND
#define ERROR_ENVVAR_NOT_FOUND 203L
#endif

// The value of variable lpName. When it fits in nSize characters with its terminator: copied,
// and the result is its length without the terminator. Otherwise the result is the size it needs,
// terminator included, and nothing is copied. 0 with ERROR_ENVVAR_NOT_FOUND when it is not set.
EXTERN_C DWORD WINAPI GetEnvironmentVariableA(LPCSTR lpName, LPSTR lpBuffer, DWORD nSize);

// Sets variable lpName to lpValue, or removes it when lpValue is NULL. FALSE for a null or empty
// name or one containing '='.
EXTERN_C BOOL WINAPI SetEnvironmentVariableA(LPCSTR lpName, LPCSTR lpValue);
