/*
 * Finds stored values by bisecting the time-sorted vector, and guards edits with a snapshot. The
 * first write access copies the history under the exclusive lock; a reset moves that copy back, so
 * the next write access makes a new one.
 */
#include "sim/history_item.h"

#include <algorithm>
#include <new>
#include <utility>

namespace tvx::sim {

size_t ItemHistory::LowerBound(ULONGLONG time) const noexcept {
  auto it = std::lower_bound(values.begin(), values.end(), time,
                             [](const StoredValue& v, ULONGLONG t) { return v.time < t; });
  return static_cast<size_t>(it - values.begin());
}

// With values at 10, 20 and 30, UpperBound(20) is 2 where LowerBound(20) is 1.
size_t ItemHistory::UpperBound(ULONGLONG time) const noexcept {
  auto it = std::upper_bound(values.begin(), values.end(), time,
                             [](ULONGLONG t, const StoredValue& v) { return t < v.time; });
  return static_cast<size_t>(it - values.begin());
}

const StoredValue* ItemHistory::Find(ULONGLONG time) const noexcept {
  const size_t at = LowerBound(time);
  return at < values.size() && values[at].time == time ? &values[at] : nullptr;
}

HistoryItem::HistoryItem(OleString itemId, ItemAttributes attributes, ItemHistory history) noexcept
    : m_itemId(std::move(itemId)),
      m_attributes(std::move(attributes)),
      m_history(std::move(history)) {
  const size_t dot = m_itemId.rfind(OLECHAR('.'));
  m_leafOffset = dot == OleString::npos ? 0 : dot + 1;
}

void HistoryItem::ResetHistory() noexcept {
  std::unique_lock<com::ReaderWriterLock> hold(m_lock);
  if (!m_loaded) return;
  // Moving instead of copying needs no memory, so a reset cannot fail.
  m_history = std::move(*m_loaded);
  m_loaded.reset();
}

WriteLockedHistory::WriteLockedHistory(HistoryItem& item) noexcept
    : m_lock(item.m_lock), m_history(item.m_history) {
  if (!item.m_loaded) {
    try {
      item.m_loaded = std::make_unique<ItemHistory>(item.m_history);
    } catch (...) {
      // The lock stays held until destruction, but m_granted remains false.
      return;
    }
  }
  m_granted = true;
}

}  // namespace tvx::sim
