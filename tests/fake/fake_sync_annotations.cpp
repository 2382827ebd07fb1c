/*
 * Answers the annotation calls from a test's script and keeps a copy of what each call was sent.
 * Read turns the scripted items into task-memory records through BuildAnnotationRecord and then,
 * if asked, withholds arrays from a successful reply; Insert copies the incoming records and
 * returns scripted codes. Each call fills a FakeAnnotationsCall and appends it with Record under
 * the lock, which AppliedCalls also takes. The script is read without that lock, so a test has to
 * set it before calls arrive on another thread.
 */
#include "fake/fake_sync_annotations.h"

#include <cstdint>
#include <cstring>

namespace tvx::test {

namespace {

// Null has two meanings here: the script asked for a null string, or memory ran out. Only the
// second clears *ok, and nothing here sets it to true, so the caller must initialise it.
LPWSTR TaskText(const std::optional<OleText>& text, bool* ok) {
  if (!text) return nullptr;
  const size_t bytes = (text->size() + 1) * sizeof(OLECHAR);
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!copy) {
    *ok = false;
    return nullptr;
  }
  std::memcpy(copy, text->c_str(), bytes);
  return copy;
}

void FreeTexts(LPWSTR* texts, DWORD count) {
  if (!texts) return;
  for (DWORD i = 0; i < count; ++i) CoTaskMemFree(texts[i]);
  CoTaskMemFree(texts);
}

// dwNumValues must still hold the length of the text arrays when this runs. The reset at the end
// makes a second call harmless, as it then finds only nulls.
void FreeRecord(OPCHDA_ANNOTATION* record) {
  CoTaskMemFree(record->ftTimeStamps);
  FreeTexts(record->szAnnotation, record->dwNumValues);
  CoTaskMemFree(record->ftAnnotationTime);
  FreeTexts(record->szUser, record->dwNumValues);
  *record = OPCHDA_ANNOTATION{};
}

std::optional<OleText> RecordText(LPWSTR* texts, DWORD i) {
  if (!texts[i]) return std::nullopt;
  return OleText(texts[i]);
}

// An address that faults when read or freed: what a failed item's record may hold.
template <class T>
T* Poison() {
  // Windows keeps the lowest part of the address space unmapped, and unlike null this value passes
  // a null check.
  return reinterpret_cast<T*>(static_cast<uintptr_t>(0x10));
}

}  // namespace

bool BuildAnnotationRecord(const FakeAnnotationItem& item, OPCHDA_ANNOTATION* record) {
  *record = OPCHDA_ANNOTATION{};
  record->hClient = item.clientHandle;
  const DWORD count = static_cast<DWORD>(item.annotations.size());
  record->dwNumValues = count;
  if (count == 0) return true;
  std::vector<FILETIME> times, annotationTimes;
  for (const FakeAnnotation& a : item.annotations) {
    times.push_back(a.timeStamp);
    annotationTimes.push_back(a.annotationTime);
  }
  bool ok = true;
  // A withheld array leaves dwNumValues unchanged, so the record claims count entries that it does
  // not carry.
  if (!item.nullTimeArrays) {
    record->ftTimeStamps = TaskArray(times);
    record->ftAnnotationTime = TaskArray(annotationTimes);
    ok = record->ftTimeStamps && record->ftAnnotationTime;
  }
  if (ok && !item.nullTextArray) {
    // All entries start as null so that FreeRecord can walk the whole array when a later text
    // fails.
    record->szAnnotation = TaskArray(std::vector<LPWSTR>(count, nullptr));
    ok = record->szAnnotation != nullptr;
    for (DWORD i = 0; ok && i < count; ++i) record->szAnnotation[i] = TaskText(item.annotations[i].text, &ok);
  }
  if (ok && !item.nullUserArray) {
    record->szUser = TaskArray(std::vector<LPWSTR>(count, nullptr));
    ok = record->szUser != nullptr;
    for (DWORD i = 0; ok && i < count; ++i) record->szUser[i] = TaskText(item.annotations[i].user, &ok);
  }
  if (!ok) FreeRecord(record);
  return ok;
}

