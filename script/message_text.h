// A short error text built in a fixed buffer: composing it allocates nothing, so that a message
// can be made on the path of an allocation failure too. Text past the buffer is cut off.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include "com/owners.h"

namespace tvx::script {

class MessageText {
 public:
  MessageText() noexcept { text_[0] = 0; }

  MessageText& Append(LPCOLESTR text) noexcept {
    for (; text && *text && length_ + 1 < kCapacity; ++text) text_[length_++] = *text;
    text_[length_] = 0;
    return *this;
  }
  // The characters of a BSTR (embedded zeros end it).
  MessageText& AppendBstr(BSTR text) noexcept { return Append(text); }
  MessageText& AppendNumber(LONGLONG value) noexcept {
    OLECHAR digits[24];
    int n = 0;
    const bool negative = value < 0;
    ULONGLONG magnitude = negative ? 0 - static_cast<ULONGLONG>(value) : static_cast<ULONGLONG>(value);
    do {
      digits[n++] = static_cast<OLECHAR>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (negative) digits[n++] = '-';
    OLECHAR reversed[24];
    for (int i = 0; i < n; ++i) reversed[i] = digits[n - 1 - i];
    reversed[n] = 0;
    return Append(reversed);
  }
  // 0x followed by eight upper-case hexadecimal digits.
  MessageText& AppendCode(HRESULT code) noexcept {
    OLECHAR hex[11] = {'0', 'x'};
    const ULONG value = static_cast<ULONG>(code);
    for (int i = 0; i < 8; ++i) {
      const ULONG digit = (value >> (28 - 4 * i)) & 0xF;
      hex[2 + i] = static_cast<OLECHAR>(digit < 10 ? '0' + digit : 'A' + digit - 10);
    }
    hex[10] = 0;
    return Append(hex);
  }
  void Clear() noexcept {
    length_ = 0;
    text_[0] = 0;
  }

  LPCOLESTR get() const noexcept { return text_; }
  bool empty() const noexcept { return length_ == 0; }
  // A new BSTR with the text; empty when out of memory.
  com::UniqueBstr ToBstr() const noexcept { return com::UniqueBstr(SysAllocString(text_)); }

 private:
  static constexpr size_t kCapacity = 480;
  OLECHAR text_[kCapacity];
  size_t length_ = 0;
};

}  // namespace tvx::script
