// The process environment.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// getenv's result is only stable while no one changes the environment.
std::mutex& EnvironmentLock() {
  static std::mutex lock;
  return lock;
}

// Rejects null, empty names and names holding '=', which separates name and value in the
// environment.
bool ValidName(LPCSTR name) { return name && *name && std::strchr(name, '=') == nullptr; }

}  // namespace

EXTERN_C DWORD WINAPI GetEnvironmentVariableA(LPCSTR lpName, LPSTR lpBuffer, DWORD nSize) {
  if (!ValidName(lpName)) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  // Held until the value has been copied, so SetEnvironmentVariableA cannot replace the string in
  // between.
  std::lock_guard<std::mutex> hold(EnvironmentLock());
  const char* value = std::getenv(lpName);
  if (!value) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  const size_t length = std::strlen(value);
  // Too small a buffer reports the size with the terminator, success the length without it: "abc"
  // needs nSize 4 and returns 3.
  if (!lpBuffer || length + 1 > nSize) return static_cast<DWORD>(length + 1);
  std::memcpy(lpBuffer, value, length + 1);
  return static_cast<DWORD>(length);
}

EXTERN_C BOOL WINAPI SetEnvironmentVariableA(LPCSTR lpName, LPCSTR lpValue) {
  if (!ValidName(lpName)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> hold(EnvironmentLock());
  // A null value removes the variable.
  const int result = lpValue ? setenv(lpName, lpValue, 1) : unsetenv(lpName);
  return result == 0 ? TRUE : FALSE;
}
