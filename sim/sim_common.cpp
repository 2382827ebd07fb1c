// CTVXHDASimServer: IOPCCommon (locale, client name and error texts of a session).
#include "sim/sim_server.h"

#include <cstring>

#include "com/hresult_macros.h"
#include "com/text.h"
#include "sim/sim_locales.h"
#include "sim/task_array.h"

namespace tvx::sim {

HRESULT STDMETHODCALLTYPE CTVXHDASimServer::SetLocaleID(LCID dwLcid) noexcept {
  // Rejecting an unlisted locale before the lock leaves the old one in force, and keeps m_lcid
  // within what ErrorText accepts.
  TVX_RETURN_HR_IF(E_INVALIDARG, !IsAvailableLocale(dwLcid));
  com::ScopedLock hold(m_commonLock);
  m_lcid = dwLcid;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CTVXHDASimServer::GetLocaleID(LCID* pdwLcid) noexcept {
  TVX_RETURN_HR_IF(E_INVALIDARG, !pdwLcid);
  *pdwLcid = LocaleId();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CTVXHDASimServer::QueryAvailableLocaleIDs(DWORD* pdwCount,
                                                                    LCID** pdwLcid) noexcept {
  TVX_RETURN_HR_IF(E_INVALIDARG, !pdwCount || !pdwLcid);
  *pdwCount = 0;
  *pdwLcid = nullptr;
  // Two locales at present, so the caller gets a count of 2 and an array it frees with
  // CoTaskMemFree. Count and pointer are set only once the copy is complete; a failed allocation
  // leaves 0 and null.
  constexpr size_t count = sizeof kAvailableLocales / sizeof kAvailableLocales[0];
  com::UniqueTaskMem<LCID> locales = AllocateTaskArray<LCID>(count);
  TVX_RETURN_IF_NULL_ALLOC(locales.get());
  std::memcpy(locales.get(), kAvailableLocales, sizeof kAvailableLocales);
  *pdwCount = static_cast<DWORD>(count);
  *pdwLcid = locales.release();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CTVXHDASimServer::GetErrorString(HRESULT dwError,
                                                           LPWSTR* ppString) noexcept {
  TVX_RETURN_HR_IF(E_INVALIDARG, !ppString);
  *ppString = nullptr;
  // LocaleId takes the lock only to copy the value, so the lookup and the allocation below run
  // without it.
  LPCOLESTR text = ErrorText(dwError, LocaleId());
  TVX_RETURN_HR_IF(E_INVALIDARG, !text);
  *ppString = com::CopyToTaskString(text);
  return *ppString ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE CTVXHDASimServer::SetClientName(LPCWSTR szName) noexcept {
  try {
    // Built before the lock is taken, because this can allocate and throw; on failure the old name
    // stays. A null name is stored as an empty one.
    SharedText name{com::OleString(szName ? szName : OLESTR(""))};
    com::ScopedLock hold(m_commonLock);
    // After the swap `name` holds the old text. It is declared before `hold`, so it is destroyed
    // after the lock is released.
    std::swap(m_clientName, name);
    return S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

SharedText CTVXHDASimServer::ClientName() const noexcept {
  com::ScopedLock hold(m_commonLock);
  // The returned copy is made before `hold` unlocks, so a concurrent SetClientName cannot disturb
  // it.
  return m_clientName;
}

LCID CTVXHDASimServer::LocaleId() const noexcept {
  com::ScopedLock hold(m_commonLock);
  return m_lcid;
}

}  // namespace tvx::sim
