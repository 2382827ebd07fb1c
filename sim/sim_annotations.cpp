// CTVXHDASimAnnotations: IOPCHDA_SyncAnnotations (annotations of the history store).
//
// Each item keeps its annotations sorted by the time of the value they belong to; several may
// belong to one time. Read returns those of a raw range (by the rule of ReadRaw and DeleteRaw:
// start included, end not); Insert adds the records' annotations after any already at the same
// time, stamped with the time of the call where the record gives none and with the session's
// client name where it names no user. Annotations may be added to read-only items too: they do
// not change the item's history.
#include "sim/sim_annotations.h"

#include <algorithm>
#include <new>
#include <vector>

#include "com/hresult_macros.h"
#include "com/text.h"
#include "hda/hda_codes.h"
#include "sim/history_edits.h"
#include "sim/time_record.h"
#include "sim/history_store.h"
#include "sim/sim_server.h"
#include "sim/task_array.h"

namespace tvx::sim {

namespace {

constexpr DWORD kAnnotationCapabilities = hda::OPCHDA_READANNOTATIONCAP | hda::OPCHDA_INSERTANNOTATIONCAP;

// Frees what a record built by FillRecord points to and zeroes it.
void ClearRecord(OPCHDA_ANNOTATION* record) noexcept {
  for (DWORD i = 0; i < record->dwNumValues; ++i) {
    if (record->szAnnotation) CoTaskMemFree(record->szAnnotation[i]);
    if (record->szUser) CoTaskMemFree(record->szUser[i]);
  }
  CoTaskMemFree(record->ftTimeStamps);
  CoTaskMemFree(record->szAnnotation);
  CoTaskMemFree(record->ftAnnotationTime);
  CoTaskMemFree(record->szUser);
  *record = OPCHDA_ANNOTATION{};
}

// The indices [first, last) of the annotations whose value time lies in the raw range.
void AnnotationRange(const std::vector<Annotation>& annotations, ULONGLONG start, ULONGLONG end,
                     size_t* first, size_t* last) noexcept {
  auto lower = [&](ULONGLONG t) {
    return static_cast<size_t>(std::lower_bound(annotations.begin(), annotations.end(), t,
                                                [](const Annotation& a, ULONGLONG v) { return a.valueTime < v; }) -
                               annotations.begin());
  };
  auto upper = [&](ULONGLONG t) {
    return static_cast<size_t>(std::upper_bound(annotations.begin(), annotations.end(), t,
                                                [](ULONGLONG v, const Annotation& a) { return v < a.valueTime; }) -
                               annotations.begin());
  };
  if (start <= end) {
    *first = lower(start);
    *last = lower(end);
  } else {
    *first = upper(end);
    *last = upper(start);
  }
}

// Fills `record` in task memory with the annotations of `item` in the range. OPC_S_NODATA (and
// a record of count 0) when there are none, E_OUTOFMEMORY with the record left zeroed.
HRESULT FillRecord(const HistoryItem& item, ULONGLONG start, ULONGLONG end, OPCHDA_ANNOTATION* record) noexcept {
  ReadLockedHistory history(item);
  size_t first = 0;
  size_t last = 0;
  AnnotationRange(history->annotations, start, end, &first, &last);
  if (first >= last) return hda::OPC_S_NODATA;
  const size_t count = last - first;
  if (count > 0xFFFFFFFFu) return E_OUTOFMEMORY;
  record->ftTimeStamps = AllocateTaskArray<FILETIME>(count).release();
  record->szAnnotation = AllocateTaskArray<LPWSTR>(count).release();
  record->ftAnnotationTime = AllocateTaskArray<FILETIME>(count).release();
  record->szUser = AllocateTaskArray<LPWSTR>(count).release();
  record->dwNumValues = static_cast<DWORD>(count);
  bool ok = record->ftTimeStamps && record->szAnnotation && record->ftAnnotationTime && record->szUser;
  for (size_t i = 0; ok && i < count; ++i) {
    const Annotation& a = history->annotations[first + i];
    record->ftTimeStamps[i] = ToFileTime(a.valueTime);
    record->ftAnnotationTime[i] = ToFileTime(a.annotationTime);
    record->szAnnotation[i] = com::CopyToTaskString(a.text.c_str(), a.text.size());
    record->szUser[i] = com::CopyToTaskString(a.user.Text().c_str(), a.user.Text().size());
    ok = record->szAnnotation[i] && record->szUser[i];
  }
  if (!ok) {
    const OPCHANDLE client = record->hClient;
    ClearRecord(record);
    record->hClient = client;
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// The annotations that record `k` of an Insert carries, as the store keeps them.
HRESULT ReadInsertRecord(const OPCHDA_ANNOTATION& record, const FILETIME& valueTime, ULONGLONG now,
                         const SharedText& clientName, std::vector<Annotation>* out) noexcept {
  try {
    for (DWORD i = 0; i < record.dwNumValues; ++i) {
      Annotation a;
      a.valueTime = ToTicks(record.ftTimeStamps ? record.ftTimeStamps[i] : valueTime);
      if (record.szAnnotation && record.szAnnotation[i]) a.text = record.szAnnotation[i];
      const ULONGLONG entered = record.ftAnnotationTime ? ToTicks(record.ftAnnotationTime[i]) : 0;
      a.annotationTime = entered ? entered : now;
      if (record.szUser && record.szUser[i] && record.szUser[i][0]) {
        a.user = SharedText(OleString(record.szUser[i]));
      } else {
        a.user = clientName;
      }
      out->push_back(std::move(a));
    }
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// Adds the annotations to the item, each after those already at its value time.
HRESULT AddAnnotations(HistoryItem& item, std::vector<Annotation>& added) noexcept {
  WriteLockedHistory history(item);
  if (!history) return E_OUTOFMEMORY;
  std::vector<Annotation>& annotations = history->annotations;
  try {
    annotations.reserve(annotations.size() + added.size());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  for (Annotation& a : added) {  // room was made: nothing below allocates
    auto at = std::upper_bound(annotations.begin(), annotations.end(), a.valueTime,
                               [](ULONGLONG v, const Annotation& b) { return v < b.valueTime; });
    annotations.insert(at, std::move(a));
  }
  return S_OK;
}

}  // namespace

HRESULT STDMETHODCALLTYPE CTVXHDASimAnnotations::QueryInterface(REFIID riid, void** ppv) noexcept {
  return static_cast<IOPCHDA_Server*>(m_pSession)->QueryInterface(riid, ppv);
}

ULONG STDMETHODCALLTYPE CTVXHDASimAnnotations::AddRef() noexcept {
  return static_cast<IOPCHDA_Server*>(m_pSession)->AddRef();
}

ULONG STDMETHODCALLTYPE CTVXHDASimAnnotations::Release() noexcept {
  return static_cast<IOPCHDA_Server*>(m_pSession)->Release();
}

HRESULT STDMETHODCALLTYPE CTVXHDASimAnnotations::QueryCapabilities(DWORD* pdwCapabilities) noexcept {
  if (!pdwCapabilities) return E_INVALIDARG;
  *pdwCapabilities = kAnnotationCapabilities;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CTVXHDASimAnnotations::Read(OPCHDA_TIME* htStartTime, OPCHDA_TIME* htEndTime,
                                                      DWORD dwNumItems, OPCHANDLE* phServer,
                                                      OPCHDA_ANNOTATION** ppAnnotationValues,
                                                      HRESULT** ppErrors) noexcept {
  if (!ppAnnotationValues || !ppErrors) return E_INVALIDARG;
  *ppAnnotationValues = nullptr;
  *ppErrors = nullptr;
  if (!htStartTime || !htEndTime || (dwNumItems > 0 && !phServer)) return E_INVALIDARG;
  const FILETIME now = CurrentUtcFileTime();
  ULONGLONG start = 0;
  ULONGLONG end = 0;
  TVX_RETURN_IF_FAILED(ResolveTime(htStartTime, now, &start));
  TVX_RETURN_IF_FAILED(ResolveTime(htEndTime, now, &end));
  com::UniqueTaskMem<OPCHDA_ANNOTATION> records = AllocateTaskArray<OPCHDA_ANNOTATION>(dwNumItems);
  com::UniqueTaskMem<HRESULT> codes = AllocateTaskArray<HRESULT>(dwNumItems);
  if (!records || !codes) return E_OUTOFMEMORY;
  bool anyFailed = false;
  for (DWORD k = 0; k < dwNumItems; ++k) {
    HistoryItem* item = nullptr;
    OPCHANDLE client = 0;
    HRESULT hr = hda::OPC_E_INVALIDHANDLE;
    if (m_pSession->ResolveHandle(phServer[k], &item, &client) && item) {
      records[k].hClient = client;
      hr = FillRecord(*item, start, end, &records[k]);
    }
    if (FAILED(hr)) records[k] = OPCHDA_ANNOTATION{};  // a failed item's record stays zero
    anyFailed = anyFailed || FAILED(hr);
    codes[k] = hr;
  }
  *ppAnnotationValues = records.release();
  *ppErrors = codes.release();
  return anyFailed ? S_FALSE : S_OK;
}

HRESULT STDMETHODCALLTYPE CTVXHDASimAnnotations::Insert(DWORD dwNumItems, OPCHANDLE* phServer,
                                                        FILETIME* ftTimeStamps,
                                                        OPCHDA_ANNOTATION* pAnnotationValues,
                                                        HRESULT** ppErrors) noexcept {
  if (!ppErrors) return E_INVALIDARG;
  *ppErrors = nullptr;
  if (dwNumItems > 0 && (!phServer || !ftTimeStamps || !pAnnotationValues)) return E_INVALIDARG;
  // Everything that can fail for the whole call comes before the first change.
  com::UniqueTaskMem<HRESULT> codes = AllocateTaskArray<HRESULT>(dwNumItems);
  if (!codes) return E_OUTOFMEMORY;
  const SharedText clientName = m_pSession->ClientName();
  const ULONGLONG now = ToTicks(CurrentUtcFileTime());
  bool anyFailed = false;
  for (DWORD k = 0; k < dwNumItems; ++k) {
    HistoryItem* item = nullptr;
    HRESULT hr = hda::OPC_E_INVALIDHANDLE;
    if (m_pSession->ResolveHandle(phServer[k], &item, nullptr) && item) {
      std::vector<Annotation> added;
      hr = ReadInsertRecord(pAnnotationValues[k], ftTimeStamps[k], now, clientName, &added);
      if (SUCCEEDED(hr)) hr = AddAnnotations(*item, added);
    }
    anyFailed = anyFailed || FAILED(hr);
    codes[k] = hr;
  }
  *ppErrors = codes.release();
  return anyFailed ? S_FALSE : S_OK;
}

}  // namespace tvx::sim
