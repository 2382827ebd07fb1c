// An open registry key, closed on destruction.
#pragma once

#include <windows.h>

#include <utility>

namespace tvx::registrar {

// Sole owner of its handle: moving transfers it and leaves the source null, which means nothing to
// close.
class RegistryKey {
 public:
  RegistryKey() noexcept = default;
  RegistryKey(RegistryKey&& other) noexcept : key_(other.release()) {}
  RegistryKey& operator=(RegistryKey&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  ~RegistryKey() { reset(); }

  HKEY get() const noexcept { return key_; }
  // Takes ownership of `adopt`. Passing the handle already held would close it while it stays
  // stored.
  void reset(HKEY adopt = nullptr) noexcept {
    HKEY old = std::exchange(key_, adopt);
    if (old) RegCloseKey(old);
  }
  HKEY release() noexcept { return std::exchange(key_, nullptr); }
  // Closes the current key first, because the callee overwrites the slot.
  HKEY* put() noexcept {
    reset();
    return &key_;
  }

 private:
  HKEY key_ = nullptr;
};

}  // namespace tvx::registrar
