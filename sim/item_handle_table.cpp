/*
 * Numbers a session's handles upward from 1 and maps each to its item and client handle, with
 * every operation under m_lock.
 */
#include "sim/item_handle_table.h"

namespace tvx::sim {

OPCHANDLE ItemHandleTable::Add(HistoryItem* item, OPCHANDLE clientHandle) noexcept {
  com::ScopedLock hold(m_lock);
  // Going on would wrap to 0, the failure value, and then repeat numbers.
  if (m_lastHandle == 0xFFFFFFFFu) return 0;  // every number has been given once
  try {
    const OPCHANDLE handle = m_lastHandle + 1;
    m_entries.emplace(handle, Entry{item, clientHandle});
    // Advanced only once the entry is stored, so a failed insertion uses up no number.
    m_lastHandle = handle;
    return handle;
  } catch (...) {
    return 0;
  }
}

bool ItemHandleTable::Remove(OPCHANDLE serverHandle) noexcept {
  com::ScopedLock hold(m_lock);
  return m_entries.erase(serverHandle) != 0;
}

bool ItemHandleTable::Resolve(OPCHANDLE serverHandle, HistoryItem** item,
                              OPCHANDLE* clientHandle) const noexcept {
  com::ScopedLock hold(m_lock);
  auto it = m_entries.find(serverHandle);
  if (it == m_entries.end()) return false;
  if (item) *item = it->second.item;
  if (clientHandle) *clientHandle = it->second.clientHandle;
  return true;
}

}  // namespace tvx::sim
