/*
 * Records what each call to the fake update interface received and answers it from the script. The
 * three write methods share Write, which copies their arrays, while the two deletes fill their own
 * records; all five end in Answer, which adds the handles, settles the result and appends the
 * record under the lock. QueryCapabilities goes its own way, as it hands out a number and no array
 * of codes. The script has no lock of its own, so it must be set before the call it is meant for.
 */
#include "fake/fake_sync_update.h"

namespace tvx::test {

size_t FakeSyncUpdate::AppliedCalls() {
  std::lock_guard<std::mutex> hold(lock_);
  size_t applied = 0;
  for (const FakeUpdateCall& call : calls_) applied += call.applied ? 1 : 0;
  return applied;
}

// The caller must have set call.count: it sizes both the copy of the handles and the array of
// codes.
HRESULT FakeSyncUpdate::Answer(FakeUpdateCall call, OPCHANDLE* handles, HRESULT** ppErrors) noexcept {
  call.nullHandles = handles == nullptr;
  if (handles) call.handles.assign(handles, handles + call.count);
  HRESULT hr = script_.result;
  HRESULT* errors = nullptr;
  // A missing ppErrors overrides whatever the script says, yet the call is still recorded, as not
  // applied.
  if (!ppErrors) {
    hr = E_INVALIDARG;
  } else if (SUCCEEDED(hr) && !script_.nullErrors) {
    errors = TaskErrors(call.count, script_.errors);
    // TaskErrors allocates one slot even for a count of 0, so null here means only that memory ran
    // out.
    if (!errors) hr = E_OUTOFMEMORY;
  }
  call.applied = SUCCEEDED(hr);
  if (ppErrors) *ppErrors = SUCCEEDED(hr) ? errors : nullptr;
  std::lock_guard<std::mutex> hold(lock_);
  calls_.push_back(std::move(call));
  return hr;
}

HRESULT FakeSyncUpdate::Write(UpdateMethod method, DWORD count, OPCHANDLE* handles, FILETIME* times,
                              VARIANT* values, DWORD* qualities, HRESULT** ppErrors) noexcept {
  FakeUpdateCall call;
  call.method = method;
  call.count = count;
  call.nullTimes = times == nullptr;
  call.nullValues = values == nullptr;
  call.nullQualities = qualities == nullptr;
  if (times) call.timeStamps.assign(times, times + count);
  if (values) {
    // Each VARIANT becomes a RecordedValue with its own copy of a BSTR's text, which stays
    // readable after the caller frees the string.
    for (DWORD i = 0; i < count; ++i) call.values.push_back(RecordValue(values[i]));
  }
  if (qualities) call.qualities.assign(qualities, qualities + count);
  return Answer(std::move(call), handles, ppErrors);
}

HRESULT FakeSyncUpdate::QueryCapabilities(DWORD* pdwCapabilities) noexcept {
  {
    // Recorded before the checks below, so a call with a null pointer or a scripted failure
    // appears in the log too.
    std::lock_guard<std::mutex> hold(lock_);
    FakeUpdateCall call;
    call.applied = SUCCEEDED(script_.result);
    calls_.push_back(call);
  }
  if (!pdwCapabilities) return E_INVALIDARG;
  if (FAILED(script_.result)) {
    *pdwCapabilities = 0xDEAD;  // a careless server scribbles before failing
    return script_.result;
  }
  *pdwCapabilities = script_.capabilities;
  return script_.result;
}

HRESULT FakeSyncUpdate::Insert(DWORD dwNumItems, OPCHANDLE* phServer, FILETIME* ftTimeStamps,
                               VARIANT* vDataValues, DWORD* pdwQualities, HRESULT** ppErrors) noexcept {
  return Write(UpdateMethod::kInsert, dwNumItems, phServer, ftTimeStamps, vDataValues, pdwQualities, ppErrors);
}

HRESULT FakeSyncUpdate::Replace(DWORD dwNumItems, OPCHANDLE* phServer, FILETIME* ftTimeStamps,
                                VARIANT* vDataValues, DWORD* pdwQualities, HRESULT** ppErrors) noexcept {
  return Write(UpdateMethod::kReplace, dwNumItems, phServer, ftTimeStamps, vDataValues, pdwQualities, ppErrors);
}

HRESULT FakeSyncUpdate::InsertReplace(DWORD dwNumItems, OPCHANDLE* phServer, FILETIME* ftTimeStamps,
                                      VARIANT* vDataValues, DWORD* pdwQualities, HRESULT** ppErrors) noexcept {
  return Write(UpdateMethod::kInsertReplace, dwNumItems, phServer, ftTimeStamps, vDataValues, pdwQualities,
               ppErrors);
}

HRESULT FakeSyncUpdate::DeleteRaw(OPCHDA_TIME* htStartTime, OPCHDA_TIME* htEndTime, DWORD dwNumItems,
                                  OPCHANDLE* phServer, HRESULT** ppErrors) noexcept {
  FakeUpdateCall call;
  call.method = UpdateMethod::kDeleteRaw;
  call.count = dwNumItems;
  call.start = RecordTime(htStartTime);
  call.end = RecordTime(htEndTime);
  return Answer(std::move(call), phServer, ppErrors);
}

HRESULT FakeSyncUpdate::DeleteAtTime(DWORD dwNumItems, OPCHANDLE* phServer, FILETIME* ftTimeStamps,
                                     HRESULT** ppErrors) noexcept {
  FakeUpdateCall call;
  call.method = UpdateMethod::kDeleteAtTime;
  call.count = dwNumItems;
  call.nullTimes = ftTimeStamps == nullptr;
  if (ftTimeStamps) call.timeStamps.assign(ftTimeStamps, ftTimeStamps + dwNumItems);
  return Answer(std::move(call), phServer, ppErrors);
}

}  // namespace tvx::test
