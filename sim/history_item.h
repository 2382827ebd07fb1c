// One item of the sample historian: its ID, its attributes and its history (stored values,
// modification log, annotations), with the lock that guards the history.
//
// Times are UTC FILETIMEs held as one number (100-ns ticks since 1601-01-01), so that they sort
// and subtract directly; ToTicks and ToFileTime convert.
//
// Locking rules (sessions are free-threaded):
//   - An item's ID, index and attributes never change after the store is loaded: read them
//     without a lock.
//   - Its history is read through a ReadLockedHistory (a shared lock: many readers at once) and
//     changed through a WriteLockedHistory (an exclusive lock). Hold either only for the work on
//     that one item; make no COM call and take no other lock of the store while holding it. A
//     caller that must hold several items at once takes their locks in ascending Index() order;
//     none takes an item's lock again while it holds it (the lock is not recursive).
//   - The values stay sorted by time, with at most one value per time; annotations stay sorted
//     by value time (several per time allowed); the modification log is in the order of the
//     edits. Whoever writes keeps it so.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "com/reader_writer_lock.h"
#include "sim/history_value.h"

namespace tvx::sim {

// A text that many records hold and none changes, kept once however many hold it: the client
// name of a session, which every edit and annotation of the session records. Copies share it
// (copying does not allocate).
class SharedText {
 public:
  SharedText() noexcept = default;
  // May throw std::bad_alloc.
  explicit SharedText(OleString text) : text_(std::make_shared<const OleString>(std::move(text))) {}

  // The text (empty for a default-made one).
  const OleString& Text() const noexcept {
    static const OleString empty;
    return text_ ? *text_ : empty;
  }

 private:
  std::shared_ptr<const OleString> text_;
};

inline ULONGLONG ToTicks(const FILETIME& time) noexcept {
  return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

inline FILETIME ToFileTime(ULONGLONG ticks) noexcept {
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(ticks);
  time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return time;
}

constexpr ULONGLONG kTicksPerSecond = 10000000ULL;

// What the attribute catalogue reports of an item. Fixed at load.
struct ItemAttributes {
  VARTYPE dataType = VT_R8;               // Data Type
  OleString description;                  // Description (may be empty)
  OleString engUnits;                     // Eng Units (may be empty)
  std::optional<double> normalMinimum;    // Normal Minimum, when given
  std::optional<double> normalMaximum;    // Normal Maximum, when given
  bool stepped = false;                   // Stepped: values hold until the next one
  bool archiving = true;                  // Archiving
  bool readOnly = false;                  // history edits are refused (not an HDA attribute)
};

// One stored value.
struct StoredValue {
  ULONGLONG time = 0;   // UTC ticks
  HistoryValue value;
  DWORD quality = 0;    // the full 32-bit quality word as stored (192 = good)
};

// One entry of the modification log. `value` and `quality` are the ones the edit superseded
// (for an insert, those inserted); `modificationTime` is when the edit was made.
struct Modification {
  ULONGLONG valueTime = 0;
  HistoryValue value;
  DWORD quality = 0;
  ULONGLONG modificationTime = 0;
  DWORD editType = 0;   // tvx::hda::OPCHDA_INSERT .. OPCHDA_DELETE
  SharedText user;      // the client name of the session that edited
};

// One annotation of a value.
struct Annotation {
  ULONGLONG valueTime = 0;
  OleString text;
  ULONGLONG annotationTime = 0;
  SharedText user;
};

struct ItemHistory {
  std::vector<StoredValue> values;           // sorted by time, one value per time
  std::vector<Modification> modifications;   // in the order of the edits
  std::vector<Annotation> annotations;       // sorted by value time

  // Index of the first value whose time is not before `time` (values.size() when none).
  size_t LowerBound(ULONGLONG time) const noexcept;
  // Index of the first value whose time is after `time` (values.size() when none).
  size_t UpperBound(ULONGLONG time) const noexcept;
  // The value stored at exactly `time`, or null.
  const StoredValue* Find(ULONGLONG time) const noexcept;
};

class HistoryItem {
 public:
  // `itemId` is the full ID; its '.'-separated parts are the branch path and the leaf.
  HistoryItem(OleString itemId, ItemAttributes attributes, ItemHistory history) noexcept;
  HistoryItem(const HistoryItem&) = delete;
  HistoryItem& operator=(const HistoryItem&) = delete;

  const OleString& ItemId() const noexcept { return m_itemId; }
  // The leaf name: the part after the last '.' (the whole ID when there is none).
  LPCOLESTR LeafName() const noexcept { return m_itemId.c_str() + m_leafOffset; }
  // Length of the branch path at the start of the ID ("Plant.Boiler" in
  // "Plant.Boiler.Temperature"); 0 for an item at the root.
  size_t BranchLength() const noexcept { return m_leafOffset ? m_leafOffset - 1 : 0; }
  // Position of the item in the store (0-based), stable for the process.
  size_t Index() const noexcept { return m_index; }
  const ItemAttributes& Attributes() const noexcept { return m_attributes; }

  // Back to the history as loaded (the store's ResetHistory calls this for every item).
  void ResetHistory() noexcept;

 private:
  friend class HistoryStore;
  friend class ReadLockedHistory;
  friend class WriteLockedHistory;

  OleString m_itemId;
  size_t m_leafOffset = 0;
  size_t m_index = 0;
  ItemAttributes m_attributes;

  mutable com::ReaderWriterLock m_lock;
  ItemHistory m_history;
  // The history as loaded, kept from the first edit on so that ResetHistory can restore it.
  std::unique_ptr<ItemHistory> m_loaded;
};

// Shared access to one item's history for as long as the object lives.
//   ReadLockedHistory history(*item);
//   for (const StoredValue& v : history->values) ...
class ReadLockedHistory {
 public:
  explicit ReadLockedHistory(const HistoryItem& item) noexcept
      : m_lock(item.m_lock), m_history(item.m_history) {}
  const ItemHistory& operator*() const noexcept { return m_history; }
  const ItemHistory* operator->() const noexcept { return &m_history; }

 private:
  std::shared_lock<com::ReaderWriterLock> m_lock;
  const ItemHistory& m_history;
};

// Exclusive access to one item's history for as long as the object lives. Before the first
// edit of an item it keeps a copy of the loaded history (for ResetHistory); when that copy
// cannot be allocated the access is not granted: check it and answer E_OUTOFMEMORY.
//   WriteLockedHistory history(*item);
//   if (!history) return E_OUTOFMEMORY;
//   history->values.insert(...);
class WriteLockedHistory {
 public:
  explicit WriteLockedHistory(HistoryItem& item) noexcept;
  explicit operator bool() const noexcept { return m_granted; }
  ItemHistory& operator*() const noexcept { return m_history; }
  ItemHistory* operator->() const noexcept { return &m_history; }

 private:
  std::unique_lock<com::ReaderWriterLock> m_lock;
  ItemHistory& m_history;
  bool m_granted = false;
};

}  // namespace tvx::sim
