/*
 * Serves the five synchronous read calls of the fake server. Each one copies its arguments into a
 * FakeReadCall, stores it with Remember, and only then lets Reply build the answer, so refused and
 * failing calls are recorded too. Reply is shared by the three record types: overloads of Fill,
 * Poison and Free carry the differences, and BuildValues makes the variants. Records and codes are
 * task memory that passes to the caller, but the targets of by-reference variants stay in
 * referenced_ until the fake is destroyed, so it must outlive the use of such a reply.
 */
#include "fake/fake_sync_read.h"

#include <cstdint>
#include <cstring>

namespace tvx::test {

namespace {

// Zero bytes have a meaning in each use here: S_OK for codes, VT_EMPTY for variants, null for
// strings. The cleanup paths rely on that when they walk partly filled arrays. A count of 0 still
// allocates one element, so null means out of memory.
template <class T>
T* AllocateZeroed(size_t count) {
  const size_t bytes = (count > 0 ? count : 1) * sizeof(T);
  void* memory = CoTaskMemAlloc(bytes);
  if (memory) std::memset(memory, 0, bytes);
  return static_cast<T*>(memory);
}

// A pointer no one may read or free.
template <class T>
T* Poison() {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(0x10));
}

// Yields exactly count elements: a shorter source is padded with zeros and a longer one is cut.
// With three times and two qualities, the third quality is 0.
template <class T>
T* CopyOf(const std::vector<T>& from, size_t count) {
  T* to = AllocateZeroed<T>(count);
  const size_t copied = from.size() < count ? from.size() : count;
  if (to && copied > 0) std::memcpy(to, from.data(), copied * sizeof(T));
  return to;
}

void FreeVariants(VARIANT* values, DWORD count) {
  if (values) {
    for (DWORD i = 0; i < count; ++i) VariantClear(&values[i]);
  }
  CoTaskMemFree(values);
}

void FreeStrings(LPWSTR* strings, DWORD count) {
  if (strings) {
    for (DWORD i = 0; i < count; ++i) CoTaskMemFree(strings[i]);
  }
  CoTaskMemFree(strings);
}

// The Free overloads release what a record points to, not the record itself, and do not reset its
// fields, so a record may go through only once. The count must still match the arrays, since it
// sets how many variants and strings are released.
void Free(OPCHDA_ITEM* r) {
  CoTaskMemFree(r->pftTimeStamps);
  CoTaskMemFree(r->pwQualities);
  FreeVariants(r->pvDataValues, r->dwCount);
}
void Free(OPCHDA_ATTRIBUTE* r) {
  CoTaskMemFree(r->ftTimeStamps);
  FreeVariants(r->vAttributeValues, r->dwNumValues);
}
void Free(OPCHDA_MODIFIEDITEM* r) {
  CoTaskMemFree(r->pftTimeStamps);
  CoTaskMemFree(r->pwQualities);
  FreeVariants(r->pvDataValues, r->dwCount);
  CoTaskMemFree(r->pftModificationTime);
  CoTaskMemFree(r->pEditType);
  FreeStrings(r->szUser, r->dwCount);
}

FakeTimeSeen Seen(const OPCHDA_TIME* time) {
  FakeTimeSeen seen;
  if (!time) return seen;
  seen.bString = time->bString;
  seen.nullText = time->szTime == nullptr;
  if (time->szTime) seen.text = time->szTime;
  seen.ftTime = time->ftTime;
  return seen;
}

// Sets *nullBuffer but does not clear it, so several buffers of one call can share the flag.
template <class T>
std::vector<T> Copied(const T* from, DWORD count, bool* nullBuffer) {
  if (!from) {
    *nullBuffer = true;
    return {};
  }
  return std::vector<T>(from, from + count);
}

}  // namespace

// Frees the targets of by-reference variants, BSTRs included; clearing the reply does not, as
// VariantClear leaves the target of a VT_BYREF variant alone.
FakeSyncRead::~FakeSyncRead() {
  for (VARIANT& target : referenced_) VariantClear(&target);
}

void FakeSyncRead::Remember(FakeReadCall call) {
  std::lock_guard<std::mutex> hold(lock_);
  calls_.push_back(std::move(call));
}

