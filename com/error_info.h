// Error information for the failures of the objects' members: every failing member leaves, beside
// its HRESULT, an error object on the calling thread (SetErrorInfo) whose Source is the ProgID of
// the DLL and whose description says, in words, what went wrong and what to do about it. The
// IDispatch layer (com/dual_dispatch.h) hands the same object on in EXCEPINFO.
//
// Every member starts with ClearErrorInfo(), so that a success leaves no description of an
// earlier failure behind, and a failure is described where it is found (the argument readers,
// the connection check, Connect, the HDA server's codes) through ReportError.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include "com/owners.h"

namespace tvx::com {

// The Source of the error objects of TVXHDAAuto's objects.
constexpr LPCOLESTR kAutomationSource = OLESTR("Quenvale.TarvixHDAAuto");

// A short text built in a fixed buffer: composing it allocates nothing, so that a description
// can be made on the path of an allocation failure too. Text past the buffer is cut off.
class MessageText {
 public:
  MessageText() noexcept { text_[0] = 0; }

  MessageText& Append(LPCOLESTR text) noexcept {
    for (; text && *text && length_ + 1 < kCapacity; ++text) text_[length_++] = *text;
    text_[length_] = 0;
    return *this;
  }
  // The characters of a BSTR (embedded zeros end it).
  MessageText& AppendBstr(BSTR text) noexcept { return Append(text); }
  MessageText& AppendNumber(LONGLONG value) noexcept;
  // 0x followed by eight upper-case hexadecimal digits.
  MessageText& AppendCode(HRESULT code) noexcept;
  // The system's text for `code` without its line end (FormatMessage), or "error 0x........"
  // when the system has none.
  MessageText& AppendSystemText(HRESULT code) noexcept;
  void Clear() noexcept {
    length_ = 0;
    text_[0] = 0;
  }

  LPCOLESTR get() const noexcept { return text_; }
  bool empty() const noexcept { return length_ == 0; }
  // A new BSTR with the text; empty when out of memory.
  UniqueBstr ToBstr() const noexcept { return UniqueBstr(SysAllocString(text_)); }

 private:
  static constexpr size_t kCapacity = 480;
  OLECHAR text_[kCapacity];
  size_t length_ = 0;
};

// Describes the failure `hr` of the member being called: the thread's error object becomes one
// with `source` and `description`. Returns hr, so that a failure path reads
// `return ReportError(E_FAIL, text);`. When no error object can be made the thread is left
// without one.
HRESULT ReportError(HRESULT hr, const MessageText& description, LPCOLESTR source = kAutomationSource) noexcept;
HRESULT ReportError(HRESULT hr, LPCOLESTR description, LPCOLESTR source = kAutomationSource) noexcept;

// The thread is left without an error object. The first step of every member.
inline void ClearErrorInfo() noexcept { SetErrorInfo(0, nullptr); }

// Fills a caller's EXCEPINFO for the failure `hr` from the thread's error object, which it takes
// (GetErrorInfo); without one the description is the system's text for hr and the source
// `fallbackSource`. Texts already in *exception are kept. Returns DISP_E_EXCEPTION, what
// IDispatch::Invoke returns for a member's failure described in EXCEPINFO.
HRESULT FillExceptionFromErrorInfo(HRESULT hr, EXCEPINFO* exception, LPCOLESTR fallbackSource) noexcept;

// ISupportErrorInfo of an object whose failures on the interfaces `Iids` come with an error
// object. A base of the object's class beside its interfaces; the class's IUnknown serves it.
template <const IID&... Iids>
class SupportErrorInfo : public ISupportErrorInfo {
 public:
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) noexcept override {
    return (IsEqualIID(riid, IID_IDispatch) || ... || IsEqualIID(riid, Iids)) ? S_OK : S_FALSE;
  }
};

}  // namespace tvx::com
