// CTVXHDASimServer: IOPCHDA_SyncRead (historical reads over the history store).
//
// Rules shared by the five reads:
// - Times: a text time is a relative time text (sim/relative_time.h) taken against the current
//   UTC time of the call; a FILETIME is UTC. A time that does not parse fails the call with
//   E_INVALIDARG before anything is allocated.
// - Every array handed out is task-allocated and has one entry per requested item (per attribute
//   in ReadAttribute). The record of a failed item is all zero; the call then returns S_FALSE.
//   A handle this session did not give out (or has released) is OPC_E_INVALIDHANDLE for that
//   item. Memory running out for one item's arrays is E_OUTOFMEMORY for that item.
// - An item with no value to return is OPC_S_NODATA with a count of 0 (and non-null arrays).
// - Qualities are the low 16 bits of the stored quality word.
// - Raw and modified reads take the values with start <= t < end in ascending order; when start
//   is after end they take those with end < t <= start in descending order (the start is always
//   included, the end never).
#include "sim/sim_server.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include "com/hresult_macros.h"
#include "com/text.h"
#include "hda/hda_codes.h"
#include "sim/aggregates.h"
#include "sim/history_store.h"
#include "sim/relative_time.h"
#include "sim/task_array.h"

namespace tvx::sim {

namespace {

WORD LowQuality(DWORD quality) { return static_cast<WORD>(quality & 0xFFFF); }

// The UTC ticks an OPCHDA_TIME names.
HRESULT ResolveTime(const OPCHDA_TIME* time, const FILETIME& now, ULONGLONG* ticks) noexcept {
  TVX_RETURN_HR_IF(E_INVALIDARG, time == nullptr);
  if (!time->bString) {
    *ticks = ToTicks(time->ftTime);
    return S_OK;
  }
  FILETIME parsed;
  TVX_RETURN_IF_FAILED(ParseRelativeTime(time->szTime ? time->szTime : OLESTR(""), now, &parsed));
  *ticks = ToTicks(parsed);
  return S_OK;
}

// The time range of a raw or modified read.
struct TimeRange {
  ULONGLONG start = 0;
  ULONGLONG end = 0;
  bool Descending() const { return start > end; }
  // Whether t lies in the range (start included, end excluded, in either direction).
  bool Contains(ULONGLONG t) const { return Descending() ? (end < t && t <= start) : (start <= t && t < end); }
};

HRESULT ResolveRange(const OPCHDA_TIME* start, const OPCHDA_TIME* end, TimeRange* range) noexcept {
  const FILETIME now = CurrentUtcFileTime();
  TVX_RETURN_IF_FAILED(ResolveTime(start, now, &range->start));
  return ResolveTime(end, now, &range->end);
}

// Task-allocated VARIANTs that are cleared (all `count` of them) unless released. Zeroed memory
// is VT_EMPTY, so clearing what was never written is harmless.
class TaskVariants {
 public:
  TaskVariants() = default;
  TaskVariants(const TaskVariants&) = delete;
  TaskVariants& operator=(const TaskVariants&) = delete;
  ~TaskVariants() {
    if (!m_values) return;
    for (size_t i = 0; i < m_count; ++i) VariantClear(&m_values[i]);
  }
  bool Allocate(size_t count) noexcept {
    m_values = AllocateTaskArray<VARIANT>(count);
    m_count = count;
    return static_cast<bool>(m_values);
  }
  VARIANT& operator[](size_t i) const noexcept { return m_values[i]; }
  VARIANT* release() noexcept {
    m_count = 0;
    return m_values.release();
  }

 private:
  com::UniqueTaskMem<VARIANT> m_values;
  size_t m_count = 0;
};

// The three arrays of one OPCHDA_ITEM, built and then moved into the record.
struct ItemArrays {
  com::UniqueTaskMem<FILETIME> times;
  com::UniqueTaskMem<WORD> qualities;
  TaskVariants values;

