// An open registry key, closed on destruction; the same vocabulary as the owners in owners.h:
//   get()      borrow the handle (ownership stays here)
//   reset(k)   close what is held and adopt k
//   release()  hand the handle off; the owner is empty afterwards
//   put()      close what is held and return the address for an out-parameter
#pragma once

#include <windows.h>

#include <utility>

namespace tvx::com {

class RegistryKey {
 public:
  RegistryKey() noexcept = default;
  explicit RegistryKey(HKEY adopt) noexcept : key_(adopt) {}
  RegistryKey(RegistryKey&& other) noexcept : key_(other.release()) {}
  RegistryKey& operator=(RegistryKey&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  ~RegistryKey() { reset(); }

  HKEY get() const noexcept { return key_; }
  explicit operator bool() const noexcept { return key_ != nullptr; }
  void reset(HKEY adopt = nullptr) noexcept {
    HKEY old = std::exchange(key_, adopt);
    if (old) RegCloseKey(old);
  }
  HKEY release() noexcept { return std::exchange(key_, nullptr); }
  HKEY* put() noexcept {
    reset();
    return &key_;
  }

 private:
  HKEY key_ = nullptr;
};

}  // namespace tvx::com
