// A client's event sink for the DLL's ServerShutDown: an IDispatch that answers as
// DIOPCHDAServerEvent, counts its references and records every reason it is handed.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <string>
#include <vector>

#include "TVXHDAAuto.h"

namespace tvx::test {

class ShutdownEventSink final : public IDispatch {
 public:
  using OleString = std::basic_string<OLECHAR>;

  struct Event {
    bool wellFormed;  // DISPID 1, a method call, one VT_BSTR argument, no named arguments
    bool nullReason;
    OleString reason;
  };

  ShutdownEventSink() { InitializeCriticalSection(&lock_); }
  ShutdownEventSink(const ShutdownEventSink&) = delete;
  ShutdownEventSink& operator=(const ShutdownEventSink&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDispatch) &&
        !IsEqualIID(riid, DIID_DIOPCHDAServerEvent)) {
      return E_NOINTERFACE;
    }
    AddRef();
    *ppv = static_cast<IDispatch*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() noexcept override {
    return static_cast<ULONG>(InterlockedIncrement(&refs_));
  }
  ULONG STDMETHODCALLTYPE Release() noexcept override {
    const LONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) noexcept override {
    if (!count) return E_INVALIDARG;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) noexcept override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) noexcept override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT*, EXCEPINFO*, UINT*) noexcept override {
    Event event{false, false, OleString()};
    if (params && params->cArgs == 1 && params->cNamedArgs == 0 && V_VT(&params->rgvarg[0]) == VT_BSTR) {
      BSTR reason = V_BSTR(&params->rgvarg[0]);
      event.wellFormed = id == 1 && IsEqualIID(riid, IID_NULL) && (flags & DISPATCH_METHOD) != 0;
      event.nullReason = reason == nullptr;
      if (reason) event.reason.assign(reason, SysStringLen(reason));
    }
    EnterCriticalSection(&lock_);
    events_.push_back(event);
    LeaveCriticalSection(&lock_);
    return S_OK;
  }

  LONG References() const { return refs_; }
  std::vector<Event> Events() {
    EnterCriticalSection(&lock_);
    std::vector<Event> copy = events_;
    LeaveCriticalSection(&lock_);
    return copy;
  }

 private:
  ~ShutdownEventSink() { DeleteCriticalSection(&lock_); }

  LONG volatile refs_ = 1;  // the creator's
  CRITICAL_SECTION lock_;
  std::vector<Event> events_;
};

}  // namespace tvx::test
