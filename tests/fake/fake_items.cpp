// FakeHdaServer: item handles, catalogues and IOPCCommon, as scripted in FakeItemsScript.
#include <cstring>

#include "fake/fake_hda_server.h"

namespace tvx::test {

namespace {

// Zeroed task memory for `count` elements (at least one, so that a count of 0 is not null).
template <class T>
T* TaskArray(size_t count) {
  // Zeroing matters to the cleanup further down: unfilled string slots read as null, which
  // CoTaskMemFree accepts.
  const size_t bytes = (count ? count : 1) * sizeof(T);
  void* block = CoTaskMemAlloc(bytes);
  if (block) std::memset(block, 0, bytes);
  return static_cast<T*>(block);
}

// Copies the text without its terminator; the extra zeroed element supplies it, so a two-letter
// text takes three elements and an empty one takes one. Null means out of memory, never an empty
// text.
LPWSTR TaskText(const OleString& text) {
  auto* copy = TaskArray<OLECHAR>(text.size() + 1);
  if (copy) std::memcpy(copy, text.c_str(), text.size() * sizeof(OLECHAR));
  return copy;
}

// Replaces what the previous item-ID call left. The two vectors stay parallel, so a null element
// adds an empty string plus a true flag and can be told from an ID that is really empty. A null
// array leaves both vectors empty while lastCount still keeps the count that was passed.
void RecordItemIds(DWORD count, LPWSTR* ids, FakeItemsRecord* record) {
  record->lastCount = count;
  record->lastIdsNull = ids == nullptr;
  record->lastItemIds.clear();
  record->lastItemIdNull.clear();
  for (DWORD i = 0; ids && i < count; ++i) {
    record->lastItemIdNull.push_back(ids[i] == nullptr);
    record->lastItemIds.push_back(ids[i] ? OleString(ids[i]) : OleString());
  }
}

// GetItemHandles, ReleaseItemHandles and ValidateItemIDs all draw on this one list, so they give
// the same codes unless the test changes the script in between.
HRESULT ItemError(const FakeItemsScript& script, DWORD i) {
  return i < script.itemErrors.size() ? script.itemErrors[i] : S_OK;
}

// The per-item errors of a successful call, and the call's code.
HRESULT ScriptedErrors(const FakeItemsScript& script, HRESULT result, DWORD count,
                       HRESULT** errors) {
  *errors = TaskArray<HRESULT>(count);
  if (!*errors) return E_OUTOFMEMORY;
  bool anyFailed = false;
  for (DWORD i = 0; i < count; ++i) {
    (*errors)[i] = ItemError(script, i);
    anyFailed |= FAILED((*errors)[i]);
  }
  // Only a plain S_OK is downgraded: with codes S_OK and E_FAIL the call answers S_FALSE, while
  // another scripted success code is returned unchanged.
  return result == S_OK && anyFailed ? S_FALSE : result;
}

// Hands out a catalogue: ids, names, descriptions and (when `types` is not null) data types.
HRESULT HandOutCatalogue(const std::vector<FakeCatalogueEntry>& entries, DWORD* count, DWORD** ids,
                         LPWSTR** names, LPWSTR** descriptions, VARTYPE** types) {
  // The outputs are written only after everything has been built, so running out of memory leaves
  // the caller's variables as they were. Without entries the arrays are still allocated and the
  // count is 0.
  const size_t n = entries.size();
  DWORD* idArray = TaskArray<DWORD>(n);
  LPWSTR* nameArray = TaskArray<LPWSTR>(n);
  LPWSTR* descriptionArray = TaskArray<LPWSTR>(n);
  VARTYPE* typeArray = types ? TaskArray<VARTYPE>(n) : nullptr;
  bool ok = idArray && nameArray && descriptionArray && (!types || typeArray);
  for (size_t i = 0; ok && i < n; ++i) {
    const FakeCatalogueEntry& e = entries[i];
    idArray[i] = e.id;
    if (typeArray) typeArray[i] = e.dataType;
    // Once ok is false the && skips further allocations, so a failed name is not followed by a
    // description, and the loop ends. A null requested by the script is not a failure.
    if (!e.nullName) ok = ok && (nameArray[i] = TaskText(e.name)) != nullptr;
    if (!e.nullDescription) ok = ok && (descriptionArray[i] = TaskText(e.description)) != nullptr;
  }
  if (!ok) {
    // Slots not reached are null from TaskArray, so all n can be walked; the array itself is
    // checked first because it may be the allocation that failed.
    for (size_t i = 0; nameArray && i < n; ++i) CoTaskMemFree(nameArray[i]);
    for (size_t i = 0; descriptionArray && i < n; ++i) CoTaskMemFree(descriptionArray[i]);
    CoTaskMemFree(idArray);
    CoTaskMemFree(nameArray);
    CoTaskMemFree(descriptionArray);
    CoTaskMemFree(typeArray);
    return E_OUTOFMEMORY;
  }
  *count = static_cast<DWORD>(n);
  *ids = idArray;
  *names = nameArray;
  *descriptions = descriptionArray;
  if (types) *types = typeArray;
  return S_OK;
}

}  // namespace

// The arguments are recorded before any check, so a rejected or failing call is still visible to
// the test. Example with firstHandle 1000, three items and itemErrors {S_OK, E_FAIL}: the handles
// are 1000, 0 and 1002, the third code defaults to S_OK, and a scripted S_OK comes back as
// S_FALSE.
HRESULT FakeHdaServer::GetItemHandles(DWORD dwCount, LPWSTR* pszItemID, OPCHANDLE* phClient,
                                      OPCHANDLE** pphServer, HRESULT** ppErrors) noexcept {
  FakeItemsRecord& r = itemsRecord_;
  ++r.getHandlesCalls;
  RecordItemIds(dwCount, pszItemID, &r);
  r.lastClientsNull = phClient == nullptr;
  r.lastClientHandles.assign(phClient, phClient ? phClient + dwCount : phClient);
  if (!pphServer || !ppErrors) return E_INVALIDARG;
  if (FAILED(items_.handlesResult)) return items_.handlesResult;
  if (items_.nullReplyArrays) {
    *pphServer = nullptr;
    *ppErrors = nullptr;
    return items_.handlesResult;
  }
  OPCHANDLE* handles = TaskArray<OPCHANDLE>(dwCount);
  if (!handles) return E_OUTOFMEMORY;
  const HRESULT hr = ScriptedErrors(items_, items_.handlesResult, dwCount, ppErrors);
  // Failure here means that the error array could not be allocated, since a failing script result
  // has already returned; the handles would otherwise leak.
  if (FAILED(hr)) {
    CoTaskMemFree(handles);
    return hr;
  }
  for (DWORD i = 0; i < dwCount; ++i)
    handles[i] = SUCCEEDED((*ppErrors)[i]) ? items_.firstHandle + i : 0;
  *pphServer = handles;
  // Counted only once both arrays are handed over, so the null-array reply above does not count
  // although it succeeds.
  ++r.handlesGranted;
  return hr;
}

// The handles are recorded but not compared with those granted earlier; the per-item codes come
// from the script alone. lastIdsNull serves for the handle buffer here, and lastItemIds keeps the
// values of an earlier call.
HRESULT FakeHdaServer::ReleaseItemHandles(DWORD dwCount, OPCHANDLE* phServer,
                                          HRESULT** ppErrors) noexcept {
  FakeItemsRecord& r = itemsRecord_;
  ++r.releaseCalls;
  r.lastCount = dwCount;
  r.lastIdsNull = phServer == nullptr;
  r.lastServerHandles.assign(phServer, phServer ? phServer + dwCount : phServer);
  if (!ppErrors) return E_INVALIDARG;
  if (FAILED(items_.releaseResult)) return items_.releaseResult;
  if (items_.nullReplyArrays) {
    *ppErrors = nullptr;
    return items_.releaseResult;
  }
  return ScriptedErrors(items_, items_.releaseResult, dwCount, ppErrors);
}

HRESULT FakeHdaServer::ValidateItemIDs(DWORD dwCount, LPWSTR* pszItemID,
                                       HRESULT** ppErrors) noexcept {
  ++itemsRecord_.validateCalls;
  RecordItemIds(dwCount, pszItemID, &itemsRecord_);
  if (!ppErrors) return E_INVALIDARG;
  if (FAILED(items_.validateResult)) return items_.validateResult;
  if (items_.nullReplyArrays) {
    *ppErrors = nullptr;
    return items_.validateResult;
  }
  return ScriptedErrors(items_, items_.validateResult, dwCount, ppErrors);
}

HRESULT FakeHdaServer::GetItemAttributes(DWORD* pdwCount, DWORD** ppdwAttrID,
                                         LPWSTR** ppszAttrName, LPWSTR** ppszAttrDesc,
                                         VARTYPE** ppvtAttrDataType) noexcept {
  ++itemsRecord_.attributesCalls;
  if (!pdwCount || !ppdwAttrID || !ppszAttrName || !ppszAttrDesc || !ppvtAttrDataType)
    return E_INVALIDARG;
  if (FAILED(items_.attributesResult)) return items_.attributesResult;
  // The count is still reported, so a caller that relies on it without checking the arrays runs
  // into the nulls.
  if (items_.nullReplyArrays) {
    *pdwCount = static_cast<DWORD>(items_.attributes.size());
    *ppdwAttrID = nullptr;
    *ppszAttrName = nullptr;
    *ppszAttrDesc = nullptr;
    *ppvtAttrDataType = nullptr;
    return items_.attributesResult;
  }
  const HRESULT hr = HandOutCatalogue(items_.attributes, pdwCount, ppdwAttrID, ppszAttrName,
                                      ppszAttrDesc, ppvtAttrDataType);
  // HandOutCatalogue returns only S_OK or E_OUTOFMEMORY; on success the scripted code, which may
  // be S_FALSE, takes its place.
  return FAILED(hr) ? hr : items_.attributesResult;
}

HRESULT FakeHdaServer::GetAggregates(DWORD* pdwCount, DWORD** ppdwAggrID, LPWSTR** ppszAggrName,
                                     LPWSTR** ppszAggrDesc) noexcept {
  ++itemsRecord_.aggregatesCalls;
  if (!pdwCount || !ppdwAggrID || !ppszAggrName || !ppszAggrDesc) return E_INVALIDARG;
  if (FAILED(items_.aggregatesResult)) return items_.aggregatesResult;
  if (items_.nullReplyArrays) {
    *pdwCount = static_cast<DWORD>(items_.aggregates.size());
    *ppdwAggrID = nullptr;
    *ppszAggrName = nullptr;
    *ppszAggrDesc = nullptr;
    return items_.aggregatesResult;
  }
  const HRESULT hr =
      HandOutCatalogue(items_.aggregates, pdwCount, ppdwAggrID, ppszAggrName, ppszAggrDesc, nullptr);
  return FAILED(hr) ? hr : items_.aggregatesResult;
}

HRESULT FakeHdaServer::SetLocaleID(LCID dwLcid) noexcept {
  ++itemsRecord_.setLocaleCalls;
  itemsRecord_.lastLocaleSet = dwLcid;
  if (FAILED(items_.setLocaleResult)) return items_.setLocaleResult;
  items_.locale = dwLcid;
  return items_.setLocaleResult;
}

HRESULT FakeHdaServer::GetLocaleID(LCID* pdwLcid) noexcept {
  ++itemsRecord_.getLocaleCalls;
  if (!pdwLcid) return E_INVALIDARG;
  if (FAILED(items_.getLocaleResult)) return items_.getLocaleResult;
  *pdwLcid = items_.locale;
  return items_.getLocaleResult;
}

HRESULT FakeHdaServer::QueryAvailableLocaleIDs(DWORD* pdwCount, LCID** pdwLcid) noexcept {
  ++itemsRecord_.queryLocalesCalls;
  if (!pdwCount || !pdwLcid) return E_INVALIDARG;
  if (FAILED(items_.queryLocalesResult)) return items_.queryLocalesResult;
  // nullReplyArrays has no effect on this call; an empty list yields a non-null array with count
  // 0.
  LCID* locales = TaskArray<LCID>(items_.locales.size());
  if (!locales) return E_OUTOFMEMORY;
  for (size_t i = 0; i < items_.locales.size(); ++i) locales[i] = items_.locales[i];
  *pdwCount = static_cast<DWORD>(items_.locales.size());
  *pdwLcid = locales;
  return items_.queryLocalesResult;
}

// The text does not depend on dwError, which is only recorded. With a failing result *ppString is
// left untouched.
HRESULT FakeHdaServer::GetErrorString(HRESULT dwError, LPWSTR* ppString) noexcept {
  ++itemsRecord_.errorStringCalls;
  itemsRecord_.lastErrorCode = dwError;
  if (!ppString) return E_INVALIDARG;
  if (FAILED(items_.errorStringResult)) return items_.errorStringResult;
  if (items_.nullErrorText) {
    *ppString = nullptr;
  } else {
    *ppString = TaskText(items_.errorText);
    if (!*ppString) return E_OUTOFMEMORY;
  }
  return items_.errorStringResult;
}

HRESULT FakeHdaServer::SetClientName(LPCWSTR szName) noexcept {
  ++itemsRecord_.clientNameCalls;
  itemsRecord_.lastClientNameNull = szName == nullptr;
  itemsRecord_.lastClientName = szName ? OleString(szName) : OleString();
  return items_.clientNameResult;
}

}  // namespace tvx::test
