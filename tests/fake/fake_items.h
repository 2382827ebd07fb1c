// The fake HDA server's item handles, catalogues and IOPCCommon: what a test scripts for
// GetItemHandles, ReleaseItemHandles, ValidateItemIDs, GetItemAttributes, GetAggregates and the
// IOPCCommon members, and what the fake records of each call. FakeHdaServer holds one of each
// (FakeHdaServer::items(), itemsRecord()); the members themselves are in fake_items.cpp.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace tvx::test {

// One catalogue entry as the fake hands it out; a null text is handed out as a null pointer.
struct FakeCatalogueEntry {
  DWORD id = 0;
  std::basic_string<OLECHAR> name;
  std::basic_string<OLECHAR> description;
  VARTYPE dataType = VT_EMPTY;  // attributes only
  bool nullName = false;
  bool nullDescription = false;
};

struct FakeItemsScript {
  // Item handles. A failing result is returned with nothing allocated. Otherwise item i gets the
  // code itemErrors[i] (S_OK past the end) and, for GetItemHandles, the handle firstHandle + i
  // when that code is a success (0 otherwise); the call returns the scripted result, or S_FALSE
  // when that is S_OK and an item failed.
  HRESULT handlesResult = S_OK;
  HRESULT releaseResult = S_OK;
  HRESULT validateResult = S_OK;
  std::vector<HRESULT> itemErrors;
  DWORD firstHandle = 1000;
  bool nullReplyArrays = false;  // success with null arrays: a reply that breaks the contract

  // Catalogues.
  HRESULT attributesResult = S_OK;
  HRESULT aggregatesResult = S_OK;
  std::vector<FakeCatalogueEntry> attributes;
  std::vector<FakeCatalogueEntry> aggregates;

  // IOPCCommon.
  HRESULT setLocaleResult = S_OK;
  HRESULT getLocaleResult = S_OK;
  HRESULT queryLocalesResult = S_OK;
  HRESULT clientNameResult = S_OK;
  LCID locale = 0x0409;  // what GetLocaleID answers (SetLocaleID changes it when it succeeds)
  std::vector<LCID> locales = {0x0409, 0x0407};
  // GetErrorString: errorStringResult is returned; on success the text (or null) is handed out.
  HRESULT errorStringResult = S_OK;
  std::basic_string<OLECHAR> errorText = OLESTR("Error text");
  bool nullErrorText = false;
};

struct FakeItemsRecord {
  LONG getHandlesCalls = 0;
  LONG handlesGranted = 0;  // GetItemHandles calls that handed out handles (a success)
  LONG releaseCalls = 0;
  LONG validateCalls = 0;
  LONG attributesCalls = 0;
  LONG aggregatesCalls = 0;
  LONG setLocaleCalls = 0;
  LONG getLocaleCalls = 0;
  LONG queryLocalesCalls = 0;
  LONG errorStringCalls = 0;
  LONG clientNameCalls = 0;

  // The arguments of the last item-handle call.
  DWORD lastCount = 0;
  bool lastIdsNull = false;        // the item-ID (or handle) buffer itself was null
  bool lastClientsNull = false;
  std::vector<std::basic_string<OLECHAR>> lastItemIds;
  std::vector<bool> lastItemIdNull;  // an element was a null pointer
  std::vector<DWORD> lastClientHandles;
  std::vector<DWORD> lastServerHandles;

  // The arguments of the last IOPCCommon calls.
  LCID lastLocaleSet = 0;
  HRESULT lastErrorCode = 0;
  bool lastClientNameNull = false;
  std::basic_string<OLECHAR> lastClientName;
};

}  // namespace tvx::test
