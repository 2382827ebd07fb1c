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

HistoryStore::HistoryStore() noexcept : startTime_(CurrentUtcFileTime()) {}

LPCOLESTR HistoryStore::VendorText() noexcept {
  return OLESTR("Quenvale Tarvix HDA Sample Historian");
}

LPCOLESTR HistoryStore::DefaultStatusText() noexcept { return OLESTR("Running"); }

bool HistoryStore::ReadStatus(DWORD* status, OleString* statusText) const noexcept {
  try {
    com::ScopedLock hold(lock_);
    *status = status_;
    statusText->assign(customText_ ? statusText_.c_str() : DefaultStatusText());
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
    com::ScopedLock hold(lock_);
    status_ = status;
    customText_ = statusText != nullptr;
    statusText_.swap(text);
    return S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

void HistoryStore::ResetStatus() noexcept {
  com::ScopedLock hold(lock_);
  status_ = kHistorianUp;
  customText_ = false;
  statusText_.clear();
}

}  // namespace tvx::sim
