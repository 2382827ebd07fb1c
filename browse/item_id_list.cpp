#include "browse/item_id_list.h"

#include <cstring>
#include <utility>

#include "browse/browse_errors.h"
#include "com/hresult_macros.h"
#include "com/owners.h"

namespace tvx::browse {

ItemIdList::ItemIdList(ItemIdList&& other) noexcept
    : items_(std::move(other.items_)), capacity_(std::exchange(other.capacity_, 0)) {}

ItemIdList& ItemIdList::operator=(ItemIdList&& other) noexcept {
  if (this != &other) {
    items_ = std::move(other.items_);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

void ItemIdList::reset() noexcept {
  items_.reset();
  capacity_ = 0;
}

HRESULT ItemIdList::Append(LPCOLESTR name) noexcept {
  const ULONG count = items_.size();
  if (count == capacity_) {
    constexpr ULONG kMaxCapacity = static_cast<ULONG>(0x7FFFFFFF / sizeof(VARIANT));
    if (capacity_ >= kMaxCapacity) return E_OUTOFMEMORY;
    const ULONG grown = capacity_ == 0 ? 8 : (capacity_ > kMaxCapacity / 2 ? kMaxCapacity : capacity_ * 2);
    com::UniqueTaskArray<VARIANT, com::VariantElement> larger;
    TVX_RETURN_IF_FAILED(larger.Allocate(grown));
    // The VARIANTs move bitwise: the new array owns their strings from here on, and the old
    // memory is freed without clearing them.
    if (count > 0) std::memcpy(static_cast<void*>(larger.data()), items_.data(), count * sizeof(VARIANT));
    CoTaskMemFree(items_.release());
    larger.SetCount(count);
    items_ = std::move(larger);
    capacity_ = grown;
  }
  BSTR copy = SysAllocString(name ? name : OLESTR(""));
  if (!copy) return E_OUTOFMEMORY;
  VARIANT& slot = items_[count];
  slot.vt = VT_BSTR;
  slot.bstrVal = copy;
  items_.SetCount(count + 1);
  return S_OK;
}

namespace {

// The strings one Next handed out, freed when the batch goes (a null slot is no string).
struct NameBatch {
  LPOLESTR names[kNamesPerNext] = {};
  ULONG handedOut = 0;

  NameBatch() noexcept = default;
  NameBatch(const NameBatch&) = delete;
  NameBatch& operator=(const NameBatch&) = delete;
  ~NameBatch() {
    for (ULONG i = 0; i < handedOut; ++i) CoTaskMemFree(names[i]);
  }
};

}  // namespace

HRESULT ReadAllNames(IEnumString* names, const com::AgileReference* historian, ItemIdList* out) noexcept {
  out->reset();
  ItemIdList list;
  for (;;) {
    NameBatch batch;
    ULONG fetched = 0;
    const HRESULT hr = names->Next(kNamesPerNext, batch.names, &fetched);
    // A failing Next hands out nothing (the enumerator's contract); a success hands out the
    // strings it counts, which are ours to free whatever happens to them. A count above what was
    // asked for is a broken reply: only the slots we gave can hold strings.
    if (FAILED(hr)) return ReportNamesRefused(historian, hr);
    batch.handedOut = fetched < kNamesPerNext ? fetched : kNamesPerNext;
    if (fetched > kNamesPerNext) return ReportNamesOverclaimed();
    for (ULONG i = 0; i < fetched; ++i) {
      if (FAILED(list.Append(batch.names[i]))) return ReportNamesOutOfMemory();
    }
    // S_OK means that more may follow, even after a short batch; only S_OK with nothing
    // fetched, or any other success code, ends the sequence.
    if (hr != S_OK || fetched == 0) {
      *out = std::move(list);
      return hr;
    }
  }
}

}  // namespace tvx::browse
