// Native stand-in: modules (shared libraries and the main program), their exported functions
// and their resources.
//
// An HMODULE is the module's load address, as on Windows: the address at which the dynamic
// loader mapped the shared library (or the program), the value dladdr reports as dli_fbase for
// any address inside it. It stays the same for as long as the module is loaded, whoever loaded it.
//
// A module's resources are data linked into it: cmake/NativeResources.cmake turns files into a
// table that the module exports under the name in platform/native_resources.h, and FindResource
// looks that table up in the module itself.
#pragma once

#include "platform/basetypes.h"
#include "platform/com_decl.h"
#include "platform/errors.h"

#ifndef MAX_PATH
#define MAX_PATH 260
#endif

// Reasons passed to a module's entry point (see platform/portable/dll_entry.h).
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

typedef INT_PTR(WINAPI* FARPROC)();
typedef INT_PTR(WINAPI* NEARPROC)();
typedef INT_PTR(WINAPI* PROC)();

// ---- loading -----------------------------------------------------------------------------------
// Loads a shared library (dlopen) or adds a reference to one already loaded; each successful
// call needs its FreeLibrary. A bare file name (no '/') is looked for beside the main program
// first, then where the dynamic loader looks. NULL with ERROR_MOD_NOT_FOUND when it cannot load.
EXTERN_C HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName);

// The flags are accepted and make no difference: natively a module loaded as a data file is still
// loaded as code (its initialisers run).
#define DONT_RESOLVE_DLL_REFERENCES 0x00000001
#define LOAD_LIBRARY_AS_DATAFILE 0x00000002
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008
#define LOAD_IGNORE_CODE_AUTHZ_LEVEL 0x00000010
#define LOAD_LIBRARY_AS_IMAGE_RESOURCE 0x00000020
#define LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE 0x00000040
#define LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR 0x00000100
#define LOAD_LIBRARY_SEARCH_APPLICATION_DIR 0x00000200
#define LOAD_LIBRARY_SEARCH_USER_DIRS 0x00000400
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#define LOAD_LIBRARY_SEARCH_DEFAULT_DIRS 0x00001000

// Drops one reference taken by LoadLibrary; the last one unloads the library (dlclose). A module
// this process did not load through LoadLibrary (the program, a library it links) is left as it
// is and the call succeeds. FALSE with ERROR_MOD_NOT_FOUND for an address that is no module.
EXTERN_C BOOL WINAPI FreeLibrary(HMODULE hLibModule);

// Thread notifications are never sent natively; TRUE.
EXTERN_C BOOL WINAPI DisableThreadLibraryCalls(HMODULE hLibModule);

// ---- finding modules ---------------------------------------------------------------------------
// NULL names the main program. Otherwise a loaded module whose path or file name equals the text
// (file names compare exactly, as the file system does). NULL with ERROR_MOD_NOT_FOUND.
EXTERN_C HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName);

#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x00000001
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004
// With GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, lpModuleName is any address inside the module.
// Natively the reference count is never changed (every call behaves as with
// GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT).
EXTERN_C BOOL WINAPI GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule);

// The module's full path (the main program for NULL). Returns the characters written without
// the terminator. When the buffer is too small the path is cut to nSize - 1 characters and a
// terminator, the call returns nSize and sets ERROR_INSUFFICIENT_BUFFER. 0 with
// ERROR_MOD_NOT_FOUND for an address that is no module.
EXTERN_C DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
EXTERN_C DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);

// A function or variable the module itself exports (not one of the libraries it depends on).
// Lookup by ordinal is not available natively: NULL with ERROR_PROC_NOT_FOUND, as for a missing
// name.
EXTERN_C FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName);

// Natively there are no short (8.3) names: the long form is the path itself, which must name an
// existing file or directory (ERROR_FILE_NOT_FOUND otherwise). Returns the length without
// terminator, or, when cchBuffer is too small, the size needed including the terminator.
EXTERN_C DWORD WINAPI GetLongPathNameW(LPCWSTR lpszShortPath, LPWSTR lpszLongPath, DWORD cchBuffer);

// ---- resources -----------------------------------------------------------------------------------
// Resource names and types are numbers (MAKEINTRESOURCE) or texts, compared without regard to
// case; a text "#123" names the number 123.
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)
#define MAKEINTRESOURCEW(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCE(i) MAKEINTRESOURCEW(i)

#define RT_CURSOR MAKEINTRESOURCE(1)
#define RT_BITMAP MAKEINTRESOURCE(2)
#define RT_ICON MAKEINTRESOURCE(3)
#define RT_MENU MAKEINTRESOURCE(4)
#define RT_DIALOG MAKEINTRESOURCE(5)
#define RT_STRING MAKEINTRESOURCE(6)
#define RT_RCDATA MAKEINTRESOURCE(10)
#define RT_VERSION MAKEINTRESOURCE(16)

// hModule NULL means the main program. NULL with ERROR_RESOURCE_DATA_NOT_FOUND when the module
// has no resources, ERROR_RESOURCE_TYPE_NOT_FOUND / ERROR_RESOURCE_NAME_NOT_FOUND otherwise.
EXTERN_C HRSRC WINAPI FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType);
EXTERN_C HRSRC WINAPI FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType);
// The data stays where the module holds it: valid while the module is loaded, never to be written.
EXTERN_C HGLOBAL WINAPI LoadResource(HMODULE hModule, HRSRC hResInfo);
EXTERN_C LPVOID WINAPI LockResource(HGLOBAL hResData);
EXTERN_C DWORD WINAPI SizeofResource(HMODULE hModule, HRSRC hResInfo);

// The unsuffixed names, as a Unicode build of Windows code sees them.
#define LoadLibrary LoadLibraryW
#define GetModuleHandle GetModuleHandleW
#define GetModuleHandleEx GetModuleHandleExW
#define GetModuleFileName GetModuleFileNameW
#define GetLongPathName GetLongPathNameW
#define FindResource FindResourceW
