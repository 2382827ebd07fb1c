// CTVXHDASimServer: ITVXHDA_SyncRead (the search over stored event messages).
#include "sim/sim_server.h"

#include <cstring>
#include <vector>

#include "com/text.h"
#include "convert/hda_reply.h"
#include "sim/event_store.h"
#include "sim/history_store.h"
#include "sim/relative_time.h"

namespace tvx::sim {

namespace {

// Fills one record from a stored event, everything task-allocated. False when out of memory;
// what was made so far stays in the record for ClearHdaRecord.
bool FillRecord(const StoredEvent& e, ONEVENTSTRUCT* r) noexcept {
  // An absent text counts as success and leaves the record's pointer null, as zeroed by Allocate;
  // false means only that a copy could not be made.
  const auto text = [](const EventText& from, LPWSTR* to) noexcept {
    if (!from) return true;
    *to = com::CopyToTaskString(from->c_str(), from->size());
    return *to != nullptr;
  };
  r->wChangeMask = e.changeMask;
  r->wNewState = e.newState;
  r->ftTime = e.time;
  r->dwEventType = e.eventType;
  r->dwEventCategory = e.category;
  r->dwSeverity = e.severity;
  r->wQuality = e.quality;
  r->bAckRequired = e.ackRequired;
  r->ftActiveTime = e.activeTime;
  r->dwCookie = e.cookie;
  if (!text(e.source, &r->szSource) || !text(e.message, &r->szMessage) ||
      !text(e.conditionName, &r->szConditionName) || !text(e.subConditionName, &r->szSubconditionName) ||
      !text(e.actorId, &r->szActorID)) {
    return false;
  }
  if (e.attributes.empty()) return true;
  auto* values = static_cast<VARIANT*>(CoTaskMemAlloc(e.attributes.size() * sizeof(VARIANT)));
  if (!values) return false;
  // Every variant becomes VT_EMPTY before the array is attached to the record. If the text at
  // index 2 of 5 then cannot be copied, entries 2 to 4 are still valid variants to clear.
  for (size_t i = 0; i < e.attributes.size(); ++i) VariantInit(&values[i]);
  // Attached before it is filled: from here on the record owns the array, so the early return
  // below needs no cleanup of its own.
  r->pEventAttributes = values;
  r->dwNumEventAttrs = static_cast<DWORD>(e.attributes.size());
  for (size_t i = 0; i < e.attributes.size(); ++i) {
    const EventAttribute& a = e.attributes[i];
    switch (a.kind) {
      case EventAttribute::Kind::kNumber:
        V_VT(&values[i]) = VT_R8;
        V_R8(&values[i]) = a.number;
        break;
      case EventAttribute::Kind::kBoolean:
        V_VT(&values[i]) = VT_BOOL;
        // A VARIANT boolean is -1 for true, not 1, hence the mapping instead of a cast.
        V_BOOL(&values[i]) = a.boolean ? VARIANT_TRUE : VARIANT_FALSE;
        break;
      case EventAttribute::Kind::kText: {
        // Copied by length, so the text need not end at its first null character. The type is set
        // only once the copy exists; otherwise clearing the variant would treat an unset field as
        // a string.
        BSTR copy = SysAllocStringLen(a.text.data(), static_cast<UINT>(a.text.size()));
        if (!copy) return false;
        V_VT(&values[i]) = VT_BSTR;
        V_BSTR(&values[i]) = copy;
        break;
      }
    }
  }
  return true;
}

// The records of a reply being built: cleared and freed unless handed over.
class RecordsUnderConstruction {
 public:
  RecordsUnderConstruction() noexcept = default;
  // Not copyable: two owners would clear and free the same records twice.
  RecordsUnderConstruction(const RecordsUnderConstruction&) = delete;
  RecordsUnderConstruction& operator=(const RecordsUnderConstruction&) = delete;
  ~RecordsUnderConstruction() {
    for (size_t i = 0; records_ && i < count_; ++i) convert::ClearHdaRecord(&records_[i]);
    CoTaskMemFree(records_);
  }
  // Room for `count` zeroed records; false when out of memory.
  bool Allocate(size_t count) noexcept {
    records_ = static_cast<ONEVENTSTRUCT*>(CoTaskMemAlloc(count * sizeof(ONEVENTSTRUCT)));
    if (!records_) return false;
    // Zeroing is what makes a partial reply clearable: the destructor goes over all count_
    // records, also those FillRecord never reached, and must find null pointers and zero counts
    // there.
    std::memset(static_cast<void*>(records_), 0, count * sizeof(ONEVENTSTRUCT));
    count_ = count;
    return true;
  }
  ONEVENTSTRUCT& operator[](size_t i) const noexcept { return records_[i]; }
  ONEVENTSTRUCT* release() noexcept {
    // Passes ownership to the caller. With both members reset the destructor has nothing left to
    // clear, and CoTaskMemFree ignores null. Without an earlier Allocate the result is null.
    count_ = 0;
    ONEVENTSTRUCT* records = records_;
    records_ = nullptr;
    return records;
  }

