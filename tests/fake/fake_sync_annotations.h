// FakeSyncAnnotations: IOPCHDA_SyncAnnotations of the fake HDA server, the annotation interface. A part of its FakeHdaServer: AddRef,
// Release and QueryInterface go to the owner. Scripted replies and recorded calls live here.
#pragma once

#include <windows.h>
#include <ole2.h>

#include "opchda.h"

namespace tvx::test {

class FakeSyncAnnotations final : public IOPCHDA_SyncAnnotations {
 public:
  // `owner` is the fake server's identity; not AddRef-ed.
  explicit FakeSyncAnnotations(IUnknown* owner) noexcept : owner_(owner) {}
  FakeSyncAnnotations(const FakeSyncAnnotations&) = delete;
  FakeSyncAnnotations& operator=(const FakeSyncAnnotations&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override {
    return owner_->QueryInterface(riid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() noexcept override { return owner_->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() noexcept override { return owner_->Release(); }

  HRESULT STDMETHODCALLTYPE QueryCapabilities(DWORD* pdwCapabilities) noexcept override;
  HRESULT STDMETHODCALLTYPE Read(OPCHDA_TIME* htStartTime, OPCHDA_TIME* htEndTime, DWORD dwNumItems, OPCHANDLE* phServer, OPCHDA_ANNOTATION** ppAnnotationValues, HRESULT** ppErrors) noexcept override;
  HRESULT STDMETHODCALLTYPE Insert(DWORD dwNumItems, OPCHANDLE* phServer, FILETIME* ftTimeStamps, OPCHDA_ANNOTATION* pAnnotationValues, HRESULT** ppErrors) noexcept override;

 private:
  IUnknown* const owner_;
};

}  // namespace tvx::test
