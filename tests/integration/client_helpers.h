// Small helpers for the end-to-end clients: creating the two classes by ProgID as a client does,
// and the argument shapes of a VB-family caller.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <cstdlib>
#include <string>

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

// The ProgID of the sample historian that TVX_TEST_HISTORIAN names (plain ASCII: the class of a
// local-server run of its own), or `fallback` without it.
inline std::basic_string<OLECHAR> ChosenHistorianProgId(LPCOLESTR fallback) {
  const char* chosen = std::getenv("TVX_TEST_HISTORIAN");
  if (!chosen || !*chosen) return fallback;
  std::basic_string<OLECHAR> text;
  for (const char* c = chosen; *c; ++c) text.push_back(static_cast<OLECHAR>(*c));
  return text;
}

// The sample historian the clients connect to: the in-process one, or the local server that
// TVX_TEST_HISTORIAN names in the runs that take every call across a process boundary.
inline LPCOLESTR SampleHistorianProgId() {
  static const std::basic_string<OLECHAR> progId = ChosenHistorianProgId(OLESTR("Quenvale.TarvixHDASim"));
  return progId.c_str();
}
inline LPCOLESTR AutomationServerProgId() { return OLESTR("Quenvale.TarvixHDAAuto"); }

}  // namespace tvx::test
