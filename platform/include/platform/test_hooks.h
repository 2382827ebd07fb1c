// Test hooks of the native platform layer. Compiled only natively; tests reach them through
// tests/support so that the same test source builds for Windows too.
#pragma once

#include "platform/basetypes.h"

namespace tvx::platform::hooks {

// Blocks handed out by the task allocator (CoTaskMemAlloc/Realloc, and so every BSTR and
// SAFEARRAY, which are allocated through it) and not yet freed.
LONG LiveTaskAllocations();

// Number of task allocations made so far in the process (successful or failed).
LONG TaskAllocationCount();

// Makes the allocation that comes `n` allocations from now fail (0: the very next one).
// A negative n switches failure injection off. Only one pending failure at a time.
void FailTaskAllocationAfter(LONG n);

}  // namespace tvx::platform::hooks

// ---- registry, remote nodes and class loading --------------------------------------------------
#include "platform/guid.h"
#include "platform/interfaces_core.h"

namespace tvx::platform::hooks {

// Puts the local registry back to its fresh state (empty hives holding only Software\Classes)
// and removes every remote node with its registry, class objects and records. Handles still open
// stay valid; they refer to keys that no tree holds any more (ERROR_KEY_DELETED).
void ResetRegistry();

// Adds a remote node: a machine with a registry of its own (empty but for Software\Classes) that
// RegConnectRegistry and CoCreateInstanceEx/CoGetClassObject reach by this name (compared without
// regard to case, leading "\\" ignored). False when the name is empty, names this machine, or
// the node exists already.
bool AddRemoteNode(LPCWSTR name);
// Removes the node with its registry, class objects and records. False when there is none.
bool RemoveRemoteNode(LPCWSTR name);

// A class object that answers requests for clsid on the node (one reference kept; replaces an
// earlier one for the same class). E_INVALIDARG for an unknown node or a null factory.
HRESULT RegisterRemoteClassObject(LPCWSTR node, REFCLSID clsid, IClassFactory* factory);

// One creation request that reached a node: the class, the context the caller passed, the
// number of interfaces asked for and the first of them, and what the node answered (the
// creation's result, before the interfaces were asked for).
struct RemoteActivation {
  CLSID clsid;
  DWORD clsctx;
  ULONG interfaceCount;
  IID firstInterface;
  HRESULT result;
};

// RegConnectRegistry calls that reached the node since it was added.
ULONG RemoteRegistryConnectionCount(LPCWSTR node);
// Creation requests (CoCreateInstanceEx, CoGetClassObject) that reached the node, oldest first.
ULONG RemoteActivationCount(LPCWSTR node);
bool GetRemoteActivation(LPCWSTR node, ULONG index, RemoteActivation* activation);

}  // namespace tvx::platform::hooks

// ---- time zones --------------------------------------------------------------------------------

namespace tvx::platform::hooks {

// While on, the zone is one the platform knows by its current rules only, as Wine knows a zone
// that its registry does not list: GetTimeZoneInformationForYear fails with ERROR_FILE_NOT_FOUND
// for every year, while GetTimeZoneInformation and the conversions that use it (the local file
// time calls, the zone calls given NULL rules) work as before. GetTimeZoneInformation gives such a
// zone names of its own (a '*' after each), so that whatever keeps rules per zone sees another
// zone whenever the hook is switched.
void ForgetYearlyZoneRules(bool forget);

}  // namespace tvx::platform::hooks
