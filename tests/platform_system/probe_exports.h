// What the probe server exports besides the COM entry points, for the tests to fetch with
// GetProcAddress.
#pragma once

#include <windows.h>

// The value IProbeCustom::Ping of a probe object answers.
constexpr LONG kProbePingValue = 0x50524F42;

// The instance handle DllMain received at process attach.
typedef HMODULE(STDAPICALLTYPE* ProbeEntryModuleFunction)();
// Whether DllMain found the server's global objects constructed at process attach.
typedef BOOL(STDAPICALLTYPE* ProbeGlobalsReadyAtAttachFunction)();
// Makes DllMain write, at process detach, the DWORD value GlobalsAliveAtDetach (1 when the
// server's global objects were not yet destroyed) into HKEY_CURRENT_USER\<key>.
typedef void(STDAPICALLTYPE* ProbeReportDetachToFunction)(LPCOLESTR key);
// How often DllCanUnloadNow was called.
typedef LONG(STDAPICALLTYPE* ProbeCanUnloadCallsFunction)();
// Probe objects alive.
typedef LONG(STDAPICALLTYPE* ProbeLiveObjectsFunction)();

#define TVX_PROBE_ENTRY_MODULE "ProbeEntryModule"
#define TVX_PROBE_GLOBALS_READY_AT_ATTACH "ProbeGlobalsReadyAtAttach"
#define TVX_PROBE_REPORT_DETACH_TO "ProbeReportDetachTo"
#define TVX_PROBE_CAN_UNLOAD_CALLS "ProbeCanUnloadCalls"
#define TVX_PROBE_LIVE_OBJECTS "ProbeLiveObjects"
