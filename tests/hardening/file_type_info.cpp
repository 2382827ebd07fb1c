// The type information behind IDispatch for programs that link the server object directly and
// must not depend on (or change) the registry: read from TVXHDAAuto.tlb beside the program (where
// the build copies it) instead of the registered type library, and kept for the process.
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include "com/critical_section.h"
#include "com/dual_dispatch.h"
#include "com/owners.h"
#include "support/built_type_library.h"

namespace tvx::com {
namespace {

CriticalSection g_lock;
ITypeLib* g_library = nullptr;  // one reference, for the life of the process

}  // namespace

HRESULT GetInterfaceTypeInfo(REFIID iid, LCID, ITypeInfo** typeInfo) noexcept {
  if (!typeInfo) return E_POINTER;
  *typeInfo = nullptr;
  ScopedLock hold(g_lock);
  if (!g_library) {
    const HRESULT hr = test::LoadBuiltTypeLibrary(&g_library);
    if (FAILED(hr)) return hr;
  }
  return g_library->GetTypeInfoOfGuid(iid, typeInfo);
}

}  // namespace tvx::com
