// Native stand-in: creating objects by class identifier, and the ProgID lookups.
//
// Where a class object comes from, in this order:
//  1. class objects the process registered with CoRegisterClassObject (for a matching context);
//  2. with CLSCTX_INPROC_SERVER, the shared library named by the unnamed value of
//     HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32: loaded with LoadLibrary, asked through its
//     exported DllGetClassObject, and kept loaded until CoFreeUnusedLibraries finds that its
//     DllCanUnloadNow answers S_OK;
//  3. nothing: REGDB_E_CLASSNOTREG. (Local servers cannot be started natively: a class that has
//     only a LocalServer32 key gives CO_E_SERVER_EXEC_FAILURE.)
//
// Remote creation: a COSERVERINFO that names another machine, together with CLSCTX_REMOTE_SERVER
// in the context, sends the request to that machine. Natively the only machines are the remote
// nodes that test hooks add (platform/test_hooks.h); a node answers with the class objects
// registered for it, else REGDB_E_CLASSNOTREG, and records each request. A name that is neither
// this machine nor a node fails with HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE), 0x800706BA, as
// an unreachable host does. The object a node hands out is used directly (there is no proxy).
// A COSERVERINFO naming this machine, or used without CLSCTX_REMOTE_SERVER, creates locally.
#pragma once

#include "platform/basetypes.h"
#include "platform/com_api.h"
#include "platform/com_decl.h"
#include "platform/errors.h"
#include "platform/guid.h"
#include "platform/interfaces_core.h"

typedef enum tagREGCLS {
  REGCLS_SINGLEUSE = 0,
  REGCLS_MULTIPLEUSE = 1,
  REGCLS_MULTI_SEPARATE = 2,
  REGCLS_SURROGATE = 8
} REGCLS;

// The class object of rclsid, queried for riid. pvReserved is a COSERVERINFO* (or NULL).
STDAPI CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved, REFIID riid, LPVOID* ppv);

// Asks the class object for IClassFactory and creates one object. ppv null: E_POINTER.
STDAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv);

// Creates one object and asks it for every interface in pResults. Each entry gets its own hr
// and, on success, its pointer. S_OK when every entry succeeded, CO_S_NOTALLINTERFACES when some
// did, E_NOINTERFACE when none did (the object is then released). A failure to create the object
// is returned; every entry then holds a null pointer and E_NOINTERFACE. dwCount 0, pResults null
// or an entry without an interface identifier: E_INVALIDARG.
STDAPI CoCreateInstanceEx(REFCLSID rclsid, IUnknown* punkOuter, DWORD dwClsCtx, COSERVERINFO* pServerInfo,
                          DWORD dwCount, MULTI_QI* pResults);

// Registers a class object of this process (one reference is kept until CoRevokeClassObject).
// REGCLS_MULTIPLEUSE with CLSCTX_LOCAL_SERVER also serves CLSCTX_INPROC_SERVER requests;
// REGCLS_SINGLEUSE serves one request.
STDAPI CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk, DWORD dwClsContext, DWORD flags, LPDWORD lpdwRegister);
// E_INVALIDARG for a cookie that is not (or no longer) registered.
STDAPI CoRevokeClassObject(DWORD dwRegister);

// Unloads the in-process servers that CoGetClassObject loaded and whose DllCanUnloadNow returns
// S_OK (at once: there is no delay natively).
STDAPI_(void) CoFreeUnusedLibraries(void);
STDAPI_(void) CoFreeUnusedLibrariesEx(DWORD dwUnloadDelay, DWORD dwReserved);

// HKEY_CLASSES_ROOT\<ProgID>\CLSID. A missing or unparseable entry: CO_E_CLASSSTRING.
STDAPI CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid);
// HKEY_CLASSES_ROOT\CLSID\{clsid}\ProgID, in task memory the caller frees. Missing:
// REGDB_E_CLASSNOTREG.
STDAPI ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID);
