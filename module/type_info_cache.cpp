#include "module/type_info_cache.h"

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include "TVXHDAAuto.h"
#include "com/dual_dispatch.h"
#include "com/owners.h"
#include "com/critical_section.h"

namespace tvx::module {
namespace {

struct CachedTypeInfo {
  IID iid;
  ITypeInfo* typeInfo;  // one reference
};

// Room for every interface of the type library; should it ever run out, type information is
// still handed out, just loaded again on each call.
constexpr size_t kCacheCapacity = 16;

// The locale the type library is built and registered with (lcid of the library in
// TVXHDAAuto.idl).
constexpr LCID kTypeLibraryLocale = 0x0409;

// Guards the lazy loading and the cache.
com::CriticalSection g_lock;
CachedTypeInfo g_cache[kCacheCapacity];
size_t g_cached = 0;

}  // namespace

// Without the lock: this runs at process detach, when no other call can be under way, and
// natively at process exit that can be after the lock object itself was destroyed.
void FreeTypeInfoCache() noexcept {
  while (g_cached > 0) {
    --g_cached;
    g_cache[g_cached].typeInfo->Release();
    g_cache[g_cached].typeInfo = nullptr;
  }
}

}  // namespace tvx::module

namespace tvx::com {

HRESULT GetInterfaceTypeInfo(REFIID iid, LCID lcid, ITypeInfo** typeInfo) noexcept {
  using namespace tvx::module;
  if (!typeInfo) return E_POINTER;
  *typeInfo = nullptr;

  com::ScopedLock lock(g_lock);
  for (size_t i = 0; i < g_cached; ++i) {
    if (IsEqualIID(g_cache[i].iid, iid)) {
      g_cache[i].typeInfo->AddRef();
      *typeInfo = g_cache[i].typeInfo;
      return S_OK;
    }
  }

  ComPtr<ITypeLib> library;
  HRESULT hr = LoadRegTypeLib(LIBID_OPCHDAAutomation, 1, 0, lcid, library.put());
  // The registry lookup matches the caller's locale only to the library's own locale, its
  // language or the neutral locale: callers in any other locale (and the LOCALE_USER_DEFAULT and
  // LOCALE_SYSTEM_DEFAULT placeholders) get the one library there is.
  if (hr == TYPE_E_LIBNOTREGISTERED && lcid != kTypeLibraryLocale) {
    hr = LoadRegTypeLib(LIBID_OPCHDAAutomation, 1, 0, kTypeLibraryLocale, library.put());
  }
  if (FAILED(hr)) return hr;
  ComPtr<ITypeInfo> loaded;
  hr = library->GetTypeInfoOfGuid(iid, loaded.put());
  if (FAILED(hr)) return hr;
  if (g_cached < kCacheCapacity) {
    loaded->AddRef();
    g_cache[g_cached++] = CachedTypeInfo{iid, loaded.get()};
  }
  *typeInfo = loaded.release();
  return S_OK;
}

}  // namespace tvx::com
