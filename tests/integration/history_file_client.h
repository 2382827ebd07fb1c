// What the item clients share: the history and item files they write before the sample
// historian first loads (the test's environment names them in TVXHDASIM_HISTORY and
// TVXHDASIM_ITEMS), and small helpers for typed arrays.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <vector>

#include "com/owners.h"

namespace tvx::test {

constexpr const OLECHAR* kFileItemSpeed = OLESTR("Line1.Conveyor.Speed");
constexpr const OLECHAR* kFileItemRunning = OLESTR("Line1.Conveyor.Running");
constexpr const OLECHAR* kFileItemNote = OLESTR("Line1.Note");
// An item of the built-in demo plant, which a history file replaces.
constexpr const OLECHAR* kDemoOnlyItem = OLESTR("Plant.Boiler.Temperature");

// Writes both files where the environment says; false when it names none.
inline bool WriteClientHistoryFiles() {
  const char* history = std::getenv("TVXHDASIM_HISTORY");
  const char* items = std::getenv("TVXHDASIM_ITEMS");
  if (!history || !items) return false;
  {
    std::ofstream file(history, std::ios::binary);
    file << "ItemID,Timestamp,Value,Quality\r\n"
            "Line1.Conveyor.Speed,2026-03-29T00:00:10Z,1.25,192\r\n"
            "Line1.Conveyor.Speed,2026-03-29T00:00:00Z,1.5,192\r\n"
            "Line1.Conveyor.Running,2026-03-29T00:00:00Z,true,192\r\n"
            "Line1.Note,2026-03-29T00:00:00Z,\"Shift \"\"A\"\" started\",64\r\n";
    if (!file) return false;
  }
  std::ofstream file(items, std::ios::binary);
  file << "ItemID,Description,EngUnits,NormalMinimum,NormalMaximum,Stepped\n"
          "Line1.Conveyor.Speed,Belt speed,m/s,0,2.5,false\n";
  return static_cast<bool>(file);
}

// A one-dimensional array with lower bound 1, as a VB-family caller builds one.
inline com::UniqueSafeArray OneBasedBstrArray(std::initializer_list<const OLECHAR*> values) {
  com::UniqueSafeArray array(SafeArrayCreateVector(VT_BSTR, 1, static_cast<ULONG>(values.size())));
  LONG k = 1;
  for (const OLECHAR* v : values) {
    com::UniqueBstr copy(SysAllocString(v));
    SafeArrayPutElement(array.get(), &k, copy.get());
    ++k;
  }
  return array;
}

inline com::UniqueSafeArray OneBasedLongArray(std::initializer_list<LONG> values) {
  com::UniqueSafeArray array(SafeArrayCreateVector(VT_I4, 1, static_cast<ULONG>(values.size())));
  LONG k = 1;
  for (LONG v : values) {
    LONG copy = v;
    SafeArrayPutElement(array.get(), &k, &copy);
    ++k;
  }
  return array;
}

// The elements of a one-dimensional VT_I4 array from its lower bound on; empty for a null array.
inline std::vector<LONG> LongElements(SAFEARRAY* array) {
  std::vector<LONG> values;
  LONG lower = 0, upper = -1;
  if (!array || FAILED(SafeArrayGetLBound(array, 1, &lower)) ||
      FAILED(SafeArrayGetUBound(array, 1, &upper)))
    return values;
  for (LONG k = lower; k <= upper; ++k) {
    LONG v = 0;
    SafeArrayGetElement(array, &k, &v);
    values.push_back(v);
  }
  return values;
}

inline LONG LowerBound(SAFEARRAY* array) {
  LONG lower = -1;
  if (array) SafeArrayGetLBound(array, 1, &lower);
  return lower;
}

}  // namespace tvx::test
