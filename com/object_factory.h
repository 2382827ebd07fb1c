// Handing out a new COM object's first reference.
#pragma once

#include <windows.h>
#include <ole2.h>

#include "com/owners.h"

namespace tvx::com {

// Answers a request for `riid` with a new object whose reference count is still 0: the query
// gives the caller the first reference. When the query fails (or `object` is null, which stands
// for a failed allocation: E_OUTOFMEMORY), *ppv is null and the object is destroyed again by the
// reference held around the query. E_POINTER for a null ppv (the object is destroyed).
template <class Object>
HRESULT CreateAndQuery(Object* object, REFIID riid, void** ppv) noexcept {
  const ComPtr<Object> held = ComPtr<Object>::Copy(object);
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!held) return E_OUTOFMEMORY;
  return held->QueryInterface(riid, ppv);
}

}  // namespace tvx::com
