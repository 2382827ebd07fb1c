// The free-threaded marshaler and the Global Interface Table. Natively every apartment of the
// process shares every pointer as it is (there are no proxies), so the table keeps the pointer
// itself and hands out a new reference to whoever asks for it with its cookie.
#include <cguid.h>
#include <objbase.h>

#include <atomic>
#include <mutex>
#include <new>
#include <unordered_map>

#include "marshaling_internal.h"

namespace {

// The inner object of an aggregated free-threaded marshaler: the non-delegating IUnknown (this
// class's own) and IMarshal, which delegates its IUnknown to the outer object.
class FreeThreadedMarshaler final : public IUnknown {
 public:
  explicit FreeThreadedMarshaler(IUnknown* outer) : outer_(outer), marshal_(this) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IUnknown)) {
      *ppv = static_cast<IUnknown*>(this);
    } else if (IsEqualIID(riid, IID_IMarshal)) {
      *ppv = &marshal_;
    } else {
      return E_NOINTERFACE;
    }
    static_cast<IUnknown*>(*ppv)->AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = --refs_;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

 private:
  class Marshal final : public IMarshal {
   public:
    explicit Marshal(FreeThreadedMarshaler* owner) : owner_(owner) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
      return owner_->outer_->QueryInterface(riid, ppv);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return owner_->outer_->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return owner_->outer_->Release(); }

    HRESULT STDMETHODCALLTYPE GetUnmarshalClass(REFIID, void*, DWORD dwDestContext, void*, DWORD,
                                                CLSID* pCid) override {
      if (!pCid) return E_POINTER;
      if (!InProcess(dwDestContext)) return E_NOTIMPL;
      *pCid = CLSID_InProcFreeMarshaler;
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMarshalSizeMax(REFIID, void*, DWORD dwDestContext, void*, DWORD,
                                                DWORD* pSize) override {
      if (!pSize) return E_POINTER;
      if (!InProcess(dwDestContext)) return E_NOTIMPL;
      *pSize = sizeof(void*) + sizeof(DWORD);  // the pointer and the marshal flags
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MarshalInterface(IStream*, REFIID, void*, DWORD, void*, DWORD) override {
      return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE UnmarshalInterface(IStream*, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReleaseMarshalData(IStream*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DisconnectObject(DWORD) override { return S_OK; }

   private:
    static bool InProcess(DWORD context) { return context == MSHCTX_INPROC || context == MSHCTX_CROSSCTX; }
    FreeThreadedMarshaler* const owner_;
  };

  IUnknown* const outer_;  // not AddRef-ed: the outer object owns this one
  Marshal marshal_;
  std::atomic<LONG> refs_{1};
};

class GlobalInterfaceTable final : public IGlobalInterfaceTable {
 public:
  // A process singleton: its references are not counted.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IGlobalInterfaceTable)) return E_NOINTERFACE;
    *ppv = static_cast<IGlobalInterfaceTable*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE RegisterInterfaceInGlobal(IUnknown* pUnk, REFIID riid, DWORD* pdwCookie) override {
    if (!pdwCookie) return E_INVALIDARG;
    *pdwCookie = 0;
    if (!pUnk) return E_INVALIDARG;
    // The table keeps the interface asked for, as COM's table marshals exactly that one.
    IUnknown* kept = nullptr;
    const HRESULT hr = pUnk->QueryInterface(riid, reinterpret_cast<void**>(&kept));
    if (FAILED(hr)) return hr;
    if (!kept) return E_NOINTERFACE;
    std::lock_guard<std::mutex> hold(lock_);
    try {
      DWORD cookie;
      do {
        cookie = ++lastCookie_;
      } while (cookie == 0 || entries_.count(cookie) != 0);
      entries_.emplace(cookie, kept);
      *pdwCookie = cookie;
    } catch (...) {
      kept->Release();
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE RevokeInterfaceFromGlobal(DWORD dwCookie) override {
    IUnknown* kept = nullptr;
    {
      std::lock_guard<std::mutex> hold(lock_);
      const auto found = entries_.find(dwCookie);
      if (found == entries_.end()) return E_INVALIDARG;
      kept = found->second;
      entries_.erase(found);
    }
    kept->Release();  // outside the lock: the object's destruction may use the table
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetInterfaceFromGlobal(DWORD dwCookie, REFIID riid, void** ppv) override {
    if (!ppv) return E_INVALIDARG;
    *ppv = nullptr;
    IUnknown* kept = nullptr;
    {
      std::lock_guard<std::mutex> hold(lock_);
      const auto found = entries_.find(dwCookie);
      if (found == entries_.end()) return E_INVALIDARG;
      kept = found->second;
      kept->AddRef();
    }
    const HRESULT hr = kept->QueryInterface(riid, ppv);
    kept->Release();
    return hr;
  }

 private:
  std::mutex lock_;
  std::unordered_map<DWORD, IUnknown*> entries_;  // each holds one reference
  DWORD lastCookie_ = 0;
};

}  // namespace

namespace tvx::platform {

IGlobalInterfaceTable* ProcessGlobalInterfaceTable() {
  static GlobalInterfaceTable table;
  return &table;
}

}  // namespace tvx::platform

STDAPI CoCreateFreeThreadedMarshaler(LPUNKNOWN punkOuter, LPUNKNOWN* ppunkMarshal) {
  if (!ppunkMarshal) return E_INVALIDARG;
  *ppunkMarshal = nullptr;
  if (!punkOuter) return E_INVALIDARG;
  FreeThreadedMarshaler* marshaler = new (std::nothrow) FreeThreadedMarshaler(punkOuter);
  if (!marshaler) return E_OUTOFMEMORY;
  *ppunkMarshal = marshaler;
  return S_OK;
}

STDAPI CoDisconnectObject(LPUNKNOWN pUnk, DWORD) { return pUnk ? S_OK : E_INVALIDARG; }
