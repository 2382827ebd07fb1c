// The one historian of the process. Every CTVXHDASimServer object is a client session with it:
// they share its start time, its status and (as it grows) its history. Created on first use.
#pragma once

#include <windows.h>

#include <string>

#include "com/critical_section.h"

namespace tvx::sim {

using OleString = std::basic_string<OLECHAR>;

// Status values as GetHistorianStatus reports them.
constexpr DWORD kHistorianUp = 1;
constexpr DWORD kHistorianDown = 2;
constexpr DWORD kHistorianIndeterminate = 3;

class HistoryStore {
 public:
  static HistoryStore& Instance() noexcept;

  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  // UTC time at which the historian started (the first use of the store in this process).
  FILETIME StartTime() const noexcept { return m_ftStartTime; }

  // The status and its text, copied under the store's lock. False when the copy of the text
  // could not be allocated.
  bool ReadStatus(DWORD* status, OleString* statusText) const noexcept;

  // E_INVALIDARG for a status outside 1..3, E_OUTOFMEMORY when the text cannot be copied; a null
  // text restores the default text.
  HRESULT SetStatus(DWORD status, LPCOLESTR statusText) noexcept;

  // Back to the state of a fresh start (status up, default text); the start time stays.
  void ResetStatus() noexcept;

  static LPCOLESTR VendorText() noexcept;
  static LPCOLESTR DefaultStatusText() noexcept;

 private:
  HistoryStore() noexcept;

  const FILETIME m_ftStartTime;
  mutable com::CriticalSection m_lock;
  DWORD m_dwStatus = kHistorianUp;
  bool m_bCustomText = false;  // false: the default text
  OleString m_statusText;
};

// The current UTC time.
FILETIME CurrentUtcFileTime() noexcept;

}  // namespace tvx::sim
