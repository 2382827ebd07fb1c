// A browser of the DLL's server object over the whole namespace, as a caller without filters
// asks for one.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include "TVXHDAAuto.h"
#include "com/owners.h"

namespace tvx::test {

// A browser of `server` over the whole namespace (no filters): CreateBrowser's result, or
// E_OUTOFMEMORY when the empty filter arrays cannot be made.
inline HRESULT CreateUnfilteredBrowser(IOPCHDAAutoServer* server, IOPCHDA_BrowserDisp** browser) {
  com::UniqueSafeArray attributes(SafeArrayCreateVector(VT_I4, 1, 0));
  com::UniqueSafeArray operators(SafeArrayCreateVector(VT_I2, 1, 0));
  com::UniqueSafeArray filters(SafeArrayCreateVector(VT_VARIANT, 1, 0));
  if (!attributes.get() || !operators.get() || !filters.get()) return E_OUTOFMEMORY;
  SAFEARRAY* a = attributes.get();
  SAFEARRAY* o = operators.get();
  SAFEARRAY* f = filters.get();
  SAFEARRAY* errors = nullptr;
  short type = -1;
  const HRESULT hr = server->CreateBrowser(0, &a, &o, &f, &type, &errors, browser);
  SafeArrayDestroy(errors);
  return hr;
}

}  // namespace tvx::test
