// Small helpers for the end-to-end clients: creating the two classes by ProgID as a client does,
// and the argument shapes of a VB-family caller.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include "com/owners.h"
#include "support/automation_arguments.h"

namespace tvx::test {

// CLSIDFromProgID, then CoCreateInstance in any context, asking for `iid`.
template <class T>
HRESULT CreateByProgId(LPCOLESTR progId, REFIID iid, com::ComPtr<T>* out) {
  CLSID clsid;
  const HRESULT hr = CLSIDFromProgID(progId, &clsid);
  if (FAILED(hr)) return hr;
  return CoCreateInstance(clsid, nullptr, CLSCTX_ALL, iid, out->put_void());
}

inline LPCOLESTR SampleHistorianProgId() { return OLESTR("Quenvale.TarvixHDASim"); }
inline LPCOLESTR AutomationServerProgId() { return OLESTR("Quenvale.TarvixHDAAuto"); }

}  // namespace tvx::test
