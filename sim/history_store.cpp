#include "sim/history_store.h"

#include <new>

namespace tvx::sim {

FILETIME CurrentUtcFileTime() noexcept {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return now;
}

HistoryStore& HistoryStore::Instance() noexcept {
  static HistoryStore store;
  return store;
}

HistoryStore::HistoryStore() noexcept : m_ftStartTime(CurrentUtcFileTime()) {}

LPCOLESTR HistoryStore::VendorText() noexcept {
  return OLESTR("Quenvale Tarvix HDA Sample Historian");
}

LPCOLESTR HistoryStore::DefaultStatusText() noexcept { return OLESTR("Running"); }

bool HistoryStore::ReadStatus(DWORD* status, OleString* statusText) const noexcept {
  try {
    com::ScopedLock hold(m_lock);
    *status = m_dwStatus;
    statusText->assign(m_bCustomText ? m_statusText.c_str() : DefaultStatusText());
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
  m_dwStatus = kHistorianUp;
  m_bCustomText = false;
  m_statusText.clear();
}

}  // namespace tvx::sim
