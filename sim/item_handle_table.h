// ItemHandleTable: the server handles one session has handed out, each naming an item of the
// store and the client handle it was given with. Thread-safe: a session is free-threaded.
//
// Handles are fresh: each Add gives a number this table has not given before (never 0), so a
// released handle never comes back to name another item.
#pragma once

#include <windows.h>

#include <unordered_map>

#include "com/critical_section.h"
#include "opchda.h"
#include "sim/history_item.h"

namespace tvx::sim {

class ItemHandleTable {
 public:
  ItemHandleTable() = default;
  ItemHandleTable(const ItemHandleTable&) = delete;
  ItemHandleTable& operator=(const ItemHandleTable&) = delete;

  // A new handle for `item` (which must outlive the table: the store's items live for the
  // process), or 0 when out of memory or out of handles.
  OPCHANDLE Add(HistoryItem* item, OPCHANDLE clientHandle) noexcept;

  // False for a handle that is not in the table (0, released, never given).
  bool Remove(OPCHANDLE serverHandle) noexcept;

  // The item and client handle of a live handle; false (outputs untouched) for any other handle.
  // Either output may be null.
  bool Resolve(OPCHANDLE serverHandle, HistoryItem** item, OPCHANDLE* clientHandle) const noexcept;

 private:
  struct Entry {
    HistoryItem* item;
    OPCHANDLE clientHandle;
  };

  mutable com::CriticalSection m_lock;
  std::unordered_map<OPCHANDLE, Entry> m_entries;
  OPCHANDLE m_lastHandle = 0;
};

}  // namespace tvx::sim
