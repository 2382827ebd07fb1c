// Native stand-in: the Win32 registry, held in memory for the life of the process.
//
// Each machine has the hives HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER (each holding
// Software\Classes from the start) and HKEY_USERS. HKEY_CLASSES_ROOT is the key
// HKEY_LOCAL_MACHINE\Software\Classes itself, as in Wine: what is written through one is read
// through the other. Windows also merges HKEY_CURRENT_USER\Software\Classes into
// HKEY_CLASSES_ROOT; neither Wine 8 nor this registry does, so code and tests that must find
// their classes write them through HKEY_CLASSES_ROOT.
//
// The local machine's hives are the process's own. Test hooks (platform/test_hooks.h) add remote
// nodes, each with hives of its own, that RegConnectRegistry reaches by the node's name.
//
// Key and value names compare case-insensitively (ASCII and Latin-1 letters) and keep the case
// they were first given. Subkeys and values enumerate sorted by name (Windows enumerates values
// in the order they were set; callers must not rely on either order). Handles carry the access
// they were opened with: setting or deleting a value needs KEY_SET_VALUE, reading values
// KEY_QUERY_VALUE, enumerating subkeys KEY_ENUMERATE_SUB_KEYS, else ERROR_ACCESS_DENIED (creating
// a subkey is not checked, as in Wine). A handle to a key deleted meanwhile answers
// ERROR_KEY_DELETED. String data stored without its terminator is read back with one. Every
// function is safe to call from any thread.
//
// The -A forms convert names and string data between the ANSI code page and UTF-16 the way
// MultiByteToWideChar/WideCharToMultiByte with CP_ACP do; sizes they report are ANSI bytes.
#pragma once

#include "platform/basetypes.h"
#include "platform/errors.h"

#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)((LONG)0x80000000))
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)((LONG)0x80000001))
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)((LONG)0x80000002))
#define HKEY_USERS ((HKEY)(ULONG_PTR)((LONG)0x80000003))

// Value types. REG_MULTI_SZ, REG_QWORD and the rest are stored and returned as bytes too.
#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_DWORD_LITTLE_ENDIAN 4
#define REG_DWORD_BIG_ENDIAN 5
#define REG_LINK 6
#define REG_MULTI_SZ 7
#define REG_QWORD 11
#define REG_QWORD_LITTLE_ENDIAN 11

// Access rights.
#define DELETE 0x00010000L
#define READ_CONTROL 0x00020000L
#define WRITE_DAC 0x00040000L
#define WRITE_OWNER 0x00080000L
#define SYNCHRONIZE 0x00100000L
#define STANDARD_RIGHTS_READ READ_CONTROL
#define STANDARD_RIGHTS_WRITE READ_CONTROL
#define STANDARD_RIGHTS_EXECUTE READ_CONTROL
#define STANDARD_RIGHTS_REQUIRED 0x000F0000L
#define STANDARD_RIGHTS_ALL 0x001F0000L
#define MAXIMUM_ALLOWED 0x02000000L
#define GENERIC_READ 0x80000000L
#define GENERIC_WRITE 0x40000000L
#define GENERIC_EXECUTE 0x20000000L
#define GENERIC_ALL 0x10000000L

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
#define KEY_WOW64_32KEY 0x0200
#define KEY_WOW64_64KEY 0x0100
#define KEY_WOW64_RES 0x0300
#define KEY_READ ((STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY) & ~SYNCHRONIZE)
#define KEY_WRITE ((STANDARD_RIGHTS_WRITE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY) & ~SYNCHRONIZE)
#define KEY_EXECUTE (KEY_READ & ~SYNCHRONIZE)
#define KEY_ALL_ACCESS                                                                       \
  ((STANDARD_RIGHTS_ALL | KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY |             \
    KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY | KEY_CREATE_LINK) &                                 \
   ~SYNCHRONIZE)

// RegCreateKeyEx options and dispositions. Volatile keys are kept like any other (the whole
// registry lives only as long as the process).
#define REG_OPTION_RESERVED 0x00000000L
#define REG_OPTION_NON_VOLATILE 0x00000000L
#define REG_OPTION_VOLATILE 0x00000001L
#define REG_OPTION_CREATE_LINK 0x00000002L
#define REG_OPTION_BACKUP_RESTORE 0x00000004L
#define REG_CREATED_NEW_KEY 0x00000001L
#define REG_OPENED_EXISTING_KEY 0x00000002L

struct _SECURITY_ATTRIBUTES;
typedef struct _SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;

// Opens a subkey (a path of names separated by backslashes). A null or empty lpSubKey opens a
// new handle to hKey itself. ERROR_FILE_NOT_FOUND when a component is missing.
EXTERN_C LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                                      PHKEY phkResult);
EXTERN_C LSTATUS WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                                      PHKEY phkResult);

// Opens the subkey, creating every missing component. lpClass and lpSecurityAttributes are
// ignored; lpdwDisposition (optional) tells whether the last component was created.
EXTERN_C LSTATUS WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass,
                                        DWORD dwOptions, REGSAM samDesired,
                                        LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                                        LPDWORD lpdwDisposition);
EXTERN_C LSTATUS WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass,
                                        DWORD dwOptions, REGSAM samDesired,
                                        LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                                        LPDWORD lpdwDisposition);

// Closing a predefined key does nothing and succeeds; an unknown handle is ERROR_INVALID_HANDLE.
EXTERN_C LSTATUS WINAPI RegCloseKey(HKEY hKey);