 private:
  ONEVENTSTRUCT* records_ = nullptr;
  size_t count_ = 0;
};

}  // namespace

// Start and end are UTC FILETIMEs or relative time texts (NOW-1D ...; an unparseable text is
// E_INVALIDARG, as are null pointers). One code per filter; S_FALSE when any filter failed (the others are still applied).
HRESULT STDMETHODCALLTYPE CTVXHDASimServer::SearchRead(OPCHDA_TIME* htStartTime, OPCHDA_TIME* htEndTime,
                                                       DWORD dwNumValues, DWORD dwNumFilters, DWORD* pdwSearchID,
                                                       VARIANT* pvSearchString, DWORD* pdwSearchCategory,
                                                       HRESULT** ppErrors, DWORD* pdwCount,
                                                       ONEVENTSTRUCT** ppEvents) noexcept {
  if (!htStartTime || !htEndTime || !ppErrors || !pdwCount || !ppEvents) return E_INVALIDARG;
  if (dwNumFilters > 0 && (!pdwSearchID || !pvSearchString || !pdwSearchCategory)) return E_INVALIDARG;
  // Read once for both ends, so that two relative texts are measured from the same instant: NOW-1D
  // to NOW spans exactly one day.
  const FILETIME now = CurrentUtcFileTime();
  FILETIME start = htStartTime->ftTime;
  FILETIME end = htEndTime->ftTime;
  // The FILETIME taken above is only a starting value; when bString is set, the parsed text
  // replaces it.
  if (htStartTime->bString && FAILED(ParseRelativeTime(htStartTime->szTime, now, &start))) return E_INVALIDARG;
  if (htEndTime->bString && FAILED(ParseRelativeTime(htEndTime->szTime, now, &end))) return E_INVALIDARG;
  try {
    std::vector<EventFilter> filters;
    filters.reserve(dwNumFilters);
    for (DWORD i = 0; i < dwNumFilters; ++i) {
      // The filter points at the caller's VARIANT instead of copying it. That holds because the
      // filters do not outlive this call.
      filters.push_back(EventFilter{pdwSearchID[i], &pvSearchString[i], pdwSearchCategory[i]});
    }
    std::vector<HRESULT> codes;
    std::vector<const StoredEvent*> found;
    // The matches come back as pointers to stored events, not as copies; FillRecord below makes
    // the copies the client will own. The codes are in filter order, one for each.
    SearchEvents(EventStore::Instance().events(), start, end, dwNumValues, filters,
                 &codes, &found);

    // Room for at least one code, so that a search without filters still hands out a non-null
    // array.
    com::UniqueTaskMem<HRESULT> errors(
        static_cast<HRESULT*>(CoTaskMemAlloc((dwNumFilters > 0 ? dwNumFilters : 1) * sizeof(HRESULT))));
    if (!errors) return E_OUTOFMEMORY;
    bool anyFailed = false;
    for (DWORD i = 0; i < dwNumFilters; ++i) {
      errors[i] = codes[i];
      anyFailed = anyFailed || FAILED(codes[i]);
    }
    RecordsUnderConstruction records;
    // Without a match nothing is allocated: the count is 0 and the event array null, while the
    // result still depends on the filter codes.
    if (!found.empty()) {
      if (!records.Allocate(found.size())) return E_OUTOFMEMORY;
      for (size_t i = 0; i < found.size(); ++i) {
        // One failed copy drops the whole reply. The destructors free the codes and every record,
        // and as the outputs are set only after this loop, the caller never sees half-built data.
        if (!FillRecord(*found[i], &records[i])) return E_OUTOFMEMORY;
      }
    }
    *pdwCount = static_cast<DWORD>(found.size());
    *ppErrors = errors.release();
    *ppEvents = records.release();
    return anyFailed ? S_FALSE : S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace tvx::sim
