/*
 * Chooses between machine and per-user registration and runs the callback it is given. For a user
 * install, a scope object redirects HKEY_CLASSES_ROOT and sets a process-wide flag before the
 * callback starts, and its destructor undoes both. Code running inside the callback can ask
 * RegisteringForUser which case applies.
 */
#include "module/per_user_registration.h"

#include "com/registry_key.h"

namespace tvx::registrar {
namespace {

bool g_forUser = false;

bool IsUser(LPCWSTR text) noexcept {
  static const OLECHAR kUser[] = OLESTR("user");
  for (size_t i = 0;; ++i) {
    OLECHAR c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<OLECHAR>(c - 'A' + 'a');
    // Comparing the terminator too makes the match exact and ends the loop in time: "use" fails at
    // index 3 and "users" at index 4.
    if (c != kUser[i]) return false;
    if (c == 0) return true;
  }
}

HRESULT FromWin32(LONG error) noexcept {
  return error == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(error));
}

// HKEY_CLASSES_ROOT mapped to the user's classes for as long as it lives.
class UserClassesScope {
 public:
  HRESULT Enter() noexcept {
    HRESULT hr = FromWin32(RegCreateKeyExW(HKEY_CURRENT_USER, OLESTR("Software\\Classes"), 0, nullptr,
                                           REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                           classes_.put(), nullptr));
    if (FAILED(hr)) return hr;
    hr = FromWin32(RegOverridePredefKey(HKEY_CLASSES_ROOT, classes_.get()));
    if (FAILED(hr)) return hr;
    entered_ = true;
    g_forUser = true;
    return S_OK;
  }
  ~UserClassesScope() {
    // After a failed Enter neither the flag nor the mapping was changed, so there is nothing to
    // undo.
    if (!entered_) return;
    g_forUser = false;
    RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
  }

 private:
  com::RegistryKey classes_;
  bool entered_ = false;
};

}  // namespace

bool ReadInstallScope(LPCWSTR commandLine, bool* forUser) noexcept {
  if (!commandLine || !*commandLine) {
    *forUser = false;
    return true;
  }
  if (!IsUser(commandLine)) return false;
  *forUser = true;
  return true;
}

bool RegisteringForUser() noexcept { return g_forUser; }

HRESULT InstallModule(BOOL install, LPCWSTR commandLine, HRESULT(STDAPICALLTYPE* registerServer)(),
                      HRESULT(STDAPICALLTYPE* unregisterServer)()) noexcept {
  bool forUser = false;
  if (!ReadInstallScope(commandLine, &forUser)) return E_INVALIDARG;
  if (!forUser) return install ? registerServer() : unregisterServer();
  UserClassesScope scope;
  const HRESULT hr = scope.Enter();
  if (FAILED(hr)) return hr;
  // The callback finishes before scope is destroyed, so its whole run sees the mapping, and its
  // result is returned unchanged.
  return install ? registerServer() : unregisterServer();
}

}  // namespace tvx::registrar
