/*
 * Lets COM create sessions of the sample historian. Create builds the factory object and asks it
 * at once for the interface the caller wants; each CreateInstance call then goes on to
 * CTVXHDASimServer::Create. LockServer keeps no count of its own and passes the request to the
 * module's lock.
 */
#include "sim/sim_class_factory.h"

#include <new>

#include "com/hresult_macros.h"
#include "com/module_lock.h"
#include "com/object_factory.h"
#include "sim/sim_server.h"

namespace tvx::sim {

HRESULT CTVXHDASimClassFactory::Create(REFIID riid, void** ppv) noexcept {
  TVX_RETURN_HR_IF(E_POINTER, !ppv);
  return com::CreateAndQuery(new (std::nothrow) CTVXHDASimClassFactory(), riid, ppv);
}

HRESULT CTVXHDASimClassFactory::QueryInterfaceImpl(REFIID riid, void** ppv) noexcept {
  return com::QueryInterfaceFromTable(
      riid, ppv, {{&IID_IUnknown, this}, {&IID_IClassFactory, this}});
}

HRESULT STDMETHODCALLTYPE CTVXHDASimClassFactory::CreateInstance(IUnknown* pUnkOuter, REFIID riid,
                                                                 void** ppvObject) noexcept {
  TVX_RETURN_HR_IF(E_POINTER, !ppvObject);
  *ppvObject = nullptr;
  // A session cannot be built into an outer object. The refusal comes after *ppvObject is nulled.
  TVX_RETURN_HR_IF(CLASS_E_NOAGGREGATION, pUnkOuter != nullptr);
  return CTVXHDASimServer::Create(riid, ppvObject);
}

HRESULT STDMETHODCALLTYPE CTVXHDASimClassFactory::LockServer(BOOL fLock) noexcept {
  return com::ModuleLockServer(fLock);
}

}  // namespace tvx::sim
