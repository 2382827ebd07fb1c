// CTVXHDASimServer: item handles and the attribute and aggregate catalogues (IOPCHDA_Server).
#include "sim/sim_server.h"

#include "com/hresult_macros.h"
#include "hda/hda_codes.h"
#include "com/text.h"
#include "sim/history_store.h"
#include "sim/sim_catalogue.h"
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


// Task-allocated copies of a catalogue's texts; every string is freed with the array when the
// copies are not handed out.
class TaskTexts {
 public:
  // Relies on AllocateTaskArray zeroing the slots: if Set fails at index 3, the destructor still
  // visits the later ones and passes null to CoTaskMemFree, which ignores it.
  explicit TaskTexts(size_t count) noexcept
      : m_count(count), m_texts(AllocateTaskArray<LPWSTR>(count)) {}
  ~TaskTexts() {
    if (!m_texts) return;
    for (size_t i = 0; i < m_count; ++i) CoTaskMemFree(m_texts[i]);
  }
  // Call it once per index: a second call would overwrite the pointer without freeing the first
  // string. False means out of memory.
  bool Set(size_t i, LPCOLESTR text) noexcept {
    m_texts[i] = com::CopyToTaskString(text);
    return m_texts[i] != nullptr;
  }
  explicit operator bool() const noexcept { return static_cast<bool>(m_texts); }
  // Hands over the array together with its strings. m_texts is null afterwards, so the destructor
  // returns early and frees neither.
  LPWSTR* release() noexcept { return m_texts.release(); }

 private:
  size_t m_count;
  com::UniqueTaskMem<LPWSTR> m_texts;
};

}  // namespace

// Returns the catalogue as parallel arrays: index i stands for the same attribute in all four. The
// outputs are nulled first and filled only after the last step that can fail, so on an error past
// the argument check the caller has nothing to free.
HRESULT STDMETHODCALLTYPE CTVXHDASimServer::GetItemAttributes(DWORD* pdwCount, DWORD** ppdwAttrID,
                                                              LPWSTR** ppszAttrName,
                                                              LPWSTR** ppszAttrDesc,
                                                              VARTYPE** ppvtAttrDataType) noexcept {
  TVX_RETURN_HR_IF(E_INVALIDARG,
                   !pdwCount || !ppdwAttrID || !ppszAttrName || !ppszAttrDesc || !ppvtAttrDataType);
  *pdwCount = 0;
  *ppdwAttrID = nullptr;
  *ppszAttrName = nullptr;
  *ppszAttrDesc = nullptr;
  *ppvtAttrDataType = nullptr;
  com::UniqueTaskMem<DWORD> ids = AllocateTaskArray<DWORD>(kAttributeCount);
  com::UniqueTaskMem<VARTYPE> types = AllocateTaskArray<VARTYPE>(kAttributeCount);
  TaskTexts names(kAttributeCount);
  TaskTexts descriptions(kAttributeCount);
  // Tested together once all four allocations have been tried; those that succeeded are freed by
  // their owners on return.
  TVX_RETURN_HR_IF(E_OUTOFMEMORY, !ids || !types || !names || !descriptions);
  for (size_t i = 0; i < kAttributeCount; ++i) {
    const AttributeEntry& entry = kAttributeCatalogue[i];
    ids[i] = entry.id;
    types[i] = entry.dataType;
    // Leaving in the middle of the loop is fine for ownership: names and descriptions free the
    // strings copied so far, and ids and types their arrays.
    TVX_RETURN_HR_IF(E_OUTOFMEMORY,
                     !names.Set(i, entry.name) || !descriptions.Set(i, entry.description));
  }
  *pdwCount = static_cast<DWORD>(kAttributeCount);
  *ppdwAttrID = ids.release();
  *ppszAttrName = names.release();
  *ppszAttrDesc = descriptions.release();
  *ppvtAttrDataType = types.release();
  return S_OK;
}

