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
    ComPtr<IGlobalInterfaceTable> made;
    const HRESULT hr = CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_IGlobalInterfaceTable, made.put_void());
    if (FAILED(hr)) return hr;
    if (!made) return E_NOINTERFACE;
    known = static_cast<IGlobalInterfaceTable*>(
        InterlockedCompareExchangePointer(reinterpret_cast<void* volatile*>(&table), made.get(), nullptr));
    // The first to store its table hands its reference to `table`; a later one lets its own go.
    if (!known) known = made.release();
  }
  *out = known;  // not AddRef-ed: the table lives as long as the process
  return S_OK;
}

constexpr DWORD kUnknownApartment = 0;
constexpr DWORD kMultithreadedApartment = 0xFFFFFFFF;

// The calling thread's apartment: its thread for a single-threaded one (thread identifiers are
// never 0), kMultithreadedApartment for the MTA, kUnknownApartment for anything else.
DWORD CurrentApartment() noexcept {
  APTTYPE type = APTTYPE_CURRENT;
  APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
  if (FAILED(CoGetApartmentType(&type, &qualifier))) return kUnknownApartment;
  switch (type) {
    case APTTYPE_STA:
    case APTTYPE_MAINSTA:
      return GetCurrentThreadId();
    case APTTYPE_MTA:
      return kMultithreadedApartment;
    default:
      return kUnknownApartment;
  }
}

// The unmarshal class that this runtime's free-threaded marshaler names for a pointer kept in the
// process, asked of a marshaler made for the purpose (the SDK's CLSID_InProcFreeMarshaler of
// mingw-w64 is not the value Wine's marshaler names). CLSID_NULL if none can be made.
CLSID FreeThreadedUnmarshalClass() noexcept {
  // A stand-in outer object: the marshaler's IMarshal counts its references here.
  struct Outer final : public IUnknown {
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) noexcept override {
      if (ppv) *ppv = nullptr;
      return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return 2; }
    ULONG STDMETHODCALLTYPE Release() noexcept override { return 1; }
  };
  static Outer outer;
  static const CLSID known = [] {
    CLSID found = CLSID_NULL;
    ComPtr<IUnknown> inner;
    if (FAILED(CoCreateFreeThreadedMarshaler(&outer, inner.put())) || !inner) return found;
    ComPtr<IMarshal> marshal;
    if (SUCCEEDED(inner.As(IID_IMarshal, &marshal)) && marshal) {
      if (FAILED(marshal->GetUnmarshalClass(IID_IUnknown, &outer, MSHCTX_INPROC, nullptr, MSHLFLAGS_NORMAL, &found))) {
        found = CLSID_NULL;
      }
    }
    return found;
  }();
  return known;
}

// A proxy answers IClientSecurity; the objects themselves do not.
bool IsProxy(IUnknown* pointer) noexcept {
  ComPtr<IUnknown> security;
  return SUCCEEDED(pointer->QueryInterface(IID_IClientSecurity, security.put_void())) && security;
}

}  // namespace

bool IsFreeThreaded(IUnknown* pointer, REFIID iid) noexcept {
  ComPtr<IMarshal> marshal;
  if (FAILED(pointer->QueryInterface(IID_IMarshal, marshal.put_void())) || !marshal) return false;
  CLSID unmarshalClass = CLSID_NULL;
  if (FAILED(marshal->GetUnmarshalClass(iid, pointer, MSHCTX_INPROC, nullptr, MSHLFLAGS_NORMAL, &unmarshalClass))) {
    return false;
  }
  const CLSID freeThreaded = FreeThreadedUnmarshalClass();
  return !IsEqualCLSID(freeThreaded, CLSID_NULL) && IsEqualCLSID(unmarshalClass, freeThreaded) != FALSE;
}

HRESULT AgileReference::Create(IUnknown* pointer, REFIID iid, ComPtr<AgileReference>* out) noexcept {
  out->reset();
  if (!pointer) return E_INVALIDARG;
  if (IsFreeThreaded(pointer, iid)) {
    out->reset(new (std::nothrow) AgileReference(ComPtr<IUnknown>::Copy(pointer), 0, iid, ComPtr<IUnknown>(), kUnknownApartment));
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  const DWORD home = CurrentApartment();
  if (IsProxy(pointer)) {
    // A proxy of an object in another process is used from the apartment it belongs to only:
    // one registered in Wine's table keeps its remote references after it is revoked, so the
    // other process would never see this client go.
    out->reset(new (std::nothrow) AgileReference(ComPtr<IUnknown>(), 0, iid, ComPtr<IUnknown>::Copy(pointer), home));
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  IGlobalInterfaceTable* table = nullptr;
  DWORD cookie = 0;
  HRESULT hr = GlobalInterfaceTable(&table);
  if (SUCCEEDED(hr)) hr = table->RegisterInterfaceInGlobal(pointer, iid, &cookie);
  if (hr == E_OUTOFMEMORY) return hr;
  if (FAILED(hr)) {
    // COM cannot marshal the pointer (no proxy is registered for its interface, or the thread
    // has no apartment): no other apartment could reach it through COM either, so it is kept as
    // it is and used directly, as it was given.
    out->reset(new (std::nothrow) AgileReference(ComPtr<IUnknown>::Copy(pointer), 0, iid, ComPtr<IUnknown>(), kUnknownApartment));
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  // The apartment it was given in keeps using the pointer as it is.
  out->reset(new (std::nothrow) AgileReference(
      ComPtr<IUnknown>(), cookie, iid, ComPtr<IUnknown>::Copy(home != kUnknownApartment ? pointer : nullptr), home));
  if (!*out) {
    table->RevokeInterfaceFromGlobal(cookie);
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

AgileReference::~AgileReference() {
  IGlobalInterfaceTable* table = nullptr;
  if (cookie_ && SUCCEEDED(GlobalInterfaceTable(&table))) table->RevokeInterfaceFromGlobal(cookie_);
}

HRESULT AgileReference::Resolve(void** out) const noexcept {
  if (!out) return E_POINTER;
  *out = nullptr;
  IUnknown* const usable =
      direct_ ? direct_.get() : (home_ && CurrentApartment() == homeApartment_ ? home_.get() : nullptr);
  if (usable) {
    usable->AddRef();
    *out = usable;
    return S_OK;
  }
  if (!cookie_) return RPC_E_WRONG_THREAD;  // a proxy, asked for from another apartment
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