  bool Allocate(size_t count) noexcept {
    times = AllocateTaskArray<FILETIME>(count);
    qualities = AllocateTaskArray<WORD>(count);
    return values.Allocate(count) && times && qualities;
  }
  void MoveTo(OPCHDA_ITEM* record, size_t count) noexcept {
    record->dwCount = static_cast<DWORD>(count);
    record->pftTimeStamps = times.release();
    record->pwQualities = qualities.release();
    record->pvDataValues = values.release();
  }
};

// The per-item arrays of a reply, returned together or not at all.
template <class Record>
struct Reply {
  com::UniqueTaskMem<Record> records;
  com::UniqueTaskMem<HRESULT> errors;
  HRESULT result = S_OK;

  bool Allocate(size_t count) noexcept {
    records = AllocateTaskArray<Record>(count);
    errors = AllocateTaskArray<HRESULT>(count);
    return records && errors;
  }
  void SetError(size_t i, HRESULT hr) noexcept {
    errors[i] = hr;
    if (FAILED(hr)) result = S_FALSE;
  }
  HRESULT Hand(Record** ppRecords, HRESULT** ppErrors) noexcept {
    *ppRecords = records.release();
    *ppErrors = errors.release();
    return result;
  }
};

// One record per requested handle, in request order: `readItem(item, i, &record)` fills the
// record of item i (its client handle already set). An unknown handle is OPC_E_INVALIDHANDLE and
// the record of every failed item stays zero; S_FALSE when any item failed.
template <class Record, class ReadItem>
HRESULT ReadEachItem(const CTVXHDASimServer& session, DWORD count, const OPCHANDLE* handles, ReadItem readItem,
                     Record** ppRecords, HRESULT** ppErrors) noexcept {
  Reply<Record> reply;
  TVX_RETURN_HR_IF(E_OUTOFMEMORY, !reply.Allocate(count));
  for (DWORD i = 0; i < count; ++i) {
    HistoryItem* item = nullptr;
    OPCHANDLE client = 0;
    if (!session.ResolveHandle(handles[i], &item, &client)) {
      reply.SetError(i, hda::OPC_E_INVALIDHANDLE);
      continue;
    }
    Record& record = reply.records[i];
    record.hClient = client;
    const HRESULT hr = readItem(*item, i, &record);
    if (FAILED(hr)) record = Record{};
    reply.SetError(i, hr);
  }
  return reply.Hand(ppRecords, ppErrors);
}

// The stored values of one item as the aggregates see them.
class StoredSeries final : public RawSeries {
 public:
  explicit StoredSeries(const std::vector<StoredValue>& values) noexcept : m_values(values) {}
  size_t Count() const noexcept override { return m_values.size(); }
  LONGLONG Time(size_t i) const noexcept override { return static_cast<LONGLONG>(m_values[i].time); }
  double Number(size_t i) const noexcept override {
    const HistoryValue& value = m_values[i].value;
    double number = 0;
    if (value.ToDouble(&number)) return number;
    if (value.Type() == VT_BOOL) return value.AsBoolean() ? 1.0 : 0.0;
    return std::numeric_limits<double>::quiet_NaN();
  }
  WORD Quality(size_t i) const noexcept override { return LowQuality(m_values[i].quality); }

