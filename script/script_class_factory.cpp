/*
 * Serves COM's requests for new script objects: Create makes the factory itself, and
 * CreateInstance refuses aggregation and leaves the rest to CreateScriptServer.
 */
#include "script/script_class_factory.h"

#include <new>

#include "com/hresult_macros.h"
#include "com/module_lock.h"
#include "com/object_factory.h"

namespace tvx::script {

HRESULT CScriptClassFactory::Create(REFIID riid, void** ppv) noexcept {
  TVX_RETURN_HR_IF(E_POINTER, !ppv);
  return com::CreateAndQuery(new (std::nothrow) CScriptClassFactory(), riid, ppv);
}

HRESULT CScriptClassFactory::QueryInterfaceImpl(REFIID riid, void** ppv) noexcept {
  // Both IIDs yield this one pointer, so comparing IUnknown pointers identifies the factory.
  IClassFactory* const self = this;
  return com::QueryInterfaceFromTable(riid, ppv, {{&IID_IUnknown, self}, {&IID_IClassFactory, self}});
}

HRESULT STDMETHODCALLTYPE CScriptClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) noexcept {
  TVX_RETURN_HR_IF(E_POINTER, !ppv);
  *ppv = nullptr;
  // The out pointer is already null here, so a refused caller holds no stale pointer.
  TVX_RETURN_HR_IF(CLASS_E_NOAGGREGATION, outer != nullptr);
  return CreateScriptServer(riid, ppv);
}

HRESULT STDMETHODCALLTYPE CScriptClassFactory::LockServer(BOOL lock) noexcept { return com::ModuleLockServer(lock); }

}  // namespace tvx::script
