// Task-allocated arrays as the sample historian hands them out: zeroed, never null for a count of
// 0 (a marshaller and a careful caller both want a real pointer), size overflow checked.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <cstring>

#include "com/owners.h"

namespace tvx::sim {

template <class T>
com::UniqueTaskMem<T> AllocateTaskArray(size_t count) noexcept {
  const size_t n = count ? count : 1;
  if (n > static_cast<size_t>(-1) / sizeof(T)) return com::UniqueTaskMem<T>();
  void* block = CoTaskMemAlloc(n * sizeof(T));
  if (block) std::memset(block, 0, n * sizeof(T));
  return com::UniqueTaskMem<T>(static_cast<T*>(block));
}

}  // namespace tvx::sim
