// Text helpers shared by the DLL, the sample historian and the tests.
//
//   OleString           UTF-16 text in a std::basic_string (OLECHAR is UTF-16 in both builds)
//   CopyToBstr          a new BSTR with the same characters; the null rule is stated per call
//   CopyToTaskString    a task-allocated, zero-terminated copy, as HDA servers hand out texts
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <cstring>
#include <string>

#include "com/owners.h"

namespace tvx::com {

using OleString = std::basic_string<OLECHAR>;

// What a null source becomes.
enum class NullText {
  kEmpty,  // a null source gives an empty, allocated BSTR
  kNull,   // a null source gives a null BSTR (which Automation reads as the empty text)
};

// A new BSTR copied from a zero-terminated string. On success *out owns the copy (or is null
// for a null source under NullText::kNull); E_OUTOFMEMORY leaves *out empty.
inline HRESULT CopyToBstr(LPCOLESTR text, NullText rule, UniqueBstr* out) noexcept {
  out->reset();
  if (!text && rule == NullText::kNull) return S_OK;
  out->reset(SysAllocString(text ? text : OLESTR("")));
  return out->get() ? S_OK : E_OUTOFMEMORY;
}

// A new BSTR with the characters of another BSTR (embedded zeros kept). A null source gives an
// empty BSTR under NullText::kEmpty and a null one under kNull.
inline HRESULT CopyBstr(BSTR text, NullText rule, UniqueBstr* out) noexcept {
  out->reset();
  if (!text && rule == NullText::kNull) return S_OK;
  out->reset(SysAllocStringLen(text, SysStringLen(text)));
  return out->get() ? S_OK : E_OUTOFMEMORY;
}

// A task-allocated copy of `length` characters plus a terminating zero; null when out of memory.
inline LPWSTR CopyToTaskString(LPCOLESTR text, size_t length) noexcept {
  if (length >= (static_cast<size_t>(-1) / sizeof(OLECHAR)) - 1) return nullptr;
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((length + 1) * sizeof(OLECHAR)));
  if (!copy) return nullptr;
  if (length > 0) std::memcpy(copy, text, length * sizeof(OLECHAR));
  copy[length] = 0;
  return copy;
}

// A task-allocated copy of a zero-terminated string (a null source gives an empty string);
// null when out of memory.
inline LPWSTR CopyToTaskString(LPCOLESTR text) noexcept {
  if (!text) text = OLESTR("");
  return CopyToTaskString(text, std::char_traits<OLECHAR>::length(text));
}

// The characters of a BSTR as an OleString (a null BSTR is empty).
inline OleString ToOleString(BSTR text) {
  return text ? OleString(text, SysStringLen(text)) : OleString();
}

}  // namespace tvx::com