 private:
  const std::vector<StoredValue>& m_values;
};

bool IsTextItem(const HistoryItem& item) { return item.Attributes().dataType == VT_BSTR; }

// Writes one computed value. A raw value is copied from the store.
HRESULT WriteAggregateValue(const AggregateValue& result, const std::vector<StoredValue>& stored,
                            FILETIME* time, WORD* quality, VARIANT* value) noexcept {
  *time = ToFileTime(static_cast<ULONGLONG>(result.time));
  *quality = result.quality;
  switch (result.kind) {
    case AggregateValue::Kind::Empty:
      *quality = 0;
      value->vt = VT_EMPTY;
      return S_OK;
    case AggregateValue::Kind::Number:
      value->vt = VT_R8;
      value->dblVal = result.number;
      return S_OK;
    case AggregateValue::Kind::Integer:
      value->vt = VT_I4;
      value->lVal = result.integer;
      return S_OK;
    case AggregateValue::Kind::Raw:
      return stored[result.rawIndex].value.CopyTo(value);
  }
  return E_UNEXPECTED;
}

// ---- ReadRaw ----

// The index range [first, last) of the values a raw read returns, in ascending store order.
void RawIndexRange(const ItemHistory& history, const TimeRange& range, bool bounds, size_t* first,
                   size_t* last) {
  const std::vector<StoredValue>& values = history.values;
  const size_t n = values.size();
  if (!range.Descending()) {
    size_t lo = history.LowerBound(range.start);
    size_t hi = history.LowerBound(range.end);
    if (hi < lo) hi = lo;
    if (bounds) {
      // The value at or before the start, and the one at or after the end.
      if (!(lo < n && values[lo].time == range.start) && lo > 0) --lo;
      if (hi < n) ++hi;
    }
    *first = lo;
    *last = hi;
  } else {
    size_t lo = history.UpperBound(range.end);
    size_t hi = history.UpperBound(range.start);
    if (bounds) {
      if (!(hi > 0 && values[hi - 1].time == range.start) && hi < n) ++hi;
      if (lo > 0) --lo;
    }
    *first = lo;
    *last = hi;
  }
}

HRESULT ReadRawItem(const HistoryItem& item, const TimeRange& range, DWORD maxValues, bool bounds,
                    OPCHDA_ITEM* record) noexcept {
  ReadLockedHistory history(item);
  size_t first = 0;
  size_t last = 0;
  RawIndexRange(*history, range, bounds, &first, &last);
  size_t count = last - first;
  HRESULT code = S_OK;
  if (maxValues != 0 && count > maxValues) {
    count = maxValues;
    code = hda::OPC_S_MOREDATA;
  }
  if (count == 0) code = hda::OPC_S_NODATA;

  ItemArrays arrays;
  TVX_RETURN_HR_IF(E_OUTOFMEMORY, !arrays.Allocate(count));
  const StoredValue* values = history->values.data();
  const bool descending = range.Descending();
  for (size_t k = 0; k < count; ++k) {
    const StoredValue& v = values[descending ? last - 1 - k : first + k];
    arrays.times[k] = ToFileTime(v.time);
    arrays.qualities[k] = LowQuality(v.quality);
    TVX_RETURN_IF_FAILED(v.value.CopyTo(&arrays.values[k]));
  }
  arrays.MoveTo(record, count);
  return code;
}

// ---- ReadProcessed ----

struct Intervals {
  ULONGLONG low = 0;   // the earlier end of the range
  ULONGLONG high = 0;  // the later end
  ULONGLONG length = 0;
  size_t count = 0;
  bool descending = false;

