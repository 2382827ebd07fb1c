// The one historian of the process. Every CTVXHDASimServer object is a client session with it:
// they share its start time, its status and its history. Created on first use, loaded once.
//
// What it holds comes from the history file that TVXHDASIM_HISTORY names (with the attributes of
// TVXHDASIM_ITEMS), or from the built-in demo plant (sim/demo_plant.h) when that variable is not
// set. A file that cannot be read or parsed loads no item: the historian still starts, its
// status is down and its status text names the file, the line and the problem.
//
// Using it (see sim/history_item.h for the locking rules of one item):
//   HistoryStore& store = HistoryStore::Instance();
//   HistoryItem* item = store.FindItem(OLESTR("Plant.Boiler.Temperature"));  // case-sensitive
//   for (size_t i = 0; i < store.ItemCount(); ++i) store.ItemAt(i)->ItemId();  // all IDs
//   { ReadLockedHistory history(*item); ... history->values ... }
//   { WriteLockedHistory history(*item); if (!history) return E_OUTOFMEMORY; ... }
//   store.ResetHistory();  // everything as loaded (tests call it in their tear-down)
//
// The set of items, their IDs, indices and attributes never change after loading, so lookups and
// enumeration take no lock. The history file itself is never written.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "com/critical_section.h"
#include "sim/history_item.h"

namespace tvx::sim {

// Status values as GetHistorianStatus reports them.
constexpr DWORD kHistorianUp = 1;
constexpr DWORD kHistorianDown = 2;
constexpr DWORD kHistorianIndeterminate = 3;

// What a load produced: the items in their order, or the reason nothing was loaded.
struct LoadedHistory {
  std::vector<std::unique_ptr<HistoryItem>> items;
  bool failed = false;
  OleString error;  // when failed: "<file>, line <n>: <problem>" or "<file>: <problem>"
};

// Loads the history file and the item file named (either may be null or empty), or the demo plant
// when no history file is named. An item file without a history file is a failed load.
LoadedHistory LoadHistoryFrom(const char* historyPath, const char* itemsPath) noexcept;

// Loads what the environment names (TVXHDASIM_HISTORY, TVXHDASIM_ITEMS): LoadHistoryFrom.
LoadedHistory LoadConfiguredHistory() noexcept;

class HistoryStore {
 public:
  static HistoryStore& Instance() noexcept;

  // A store of its own over `loaded` (the process's store is Instance(); tests make others).
  // The items are numbered in their order. A failed load gives a store without items whose
  // status is down with the load error as its text.
  explicit HistoryStore(LoadedHistory loaded) noexcept;

  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  // ---- Items ----
  size_t ItemCount() const noexcept { return m_items.size(); }
  // The item at `index` (0 .. ItemCount() - 1), or null.
  HistoryItem* ItemAt(size_t index) const noexcept;
  // The item with exactly this ID (case-sensitive), or null for an unknown, empty or null ID.
  HistoryItem* FindItem(LPCOLESTR itemId) const noexcept;
  // Puts every item's values, modification log and annotations back as loaded.
  void ResetHistory() noexcept;

  // ---- Status ----
  // UTC time at which the historian started (the first use of the store in this process).
  FILETIME StartTime() const noexcept { return m_ftStartTime; }

  // The status and its text, copied under the store's lock. False when the copy of the text
  // could not be allocated.
  bool ReadStatus(DWORD* status, OleString* statusText) const noexcept;

  // E_INVALIDARG for a status outside 1..3, E_OUTOFMEMORY when the text cannot be copied; a null
  // text restores the default text.
  HRESULT SetStatus(DWORD status, LPCOLESTR statusText) noexcept;

  // Back to the status of a fresh start: up with the default text, or down with the load error
  // when loading failed. The start time stays.
  void ResetStatus() noexcept;

  static LPCOLESTR VendorText() noexcept;
  static LPCOLESTR DefaultStatusText() noexcept;

 private:
  const FILETIME m_ftStartTime;

  std::vector<std::unique_ptr<HistoryItem>> m_items;
  std::unordered_map<OleString, size_t> m_byId;
  bool m_loadFailed = false;
  OleString m_loadError;

  mutable com::CriticalSection m_lock;  // guards the status below
  DWORD m_dwStatus = kHistorianUp;
  bool m_bCustomText = false;  // false: the default text (or the load error)
  OleString m_statusText;
};

// The current UTC time.
FILETIME CurrentUtcFileTime() noexcept;

}  // namespace tvx::sim
