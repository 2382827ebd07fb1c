// FakeSyncUpdate: IOPCHDA_SyncUpdate of the fake HDA server, the update interface. A part of its FakeHdaServer: AddRef,
// Release and QueryInterface go to the owner. Scripted replies and recorded calls live here.
#pragma once

#include <windows.h>
#include <ole2.h>

#include "opchda.h"

namespace tvx::test {

class FakeSyncUpdate final : public IOPCHDA_SyncUpdate {
 public:
  // `owner` is the fake server's identity; not AddRef-ed.
  explicit FakeSyncUpdate(IUnknown* owner) noexcept : owner_(owner) {}
  FakeSyncUpdate(const FakeSyncUpdate&) = delete;
  FakeSyncUpdate& operator=(const FakeSyncUpdate&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override {
    return owner_->QueryInterface(riid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() noexcept override { return owner_->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() noexcept override { return owner_->Release(); }

  HRESULT STDMETHODCALLTYPE QueryCapabilities(DWORD* pdwCapabilities) noexcept override;
  HRESULT STDMETHODCALLTYPE Insert(DWORD dwNumItems, OPCHANDLE* phServer, FILETIME* ftTimeStamps, VARIANT* vDataValues, DWORD* pdwQualities, HRESULT** ppErrors) noexcept override;
  HRESULT STDMETHODCALLTYPE Replace(DWORD dwNumItems, OPCHANDLE* phServer, FILETIME* ftTimeStamps, VARIANT* vDataValues, DWORD* pdwQualities, HRESULT** ppErrors) noexcept override;
  HRESULT STDMETHODCALLTYPE InsertReplace(DWORD dwNumItems, OPCHANDLE* phServer, FILETIME* ftTimeStamps, VARIANT* vDataValues, DWORD* pdwQualities, HRESULT** ppErrors) noexcept override;
  HRESULT STDMETHODCALLTYPE DeleteRaw(OPCHDA_TIME* htStartTime, OPCHDA_TIME* htEndTime, DWORD dwNumItems, OPCHANDLE* phServer, HRESULT** ppErrors) noexcept override;
  HRESULT STDMETHODCALLTYPE DeleteAtTime(DWORD dwNumItems, OPCHANDLE* phServer, FILETIME* ftTimeStamps, HRESULT** ppErrors) noexcept override;

 private:
  IUnknown* const owner_;
};

}  // namespace tvx::test
