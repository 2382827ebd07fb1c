#include "com/agile_reference.h"

#include <cguid.h>

#include <new>

namespace tvx::com {

namespace {

// The process's Global Interface Table: made once and kept for the life of the process (it is a
// process-wide object of the COM runtime, usable from every apartment).
HRESULT GlobalInterfaceTable(IGlobalInterfaceTable** out) noexcept {
  static IGlobalInterfaceTable* volatile table = nullptr;
  IGlobalInterfaceTable* known = static_cast<IGlobalInterfaceTable*>(
      InterlockedCompareExchangePointer(reinterpret_cast<void* volatile*>(&table), nullptr, nullptr));
  if (!known) {
    IGlobalInterfaceTable* made = nullptr;
    const HRESULT hr = CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_IGlobalInterfaceTable, reinterpret_cast<void**>(&made));
    if (FAILED(hr)) return hr;
    if (!made) return E_NOINTERFACE;
    known = static_cast<IGlobalInterfaceTable*>(
        InterlockedCompareExchangePointer(reinterpret_cast<void* volatile*>(&table), made, nullptr));
    if (known) {
      made->Release();
    } else {
      known = made;
    }
  }
  *out = known;  // not AddRef-ed: the table lives as long as the process
  return S_OK;
}

}  // namespace

bool IsFreeThreaded(IUnknown* pointer, REFIID iid) noexcept {
  ComPtr<IMarshal> marshal;
  if (FAILED(pointer->QueryInterface(IID_IMarshal, marshal.put_void())) || !marshal) return false;
  CLSID unmarshalClass = CLSID_NULL;
  if (FAILED(marshal->GetUnmarshalClass(iid, pointer, MSHCTX_INPROC, nullptr, MSHLFLAGS_NORMAL, &unmarshalClass))) {
    return false;
  }
  return IsEqualCLSID(unmarshalClass, CLSID_InProcFreeMarshaler) != FALSE;
}

HRESULT AgileReference::Create(IUnknown* pointer, REFIID iid, ComPtr<AgileReference>* out) noexcept {
  out->reset();
  if (!pointer) return E_INVALIDARG;
  if (IsFreeThreaded(pointer, iid)) {
    AgileReference* made = new (std::nothrow) AgileReference(pointer, 0, iid);
    if (!made) return E_OUTOFMEMORY;
    pointer->AddRef();
    out->reset(made);
    return S_OK;
  }
  IGlobalInterfaceTable* table = nullptr;
  HRESULT hr = GlobalInterfaceTable(&table);
  if (FAILED(hr)) return hr;
  DWORD cookie = 0;
  hr = table->RegisterInterfaceInGlobal(pointer, iid, &cookie);
  if (FAILED(hr)) return hr;
  AgileReference* made = new (std::nothrow) AgileReference(nullptr, cookie, iid);
  if (!made) {
    table->RevokeInterfaceFromGlobal(cookie);
    return E_OUTOFMEMORY;
  }
  out->reset(made);
  return S_OK;
}

AgileReference::~AgileReference() {
  if (direct_) {
    direct_->Release();
    return;
  }
  IGlobalInterfaceTable* table = nullptr;
  if (SUCCEEDED(GlobalInterfaceTable(&table))) table->RevokeInterfaceFromGlobal(cookie_);
}

HRESULT AgileReference::Resolve(void** out) const noexcept {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (direct_) {
    direct_->AddRef();
    *out = direct_;
    return S_OK;
  }
  IGlobalInterfaceTable* table = nullptr;
  const HRESULT hr = GlobalInterfaceTable(&table);
  if (FAILED(hr)) return hr;
  const HRESULT got = table->GetInterfaceFromGlobal(cookie_, iid_, out);
  if (SUCCEEDED(got) && !*out) return E_NOINTERFACE;
  return got;
}

HRESULT AgileReference::QueryInterface(REFIID riid, void** ppv) noexcept {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!IsEqualIID(riid, IID_IUnknown)) return E_NOINTERFACE;
  AddRef();
  *ppv = static_cast<IUnknown*>(this);
  return S_OK;
}

ULONG AgileReference::AddRef() noexcept { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }

ULONG AgileReference::Release() noexcept {
  const LONG left = InterlockedDecrement(&refs_);
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

}  // namespace tvx::com
