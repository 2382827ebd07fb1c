/*
 * Loads the historian's items once and serves them by index or ID, along with a status and its
 * text. The chosen source's result passes into the constructor, which numbers the items and fills
 * the ID map or records the failure. Lookups then read that fixed data, while status calls share
 * m_lock.
 */
#include "sim/history_store.h"

#include <cstdlib>
#include <new>
#include <utility>

#include "sim/demo_plant.h"
#include "sim/history_file.h"

namespace tvx::sim {

FILETIME CurrentUtcFileTime() noexcept {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return now;
}

LoadedHistory LoadHistoryFrom(const char* historyPath, const char* itemsPath) noexcept {
  // An empty name counts as unset, so the tests below need only check for null.
  if (itemsPath && !*itemsPath) itemsPath = nullptr;
  if (historyPath && *historyPath) return LoadHistoryFiles(historyPath, itemsPath);
  if (!itemsPath) return BuildDemoPlant();
  // Attributes of items that no history names: a mistake of the configuration, reported rather
  // than passed over, so that the demo plant is not taken for the user's history.
  LoadedHistory failed;
  failed.failed = true;
  // Building the text can throw; the flag is already set, so the result is still a failure, only
  // without its text.
  try {
    failed.error = OLESTR("TVXHDASIM_ITEMS names an item file, but TVXHDASIM_HISTORY is not set: "
                          "the item file needs a history file");
  } catch (...) {
  }
  return failed;
}

LoadedHistory LoadConfiguredHistory() noexcept {
  return LoadHistoryFrom(std::getenv("TVXHDASIM_HISTORY"), std::getenv("TVXHDASIM_ITEMS"));
}

HistoryStore& HistoryStore::Instance() noexcept {
  // The static is initialized once even when threads race here. The load runs before the
  // constructor, so the start time is taken after it.
  static HistoryStore store(LoadConfiguredHistory());
  return store;
}

HistoryStore::HistoryStore(LoadedHistory loaded) noexcept
    : m_ftStartTime(CurrentUtcFileTime()) {
  try {
    if (!loaded.failed) {
      m_byId.reserve(loaded.items.size());
      for (size_t i = 0; i < loaded.items.size(); ++i) {
        loaded.items[i]->m_index = i;
        // emplace keeps the first entry for a duplicate ID: if items 0 and 2 share one, FindItem
        // gives item 0 and item 2 is reached only by index.
        m_byId.emplace(loaded.items[i]->ItemId(), i);
      }
      m_items = std::move(loaded.items);
    } else {
      m_loadFailed = true;
      m_loadError = std::move(loaded.error);
    }
  } catch (...) {
    m_items.clear();
    m_byId.clear();
    m_loadFailed = true;
  }
  // Must come last, since the initial status is derived from m_loadFailed.
  ResetStatus();
}

HistoryItem* HistoryStore::ItemAt(size_t index) const noexcept {
  return index < m_items.size() ? m_items[index].get() : nullptr;
}

HistoryItem* HistoryStore::FindItem(LPCOLESTR itemId) const noexcept {
  if (!itemId || !*itemId) return nullptr;
  try {
    auto it = m_byId.find(OleString(itemId));
    return it == m_byId.end() ? nullptr : m_items[it->second].get();
  } catch (...) {
    return nullptr;
  }
}

void HistoryStore::ResetHistory() noexcept {
  for (const auto& item : m_items) item->ResetHistory();
}

LPCOLESTR HistoryStore::VendorText() noexcept {
  return OLESTR("Quenvale Tarvix HDA Sample Historian");
}

LPCOLESTR HistoryStore::DefaultStatusText() noexcept { return OLESTR("Running"); }

bool HistoryStore::ReadStatus(DWORD* status, OleString* statusText) const noexcept {
  try {
    com::ScopedLock hold(m_lock);
    *status = m_dwStatus;
    // A custom text wins over the load error, which wins over the default.
    if (m_bCustomText)
      statusText->assign(m_statusText);
    else if (m_loadFailed)
      statusText->assign(m_loadError);
    else
      statusText->assign(DefaultStatusText());
    return true;
  } catch (...) {
    return false;
  }
}

HRESULT HistoryStore::SetStatus(DWORD status, LPCOLESTR statusText) noexcept {
  if (status < kHistorianUp || status > kHistorianIndeterminate) return E_INVALIDARG;
  try {
    OleString text;
    if (statusText) text.assign(statusText);
    // The text was copied before locking, so running out of memory changes nothing. The swap
    // cannot fail, and the old text is freed after the lock is released.
    com::ScopedLock hold(m_lock);
    m_dwStatus = status;
    m_bCustomText = statusText != nullptr;
    m_statusText.swap(text);
    return S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

void HistoryStore::ResetStatus() noexcept {
  com::ScopedLock hold(m_lock);
  m_dwStatus = m_loadFailed ? kHistorianDown : kHistorianUp;
  m_bCustomText = false;
  m_statusText.clear();
}

}  // namespace tvx::sim
