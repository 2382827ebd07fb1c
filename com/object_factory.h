// Handing out a new COM object's first reference.
#pragma once

#include <windows.h>
#include <ole2.h>

namespace tvx::com {

// Answers a request for `riid` with a new object whose reference count is still 0: the query
// gives the caller the first reference. When the query fails (or `object` is null, which stands
// for a failed allocation: E_OUTOFMEMORY), *ppv is null and the object is destroyed again by the
// AddRef/Release pair around the query. E_POINTER for a null ppv (the object is destroyed).
template <class Object>
HRESULT CreateAndQuery(Object* object, REFIID riid, void** ppv) noexcept {
  if (!ppv) {
    if (object) {
      object->AddRef();
      object->Release();
    }
    return E_POINTER;
  }
  *ppv = nullptr;
  if (!object) return E_OUTOFMEMORY;
  object->AddRef();
  const HRESULT hr = object->QueryInterface(riid, ppv);
  object->Release();
  return hr;
}

}  // namespace tvx::com
