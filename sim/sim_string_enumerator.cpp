#include "sim/sim_string_enumerator.h"

#include "com/array_enumerator.h"
#include "com/text.h"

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
  TVX_RETURN_HR_IF(E_POINTER, !out);
  *out = nullptr;
  const ULONG count = static_cast<ULONG>(names.size());
  com::UniqueTaskArray<LPOLESTR, StringPolicy> items;
  TVX_RETURN_IF_FAILED(items.Allocate(count));
  for (ULONG i = 0; i < count; ++i) {
    items[i] = com::CopyToTaskString(names[i].c_str(), names[i].size());
    TVX_RETURN_IF_NULL_ALLOC(items[i]);
  }
  return com::CreateOwningEnumerator<StringPolicy>(&items, out);
}

}  // namespace tvx::sim
