#include "server/server_errors.h"

#include "com/error_info.h"
#include "com/owners.h"

namespace tvx::server {

using com::MessageText;

HRESULT ReportNotConnected() noexcept {
  return com::ReportError(E_FAIL, OLESTR("not connected to a historian: call Connect first"));
}

HRESULT ReportMissingInterface(LPCOLESTR interfaceName) noexcept {
  MessageText text;
  text.Append(OLESTR("the connected historian does not offer ")).Append(interfaceName)
      .Append(OLESTR(", which this member needs"));
  return com::ReportError(E_FAIL, text);
}

namespace {

MessageText& AppendWhere(MessageText& text, LPCOLESTR node) noexcept {
  if (!node) return text.Append(OLESTR(" on this machine"));
  return text.Append(OLESTR(" on node '")).Append(node).Append(OLESTR("'"));
}

}  // namespace

HRESULT ReportConnectProblem(HRESULT hr, ConnectProblem problem, LPCOLESTR progId, LPCOLESTR node) noexcept {
  if (!progId) progId = OLESTR("");
  MessageText text;
  switch (problem) {
    case ConnectProblem::kNotRegistered:
      text.Append(OLESTR("no historian is registered under the ProgID '")).Append(progId).Append(OLESTR("'"));
      AppendWhere(text, node);
      if (node) text.Append(OLESTR(" or on this machine"));
      break;
    case ConnectProblem::kNodeUnreachable:
      text.Append(OLESTR("no historian is registered under the ProgID '")).Append(progId)
          .Append(OLESTR("' on this machine, and the registry of node '")).Append(node ? node : OLESTR(""))
          .Append(OLESTR("' cannot be reached"));
      break;
    case ConnectProblem::kNoClass:
      text.Append(OLESTR("the ProgID '")).Append(progId)
          .Append(OLESTR("' is registered without a class identifier (its CLSID entry is missing, empty or too long)"));
      break;
    case ConnectProblem::kBadClass:
      text.Append(OLESTR("the ProgID '")).Append(progId)
          .Append(OLESTR("' is registered with a CLSID entry that is no class identifier: ")).AppendSystemText(hr);
      break;
    case ConnectProblem::kNotCreated:
      text.Append(OLESTR("the historian '")).Append(progId).Append(OLESTR("' could not be created"));
      if (node) text.Append(OLESTR(" on node '")).Append(node).Append(OLESTR("'"));
      text.Append(OLESTR(": ")).AppendSystemText(hr);
      break;
    case ConnectProblem::kNotAHistorian:
      text.Append(OLESTR("the object registered under the ProgID '")).Append(progId)
          .Append(OLESTR("' is not an HDA historian (it offers no IOPCHDA_Server)"));
      break;
    case ConnectProblem::kNoShutdownPoint:
      text.Append(OLESTR("connected to the historian '")).Append(progId)
          .Append(OLESTR("', but its shutdown notification could not be subscribed: ")).AppendSystemText(hr);
      break;
  }
  return com::ReportError(hr, text);
}

}  // namespace tvx::server
