#include "server/progid_lookup.h"

#include <utility>

#include "com/hresult_macros.h"
#include "com/owners.h"
#include "com/registry_key.h"
#include "server/server_errors.h"

namespace tvx::server {
namespace {

// The size of the buffer the class identifier text is read into, terminating zero included.
constexpr LONG kClassTextBytes = 256;

// The longest name a registry key can have. A longer ProgID names no key; it is refused before
// the registry is asked, whose handling of over-long names (truncation, other codes) differs.
constexpr size_t kMaxKeyNameLength = 255;

// The longest name a machine can have: a fully qualified DNS name (255 characters; a NetBIOS
// name or an address is shorter), after the two backslashes of the UNC form that the registry
// also accepts. A longer node names no machine; it is refused before the registry or COM is
// asked, whose handling of over-long names differs (a remote registry connection given one
// under Wine frees memory it does not own).
constexpr size_t kMaxMachineNameLength = 255;

bool LongerThan(LPCOLESTR text, size_t limit) noexcept {
  for (size_t i = 0; i <= limit; ++i) {
    if (text[i] == 0) return false;
  }
  return true;
}

bool LongerThanAMachineName(LPCOLESTR node) noexcept {
  if (node[0] == '\\' && node[1] == '\\') node += 2;
  return LongerThan(node, kMaxMachineNameLength);
}

// The text in the ANSI code page, zero-terminated, in task memory. A null text is empty.
HRESULT ToAnsi(LPCOLESTR text, com::UniqueTaskMem<char>* out) noexcept {
  if (!text) text = OLESTR("");
  const int bytes = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  TVX_RETURN_HR_IF(E_FAIL, bytes <= 0);
  com::UniqueTaskMem<char> converted(static_cast<char*>(CoTaskMemAlloc(static_cast<SIZE_T>(bytes))));
  TVX_RETURN_IF_NULL_ALLOC(converted.get());
  if (WideCharToMultiByte(CP_ACP, 0, text, -1, converted.get(), bytes, nullptr, nullptr) != bytes) {
    return E_FAIL;
  }
  *out = std::move(converted);
  return S_OK;
}

}  // namespace

HRESULT LookUpProgIdClass(LPCOLESTR progId, LPCOLESTR node, CLSID* clsid) noexcept {
  const auto refuse = [progId, node](ConnectProblem problem) noexcept {
    return ReportConnectProblem(E_FAIL, problem, progId, node);
  };
  if (!progId || progId[0] == 0 || LongerThan(progId, kMaxKeyNameLength)) return refuse(ConnectProblem::kNotRegistered);
  if (node && LongerThanAMachineName(node)) return refuse(ConnectProblem::kNodeUnreachable);

  com::UniqueTaskMem<char> progIdAnsi;
  TVX_RETURN_IF_FAILED(ToAnsi(progId, &progIdAnsi));
  com::UniqueTaskMem<char> nodeAnsi;
  if (node) TVX_RETURN_IF_FAILED(ToAnsi(node, &nodeAnsi));

  // This machine first; the node's registry only when this one does not know the ProgID.
  com::RegistryKey progIdKey;
  LSTATUS status = RegOpenKeyExA(HKEY_CLASSES_ROOT, progIdAnsi.get(), 0, KEY_READ, progIdKey.put());
  com::RegistryKey nodeMachine;
  com::RegistryKey nodeClasses;
  if (status != ERROR_SUCCESS && node) {
    // A remote registry offers HKEY_LOCAL_MACHINE, not HKEY_CLASSES_ROOT: the node's classes are
    // read from the machine-wide classes key that its HKEY_CLASSES_ROOT shows.
    if (RegConnectRegistryA(nodeAnsi.get(), HKEY_LOCAL_MACHINE, nodeMachine.put()) != ERROR_SUCCESS ||
        RegOpenKeyExA(nodeMachine.get(), "SOFTWARE\\Classes", 0, KEY_READ, nodeClasses.put()) !=
            ERROR_SUCCESS) {
      return refuse(ConnectProblem::kNodeUnreachable);
    }
    status = RegOpenKeyExA(nodeClasses.get(), progIdAnsi.get(), 0, KEY_READ, progIdKey.put());
  }
  if (status != ERROR_SUCCESS) return refuse(ConnectProblem::kNotRegistered);

  char text[kClassTextBytes] = {};
  LONG size = kClassTextBytes;
  if (RegQueryValueA(progIdKey.get(), "CLSID", text, &size) != ERROR_SUCCESS) return refuse(ConnectProblem::kNoClass);
  text[kClassTextBytes - 1] = 0;
  // The older query answers an existing key without a value with an empty text.
  if (text[0] == 0) return refuse(ConnectProblem::kNoClass);

  OLECHAR wide[kClassTextBytes];
  if (MultiByteToWideChar(CP_ACP, 0, text, -1, wide, kClassTextBytes) == 0) return refuse(ConnectProblem::kNoClass);
  const HRESULT parsed = CLSIDFromString(wide, clsid);
  if (FAILED(parsed)) return ReportConnectProblem(parsed, ConnectProblem::kBadClass, progId, node);
  return parsed;
}

}  // namespace tvx::server
