// Small fakes and helpers shared by the platform tests.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <string>

#include <gtest/gtest.h>

namespace tvx::platform_test {

// The text of n UTF-16 code units as UTF-8-ish ASCII for messages and comparisons: printable
// ASCII as it is, anything else as \uXXXX.
inline std::string Printable(const OLECHAR* text, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    const unsigned c = static_cast<unsigned>(text[i]) & 0xFFFF;
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(c >> shift) & 0xF]);
    }
  }
  return out;
}

inline std::string Printable(BSTR text) { return Printable(text, SysStringLen(text)); }

inline std::string PrintableZ(const OLECHAR* text) {
  size_t n = 0;
  while (text && text[n]) ++n;
  return Printable(text, n);
}

// An IUnknown that counts AddRef and Release and never deletes itself; the test owns it and
// holds the first reference.
class CountingUnknown : public IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown)) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(InterlockedDecrement(&refs_)); }

  // References held beyond the test's own.
  LONG extraRefs() const { return refs_ - 1; }

 private:
  LONG volatile refs_ = 1;
};

// An IDispatch whose value property (DISPID_VALUE, property get) is the VT_I4 it was given;
// everything else is not implemented.
class ValueDispatch : public IDispatch {
 public:
  explicit ValueDispatch(LONG value) : value_(value) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(InterlockedDecrement(&refs_)); }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO*, UINT*) override {
    if (id != DISPID_VALUE || !(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
    if (params && params->cArgs != 0) return DISP_E_BADPARAMCOUNT;
    if (!result) return E_INVALIDARG;
    VariantInit(result);
    result->vt = VT_I4;
    result->lVal = value_;
    return S_OK;
  }

  LONG extraRefs() const { return refs_ - 1; }

 private:
  LONG value_;
  LONG volatile refs_ = 1;
};

}  // namespace tvx::platform_test
