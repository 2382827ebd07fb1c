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
// How often DllCanUnloadNow was called.
typedef LONG(STDAPICALLTYPE* ProbeCanUnloadCallsFunction)();
// Probe objects alive.
typedef LONG(STDAPICALLTYPE* ProbeLiveObjectsFunction)();

#define TVX_PROBE_ENTRY_MODULE "ProbeEntryModule"
#define TVX_PROBE_GLOBALS_READY_AT_ATTACH "ProbeGlobalsReadyAtAttach"
#define TVX_PROBE_CAN_UNLOAD_CALLS "ProbeCanUnloadCalls"
#define TVX_PROBE_LIVE_OBJECTS "ProbeLiveObjects"
