// Sends this process's HKEY_CLASSES_ROOT to a scratch key for as long as the object lives, so
// that registering the module in a test neither sees nor disturbs the registration that other
// test programs of the same Wine prefix rely on. Natively every test program has a registry of
// its own, and nothing is redirected.
#pragma once

#include <windows.h>

#include "com/registry_key.h"
#include "registry_probe.h"

namespace tvx::test {

class ScopedClassesRootRedirect {
 public:
  ScopedClassesRootRedirect();
  ~ScopedClassesRootRedirect();
  ScopedClassesRootRedirect(const ScopedClassesRootRedirect&) = delete;
  ScopedClassesRootRedirect& operator=(const ScopedClassesRootRedirect&) = delete;

  bool ok() const { return ok_; }

 private:
  OleString scratch_;  // below HKEY_CURRENT_USER
  com::RegistryKey key_;
  bool ok_ = false;
};

}  // namespace tvx::test
