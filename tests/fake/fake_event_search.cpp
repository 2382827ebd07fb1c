/*
 * Answers event searches from a script and keeps a copy of each request for the test to inspect.
 * The variant builders make filter and attribute values, and the record functions turn scripted
 * events into the CoTaskMemAlloc layout that a caller receives and frees. A search is logged
 * first, then validated, then answered, and its outputs are written only once all allocations have
 * succeeded.
 */
#include "fake/fake_event_search.h"

#include <cstring>

#include "convert/hda_reply.h"

namespace tvx::test {

ScriptVariant ScriptVariant::Long(LONG value) {
  ScriptVariant v;
  V_VT(v.put()) = VT_I4;
  V_I4(&v.v_) = value;
  return v;
}

ScriptVariant ScriptVariant::Double(double value) {
  ScriptVariant v;
  V_VT(v.put()) = VT_R8;
  V_R8(&v.v_) = value;
  return v;
}

// The variant holds a BSTR of its own, so the source text needn't outlive the call.
ScriptVariant ScriptVariant::Text(const OLECHAR* text) {
  ScriptVariant v;
  V_VT(v.put()) = VT_BSTR;
  V_BSTR(&v.v_) = SysAllocString(text);
  return v;
}

ScriptVariant ScriptVariant::Bool(bool value) {
  ScriptVariant v;
  V_VT(v.put()) = VT_BOOL;
  // VARIANT_TRUE is -1, so a plain 1 would not compare equal to it.
  V_BOOL(&v.v_) = value ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}

// Null means either an absent text or a failed allocation; a caller has to look at the source to
// know which.
LPWSTR MakeTaskText(const FakeEvent::Text& text) noexcept {
  if (!text) return nullptr;
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text->size() + 1) * sizeof(OLECHAR)));
  if (!copy) return nullptr;
  std::memcpy(copy, text->c_str(), (text->size() + 1) * sizeof(OLECHAR));
  return copy;
}

// The count must cover the whole allocation, and each record must be filled or zeroed, because its
// pointers are released before the array itself.
void FreeEventRecords(ONEVENTSTRUCT* records, size_t count) noexcept {
  if (!records) return;
  for (size_t i = 0; i < count; ++i) convert::ClearHdaRecord(&records[i]);
  CoTaskMemFree(records);
}

namespace {

// Fills one record; false (with what was made freed by the caller's ClearHdaRecord) when out of
// memory.
bool FillRecord(const FakeEvent& event, ONEVENTSTRUCT* record) noexcept {
  record->wChangeMask = event.changeMask;
  record->wNewState = event.newState;
  record->ftTime = event.time;
  record->dwEventType = event.eventType;
  record->dwEventCategory = event.category;
  record->dwSeverity = event.severity;
  record->wQuality = event.quality;
  record->bAckRequired = event.ackRequired;
  record->ftActiveTime = event.activeTime;
  record->dwCookie = event.cookie;
  // Absent text leaves a null pointer and succeeds; null for a text that exists means out of
  // memory.
  const auto text = [](const FakeEvent::Text& from, LPWSTR* to) {
    *to = MakeTaskText(from);
    return !from || *to;
  };
  if (!text(event.source, &record->szSource) || !text(event.message, &record->szMessage) ||
      !text(event.conditionName, &record->szConditionName) ||
      !text(event.subConditionName, &record->szSubconditionName) || !text(event.actorId, &record->szActorID)) {
    return false;
  }
  if (event.nullAttributes) {
    // Broken on purpose: a count without an array (nothing for the caller to free).
    record->dwNumEventAttrs = static_cast<DWORD>(event.attributes.size());
    return true;
  }
  if (event.attributes.empty()) return true;
  auto* values = static_cast<VARIANT*>(CoTaskMemAlloc(event.attributes.size() * sizeof(VARIANT)));
  if (!values) return false;
  // All elements are initialised before the first copy, because VariantCopy clears its destination
  // and cleanup after a failure visits the elements not yet copied.
  for (size_t i = 0; i < event.attributes.size(); ++i) VariantInit(&values[i]);
  // Attached to the record before copying, so that a failure halfway leaves the array where
  // ClearHdaRecord can find it.
  record->pEventAttributes = values;
  record->dwNumEventAttrs = static_cast<DWORD>(event.attributes.size());
  for (size_t i = 0; i < event.attributes.size(); ++i) {
    if (FAILED(VariantCopy(&values[i], const_cast<VARIANT*>(&event.attributes[i].get())))) return false;
  }
  return true;
}

}  // namespace

