// The objects behind the probe class, shared by the probe server and the tests' own class
// factory: an IProbeCustom object whose Ping answers a fixed value, and a class factory that
// makes them. Both count into counters their owner keeps; the factory never deletes itself (it
// lives on a test's stack or for the whole process).
#pragma once

#include <windows.h>
#include <ole2.h>

#include <new>

#include "com/object_base.h"
#include "probe_server.h"
#include "tests/support/counted_object.h"

namespace tvx::test {

class PingObject final : public CountedObject, public IProbeCustom {
 public:
  // Counted in *liveObjects for as long as it lives; the first reference comes from
  // QueryInterface.
  PingObject(LONG pingValue, LONG volatile* liveObjects) noexcept
      : CountedObject(0), pingValue_(pingValue), liveObjects_(liveObjects) {
    InterlockedIncrement(liveObjects_);
  }

  TVX_IUNKNOWN_METHODS

  HRESULT STDMETHODCALLTYPE Ping(LONG* value) noexcept override {
    if (!value) return E_POINTER;
    *value = pingValue_;
    return S_OK;
  }

 private:
  ~PingObject() override { InterlockedDecrement(liveObjects_); }

  HRESULT QueryInterfaceImpl(REFIID riid, void** ppv) noexcept {
    return com::QueryInterfaceFromTable(riid, ppv, {{&IID_IUnknown, this}, {&IID_IProbeCustom, this}});
  }

  LONG pingValue_;
  LONG volatile* liveObjects_;
};

class PingObjectFactory : public IClassFactory {
 public:
  // The counters belong to the owner. `created` counts the objects made; `serverLocks` follows
  // LockServer. Either may be null when the owner does not keep it.
  constexpr PingObjectFactory(LONG pingValue, LONG volatile* references, LONG volatile* liveObjects,
                    LONG volatile* created, LONG volatile* serverLocks) noexcept
      : pingValue_(pingValue),
        references_(references),
        liveObjects_(liveObjects),
        created_(created),
        serverLocks_(serverLocks) {}
  PingObjectFactory(const PingObjectFactory&) = delete;
  PingObjectFactory& operator=(const PingObjectFactory&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override {
    return com::QueryInterfaceFromTable(riid, ppv, {{&IID_IUnknown, this}, {&IID_IClassFactory, this}});
  }
  ULONG STDMETHODCALLTYPE AddRef() noexcept override {
    return static_cast<ULONG>(InterlockedIncrement(references_));
  }
  ULONG STDMETHODCALLTYPE Release() noexcept override {
    return static_cast<ULONG>(InterlockedDecrement(references_));
  }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) noexcept override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    PingObject* object = new (std::nothrow) PingObject(pingValue_, liveObjects_);
    if (!object) return E_OUTOFMEMORY;
    if (created_) InterlockedIncrement(created_);
    object->AddRef();
    const HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) noexcept override {
    if (!serverLocks_) return S_OK;
    if (lock) {
      InterlockedIncrement(serverLocks_);
    } else {
      InterlockedDecrement(serverLocks_);
    }
    return S_OK;
  }

 private:
  LONG pingValue_;
  LONG volatile* references_;
  LONG volatile* liveObjects_;
  LONG volatile* created_;
  LONG volatile* serverLocks_;
};

}  // namespace tvx::test
