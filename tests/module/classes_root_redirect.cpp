/*
 * Creates a scratch key under HKEY_CURRENT_USER\Software and maps HKEY_CLASSES_ROOT onto it until
 * destruction; on the native platform, construction just reports success.
 */
#include "classes_root_redirect.h"

namespace tvx::test {

#if defined(TVX_NATIVE_PLATFORM)

ScopedClassesRootRedirect::ScopedClassesRootRedirect() : ok_(true) {}
ScopedClassesRootRedirect::~ScopedClassesRootRedirect() = default;

#else

ScopedClassesRootRedirect::ScopedClassesRootRedirect()
    : scratch_(Ole("Software\\") + ProcessUniqueName("TvxClassesRoot")) {
  DeleteKeyTree(HKEY_CURRENT_USER, scratch_);
  if (RegCreateKeyExW(HKEY_CURRENT_USER, scratch_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key_.put(),
                      nullptr) != ERROR_SUCCESS) {
    key_.release();  // a failed call hands out no key to close
    return;
  }
  ok_ = RegOverridePredefKey(HKEY_CLASSES_ROOT, key_.get()) == ERROR_SUCCESS;
}

// The override ends before the key it points to is closed and deleted, so HKEY_CLASSES_ROOT is not
// left mapped to a deleted key.
ScopedClassesRootRedirect::~ScopedClassesRootRedirect() {
  if (ok_) RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
  key_.reset();
  DeleteKeyTree(HKEY_CURRENT_USER, scratch_);
}

#endif

}  // namespace tvx::test