// Makes count variants from the scripted values; slots past the end of item.values stay VT_EMPTY.
// *out is written only on success, so after a failure the record's pointer is still null and Free
// can handle it.
HRESULT FakeSyncRead::BuildValues(const FakeItemReply& item, DWORD count, VARIANT** out) noexcept {
  VARIANT* values = AllocateZeroed<VARIANT>(count);
  if (!values) return E_OUTOFMEMORY;
  for (DWORD i = 0; i < count && i < item.values.size(); ++i) {
    const FakeValue& value = item.values[i];
    VARIANT made;
    VariantInit(&made);
    made.vt = value.vt;
    switch (value.vt) {
      case VT_R8: made.dblVal = value.number; break;
      // The cast drops the fraction, so 2.7 becomes 2.
      case VT_I4: made.lVal = static_cast<LONG>(value.number); break;
      case VT_DATE: made.date = value.number; break;
      case VT_BSTR:
        made.bstrVal = SysAllocStringLen(value.text.data(), static_cast<UINT>(value.text.size()));
        if (!made.bstrVal) {
          FreeVariants(values, count);
          return E_OUTOFMEMORY;
        }
        break;
      // Types not listed above are sent as VT_EMPTY, whatever the script asks for.
      default: made.vt = VT_EMPTY; break;
    }
    if (value.byReference) {
      // The slot points at the element just stored, so referenced_ must keep its elements in place
      // as it grows.
      referenced_.push_back(made);
      values[i].vt = VT_BYREF | VT_VARIANT;
      values[i].pvarVal = &referenced_.back();
    } else {
      // The plain struct copy hands a BSTR over to the slot; made must not be cleared as well.
      values[i] = made;
    }
  }
  *out = values;
  return S_OK;
}

namespace {

// Fills one record of each kind from a scripted reply; false when out of memory (the record is
// then freed again by the caller).
struct RecordBuilder {
  FakeSyncRead* fake;
  HRESULT (FakeSyncRead::*buildValues)(const FakeItemReply&, DWORD, VARIANT**) noexcept;

  bool Values(const FakeItemReply& item, DWORD count, VARIANT** out) {
    return SUCCEEDED((fake->*buildValues)(item, count, out));
  }

  // The number of times sets the length of all arrays; qualities and values are padded or cut to
  // it. The count is stored before any allocation because Free needs it after a failure, and it
  // stays set when nullArrays withholds the arrays.
  bool Fill(const FakeItemReply& item, OPCHDA_ITEM* r) {
    const DWORD n = static_cast<DWORD>(item.times.size());
    r->hClient = item.client;
    r->haAggregate = item.aggregate;
    r->dwCount = n;
    if (item.nullArrays) return true;
    r->pftTimeStamps = CopyOf(item.times, n);
    r->pwQualities = CopyOf(item.qualities, n);
    return r->pftTimeStamps && r->pwQualities && Values(item, n, &r->pvDataValues);
  }
  bool Fill(const FakeItemReply& item, OPCHDA_ATTRIBUTE* r) {
    const DWORD n = static_cast<DWORD>(item.times.size());
    r->hClient = item.client;
    r->dwAttributeID = item.attributeId;
    r->dwNumValues = n;
    if (item.nullArrays) return true;
    r->ftTimeStamps = CopyOf(item.times, n);
    return r->ftTimeStamps && Values(item, n, &r->vAttributeValues);
  }
  bool Fill(const FakeItemReply& item, OPCHDA_MODIFIEDITEM* r) {
    const DWORD n = static_cast<DWORD>(item.times.size());
    r->hClient = item.client;
    r->dwCount = n;
    if (item.nullArrays) return true;
    r->pftTimeStamps = CopyOf(item.times, n);
    r->pwQualities = CopyOf(item.qualities, n);
    r->pftModificationTime = CopyOf(item.secondTimes, n);
    r->pEditType = CopyOf(item.editTypes, n);
    if (!r->pftTimeStamps || !r->pwQualities || !r->pftModificationTime || !r->pEditType) return false;
    if (!item.nullUsers) {
      // Zeroed so that Free can walk all n entries if a name fails part way; users marked null or
      // missing from the script stay null.
      r->szUser = AllocateZeroed<LPWSTR>(n);
      if (!r->szUser) return false;
      for (DWORD i = 0; i < n && i < item.users.size(); ++i) {
        if (item.users[i].null) continue;
        const auto& text = item.users[i].text;
        r->szUser[i] = AllocateZeroed<OLECHAR>(text.size() + 1);
        if (!r->szUser[i]) return false;
        std::memcpy(r->szUser[i], text.c_str(), text.size() * sizeof(OLECHAR));
      }
    }
    return Values(item, n, &r->pvDataValues);
  }

