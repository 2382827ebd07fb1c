// Native stand-in: loading and registering type libraries.
//
// The loader reads type libraries in the binary format that widl and MIDL write (the "MSFT"
// format), from a .tlb file or from a module's TYPELIB resource. It reads the library's
// attributes (identifier, version, locale, system kind, flags), its name, help string, help
// context and help file, and for each type description its kind, identifier, flags, name and
// help string. That is what registration needs.
//
// The ITypeLib it returns answers GetTypeInfoCount, GetTypeInfoType, GetLibAttr,
// ReleaseTLibAttr and GetDocumentation. It has no ITypeInfo to give: GetTypeInfo and
// GetTypeInfoOfGuid return TYPE_E_ELEMENTNOTFOUND for what the library lacks and E_NOTIMPL for
// what it has, and GetTypeComp, IsName and FindName E_NOTIMPL. So IDispatch served from type
// information works in the Windows build only.
#pragma once

#include "platform/automation_types.h"
#include "platform/basetypes.h"
#include "platform/com_decl.h"
#include "platform/errors.h"
#include "platform/guid.h"
#include "platform/interfaces_automation.h"
#include "platform/typeinfo_types.h"

// szFile names a .tlb file, or a module whose TYPELIB resource 1 holds the library; a module path
// followed by "\<n>" takes resource n instead. A module not yet loaded is loaded for the call
// (natively that runs its initialisers). TYPE_E_CANTLOADLIBRARY when the file is missing or
// holds no type library, TYPE_E_INVDATAREAD when the library is damaged.
STDAPI LoadTypeLib(LPCOLESTR szFile, ITypeLib** pptlib);
// REGKIND_REGISTER also registers the library (RegisterTypeLib with the path it was loaded from);
// REGKIND_DEFAULT and REGKIND_NONE do not.
STDAPI LoadTypeLibEx(LPCOLESTR szFile, REGKIND regkind, ITypeLib** pptlib);

// Writes, under HKEY_CLASSES_ROOT:
//   TypeLib\{libid}\<major>.<minor> (hexadecimal)  = the help string, else the library's name
//     <lcid in hex>\win32 | win64 (the library's system kind) = szFullPath
//     FLAGS   = the library flags, in decimal
//     HELPDIR = szHelpDir; when szHelpDir is null, the one already registered, else the
//       directory of szFullPath
//   Interface\{iid} = name, for every dual, OLE-automation or dispatch interface, with
//     ProxyStubClsid and ProxyStubClsid32 = the Automation marshaler
//     {00020424-0000-0000-C000-000000000046} ({00020420-...} for a pure dispinterface), and
//     TypeLib = {libid} with the named value Version = "<major>.<minor>".
// Natively only libraries from LoadTypeLib can be registered (E_NOTIMPL for any other ITypeLib).
STDAPI RegisterTypeLib(ITypeLib* ptlib, LPOLESTR szFullPath, LPOLESTR szHelpDir);

// RegisterTypeLib for the current user: the same keys, written through HKEY_CLASSES_ROOT as
// RegOverridePredefKey maps it (Windows writes them under HKEY_CURRENT_USER\Software\Classes).
STDAPI RegisterTypeLibForUser(ITypeLib* ptlib, LPOLESTR szFullPath, LPOLESTR szHelpDir);

// Removes the registration of that version, locale and system kind, the interface keys the
// library registered, and the keys left empty. E_INVALIDARG when that registration is missing.
STDAPI UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID lcid, SYSKIND syskind);

// Finds the registered path (the same major version with the highest minor version that is at
// least wVerMinor; the locale itself, else its primary language, else locale 0) and loads it.
// TYPE_E_LIBNOTREGISTERED when no registration matches.
STDAPI LoadRegTypeLib(REFGUID rguid, WORD wVerMajor, WORD wVerMinor, LCID lcid, ITypeLib** pptlib);
STDAPI QueryPathOfRegTypeLib(REFGUID guid, USHORT wMaj, USHORT wMin, LCID lcid, LPBSTR lpbstrPathName);
