// Native stand-in: conversion between UTF-16 and 8-bit text, and the lstr* helpers.
//
// Natively the ANSI and OEM code pages (CP_ACP, CP_OEMCP, CP_THREAD_ACP) are UTF-8: text in the
// 8-bit form is UTF-8 whichever of them is named. Other code pages are refused with
// ERROR_INVALID_PARAMETER.
#pragma once

#include "platform/basetypes.h"
#include "platform/com_decl.h"

typedef CHAR* LPCH;
typedef const CHAR* LPCCH;
typedef WCHAR* LPWCH;
typedef const WCHAR* LPCWCH;

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_MACCP 2
#define CP_THREAD_ACP 3
#define CP_UTF8 65001

#define MB_PRECOMPOSED 0x00000001
#define MB_COMPOSITE 0x00000002
#define MB_USEGLYPHCHARS 0x00000004
#define MB_ERR_INVALID_CHARS 0x00000008

#define WC_DISCARDNS 0x00000010
#define WC_SEPCHARS 0x00000020
#define WC_DEFAULTCHAR 0x00000040
#define WC_ERR_INVALID_CHARS 0x00000080
#define WC_COMPOSITECHECK 0x00000200
#define WC_NO_BEST_FIT_CHARS 0x00000400

// cbMultiByte / cchWideChar of -1: the input is zero-terminated and the terminator is converted
// (and counted) too. An output size of 0 asks for the size needed and writes nothing. A buffer
// that is too small gives 0 and ERROR_INSUFFICIENT_BUFFER. Malformed input becomes U+FFFD unless
// MB_ERR_INVALID_CHARS / WC_ERR_INVALID_CHARS ask for ERROR_NO_UNICODE_TRANSLATION instead.
EXTERN_C int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCCH lpMultiByteStr,
                                        int cbMultiByte, LPWSTR lpWideCharStr, int cchWideChar);
// For the UTF-8 code pages there is never a default character: *lpUsedDefaultChar (if given)
// becomes FALSE. CP_UTF8 itself refuses lpDefaultChar/lpUsedDefaultChar, as on Windows.
EXTERN_C int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr,
                                        int cchWideChar, LPSTR lpMultiByteStr, int cbMultiByte,
                                        LPCCH lpDefaultChar, LPBOOL lpUsedDefaultChar);

// Lengths without the terminator; NULL counts as empty.
EXTERN_C int WINAPI lstrlenW(LPCWSTR lpString);
EXTERN_C int WINAPI lstrlenA(LPCSTR lpString);
// Natively these compare code units (ordinal), lstrcmpiW after folding ASCII letters; Windows
// compares linguistically. Result -1, 0 or 1; NULL sorts before every string.
EXTERN_C int WINAPI lstrcmpW(LPCWSTR lpString1, LPCWSTR lpString2);
EXTERN_C int WINAPI lstrcmpiW(LPCWSTR lpString1, LPCWSTR lpString2);
