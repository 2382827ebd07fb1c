#include "sim/history_edits.h"

#include <new>
#include <utility>
#include <vector>

#include "hda/hda_codes.h"

namespace tvx::sim {

namespace {

// Makes room for one more stored value and `entries` more log entries, so that what follows
// cannot fail. False when out of memory (nothing changed).
bool Reserve(ItemHistory& history, size_t values, size_t entries) noexcept {
  try {
    history.values.reserve(history.values.size() + values);
    history.modifications.reserve(history.modifications.size() + entries);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// A log entry for the value at `time`; the value is left empty for the caller to move in. The
// entry shares the stamp's user name.
void MakeEntry(ULONGLONG time, DWORD quality, DWORD editType, const EditStamp& stamp, Modification* entry) noexcept {
  entry->valueTime = time;
  entry->quality = quality;
  entry->modificationTime = stamp.modificationTime;
  entry->editType = editType;
  entry->user = stamp.user;
}

// Copies a value (a text may not fit). False when out of memory.
bool CopyValue(const HistoryValue& from, HistoryValue* to) noexcept {
  try {
    *to = from;
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Stores a new value at `time` (none is there) and logs it under `editType`.
HRESULT Insert(ItemHistory& history, ULONGLONG time, const HistoryValue& value, DWORD quality,
               DWORD editType, const EditStamp& stamp) noexcept {
  Modification entry;
  StoredValue stored;
  stored.time = time;
  stored.quality = quality;
  MakeEntry(time, quality, editType, stamp, &entry);
  if (!CopyValue(value, &entry.value) || !CopyValue(value, &stored.value) || !Reserve(history, 1, 1)) {
    return E_OUTOFMEMORY;
  }
  // From here on nothing allocates: both vectors have room, and moves do not throw.
  history.values.insert(history.values.begin() + static_cast<ptrdiff_t>(history.LowerBound(time)),
                        std::move(stored));
  history.modifications.push_back(std::move(entry));
  return S_OK;
}

// Replaces the value stored at index `at` and logs the superseded one under `editType`.
HRESULT Replace(ItemHistory& history, size_t at, const HistoryValue& value, DWORD quality,
                DWORD editType, const EditStamp& stamp) noexcept {
  StoredValue& stored = history.values[at];
  Modification entry;
  HistoryValue replacement;
  MakeEntry(stored.time, stored.quality, editType, stamp, &entry);
  if (!CopyValue(value, &replacement) || !Reserve(history, 0, 1)) {
    return E_OUTOFMEMORY;
  }
  entry.value = std::move(stored.value);
  stored.value = std::move(replacement);
  stored.quality = quality;
  history.modifications.push_back(std::move(entry));
  return S_OK;
}

// The index of the value stored at exactly `time`, or false.
bool IndexOf(const ItemHistory& history, ULONGLONG time, size_t* at) noexcept {
  const size_t i = history.LowerBound(time);
  if (i == history.values.size() || history.values[i].time != time) return false;
  *at = i;
  return true;
}

}  // namespace

HRESULT InsertValue(ItemHistory& history, ULONGLONG time, const HistoryValue& value, DWORD quality,
                    const EditStamp& stamp) noexcept {
  size_t at = 0;
  if (IndexOf(history, time, &at)) return hda::OPC_E_DATAEXISTS;
  return Insert(history, time, value, quality, hda::OPCHDA_INSERT, stamp);
}

HRESULT ReplaceValue(ItemHistory& history, ULONGLONG time, const HistoryValue& value, DWORD quality,
                     const EditStamp& stamp) noexcept {
  size_t at = 0;
  if (!IndexOf(history, time, &at)) return hda::OPC_E_NODATAEXISTS;
  return Replace(history, at, value, quality, hda::OPCHDA_REPLACE, stamp);
}

HRESULT InsertReplaceValue(ItemHistory& history, ULONGLONG time, const HistoryValue& value,
                           DWORD quality, const EditStamp& stamp) noexcept {
  size_t at = 0;
  if (IndexOf(history, time, &at)) {
    const HRESULT hr = Replace(history, at, value, quality, hda::OPCHDA_INSERTREPLACE, stamp);
    return FAILED(hr) ? hr : hda::OPC_S_REPLACED;
  }
  const HRESULT hr = Insert(history, time, value, quality, hda::OPCHDA_INSERTREPLACE, stamp);
  return FAILED(hr) ? hr : hda::OPC_S_INSERTED;
}

HRESULT DeleteValue(ItemHistory& history, ULONGLONG time, const EditStamp& stamp) noexcept {
  size_t at = 0;
  if (!IndexOf(history, time, &at)) return hda::OPC_E_NODATAEXISTS;
  StoredValue& stored = history.values[at];
  Modification entry;
  MakeEntry(time, stored.quality, hda::OPCHDA_DELETE, stamp, &entry);
  if (!Reserve(history, 0, 1)) return E_OUTOFMEMORY;
  entry.value = std::move(stored.value);
  history.modifications.push_back(std::move(entry));
  history.values.erase(history.values.begin() + static_cast<ptrdiff_t>(at));
  return S_OK;
}

void RawRange(const ItemHistory& history, ULONGLONG start, ULONGLONG end, size_t* first,
              size_t* last) noexcept {
  if (start <= end) {
    *first = history.LowerBound(start);
    *last = history.LowerBound(end);
  } else {
    *first = history.UpperBound(end);
    *last = history.UpperBound(start);
  }
}

HRESULT DeleteRange(ItemHistory& history, ULONGLONG start, ULONGLONG end,
                    const EditStamp& stamp) noexcept {
  size_t first = 0;
  size_t last = 0;
  RawRange(history, start, end, &first, &last);
  if (first >= last) return hda::OPC_S_NODATA;
  // Every log entry is made first, and room for them; then the values move into them.
  std::vector<Modification> entries;
  try {
    entries.resize(last - first);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  for (size_t i = first; i < last; ++i) {
    const StoredValue& stored = history.values[i];
    MakeEntry(stored.time, stored.quality, hda::OPCHDA_DELETE, stamp, &entries[i - first]);
  }
  if (!Reserve(history, 0, entries.size())) return E_OUTOFMEMORY;
  for (size_t i = first; i < last; ++i) {
    entries[i - first].value = std::move(history.values[i].value);
    history.modifications.push_back(std::move(entries[i - first]));
  }
  history.values.erase(history.values.begin() + static_cast<ptrdiff_t>(first),
                       history.values.begin() + static_cast<ptrdiff_t>(last));
  return S_OK;
}

}  // namespace tvx::sim
