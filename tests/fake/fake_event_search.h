// FakeEventSearch: ITVXHDA_SyncRead of the fake HDA server, the event-search interface. A part of its FakeHdaServer: AddRef,
// Release and QueryInterface go to the owner. Scripted replies and recorded calls live here.
#pragma once

#include <windows.h>
#include <ole2.h>

#include "opchda.h"

namespace tvx::test {

class FakeEventSearch final : public ITVXHDA_SyncRead {
 public:
  // `owner` is the fake server's identity; not AddRef-ed.
  explicit FakeEventSearch(IUnknown* owner) noexcept : owner_(owner) {}
  FakeEventSearch(const FakeEventSearch&) = delete;
  FakeEventSearch& operator=(const FakeEventSearch&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override {
    return owner_->QueryInterface(riid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() noexcept override { return owner_->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() noexcept override { return owner_->Release(); }

  HRESULT STDMETHODCALLTYPE SearchRead(OPCHDA_TIME* htStartTime, OPCHDA_TIME* htEndTime, DWORD dwNumValues, DWORD dwNumFilters, DWORD* pdwSearchID, VARIANT* pvSearchString, DWORD* pdwSearchCategory, HRESULT** ppErrors, DWORD* pdwCount, ONEVENTSTRUCT** ppEvents) noexcept override;

 private:
  IUnknown* const owner_;
};

}  // namespace tvx::test
