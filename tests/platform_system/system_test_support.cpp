/*
 * Resolves file names against the running program's directory instead of the working directory,
 * reads registry strings, and clears registry trees around tests. ScratchKey and ClassesCleanup
 * delete their tree on construction and again on destruction, so leftovers of a run that was cut
 * short cannot influence the next one. The node functions forward to the native platform's hooks
 * when TVX_NATIVE_PLATFORM is defined; otherwise they are stubs that let the same tests compile.
 */
#include "system_test_support.h"

#include <optional>

#if defined(TVX_NATIVE_PLATFORM)
#include "platform/test_hooks.h"
#endif

// The extra macro level expands TVX_PROBE_FILE first; used directly, OLESTR would paste its L
// prefix onto the macro's name.
#define TVX_WIDE_TEXT(text) OLESTR(text)

namespace tvx::test {

OleString BesideProgram(const OleString& fileName) {
  OLECHAR path[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
  OleString program(path, length);
  // Either separator is accepted, and the cut keeps it: "C:\t\run.exe" gives "C:\t\" plus the file
  // name.
  const size_t separator = program.find_last_of(OLESTR("\\/"));
  if (separator == OleString::npos) return fileName;
  return program.substr(0, separator + 1) + fileName;
}

OleString ProbeFileName() { return OleString(TVX_WIDE_TEXT(TVX_PROBE_FILE)); }

OleString ProbePath() { return BesideProgram(ProbeFileName()); }

OleString ReadString(HKEY root, const OleString& path, LPCOLESTR valueName, bool* found) {
  com::RegistryKey key;
  // The optional separates a value that exists but is empty (found is true) from one that could
  // not be read (found is false); the returned text is empty in both cases.
  std::optional<OleString> text;
  if (OpenRegistryKey(root, path, &key, KEY_QUERY_VALUE) == ERROR_SUCCESS) {
    text = ReadRegistryString(key.get(), valueName);
  }
  *found = text.has_value();
  return text.value_or(OleString());
}

ScratchKey::ScratchKey(const char* name) : path_(Ole("Software\\TvxPlatformSystemTest\\") + Ole(name)) {
  RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
  RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key_.put(), nullptr);
}

ScratchKey::~ScratchKey() {
  // Close the handle first: Windows keeps a deleted key until its last handle is closed, and the
  // parent could then not be removed.
  key_.reset();
  RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
  // The common parent goes too once the last test has left it empty.
  RegDeleteKeyW(HKEY_CURRENT_USER, OLESTR("Software\\TvxPlatformSystemTest"));
}

ClassesCleanup::ClassesCleanup(OleString path) : path_(std::move(path)) {
  RegDeleteTreeW(HKEY_CLASSES_ROOT, path_.c_str());
}

ClassesCleanup::~ClassesCleanup() { RegDeleteTreeW(HKEY_CLASSES_ROOT, path_.c_str()); }

}  // namespace tvx::test

namespace tvx::test::nodes {

#if defined(TVX_NATIVE_PLATFORM)

namespace hooks = tvx::platform::hooks;

bool Add(LPCOLESTR name) { return hooks::AddRemoteNode(name); }
bool Remove(LPCOLESTR name) { return hooks::RemoveRemoteNode(name); }
void ResetRegistry() { hooks::ResetRegistry(); }
HRESULT RegisterClassObject(LPCOLESTR node, REFCLSID clsid, IClassFactory* factory) {
  return hooks::RegisterRemoteClassObject(node, clsid, factory);
}
ULONG RegistryConnections(LPCOLESTR node) { return hooks::RemoteRegistryConnectionCount(node); }
ULONG Activations(LPCOLESTR node) { return hooks::RemoteActivationCount(node); }
bool GetActivation(LPCOLESTR node, ULONG index, Activation* activation) {
  hooks::RemoteActivation record;
  if (!hooks::GetRemoteActivation(node, index, &record)) return false;
  *activation = {record.clsid, record.clsctx, record.interfaceCount, record.firstInterface, record.result};
  return true;
}

#else

bool Add(LPCOLESTR) { return false; }
bool Remove(LPCOLESTR) { return false; }
void ResetRegistry() {}
HRESULT RegisterClassObject(LPCOLESTR, REFCLSID, IClassFactory*) { return E_NOTIMPL; }
ULONG RegistryConnections(LPCOLESTR) { return 0; }
ULONG Activations(LPCOLESTR) { return 0; }
bool GetActivation(LPCOLESTR, ULONG, Activation*) { return false; }

#endif

}  // namespace tvx::test::nodes
