// A client's event sink for the DLL's ServerShutDown: an IDispatch that answers as
// DIOPCHDAServerEvent, counts its references and records every reason it is handed.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <functional>
#include <string>
#include <vector>

#include "com/text.h"
#include "TVXHDAAuto.h"
#include "support/counted_object.h"
#include "support/ole_text.h"

namespace tvx::test {

class ShutdownEventSink final : public CountedObject, public IDispatch {
 public:
  struct Event {
    bool wellFormed;  // DISPID 1, a method call, one VT_BSTR argument, no named arguments
    bool nullReason;
    OleString reason;
  };

  // The creator holds the first reference.
  ShutdownEventSink() { InitializeCriticalSection(&lock_); }

  TVX_IUNKNOWN_METHODS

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
    if (onEvent) onEvent();
    return S_OK;
  }

  // Runs inside Invoke after the event is recorded: a handler that calls back into the server.
  std::function<void()> onEvent;

  std::vector<Event> Events() {
    EnterCriticalSection(&lock_);
    std::vector<Event> copy = events_;
    LeaveCriticalSection(&lock_);
    return copy;
  }

 private:
  ~ShutdownEventSink() override { DeleteCriticalSection(&lock_); }

  HRESULT QueryInterfaceImpl(REFIID riid, void** ppv) noexcept {
    return com::QueryInterfaceFromTable(riid, ppv,
                                        {{&IID_IUnknown, this}, {&IID_IDispatch, this}, {&DIID_DIOPCHDAServerEvent, this}});
  }

  CRITICAL_SECTION lock_;
  std::vector<Event> events_;
};

}  // namespace tvx::test
