// TVXHDAAuto.tlb as this build made it, loaded from beside the test program (where the build
// copies it) without registering it. For the Windows build's tests: the native platform's loader
// reads no members.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include "com/text.h"

namespace tvx::test {

inline HRESULT LoadBuiltTypeLibrary(ITypeLib** library) {
  OLECHAR path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return E_FAIL;
  com::OleString file(path, length);
  file.erase(file.find_last_of(OLESTR('\\')) + 1);
  file += OLESTR("TVXHDAAuto.tlb");
  return LoadTypeLibEx(file.c_str(), REGKIND_NONE, library);
}

}  // namespace tvx::test