size_t FakeSyncAnnotations::AppliedCalls() {
  std::lock_guard<std::mutex> hold(lock_);
  size_t applied = 0;
  for (const FakeAnnotationsCall& call : calls_) applied += call.applied ? 1 : 0;
  return applied;
}

void FakeSyncAnnotations::Record(FakeAnnotationsCall call) {
  std::lock_guard<std::mutex> hold(lock_);
  calls_.push_back(std::move(call));
}

HRESULT FakeSyncAnnotations::QueryCapabilities(DWORD* pdwCapabilities) noexcept {
  FakeAnnotationsCall call;
  call.applied = SUCCEEDED(script_.result);
  Record(std::move(call));
  if (!pdwCapabilities) return E_INVALIDARG;
  if (FAILED(script_.result)) {
    *pdwCapabilities = 0xDEAD;  // a careless server scribbles before failing
    return script_.result;
  }
  *pdwCapabilities = script_.capabilities;
  return script_.result;
}

// A failure leaves both output pointers unwritten. The scripted result is returned as it is:
// failed items do not turn S_OK into S_FALSE.
HRESULT FakeSyncAnnotations::Read(OPCHDA_TIME* htStartTime, OPCHDA_TIME* htEndTime, DWORD dwNumItems,
                                  OPCHANDLE* phServer, OPCHDA_ANNOTATION** ppAnnotationValues,
                                  HRESULT** ppErrors) noexcept {
  FakeAnnotationsCall call;
  call.method = FakeAnnotationsCall::Method::kRead;
  call.count = dwNumItems;
  call.start = RecordTime(htStartTime);
  call.end = RecordTime(htEndTime);
  call.nullHandles = phServer == nullptr;
  if (phServer) call.handles.assign(phServer, phServer + dwNumItems);

  HRESULT hr = script_.result;
  if (!ppAnnotationValues || !ppErrors) hr = E_INVALIDARG;
  OPCHDA_ANNOTATION* records = nullptr;
  HRESULT* errors = nullptr;
  if (SUCCEEDED(hr)) {
    std::vector<HRESULT> codes(dwNumItems, S_OK);
    // Missing entries stay S_OK and surplus ones are ignored: three items against one scripted
    // E_FAIL give E_FAIL, S_OK, S_OK, and the last two get records without annotations.
    for (size_t i = 0; i < script_.items.size() && i < codes.size(); ++i) codes[i] = script_.items[i].code;
    errors = TaskArray(codes);
    records = TaskArray(std::vector<OPCHDA_ANNOTATION>(dwNumItems, OPCHDA_ANNOTATION{}));
    bool ok = errors && records;
    DWORD built = 0;
    for (; ok && built < dwNumItems; ++built) {
      OPCHDA_ANNOTATION& record = records[built];
      if (FAILED(codes[built])) {
        if (script_.poisonFailedRecords) {
          record.dwNumValues = 3;
          record.ftTimeStamps = Poison<FILETIME>();
          record.szAnnotation = Poison<LPWSTR>();
          record.ftAnnotationTime = Poison<FILETIME>();
          record.szUser = Poison<LPWSTR>();
        }
        continue;
      }
      const FakeAnnotationItem empty;
      const FakeAnnotationItem& item = built < script_.items.size() ? script_.items[built] : empty;
      ok = BuildAnnotationRecord(item, &record);
      // The failing record has already been emptied, so the cleanup only has to cover the records
      // before built.
      if (!ok) break;
    }
    if (!ok) {
      // Records of failed items are skipped because they may hold poison pointers, which must not
      // reach CoTaskMemFree.
      for (DWORD i = 0; records && errors && i < built; ++i) {
        if (SUCCEEDED(codes[i])) FreeRecord(&records[i]);
      }
      CoTaskMemFree(records);
      CoTaskMemFree(errors);
      records = nullptr;
      errors = nullptr;
      hr = E_OUTOFMEMORY;
    }
  }
  if (SUCCEEDED(hr)) {
    if (script_.nullRecords) {
      for (DWORD i = 0; i < dwNumItems; ++i) {
        if (SUCCEEDED(errors[i])) FreeRecord(&records[i]);
      }
      CoTaskMemFree(records);
      records = nullptr;
    }
    // If nullRecords was set too, records is null by now and the loop does nothing, so no record
    // is freed twice.
    if (script_.nullErrors) {
      // Without codes the caller cannot tell filled records from others: free them here.
      for (DWORD i = 0; records && i < dwNumItems; ++i) {
        if (SUCCEEDED(errors[i])) FreeRecord(&records[i]);
        // This also wipes poison pointers; the array itself still goes out, holding only empty
        // records.
        records[i] = OPCHDA_ANNOTATION{};
      }
      CoTaskMemFree(errors);
      errors = nullptr;
    }
    *ppAnnotationValues = records;
    *ppErrors = errors;
  }
  call.applied = SUCCEEDED(hr);
  Record(std::move(call));
  return hr;
}

