// CTVXHDASimServer: item handles and the attribute and aggregate catalogues (IOPCHDA_Server).
#include "sim/sim_server.h"

#include "com/hresult_macros.h"
#include "hda/hda_codes.h"
#include "sim/history_store.h"
#include "sim/task_array.h"

namespace tvx::sim {

namespace {

// The item an ID names, or the error for it: an empty (or null) ID is invalid, an ID the store
// does not hold unknown.
HRESULT LookUpItem(LPCWSTR itemId, HistoryItem** item) noexcept {
  if (!itemId || !*itemId) return hda::OPC_E_INVALIDITEMID;
  *item = HistoryStore::Instance().FindItem(itemId);
  return *item ? S_OK : hda::OPC_E_UNKNOWNITEMID;
}

}  // namespace

HRESULT STDMETHODCALLTYPE CTVXHDASimServer::GetItemAttributes(DWORD*, DWORD**, LPWSTR**, LPWSTR**,
                                                              VARTYPE**) noexcept {
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CTVXHDASimServer::GetAggregates(DWORD*, DWORD**, LPWSTR**,
                                                          LPWSTR**) noexcept {
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CTVXHDASimServer::GetItemHandles(DWORD dwCount, LPWSTR* pszItemID,
                                                           OPCHANDLE* phClient,
                                                           OPCHANDLE** pphServer,
                                                           HRESULT** ppErrors) noexcept {
  TVX_RETURN_HR_IF(E_INVALIDARG, !pphServer || !ppErrors);
  *pphServer = nullptr;
  *ppErrors = nullptr;
  TVX_RETURN_HR_IF(E_INVALIDARG, dwCount > 0 && (!pszItemID || !phClient));
  com::UniqueTaskMem<OPCHANDLE> handles = AllocateTaskArray<OPCHANDLE>(dwCount);
  com::UniqueTaskMem<HRESULT> errors = AllocateTaskArray<HRESULT>(dwCount);
  TVX_RETURN_HR_IF(E_OUTOFMEMORY, !handles || !errors);

  // Nothing below can fail as a whole: every handle made is handed out.
  HRESULT result = S_OK;
  for (DWORD i = 0; i < dwCount; ++i) {
    HistoryItem* item = nullptr;
    errors[i] = LookUpItem(pszItemID[i], &item);
    if (SUCCEEDED(errors[i])) {
      handles[i] = m_itemHandles.Add(item, phClient[i]);
      if (!handles[i]) errors[i] = E_OUTOFMEMORY;
    }
    if (FAILED(errors[i])) result = S_FALSE;
  }
  *pphServer = handles.release();
  *ppErrors = errors.release();
  return result;
}

HRESULT STDMETHODCALLTYPE CTVXHDASimServer::ReleaseItemHandles(DWORD dwCount, OPCHANDLE* phServer,
                                                               HRESULT** ppErrors) noexcept {
  TVX_RETURN_HR_IF(E_INVALIDARG, !ppErrors);
  *ppErrors = nullptr;
  TVX_RETURN_HR_IF(E_INVALIDARG, dwCount > 0 && !phServer);
  com::UniqueTaskMem<HRESULT> errors = AllocateTaskArray<HRESULT>(dwCount);
  TVX_RETURN_IF_NULL_ALLOC(errors.get());
  HRESULT result = S_OK;
  for (DWORD i = 0; i < dwCount; ++i) {
    errors[i] = m_itemHandles.Remove(phServer[i]) ? S_OK : hda::OPC_E_INVALIDHANDLE;
    if (FAILED(errors[i])) result = S_FALSE;
  }
  *ppErrors = errors.release();
  return result;
}

HRESULT STDMETHODCALLTYPE CTVXHDASimServer::ValidateItemIDs(DWORD dwCount, LPWSTR* pszItemID,
                                                            HRESULT** ppErrors) noexcept {
  TVX_RETURN_HR_IF(E_INVALIDARG, !ppErrors);
  *ppErrors = nullptr;
  TVX_RETURN_HR_IF(E_INVALIDARG, dwCount > 0 && !pszItemID);
  com::UniqueTaskMem<HRESULT> errors = AllocateTaskArray<HRESULT>(dwCount);
  TVX_RETURN_IF_NULL_ALLOC(errors.get());
  HRESULT result = S_OK;
  for (DWORD i = 0; i < dwCount; ++i) {
    HistoryItem* item = nullptr;
    errors[i] = LookUpItem(pszItemID[i], &item);
    if (FAILED(errors[i])) result = S_FALSE;
  }
  *ppErrors = errors.release();
  return result;
}

bool CTVXHDASimServer::ResolveHandle(OPCHANDLE serverHandle, HistoryItem** item,
                                     OPCHANDLE* clientHandle) const noexcept {
  return m_itemHandles.Resolve(serverHandle, item, clientHandle);
}

}  // namespace tvx::sim