  // The k-th interval in output order.
  void Get(size_t k, ULONGLONG* start, ULONGLONG* end) const {
    const size_t index = descending ? count - 1 - k : k;
    if (length == 0) {
      *start = low;
      *end = high;
      return;
    }
    *start = low + index * length;
    *end = high - *start > length ? *start + length : high;
  }
};

HRESULT ResolveIntervals(const OPCHDA_TIME* start, const OPCHDA_TIME* end,
                         const OPCHDA_TIME& resample, Intervals* intervals) noexcept {
  TimeRange range;
  TVX_RETURN_IF_FAILED(ResolveRange(start, end, &range));
  LONGLONG length = 0;
  TVX_RETURN_IF_FAILED(DecodeResampleInterval(resample, &length));
  TVX_RETURN_HR_IF(E_INVALIDARG, range.start > static_cast<ULONGLONG>(std::numeric_limits<LONGLONG>::max()) ||
                                     range.end > static_cast<ULONGLONG>(std::numeric_limits<LONGLONG>::max()));
  TVX_RETURN_IF_FAILED(CountIntervals(static_cast<LONGLONG>(range.start), static_cast<LONGLONG>(range.end),
                                      length, &intervals->count));
  intervals->descending = range.Descending();
  intervals->low = intervals->descending ? range.end : range.start;
  intervals->high = intervals->descending ? range.start : range.end;
  intervals->length = static_cast<ULONGLONG>(length);
  return S_OK;
}

HRESULT ReadProcessedItem(const HistoryItem& item, DWORD aggregate, const Intervals& intervals,
                          OPCHDA_ITEM* record) noexcept {
  TVX_RETURN_HR_IF(hda::OPC_E_INVALIDAGGREGATE, !IsKnownAggregate(aggregate));
  const bool text = IsTextItem(item);
  TVX_RETURN_HR_IF(hda::OPC_E_INVALIDDATATYPE, text && IsNumericAggregate(aggregate));
  const bool stepped = text || item.Attributes().stepped;

  ReadLockedHistory history(item);
  const StoredSeries series(history->values);
  ItemArrays arrays;
  TVX_RETURN_HR_IF(E_OUTOFMEMORY, !arrays.Allocate(intervals.count));
  for (size_t k = 0; k < intervals.count; ++k) {
    ULONGLONG start = 0;
    ULONGLONG end = 0;
    intervals.Get(k, &start, &end);
    const AggregateValue result = ComputeAggregate(aggregate, series, stepped, static_cast<LONGLONG>(start),
                                                   static_cast<LONGLONG>(end));
    TVX_RETURN_IF_FAILED(WriteAggregateValue(result, history->values, &arrays.times[k],
                                             &arrays.qualities[k], &arrays.values[k]));
  }
  arrays.MoveTo(record, intervals.count);
  record->haAggregate = aggregate;
  return intervals.count == 0 ? hda::OPC_S_NODATA : S_OK;
}

// ---- ReadAtTime ----

HRESULT ReadAtTimeItem(const HistoryItem& item, DWORD timeCount, const FILETIME* times,
                       OPCHDA_ITEM* record) noexcept {
  const bool stepped = IsTextItem(item) || item.Attributes().stepped;
  ReadLockedHistory history(item);
  const StoredSeries series(history->values);
  ItemArrays arrays;
  TVX_RETURN_HR_IF(E_OUTOFMEMORY, !arrays.Allocate(timeCount));
  for (DWORD k = 0; k < timeCount; ++k) {
    const ULONGLONG t = ToTicks(times[k]);
    AggregateValue result;
    if (t <= static_cast<ULONGLONG>(std::numeric_limits<LONGLONG>::max())) {
      result = ValueAtTime(series, stepped, static_cast<LONGLONG>(t));
    }
    TVX_RETURN_IF_FAILED(WriteAggregateValue(result, history->values, &arrays.times[k],
                                             &arrays.qualities[k], &arrays.values[k]));
    arrays.times[k] = times[k];  // stamped with the requested time, as given
  }
  arrays.MoveTo(record, timeCount);
  return timeCount == 0 ? hda::OPC_S_NODATA : S_OK;
}

// ---- ReadModified ----

// The arrays of one OPCHDA_MODIFIEDITEM; user names are freed one by one unless released.
struct ModifiedArrays {
  ItemArrays data;
  com::UniqueTaskMem<FILETIME> modificationTimes;
  com::UniqueTaskMem<DWORD> editTypes;
  com::UniqueTaskMem<LPWSTR> users;
  size_t count = 0;