// Copies the arguments before judging the call, so a refused Insert is recorded in full as well.
// The copy is deep because the caller's buffers are only guaranteed for the duration of the call.
HRESULT FakeSyncAnnotations::Insert(DWORD dwNumItems, OPCHANDLE* phServer, FILETIME* ftTimeStamps,
                                    OPCHDA_ANNOTATION* pAnnotationValues, HRESULT** ppErrors) noexcept {
  FakeAnnotationsCall call;
  call.method = FakeAnnotationsCall::Method::kInsert;
  call.count = dwNumItems;
  call.nullHandles = phServer == nullptr;
  call.nullTimes = ftTimeStamps == nullptr;
  call.nullRecords = pAnnotationValues == nullptr;
  if (phServer) call.handles.assign(phServer, phServer + dwNumItems);
  if (ftTimeStamps) call.timeStamps.assign(ftTimeStamps, ftTimeStamps + dwNumItems);
  for (DWORD k = 0; pAnnotationValues && k < dwNumItems; ++k) {
    const OPCHDA_ANNOTATION& from = pAnnotationValues[k];
    RecordedAnnotation to;
    to.clientHandle = from.hClient;
    to.count = from.dwNumValues;
    to.nullTimeStamps = from.ftTimeStamps == nullptr;
    to.nullTexts = from.szAnnotation == nullptr;
    to.nullAnnotationTimes = from.ftAnnotationTime == nullptr;
    to.nullUsers = from.szUser == nullptr;
    // A null array adds nothing, so its vector stays empty while to.count keeps the claimed
    // number; the flags above tell that case from a count of 0.
    for (DWORD i = 0; i < from.dwNumValues; ++i) {
      if (from.ftTimeStamps) to.timeStamps.push_back(from.ftTimeStamps[i]);
      if (from.szAnnotation) to.texts.push_back(RecordText(from.szAnnotation, i));
      if (from.ftAnnotationTime) to.annotationTimes.push_back(from.ftAnnotationTime[i]);
      if (from.szUser) to.users.push_back(RecordText(from.szUser, i));
    }
    call.records.push_back(std::move(to));
  }

  HRESULT hr = script_.result;
  HRESULT* errors = nullptr;
  if (!ppErrors) {
    hr = E_INVALIDARG;
  } else if (SUCCEEDED(hr) && !script_.nullErrors) {
    errors = TaskErrors(dwNumItems, script_.insertErrors);
    if (!errors) hr = E_OUTOFMEMORY;
  }
  // Unlike Read, a failing Insert writes null to its output.
  if (ppErrors) *ppErrors = SUCCEEDED(hr) ? errors : nullptr;
  call.applied = SUCCEEDED(hr);
  Record(std::move(call));
  return hr;
}

}  // namespace tvx::test
