// Task-allocated arrays as the sample historian hands them out: zero-filled, never null for a
// count of 0 (a marshaller and a careful caller both want a real pointer), size overflow checked.
#pragma once

#include <windows.h>
#include <ole2.h>

#include "com/owners.h"

namespace tvx::sim {

// An empty owner when the array cannot be had.
template <class T>
com::UniqueTaskMem<T> AllocateTaskArray(size_t count) noexcept {
  com::UniqueTaskArray<T> array;
  if (count > static_cast<ULONG>(-1) || FAILED(array.Allocate(static_cast<ULONG>(count)))) {
    return com::UniqueTaskMem<T>();
  }
  return com::UniqueTaskMem<T>(array.release());
}

}  // namespace tvx::sim