// Makes all the records or none. Null also stands for an empty list, so a caller must rule that
// out before reading null as out of memory.
ONEVENTSTRUCT* MakeEventRecords(const std::vector<FakeEvent>& events) noexcept {
  if (events.empty()) return nullptr;
  auto* records = static_cast<ONEVENTSTRUCT*>(CoTaskMemAlloc(events.size() * sizeof(ONEVENTSTRUCT)));
  if (!records) return nullptr;
  // Cleanup covers the whole array: if the second of three records fails, the third must already
  // hold null pointers.
  std::memset(static_cast<void*>(records), 0, events.size() * sizeof(ONEVENTSTRUCT));
  for (size_t i = 0; i < events.size(); ++i) {
    if (!FillRecord(events[i], &records[i])) {
      FreeEventRecords(records, events.size());
      return nullptr;
    }
  }
  return records;
}

HRESULT FakeEventSearch::SearchRead(OPCHDA_TIME* htStartTime, OPCHDA_TIME* htEndTime, DWORD dwNumValues,
                                    DWORD dwNumFilters, DWORD* pdwSearchID, VARIANT* pvSearchString,
                                    DWORD* pdwSearchCategory, HRESULT** ppErrors, DWORD* pdwCount,
                                    ONEVENTSTRUCT** ppEvents) noexcept {
  // The copies and list growth can throw, and an exception leaving a noexcept method would end the
  // process.
  try {
    FakeEventSearchCall call{};
    if (htStartTime) call.start = *htStartTime;
    if (htEndTime) call.end = *htEndTime;
    // The time texts belong to the caller, so they are copied and the pointers in the kept call
    // are then cleared, leaving none that could outlive its text.
    if (call.start.szTime) call.startText = call.start.szTime;
    if (call.end.szTime) call.endText = call.end.szTime;
    call.start.szTime = nullptr;
    call.end.szTime = nullptr;
    call.numValues = dwNumValues;
    call.numFilters = dwNumFilters;
    call.nullIds = pdwSearchID == nullptr;
    call.nullValues = pvSearchString == nullptr;
    call.nullCategories = pdwSearchCategory == nullptr;
    // A null array is skipped while numFilters keeps the count as sent, so the recorded lists may
    // be shorter than it.
    for (DWORD i = 0; i < dwNumFilters; ++i) {
      if (pdwSearchID) call.ids.push_back(pdwSearchID[i]);
      if (pvSearchString) call.values.emplace_back(pvSearchString[i]);
      if (pdwSearchCategory) call.categories.push_back(pdwSearchCategory[i]);
    }
    std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back(std::move(call));
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  // Checked after recording, so a call refused here is still in the list.
  if (!htStartTime || !htEndTime || !ppErrors || !pdwCount || !ppEvents) return E_INVALIDARG;
  if (FAILED(script_.result)) return script_.result;

  HRESULT* errors = nullptr;
  if (!script_.nullErrors) {
    // At least one entry, so a search without filters still returns an array.
    errors = static_cast<HRESULT*>(CoTaskMemAlloc((dwNumFilters > 0 ? dwNumFilters : 1) * sizeof(HRESULT)));
    if (!errors) return E_OUTOFMEMORY;
    for (DWORD i = 0; i < dwNumFilters; ++i) {
      errors[i] = i < script_.filterErrors.size() ? script_.filterErrors[i] : S_OK;
    }
  }
  ONEVENTSTRUCT* records = nullptr;
  // Records can be withheld while the count stays: with nullEvents, two events and no
  // reportedCount, the caller gets a count of 2 and a null array.
  if (!script_.nullEvents && !script_.events.empty()) {
    records = MakeEventRecords(script_.events);
    if (!records) {
      // The error array hasn't been handed out yet, so it must be freed here.
      CoTaskMemFree(errors);
      return E_OUTOFMEMORY;
    }
  }
  *ppErrors = errors;
  *pdwCount = script_.reportedCount ? *script_.reportedCount : static_cast<DWORD>(script_.events.size());
  *ppEvents = records;
  lastRecords_ = records;
  // The number of scripted events, not the reported count, which the script may set differently.
  lastRecordCount_ = static_cast<DWORD>(script_.events.size());
  return script_.result;
}

}  // namespace tvx::test
