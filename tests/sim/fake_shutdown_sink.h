// A client's IOPCShutdown sink for the sample historian's tests: counts its references, records
// every reason it receives, and can run an action from inside ShutdownRequest.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <functional>
#include <string>
#include <vector>

#include "com/text.h"
#include "opchda.h"
#include "support/counted_object.h"
#include "support/ole_text.h"

namespace tvx::test {

class FakeShutdownSink final : public CountedObject, public IOPCShutdown {
 public:
  struct Call {
    bool nullReason;
    OleString reason;
  };

  // The creator holds the first reference.
  FakeShutdownSink() = default;

  TVX_IUNKNOWN_METHODS

  HRESULT STDMETHODCALLTYPE ShutdownRequest(LPCWSTR szReason) noexcept override {
    calls_.push_back(Call{szReason == nullptr, szReason ? OleString(szReason) : OleString()});
    if (onRequest_) onRequest_();
    return answer_;
  }

  const std::vector<Call>& Calls() const { return calls_; }
  void SetAnswer(HRESULT hr) { answer_ = hr; }
  void SetOnRequest(std::function<void()> action) { onRequest_ = std::move(action); }

 private:
  ~FakeShutdownSink() override = default;

  HRESULT QueryInterfaceImpl(REFIID riid, void** ppv) noexcept {
    return com::QueryInterfaceFromTable(riid, ppv, {{&IID_IUnknown, this}, {&IID_IOPCShutdown, this}});
  }

  std::vector<Call> calls_;
  HRESULT answer_ = S_OK;
  std::function<void()> onRequest_;
};

// An object that is not a shutdown sink: it answers IUnknown only.
class PlainUnknown final : public IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown)) return E_NOINTERFACE;
    AddRef();
    *ppv = this;
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() noexcept override {
    return static_cast<ULONG>(InterlockedIncrement(&refs_));
  }
  ULONG STDMETHODCALLTYPE Release() noexcept override {
    return static_cast<ULONG>(InterlockedDecrement(&refs_));
  }
  LONG References() const { return refs_; }

 private:
  LONG volatile refs_ = 1;
};

}  // namespace tvx::test