  // These overloads need the full tvx::test:: name because the member Poison hides the namespace
  // function. The count of 3 leads a caller that ignores the item's code into the bad pointers.
  static void Poison(OPCHDA_ITEM* r) {
    r->dwCount = 3;
    r->pftTimeStamps = tvx::test::Poison<FILETIME>();
    r->pwQualities = tvx::test::Poison<WORD>();
    r->pvDataValues = tvx::test::Poison<VARIANT>();
  }
  static void Poison(OPCHDA_ATTRIBUTE* r) {
    r->dwNumValues = 3;
    r->ftTimeStamps = tvx::test::Poison<FILETIME>();
    r->vAttributeValues = tvx::test::Poison<VARIANT>();
  }
  static void Poison(OPCHDA_MODIFIEDITEM* r) {
    r->dwCount = 3;
    r->pftTimeStamps = tvx::test::Poison<FILETIME>();
    r->pwQualities = tvx::test::Poison<WORD>();
    r->pvDataValues = tvx::test::Poison<VARIANT>();
    r->pftModificationTime = tvx::test::Poison<FILETIME>();
    r->pEditType = tvx::test::Poison<DWORD>();
    r->szUser = tvx::test::Poison<LPWSTR>();
  }
};

}  // namespace

// Once both output pointers are known to be present they are set to null, so each later failure
// leaves them null. Items past the end of the script are built from a default FakeItemReply.
// Failed items do not change script.result into S_FALSE.
template <class Record>
HRESULT FakeSyncRead::Reply(DWORD count, Record** records, HRESULT** errors) noexcept {
  if (!records || !errors) return E_INVALIDARG;
  *records = nullptr;
  *errors = nullptr;
  const FakeReadScript& script = script_;
  if (FAILED(script.result)) return script.result;
  Record* made = AllocateZeroed<Record>(count);
  HRESULT* codes = AllocateZeroed<HRESULT>(count);
  bool ok = made && codes;
  RecordBuilder builder{this, &FakeSyncRead::BuildValues};
  DWORD filled = 0;
  for (; ok && filled < count; ++filled) {
    const FakeItemReply item = filled < script.items.size() ? script.items[filled] : FakeItemReply{};
    codes[filled] = item.code;
    if (SUCCEEDED(item.code)) {
      if (!builder.Fill(item, &made[filled])) {
        // The cleanup below stops before the index in filled, so the partial contents of this
        // record have to be freed here.
        Free(&made[filled]);
        ok = false;
        break;
      }
    } else if (script.poisonFailedRecords) {
      RecordBuilder::Poison(&made[filled]);
    }
  }
  if (!ok) {
    for (DWORD i = 0; made && codes && i < filled; ++i) {
      // Failed items may hold poison, so their pointers must not be passed to Free.
      if (SUCCEEDED(codes[i])) Free(&made[i]);
    }
    CoTaskMemFree(made);
    CoTaskMemFree(codes);
    return E_OUTOFMEMORY;
  }
  // Contract breaking on purpose: the success comes without one of its arrays.
  if (script.nullRecords) {
    for (DWORD i = 0; i < count; ++i) {
      if (SUCCEEDED(codes[i])) Free(&made[i]);
    }
    CoTaskMemFree(made);
    made = nullptr;
  }
  // Without codes the caller could not tell which records to free, so the records go as well and
  // both outputs are null. After nullRecords, made is already null and the loop is skipped.
  if (script.nullErrors) {
    for (DWORD i = 0; made && i < count; ++i) {
      if (SUCCEEDED(codes[i])) Free(&made[i]);
    }
    CoTaskMemFree(made);
    CoTaskMemFree(codes);
    made = nullptr;
    codes = nullptr;
  }
  *records = made;
  *errors = codes;
  return script.result;
}

