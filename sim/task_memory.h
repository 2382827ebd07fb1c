// Strings handed to a client of the sample historian: allocated with the COM task allocator, as
// every HDA server result is, and owned by the caller from then on.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <cstring>
#include <string>

namespace tvx::sim {

// A task-allocated copy of a zero-terminated string; null when the allocation fails.
inline LPWSTR DuplicateTaskString(LPCOLESTR text) noexcept {
  const size_t length = std::char_traits<OLECHAR>::length(text);
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((length + 1) * sizeof(OLECHAR)));
  if (copy) std::memcpy(copy, text, (length + 1) * sizeof(OLECHAR));
  return copy;
}

}  // namespace tvx::sim
