// Task-memory builders for the fake HDA server's replies, and the shapes in which the fake
// records what it was sent. Replies are allocated with CoTaskMemAlloc, as a real HDA server
// allocates them, so that a test can prove the caller freed them. Recorded arguments are kept in
// plain C++ containers (no task memory), so that recording does not disturb the allocation
// counts that a test checks.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <cstring>
#include <string>
#include <vector>

#include "opchda.h"

namespace tvx::test {

// A task-allocated array holding `items`; null when out of memory. An empty vector still gets a
// (one-element) allocation unless `nullWhenEmpty`.
template <class T>
T* TaskArray(const std::vector<T>& items, bool nullWhenEmpty = false) {
  if (items.empty() && nullWhenEmpty) return nullptr;
  const size_t slots = items.empty() ? 1 : items.size();
  auto* array = static_cast<T*>(CoTaskMemAlloc(slots * sizeof(T)));
  if (!array) return nullptr;
  std::memset(static_cast<void*>(array), 0, slots * sizeof(T));
  if (!items.empty()) std::memcpy(static_cast<void*>(array), items.data(), items.size() * sizeof(T));
  return array;
}

// `count` task-allocated HRESULTs: codes[i], or S_OK where `codes` has no entry i. Null when out
// of memory.
inline HRESULT* TaskErrors(DWORD count, const std::vector<HRESULT>& codes) {
  std::vector<HRESULT> all(count, S_OK);
  for (size_t i = 0; i < codes.size() && i < all.size(); ++i) all[i] = codes[i];
  return TaskArray(all);
}

// A time record as it arrived: the text of a text time, the FILETIME of an absolute one.
struct RecordedTime {
  BOOL isText = FALSE;
  bool nullText = false;
  std::basic_string<OLECHAR> text;
  FILETIME time = {};
};

inline RecordedTime RecordTime(const OPCHDA_TIME* time) {
  RecordedTime recorded;
  if (!time) return recorded;
  recorded.isText = time->bString;
  recorded.nullText = time->szTime == nullptr;
  if (time->szTime) recorded.text = time->szTime;
  recorded.time = time->ftTime;
  return recorded;
}

// A VARIANT as it arrived: its type, the bits of its union (meaningful for scalars) and, for a
// VT_BSTR, its text.
struct RecordedValue {
  VARTYPE vt = VT_EMPTY;
  VARIANT bits = {};  // shallow: never cleared, never dereferenced beyond what was recorded
  std::basic_string<OLECHAR> text;
};

inline RecordedValue RecordValue(const VARIANT& value) {
  RecordedValue recorded;
  recorded.vt = value.vt;
  recorded.bits = value;
  if (value.vt == VT_BSTR && value.bstrVal) {
    recorded.text.assign(value.bstrVal, SysStringLen(value.bstrVal));
  }
  return recorded;
}

inline bool SameFileTime(const FILETIME& a, const FILETIME& b) {
  return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

}  // namespace tvx::test
