#include "server/shutdown_relay.h"

#include <new>

#include "com/owners.h"

namespace tvx::server {

CShutdownRelay* CShutdownRelay::Create(ShutdownTarget* target) noexcept {
  CShutdownRelay* const relay = new (std::nothrow) CShutdownRelay(target);
  if (relay) relay->AddRef();
  return relay;
}

HRESULT CShutdownRelay::QueryInterfaceImpl(REFIID riid, void** ppv) noexcept {
  IOPCShutdown* const self = this;
  return com::QueryInterfaceFromTable(riid, ppv, {{&IID_IUnknown, self}, {&IID_IOPCShutdown, self}});
}

HRESULT CShutdownRelay::ShutdownRequest(LPCWSTR szReason) noexcept {
  com::ComPtr<IOPCShutdown> handler;
  {
    com::ScopedLock hold(m_lock);
    if (m_pTarget) handler.reset(m_pTarget->AcquireShutdownHandler());
  }
  // Outside the lock: the clients' handlers may disconnect, which detaches this relay.
  if (handler) handler->ShutdownRequest(szReason);
  return S_OK;
}

void CShutdownRelay::Detach() noexcept {
  com::ScopedLock hold(m_lock);
  m_pTarget = nullptr;
}

}  // namespace tvx::server