  ModifiedArrays() = default;
  ModifiedArrays(const ModifiedArrays&) = delete;
  ModifiedArrays& operator=(const ModifiedArrays&) = delete;
  ~ModifiedArrays() {
    if (!users) return;
    for (size_t i = 0; i < count; ++i) CoTaskMemFree(users[i]);
  }
  bool Allocate(size_t n) noexcept {
    count = n;
    modificationTimes = AllocateTaskArray<FILETIME>(n);
    editTypes = AllocateTaskArray<DWORD>(n);
    users = AllocateTaskArray<LPWSTR>(n);
    return data.Allocate(n) && modificationTimes && editTypes && users;
  }
  void MoveTo(OPCHDA_MODIFIEDITEM* record) noexcept {
    record->dwCount = static_cast<DWORD>(count);
    record->pftTimeStamps = data.times.release();
    record->pwQualities = data.qualities.release();
    record->pvDataValues = data.values.release();
    record->pftModificationTime = modificationTimes.release();
    record->pEditType = editTypes.release();
    record->szUser = users.release();
    count = 0;
  }
};

HRESULT ReadModifiedItem(const HistoryItem& item, const TimeRange& range, DWORD maxValues,
                         OPCHDA_MODIFIEDITEM* record) noexcept try {
  ReadLockedHistory history(item);
  const std::vector<Modification>& log = history->modifications;
  // The entries in range, ordered by value time (and, for one value time, in the order of the
  // edits), then turned round for a descending read.
  std::vector<size_t> chosen;
  for (size_t i = 0; i < log.size(); ++i) {
    if (range.Contains(log[i].valueTime)) chosen.push_back(i);
  }
  std::stable_sort(chosen.begin(), chosen.end(),
                   [&log](size_t a, size_t b) { return log[a].valueTime < log[b].valueTime; });
  if (range.Descending()) std::reverse(chosen.begin(), chosen.end());
  HRESULT code = S_OK;
  if (maxValues != 0 && chosen.size() > maxValues) {
    chosen.resize(maxValues);
    code = hda::OPC_S_MOREDATA;
  }
  if (chosen.empty()) code = hda::OPC_S_NODATA;

  ModifiedArrays arrays;
  TVX_RETURN_HR_IF(E_OUTOFMEMORY, !arrays.Allocate(chosen.size()));
  for (size_t k = 0; k < chosen.size(); ++k) {
    const Modification& entry = log[chosen[k]];
    arrays.data.times[k] = ToFileTime(entry.valueTime);
    arrays.data.qualities[k] = LowQuality(entry.quality);
    TVX_RETURN_IF_FAILED(entry.value.CopyTo(&arrays.data.values[k]));
    arrays.modificationTimes[k] = ToFileTime(entry.modificationTime);
    arrays.editTypes[k] = entry.editType;
    arrays.users[k] = com::CopyToTaskString(entry.user.Text().c_str(), entry.user.Text().size());
    TVX_RETURN_HR_IF(E_OUTOFMEMORY, !arrays.users[k]);
  }
  arrays.MoveTo(record);
  return code;
} catch (const std::bad_alloc&) {
  return E_OUTOFMEMORY;
}

// ---- ReadAttribute ----

// The value of one attribute of an item: S_OK with *value set, OPC_S_NODATA for an attribute the
// item has no value for, OPC_E_INVALIDATTRID for an identifier the catalogue does not have.
HRESULT AttributeValue(const HistoryItem& item, DWORD attribute, VARIANT* value) noexcept {
  const ItemAttributes& attributes = item.Attributes();
  const auto text = [value](const OleString& s) {
    value->bstrVal = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
    if (!value->bstrVal) return E_OUTOFMEMORY;
    value->vt = VT_BSTR;
    return S_OK;
  };
  const auto number = [value](const std::optional<double>& d) {
    if (!d) return hda::OPC_S_NODATA;
    value->vt = VT_R8;
    value->dblVal = *d;
    return S_OK;
  };
  const auto boolean = [value](bool b) {
    value->vt = VT_BOOL;
    value->boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  };
  switch (attribute) {
    case hda::OPCHDA_DATA_TYPE:
      value->vt = VT_I2;
      value->iVal = static_cast<SHORT>(attributes.dataType);
      return S_OK;
    case hda::OPCHDA_DESCRIPTION: return text(attributes.description);
    case hda::OPCHDA_ENG_UNITS: return text(attributes.engUnits);
    case hda::OPCHDA_STEPPED: return boolean(attributes.stepped);
    case hda::OPCHDA_ARCHIVING: return boolean(attributes.archiving);
    case hda::OPCHDA_NORMAL_MAXIMUM: return number(attributes.normalMaximum);
    case hda::OPCHDA_NORMAL_MINIMUM: return number(attributes.normalMinimum);
    case hda::OPCHDA_ITEMID: return text(item.ItemId());
    default: return hda::OPC_E_INVALIDATTRID;
  }
}

HRESULT ReadAttributeValue(const HistoryItem& item, DWORD attribute, ULONGLONG start,
                           OPCHANDLE clientHandle, OPCHDA_ATTRIBUTE* record) noexcept {
  VARIANT value;
  VariantInit(&value);
  const HRESULT hr = AttributeValue(item, attribute, &value);
  if (FAILED(hr)) return hr;
  // Attributes do not change: one value, in force from the start of the range on.
  const size_t count = hr == S_OK ? 1 : 0;
  com::UniqueTaskMem<FILETIME> times = AllocateTaskArray<FILETIME>(count);
  com::UniqueTaskMem<VARIANT> values = AllocateTaskArray<VARIANT>(count);
  if (!times || !values) {
    VariantClear(&value);
    return E_OUTOFMEMORY;
  }
  if (count == 1) {
    times[0] = ToFileTime(start);
    values[0] = value;  // moved: the record owns it now
  }
  record->hClient = clientHandle;
  record->dwAttributeID = attribute;
  record->dwNumValues = static_cast<DWORD>(count);
  record->ftTimeStamps = times.release();
  record->vAttributeValues = values.release();
  return hr;
}

}  // namespace

HRESULT STDMETHODCALLTYPE CTVXHDASimServer::ReadRaw(OPCHDA_TIME* htStartTime, OPCHDA_TIME* htEndTime,
                                                    DWORD dwNumValues, BOOL bBounds, BOOL,
                                                    DWORD dwNumItems, OPCHANDLE* phServer,
                                                    OPCHDA_ITEM** ppItemValues,
                                                    HRESULT** ppErrors) noexcept {
  TVX_RETURN_HR_IF(E_INVALIDARG, !ppItemValues || !ppErrors);
  *ppItemValues = nullptr;
  *ppErrors = nullptr;
  TVX_RETURN_HR_IF(E_INVALIDARG, dwNumItems > 0 && !phServer);
  TimeRange range;
  TVX_RETURN_IF_FAILED(ResolveRange(htStartTime, htEndTime, &range));
  const auto readItem = [&](HistoryItem& item, DWORD, OPCHDA_ITEM* record) {
    return ReadRawItem(item, range, dwNumValues, bBounds != FALSE, record);
  };
  return ReadEachItem(*this, dwNumItems, phServer, readItem, ppItemValues, ppErrors);
}

HRESULT STDMETHODCALLTYPE CTVXHDASimServer::ReadProcessed(OPCHDA_TIME* htStartTime, OPCHDA_TIME* htEndTime,
                                                          OPCHDA_TIME htResampleInterval, DWORD dwNumItems,
                                                          OPCHANDLE* phServer, DWORD* haAggregate, BOOL,
                                                          OPCHDA_ITEM** ppItemValues,
                                                          HRESULT** ppErrors) noexcept {
  TVX_RETURN_HR_IF(E_INVALIDARG, !ppItemValues || !ppErrors);
  *ppItemValues = nullptr;
  *ppErrors = nullptr;
  TVX_RETURN_HR_IF(E_INVALIDARG, dwNumItems > 0 && (!phServer || !haAggregate));
  Intervals intervals;
  TVX_RETURN_IF_FAILED(ResolveIntervals(htStartTime, htEndTime, htResampleInterval, &intervals));
  const auto readItem = [&](HistoryItem& item, DWORD i, OPCHDA_ITEM* record) {
    return ReadProcessedItem(item, haAggregate[i], intervals, record);
  };
  return ReadEachItem(*this, dwNumItems, phServer, readItem, ppItemValues, ppErrors);
}

HRESULT STDMETHODCALLTYPE CTVXHDASimServer::ReadAtTime(BOOL, DWORD dwNumTimeStamps, FILETIME* ftTimeStamps,
                                                       DWORD dwNumItems, OPCHANDLE* phServer,
                                                       OPCHDA_ITEM** ppItemValues,
                                                       HRESULT** ppErrors) noexcept {
  TVX_RETURN_HR_IF(E_INVALIDARG, !ppItemValues || !ppErrors);
  *ppItemValues = nullptr;
  *ppErrors = nullptr;
  TVX_RETURN_HR_IF(E_INVALIDARG, (dwNumItems > 0 && !phServer) || (dwNumTimeStamps > 0 && !ftTimeStamps));
  const auto readItem = [&](HistoryItem& item, DWORD, OPCHDA_ITEM* record) {
    return ReadAtTimeItem(item, dwNumTimeStamps, ftTimeStamps, record);
  };
  return ReadEachItem(*this, dwNumItems, phServer, readItem, ppItemValues, ppErrors);
}

HRESULT STDMETHODCALLTYPE CTVXHDASimServer::ReadModified(OPCHDA_TIME* htStartTime, OPCHDA_TIME* htEndTime,
                                                         DWORD dwNumValues, DWORD dwNumItems,
                                                         OPCHANDLE* phServer,
                                                         OPCHDA_MODIFIEDITEM** ppItemValues,
                                                         HRESULT** ppErrors) noexcept {
  TVX_RETURN_HR_IF(E_INVALIDARG, !ppItemValues || !ppErrors);
  *ppItemValues = nullptr;
  *ppErrors = nullptr;
  TVX_RETURN_HR_IF(E_INVALIDARG, dwNumItems > 0 && !phServer);
  TimeRange range;
  TVX_RETURN_IF_FAILED(ResolveRange(htStartTime, htEndTime, &range));
  const auto readItem = [&](HistoryItem& item, DWORD, OPCHDA_MODIFIEDITEM* record) {
    return ReadModifiedItem(item, range, dwNumValues, record);
  };
  return ReadEachItem(*this, dwNumItems, phServer, readItem, ppItemValues, ppErrors);
}

HRESULT STDMETHODCALLTYPE CTVXHDASimServer::ReadAttribute(OPCHDA_TIME* htStartTime, OPCHDA_TIME* htEndTime,
                                                          OPCHANDLE hServer, DWORD dwNumAttributes,
                                                          DWORD* pdwAttributeIDs,
                                                          OPCHDA_ATTRIBUTE** ppAttributeValues,
                                                          HRESULT** ppErrors) noexcept {
  TVX_RETURN_HR_IF(E_INVALIDARG, !ppAttributeValues || !ppErrors);
  *ppAttributeValues = nullptr;
  *ppErrors = nullptr;
  TVX_RETURN_HR_IF(E_INVALIDARG, dwNumAttributes > 0 && !pdwAttributeIDs);
  const FILETIME now = CurrentUtcFileTime();
  ULONGLONG start = 0;
  TVX_RETURN_IF_FAILED(ResolveTime(htStartTime, now, &start));
  // The end may be absent (an all-zero record); attributes do not vary, so it only has to be
  // well formed.
  TVX_RETURN_HR_IF(E_INVALIDARG, htEndTime == nullptr);
  if (htEndTime->bString) {
    ULONGLONG end = 0;
    TVX_RETURN_IF_FAILED(ResolveTime(htEndTime, now, &end));
  }
  Reply<OPCHDA_ATTRIBUTE> reply;
  TVX_RETURN_HR_IF(E_OUTOFMEMORY, !reply.Allocate(dwNumAttributes));
  HistoryItem* item = nullptr;
  OPCHANDLE client = 0;
  const bool known = ResolveHandle(hServer, &item, &client);
  for (DWORD i = 0; i < dwNumAttributes; ++i) {
    if (!known) {
      reply.SetError(i, hda::OPC_E_INVALIDHANDLE);
      continue;
    }
    const HRESULT hr = ReadAttributeValue(*item, pdwAttributeIDs[i], start, client, &reply.records[i]);
    reply.SetError(i, hr);
  }
  return reply.Hand(ppAttributeValues, ppErrors);
}

}  // namespace tvx::sim
