// The names of one GetEnum: a task-allocated array of VT_BSTR VARIANTs in the order the HDA
// server's string enumerator delivered them (duplicates and empty names kept), which the item-ID
// collection owns and its enumerators read.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include "com/agile_reference.h"
#include "com/owners.h"

namespace tvx::browse {

class ItemIdList {
 public:
  ItemIdList() noexcept = default;
  ItemIdList(ItemIdList&& other) noexcept;
  ItemIdList& operator=(ItemIdList&& other) noexcept;
  ItemIdList(const ItemIdList&) = delete;
  ItemIdList& operator=(const ItemIdList&) = delete;
  ~ItemIdList() = default;

  // Appends a BSTR copy of `name` (a null name is stored as an empty string). E_OUTOFMEMORY, and
  // the list as it was, when the copy or the larger array cannot be allocated.
  HRESULT Append(LPCOLESTR name) noexcept;

  const VARIANT* items() const noexcept { return items_.data(); }
  ULONG count() const noexcept { return items_.size(); }
  void reset() noexcept;

 private:
  com::UniqueTaskArray<VARIANT, com::VariantElement> items_;  // its size is the count of names
  ULONG capacity_ = 0;
};

// The strings ReadAllNames asks for with each Next: from another process every Next is a round
// trip, so a large namespace is fetched in batches rather than one name at a time.
constexpr ULONG kNamesPerNext = 256;

// Reads every name of `names`, kNamesPerNext strings per Next call, into *out, and frees each
// string the server handed out. The result is that of the last Next: S_FALSE at the usual end
// of the sequence, S_OK when the enumerator ended by fetching nothing with S_OK. A failing Next,
// a Next that claims more strings than asked for, and a list that cannot grow are failures
// (E_FAIL for the broken reply, E_OUTOFMEMORY), each described (browse/browse_errors.h; a
// failing Next by the text of `historian`, the HDA server, which may be null); *out is empty then.
HRESULT ReadAllNames(IEnumString* names, const com::AgileReference* historian, ItemIdList* out) noexcept;

}  // namespace tvx::browse
