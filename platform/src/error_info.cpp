// Error information objects and the one each thread keeps.
#include <atomic>
#include <new>
#include <string>

#include <objbase.h>
#include <oleauto.h>

namespace {

using Text = std::u16string;

// One error object: both interfaces on one reference count; the texts are kept as plain strings
// and handed out as new BSTRs.
class ErrorObject final : public IErrorInfo, public ICreateErrorInfo {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // Both interfaces derive from IUnknown, so the IUnknown request must always get the same base;
    // COM compares these pointers to decide object identity.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IErrorInfo)) {
      *ppv = static_cast<IErrorInfo*>(this);
    } else if (IsEqualIID(riid, IID_ICreateErrorInfo)) {
      *ppv = static_cast<ICreateErrorInfo*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() noexcept override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() noexcept override {
    const ULONG left = --refs_;
    // The value is taken once from the atomic decrement; after the delete no member may be read.
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE GetGUID(GUID* pGUID) noexcept override {
    if (!pGUID) return E_INVALIDARG;
    *pGUID = guid_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSource(BSTR* out) noexcept override { return Hand(source_, out); }
  HRESULT STDMETHODCALLTYPE GetDescription(BSTR* out) noexcept override { return Hand(description_, out); }
  HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR* out) noexcept override { return Hand(helpFile_, out); }
  HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD* out) noexcept override {
    if (!out) return E_INVALIDARG;
    *out = helpContext_;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetGUID(REFGUID rguid) noexcept override {
    guid_ = rguid;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSource(LPOLESTR text) noexcept override { return Keep(text, &source_); }
  HRESULT STDMETHODCALLTYPE SetDescription(LPOLESTR text) noexcept override { return Keep(text, &description_); }
  HRESULT STDMETHODCALLTYPE SetHelpFile(LPOLESTR text) noexcept override { return Keep(text, &helpFile_); }
  HRESULT STDMETHODCALLTYPE SetHelpContext(DWORD context) noexcept override {
    helpContext_ = context;
    return S_OK;
  }

 private:
  // Private, so the object can only end through Release.
  ~ErrorObject() = default;

  // A text never set is handed out as a null BSTR.
  static HRESULT Hand(const Text& text, BSTR* out) noexcept {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (text.empty()) return S_OK;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  // Stores a copy, with null treated as an empty text. The allocation failure must be caught here,
  // because an exception leaving a noexcept function ends the process; the field then keeps its
  // former text.
  static HRESULT Keep(LPCOLESTR text, Text* field) noexcept {
    try {
      field->assign(text ? text : u"");
    } catch (...) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  // Starts at the creator's reference, which CreateErrorInfo passes to its caller without another
  // AddRef.
  std::atomic<ULONG> refs_{1};
  GUID guid_ = GUID_NULL;
  Text source_;
  Text description_;
  Text helpFile_;
  DWORD helpContext_ = 0;
};

// The thread's error object; released when the thread ends.
struct ThreadErrorInfo {
  IErrorInfo* object = nullptr;
  ~ThreadErrorInfo() {
    if (object) object->Release();
  }
};
// Holds one reference while set and is null otherwise.
thread_local ThreadErrorInfo t_errorInfo;

}  // namespace

STDAPI CreateErrorInfo(ICreateErrorInfo** pperrinfo) {
  if (!pperrinfo) return E_INVALIDARG;
  ErrorObject* object = new (std::nothrow) ErrorObject();
  *pperrinfo = object;
  return object ? S_OK : E_OUTOFMEMORY;
}

// Replaces the thread's error object; null just clears it. The new reference is taken before the
// old one is dropped, so setting the current object again does not destroy it.
STDAPI SetErrorInfo(ULONG dwReserved, IErrorInfo* perrinfo) {
  if (dwReserved != 0) return E_INVALIDARG;
  if (perrinfo) perrinfo->AddRef();
  IErrorInfo* const previous = t_errorInfo.object;
  t_errorInfo.object = perrinfo;
  // Released last, when the slot already holds the new value: a destructor that runs here may
  // itself use the thread's error information.
  if (previous) previous->Release();
  return S_OK;
}

// Moves the thread's reference to the caller and empties the slot, so no AddRef is needed. A
// second call in a row returns S_FALSE with a null pointer.
STDAPI GetErrorInfo(ULONG dwReserved, IErrorInfo** pperrinfo) {
  if (dwReserved != 0 || !pperrinfo) return E_INVALIDARG;
  *pperrinfo = t_errorInfo.object;
  t_errorInfo.object = nullptr;
  return *pperrinfo ? S_OK : S_FALSE;
}
