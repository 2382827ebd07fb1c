// The descriptions of the server object's failures (com/error_info.h): the connection, the
// ProgID and node of Connect (the HDA server's own codes: convert/historian_error.h).
#pragma once

#include <windows.h>
#include <ole2.h>

#include "convert/historian_error.h"

namespace tvx::server {

// E_FAIL: "not connected to a historian: call Connect first".
HRESULT ReportNotConnected() noexcept;

// E_FAIL: the connected historian lacks `interfaceName` (it cannot serve the member).
HRESULT ReportMissingInterface(LPCOLESTR interfaceName) noexcept;

// Connect's failures, each returning `hr`.
enum class ConnectProblem {
  kNotRegistered,     // the ProgID is known neither here nor (with a node) on the node
  kNodeUnreachable,   // not known here, and the node's registry cannot be reached
  kNoClass,           // the ProgID's CLSID entry is missing, empty or too long
  kBadClass,          // the CLSID entry is no class identifier
  kNotCreated,        // creating the class failed
  kNotAHistorian,     // the object made offers no IOPCHDA_Server
  kNoShutdownPoint,   // connected, but the shutdown notification could not be subscribed
};
HRESULT ReportConnectProblem(HRESULT hr, ConnectProblem problem, LPCOLESTR progId, LPCOLESTR node) noexcept;

}  // namespace tvx::server
