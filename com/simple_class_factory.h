// The class object of a DLL that serves one creatable class (the sample historian, the script
// object): CreateInstance makes a new object with `CreateObject(riid, ppv)`. Each
// DllGetClassObject hands out a new class object; while a client holds it, it counts in the
// module's lock count like any other object, so the module stays loaded.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <new>

#include "com/hresult_macros.h"
#include "com/module_lock.h"
#include "com/object_base.h"
#include "com/object_factory.h"

namespace tvx::com {

template <HRESULT (*CreateObject)(REFIID riid, void** ppv) noexcept>
class CSimpleClassFactory final : public ObjectBase, public IClassFactory {
 public:
  // A new class object queried for riid. E_POINTER for a null ppv, E_OUTOFMEMORY.
  static HRESULT Create(REFIID riid, void** ppv) noexcept {
    TVX_RETURN_HR_IF(E_POINTER, !ppv);
    return CreateAndQuery(new (std::nothrow) CSimpleClassFactory(), riid, ppv);
  }

  TVX_IUNKNOWN_METHODS
  HRESULT QueryInterfaceImpl(REFIID riid, void** ppv) noexcept {
    IClassFactory* const self = this;
    return QueryInterfaceFromTable(riid, ppv, {{&IID_IUnknown, self}, {&IID_IClassFactory, self}});
  }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) noexcept override {
    TVX_RETURN_HR_IF(E_POINTER, !ppv);
    *ppv = nullptr;
    TVX_RETURN_HR_IF(CLASS_E_NOAGGREGATION, outer != nullptr);
    return CreateObject(riid, ppv);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) noexcept override { return ModuleLockServer(lock); }

 private:
  CSimpleClassFactory() noexcept = default;
  ~CSimpleClassFactory() override = default;
};

}  // namespace tvx::com