HRESULT FakeSyncRead::ReadRaw(OPCHDA_TIME* htStartTime, OPCHDA_TIME* htEndTime, DWORD dwNumValues, BOOL bBounds,
                              BOOL bAnnotations, DWORD dwNumItems, OPCHANDLE* phServer, OPCHDA_ITEM** ppItemValues,
                              HRESULT** ppErrors) noexcept {
  FakeReadCall call;
  call.method = FakeReadCall::Method::kRaw;
  call.start = Seen(htStartTime);
  call.end = Seen(htEndTime);
  call.numValues = dwNumValues;
  call.bounds = bBounds;
  call.annotations = bAnnotations;
  call.numItems = dwNumItems;
  call.handles = Copied(phServer, dwNumItems, &call.nullBuffer);
  Remember(std::move(call));
  return Reply(dwNumItems, ppItemValues, ppErrors);
}

HRESULT FakeSyncRead::ReadProcessed(OPCHDA_TIME* htStartTime, OPCHDA_TIME* htEndTime, OPCHDA_TIME htResampleInterval,
                                    DWORD dwNumItems, OPCHANDLE* phServer, DWORD* haAggregate, BOOL bIncludeTimeStamps,
                                    OPCHDA_ITEM** ppItemValues, HRESULT** ppErrors) noexcept {
  FakeReadCall call;
  call.method = FakeReadCall::Method::kProcessed;
  call.start = Seen(htStartTime);
  call.end = Seen(htEndTime);
  call.interval = Seen(&htResampleInterval);
  call.includeTimeStamps = bIncludeTimeStamps;
  call.numItems = dwNumItems;
  call.handles = Copied(phServer, dwNumItems, &call.nullBuffer);
  // Shares nullBuffer with the handles, so the flag alone does not tell which of the two was null.
  call.aggregates = Copied(haAggregate, dwNumItems, &call.nullBuffer);
  Remember(std::move(call));
  return Reply(dwNumItems, ppItemValues, ppErrors);
}

HRESULT FakeSyncRead::ReadAtTime(BOOL bAnnotations, DWORD dwNumTimeStamps, FILETIME* ftTimeStamps, DWORD dwNumItems,
                                 OPCHANDLE* phServer, OPCHDA_ITEM** ppItemValues, HRESULT** ppErrors) noexcept {
  FakeReadCall call;
  call.method = FakeReadCall::Method::kAtTime;
  call.annotations = bAnnotations;
  call.times = Copied(ftTimeStamps, dwNumTimeStamps, &call.nullBuffer);
  call.numItems = dwNumItems;
  call.handles = Copied(phServer, dwNumItems, &call.nullBuffer);
  Remember(std::move(call));
  return Reply(dwNumItems, ppItemValues, ppErrors);
}

HRESULT FakeSyncRead::ReadModified(OPCHDA_TIME* htStartTime, OPCHDA_TIME* htEndTime, DWORD dwNumValues,
                                   DWORD dwNumItems, OPCHANDLE* phServer, OPCHDA_MODIFIEDITEM** ppItemValues,
                                   HRESULT** ppErrors) noexcept {
  FakeReadCall call;
  call.method = FakeReadCall::Method::kModified;
  call.start = Seen(htStartTime);
  call.end = Seen(htEndTime);
  call.numValues = dwNumValues;
  call.numItems = dwNumItems;
  call.handles = Copied(phServer, dwNumItems, &call.nullBuffer);
  Remember(std::move(call));
  return Reply(dwNumItems, ppItemValues, ppErrors);
}

// Reads several attributes of one item: the reply has a record and a code per attribute, so
// numItems holds the attribute count here, and the item's handle goes into handle instead of
// handles.
HRESULT FakeSyncRead::ReadAttribute(OPCHDA_TIME* htStartTime, OPCHDA_TIME* htEndTime, OPCHANDLE hServer,
                                    DWORD dwNumAttributes, DWORD* pdwAttributeIDs,
                                    OPCHDA_ATTRIBUTE** ppAttributeValues, HRESULT** ppErrors) noexcept {
  FakeReadCall call;
  call.method = FakeReadCall::Method::kAttribute;
  call.start = Seen(htStartTime);
  call.end = Seen(htEndTime);
  call.handle = hServer;
  call.numItems = dwNumAttributes;
  call.attributeIds = Copied(pdwAttributeIDs, dwNumAttributes, &call.nullBuffer);
  Remember(std::move(call));
  return Reply(dwNumAttributes, ppAttributeValues, ppErrors);
}

}  // namespace tvx::test
