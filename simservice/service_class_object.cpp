/*
 * Registers a class factory with COM, makes sessions through it and remembers whether it was ever
 * used. Register and Revoke work as a pair through m_cookie, under m_lock. CreateInstance and
 * LockServer set m_served, which is not cleared again and which ServedAClient reads without the
 * lock.
 */
#include "simservice/service_class_object.h"

#include "com/hresult_macros.h"
#include "com/module_lock.h"
#include "sim/sim_server.h"

namespace tvx::simservice {

HRESULT ServiceClassObject::Register() noexcept {
  com::ScopedLock hold(m_lock);
  if (m_cookie != 0) return S_OK;
  DWORD cookie = 0;
  TVX_RETURN_IF_FAILED(CoRegisterClassObject(m_clsid, this, CLSCTX_LOCAL_SERVER,
                                             m_singleUse ? REGCLS_SINGLEUSE : REGCLS_MULTIPLEUSE,
                                             &cookie));
  m_cookie = cookie;
  return S_OK;
}

void ServiceClassObject::Revoke() noexcept {
  DWORD cookie;
  {
    com::ScopedLock hold(m_lock);
    cookie = m_cookie;
    m_cookie = 0;
  }
  // Called once the lock is released, so m_lock is not held during the call into COM. The cookie
  // is already zeroed, so a second Revoke does nothing.
  if (cookie != 0) CoRevokeClassObject(cookie);
}

bool ServiceClassObject::ServedAClient() const noexcept {
  // Exchanging 0 for 0 changes nothing, which makes this an atomic read; the cast is needed
  // because the method is const.
  return InterlockedCompareExchange(const_cast<LONG volatile*>(&m_served), 0, 0) != 0;
}

HRESULT STDMETHODCALLTYPE ServiceClassObject::QueryInterface(REFIID riid, void** ppv) noexcept {
  TVX_RETURN_HR_IF(E_POINTER, !ppv);
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
    *ppv = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE ServiceClassObject::CreateInstance(IUnknown* pUnkOuter, REFIID riid,
                                                             void** ppvObject) noexcept {
  TVX_RETURN_HR_IF(E_POINTER, !ppvObject);
  *ppvObject = nullptr;
  TVX_RETURN_HR_IF(CLASS_E_NOAGGREGATION, pUnkOuter != nullptr);
  const HRESULT created = sim::CTVXHDASimServer::Create(riid, ppvObject);
  if (SUCCEEDED(created)) InterlockedExchange(&m_served, 1);
  return created;
}

HRESULT STDMETHODCALLTYPE ServiceClassObject::LockServer(BOOL fLock) noexcept {
  if (fLock) InterlockedExchange(&m_served, 1);
  return com::ModuleLockServer(fLock);
}

}  // namespace tvx::simservice
