// FakeSyncRead: IOPCHDA_SyncRead of the fake HDA server, the read interface. A part of its FakeHdaServer: AddRef,
// Release and QueryInterface go to the owner. Scripted replies and recorded calls live here.
#pragma once

#include <windows.h>
#include <ole2.h>

#include "opchda.h"

namespace tvx::test {

class FakeSyncRead final : public IOPCHDA_SyncRead {
 public:
  // `owner` is the fake server's identity; not AddRef-ed.
  explicit FakeSyncRead(IUnknown* owner) noexcept : owner_(owner) {}
  FakeSyncRead(const FakeSyncRead&) = delete;
  FakeSyncRead& operator=(const FakeSyncRead&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override {
    return owner_->QueryInterface(riid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() noexcept override { return owner_->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() noexcept override { return owner_->Release(); }

  HRESULT STDMETHODCALLTYPE ReadRaw(OPCHDA_TIME* htStartTime, OPCHDA_TIME* htEndTime, DWORD dwNumValues, BOOL bBounds, BOOL bAnnotations, DWORD dwNumItems, OPCHANDLE* phServer, OPCHDA_ITEM** ppItemValues, HRESULT** ppErrors) noexcept override;
  HRESULT STDMETHODCALLTYPE ReadProcessed(OPCHDA_TIME* htStartTime, OPCHDA_TIME* htEndTime, OPCHDA_TIME htResampleInterval, DWORD dwNumItems, OPCHANDLE* phServer, DWORD* haAggregate, BOOL bIncludeTimeStamps, OPCHDA_ITEM** ppItemValues, HRESULT** ppErrors) noexcept override;
  HRESULT STDMETHODCALLTYPE ReadAtTime(BOOL bAnnotations, DWORD dwNumTimeStamps, FILETIME* ftTimeStamps, DWORD dwNumItems, OPCHANDLE* phServer, OPCHDA_ITEM** ppItemValues, HRESULT** ppErrors) noexcept override;
  HRESULT STDMETHODCALLTYPE ReadModified(OPCHDA_TIME* htStartTime, OPCHDA_TIME* htEndTime, DWORD dwNumValues, DWORD dwNumItems, OPCHANDLE* phServer, OPCHDA_MODIFIEDITEM** ppItemValues, HRESULT** ppErrors) noexcept override;
  HRESULT STDMETHODCALLTYPE ReadAttribute(OPCHDA_TIME* htStartTime, OPCHDA_TIME* htEndTime, OPCHANDLE hServer, DWORD dwNumAttributes, DWORD* pdwAttributeIDs, OPCHDA_ATTRIBUTE** ppAttributeValues, HRESULT** ppErrors) noexcept override;

 private:
  IUnknown* const owner_;
};

}  // namespace tvx::test
