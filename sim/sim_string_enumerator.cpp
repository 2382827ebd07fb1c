/*
 * Copies the names into one task-allocated array and passes it to a generic enumerator, with
 * StringPolicy saying how a string is copied and freed.
 */
#include "sim/sim_string_enumerator.h"

#include "com/array_enumerator.h"
#include "com/text.h"
#include "sim/task_array.h"

namespace tvx::sim {

namespace {

struct StringPolicy {
  using Interface = IEnumString;
  using Element = LPOLESTR;
  static const IID& Iid() { return IID_IEnumString; }
  static void Init(LPOLESTR* out) { *out = nullptr; }
  static HRESULT Copy(const LPOLESTR& from, LPOLESTR* out) {
    *out = com::CopyToTaskString(from);
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  static void Clear(LPOLESTR* e) {
    CoTaskMemFree(*e);
    *e = nullptr;
  }
};

}  // namespace

HRESULT CreateStringEnumerator(const std::vector<OleString>& names, IEnumString** out) noexcept {
  if (!out) return E_POINTER;
  *out = nullptr;
  const ULONG count = static_cast<ULONG>(names.size());
  com::UniqueTaskMem<LPOLESTR> items = AllocateTaskArray<LPOLESTR>(count);
  // An empty list gives a count of 0 and must still yield a non-null array, or it would be
  // reported as out of memory.
  if (!items) return E_OUTOFMEMORY;
  for (ULONG i = 0; i < count; ++i) {
    items[i] = com::CopyToTaskString(names[i].c_str(), names[i].size());
    if (!items[i]) {
      // The array's owner does not free the strings, so they go first: if the copy for i = 2
      // fails, items 0 and 1 are freed here.
      for (ULONG j = 0; j < i; ++j) CoTaskMemFree(items[j]);
      return E_OUTOFMEMORY;
    }
  }
  return com::CreateOwningEnumerator<StringPolicy>(items.release(), count, out);
}

}  // namespace tvx::sim