// Built like GetItemAttributes, with the same order of allocating, filling and handing over, but
// with three arrays, as a catalogue entry for an aggregate has no data type.
HRESULT STDMETHODCALLTYPE CTVXHDASimServer::GetAggregates(DWORD* pdwCount, DWORD** ppdwAggrID,
                                                          LPWSTR** ppszAggrName,
                                                          LPWSTR** ppszAggrDesc) noexcept {
  TVX_RETURN_HR_IF(E_INVALIDARG, !pdwCount || !ppdwAggrID || !ppszAggrName || !ppszAggrDesc);
  *pdwCount = 0;
  *ppdwAggrID = nullptr;
  *ppszAggrName = nullptr;
  *ppszAggrDesc = nullptr;
  com::UniqueTaskMem<DWORD> ids = AllocateTaskArray<DWORD>(kAggregateCount);
  TaskTexts names(kAggregateCount);
  TaskTexts descriptions(kAggregateCount);
  TVX_RETURN_HR_IF(E_OUTOFMEMORY, !ids || !names || !descriptions);
  for (size_t i = 0; i < kAggregateCount; ++i) {
    const AggregateEntry& entry = kAggregateCatalogue[i];
    ids[i] = entry.id;
    TVX_RETURN_HR_IF(E_OUTOFMEMORY,
                     !names.Set(i, entry.name) || !descriptions.Set(i, entry.description));
  }
  *pdwCount = static_cast<DWORD>(kAggregateCount);
  *ppdwAggrID = ids.release();
  *ppszAggrName = names.release();
  *ppszAggrDesc = descriptions.release();
  return S_OK;
}

// Each item succeeds or fails by itself. For three IDs of which the second is unknown, the handles
// are h1, 0, h3, the codes S_OK, OPC_E_UNKNOWNITEMID, S_OK, and the call returns S_FALSE. The
// client handle is stored with the item, and the reads put it in their records.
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
  // Both arrays must exist before the first Add. Failing the call later would leave handles in the
  // session's table that the client never got and so could not release.
  TVX_RETURN_HR_IF(E_OUTOFMEMORY, !handles || !errors);

  // Nothing below can fail as a whole: every handle made is handed out.
  HRESULT result = S_OK;
  for (DWORD i = 0; i < dwCount; ++i) {
    HistoryItem* item = nullptr;
    errors[i] = LookUpItem(pszItemID[i], &item);
    if (SUCCEEDED(errors[i])) {
      handles[i] = m_itemHandles.Add(item, phClient[i]);
      // A zero from Add means no handle was made. It becomes this item's error, and the remaining
      // items are still tried.
      if (!handles[i]) errors[i] = E_OUTOFMEMORY;
    }
    if (FAILED(errors[i])) result = S_FALSE;
  }
  *pphServer = handles.release();
  *ppErrors = errors.release();
  return result;
}

// A handle the table does not hold gives OPC_E_INVALIDHANDLE for its own entry and does not stop
// the release of the others; the call then returns S_FALSE.
HRESULT STDMETHODCALLTYPE CTVXHDASimServer::ReleaseItemHandles(DWORD dwCount, OPCHANDLE* phServer,
                                                               HRESULT** ppErrors) noexcept {
  TVX_RETURN_HR_IF(E_INVALIDARG, !ppErrors);
  *ppErrors = nullptr;
  TVX_RETURN_HR_IF(E_INVALIDARG, dwCount > 0 && !phServer);
  com::UniqueTaskMem<HRESULT> errors = AllocateTaskArray<HRESULT>(dwCount);
  // Must come before the first Remove: a call that failed for want of memory after that would have
  // released handles without being able to say which.
  TVX_RETURN_IF_NULL_ALLOC(errors.get());
  HRESULT result = S_OK;
  for (DWORD i = 0; i < dwCount; ++i) {
    errors[i] = m_itemHandles.Remove(phServer[i]) ? S_OK : hda::OPC_E_INVALIDHANDLE;
    if (FAILED(errors[i])) result = S_FALSE;
  }
  *ppErrors = errors.release();
  return result;
}

// Uses the same lookup as GetItemHandles, so both give the same code for a malformed or unknown
// ID. No handle is made here, and the item found is dropped.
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

// Gives the reads their way into the session's handle table. ReadEachItem and ReadAttribute turn
// false into OPC_E_INVALIDHANDLE for the entries concerned.
bool CTVXHDASimServer::ResolveHandle(OPCHANDLE serverHandle, HistoryItem** item,
                                     OPCHANDLE* clientHandle) const noexcept {
  return m_itemHandles.Resolve(serverHandle, item, clientHandle);
}

}  // namespace tvx::sim
