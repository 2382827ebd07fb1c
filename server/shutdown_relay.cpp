#include "server/shutdown_relay.h"

#include <new>

#include "com/owners.h"

namespace tvx::server {

com::ComPtr<CShutdownRelay> CShutdownRelay::Create(ShutdownTarget* target, bool cutWhenEnded) noexcept {
  // The owner's reference is the relay's first: it was born with none.
  return com::ComPtr<CShutdownRelay>::Copy(new (std::nothrow) CShutdownRelay(target, cutWhenEnded));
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

void CShutdownRelay::End() noexcept {
  Detach();
  if (m_bCutWhenEnded) CoDisconnectObject(static_cast<IOPCShutdown*>(this), 0);
}

}  // namespace tvx::server
