// Native stand-in: the system's text for an error code.
#pragma once

#include "platform/basetypes.h"
#include "platform/com_decl.h"

#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_STRING 0x00000400
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FF

// Only the system's messages are known here (FORMAT_MESSAGE_FROM_SYSTEM, with
// FORMAT_MESSAGE_IGNORE_INSERTS and a caller's buffer), in English whatever dwLanguageId names,
// for the common COM and Win32 codes; each text ends in "\r\n" as the system's do. Returns the
// number of characters written without the terminating zero; 0 with ERROR_MR_MID_NOT_FOUND for
// a code it does not know, ERROR_INSUFFICIENT_BUFFER for a buffer too small and
// ERROR_INVALID_PARAMETER for any other form of the call.
EXTERN_C DWORD WINAPI FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                                     LPWSTR lpBuffer, DWORD nSize, void* Arguments);