// Stores cbData bytes as given (for strings the caller includes the terminator). A null or empty
// lpValueName names the key's unnamed (default) value.
EXTERN_C LSTATUS WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType,
                                       const BYTE* lpData, DWORD cbData);
EXTERN_C LSTATUS WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType,
                                       const BYTE* lpData, DWORD cbData);

// lpType and lpcbData are optional. With lpData null the size is reported and the call succeeds;
// with a buffer too small for the value, ERROR_MORE_DATA and *lpcbData = the size needed.
// A missing value is ERROR_FILE_NOT_FOUND.
EXTERN_C LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                         LPBYTE lpData, LPDWORD lpcbData);
EXTERN_C LSTATUS WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                         LPBYTE lpData, LPDWORD lpcbData);

// The older calls on the unnamed value of a subkey (hKey itself when lpSubKey is null or
// empty). RegQueryValue reports the string's size in bytes including its terminator, succeeds
// with an empty string when the key exists but has no unnamed value, and answers
// ERROR_MORE_DATA (with the size needed) when the buffer is too small. RegSetValue creates the
// subkey as needed, accepts only REG_SZ and takes the length from the string, not from cbData.
EXTERN_C LSTATUS WINAPI RegQueryValueW(HKEY hKey, LPCWSTR lpSubKey, LPWSTR lpData, PLONG lpcbData);
EXTERN_C LSTATUS WINAPI RegQueryValueA(HKEY hKey, LPCSTR lpSubKey, LPSTR lpData, PLONG lpcbData);
EXTERN_C LSTATUS WINAPI RegSetValueW(HKEY hKey, LPCWSTR lpSubKey, DWORD dwType, LPCWSTR lpData, DWORD cbData);

// Deletes one key that has no subkeys (ERROR_ACCESS_DENIED otherwise, and for the root of a
// hive). An empty lpSubKey deletes hKey's own key.
EXTERN_C LSTATUS WINAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);
// Deletes the subkey with everything below it; with lpSubKey null, empties hKey (its subkeys and
// values) and keeps hKey itself.
EXTERN_C LSTATUS WINAPI RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey);
EXTERN_C LSTATUS WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);

// Enumeration. *lpcchName is the buffer's size in characters on entry and the name's length
// without terminator on success; too small a buffer gives ERROR_MORE_DATA. Past the last entry:
// ERROR_NO_MORE_ITEMS. Keys have no class (an empty one is reported) and no write time (zero).
EXTERN_C LSTATUS WINAPI RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName,
                                      LPDWORD lpReserved, LPWSTR lpClass, LPDWORD lpcchClass,
                                      PFILETIME lpftLastWriteTime);
EXTERN_C LSTATUS WINAPI RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName,
                                      LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);

// Counts and longest lengths (in characters, without terminator; data in bytes). Every out
// parameter is optional; class, security descriptor size and write time are reported empty.
EXTERN_C LSTATUS WINAPI RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                                         LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen,
                                         LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                                         LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                                         LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime);

// Reaches a predefined key of a machine. lpMachineName null, empty, or this machine's name (see
// GetComputerName; a leading "\\" is allowed) gives a handle to the local key. The name of a
// remote node added by a test hook gives the node's key (HKEY_LOCAL_MACHINE, HKEY_USERS and
// HKEY_CLASSES_ROOT; HKEY_CURRENT_USER is not reachable remotely: ERROR_INVALID_HANDLE). Any other
// name fails at once with ERROR_BAD_NETPATH. The handle is closed with RegCloseKey.
// Maps HKEY_CLASSES_ROOT of this process to the key hNewHKey names (a handle from RegOpenKeyEx
// or RegCreateKeyEx, which may be closed afterwards), or back to its own key when hNewHKey is
// null. Only HKEY_CLASSES_ROOT can be mapped here: any other key gives ERROR_INVALID_PARAMETER,
// as does a predefined key as the target.
EXTERN_C LSTATUS WINAPI RegOverridePredefKey(HKEY hKey, HKEY hNewHKey);

EXTERN_C LSTATUS WINAPI RegConnectRegistryW(LPCWSTR lpMachineName, HKEY hKey, PHKEY phkResult);
EXTERN_C LSTATUS WINAPI RegConnectRegistryA(LPCSTR lpMachineName, HKEY hKey, PHKEY phkResult);

// This machine's name: the host name up to its first dot, in upper case. *nSize is the buffer's
// size in characters on entry and the name's length without terminator on success; too small
// a buffer gives FALSE with ERROR_BUFFER_OVERFLOW and *nSize = the size needed with terminator.
#define MAX_COMPUTERNAME_LENGTH 15
#ifndef ERROR_BUFFER_OVERFLOW
#define ERROR_BUFFER_OVERFLOW 111L
#endif
EXTERN_C BOOL WINAPI GetComputerNameW(LPWSTR lpBuffer, LPDWORD nSize);

// The unsuffixed names, as a Unicode build of Windows code sees them.
#define RegOpenKeyEx RegOpenKeyExW
#define RegCreateKeyEx RegCreateKeyExW
#define RegSetValueEx RegSetValueExW
#define RegQueryValueEx RegQueryValueExW
#define RegQueryValue RegQueryValueW
#define RegSetValue RegSetValueW
#define RegDeleteKey RegDeleteKeyW
#define RegDeleteTree RegDeleteTreeW
#define RegDeleteValue RegDeleteValueW
#define RegEnumKeyEx RegEnumKeyExW
#define RegEnumValue RegEnumValueW
#define RegQueryInfoKey RegQueryInfoKeyW
#define RegConnectRegistry RegConnectRegistryW
#define GetComputerName GetComputerNameW
