#include "sim/sim_class_factory.h"

#include <new>

#include "com/hresult_macros.h"
#include "com/module_lock.h"
#include "sim/sim_server.h"

namespace tvx::sim {

HRESULT CTVXHDASimClassFactory::Create(REFIID riid, void** ppv) noexcept {
  TVX_RETURN_HR_IF(E_POINTER, !ppv);
  *ppv = nullptr;
  auto* factory = new (std::nothrow) CTVXHDASimClassFactory();
  TVX_RETURN_IF_NULL_ALLOC(factory);
  factory->AddRef();
  const HRESULT hr = factory->QueryInterface(riid, ppv);
  factory->Release();
  return hr;
}

HRESULT CTVXHDASimClassFactory::QueryInterfaceImpl(REFIID riid, void** ppv) noexcept {
  return com::QueryInterfaceFromTable(
      riid, ppv, {{&IID_IUnknown, this}, {&IID_IClassFactory, this}});
}

HRESULT STDMETHODCALLTYPE CTVXHDASimClassFactory::CreateInstance(IUnknown* pUnkOuter, REFIID riid,
                                                                 void** ppvObject) noexcept {
  TVX_RETURN_HR_IF(E_POINTER, !ppvObject);
  *ppvObject = nullptr;
  TVX_RETURN_HR_IF(CLASS_E_NOAGGREGATION, pUnkOuter != nullptr);
  return CTVXHDASimServer::Create(riid, ppvObject);
}

HRESULT STDMETHODCALLTYPE CTVXHDASimClassFactory::LockServer(BOOL fLock) noexcept {
  return com::ModuleLockServer(fLock);
}

}  // namespace tvx::sim
