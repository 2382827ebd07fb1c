#include "sim/session_registry.h"

#include <algorithm>

#include "sim/sim_server.h"

namespace tvx::sim {

SessionRegistry& SessionRegistry::Instance() noexcept {
  static SessionRegistry registry;
  return registry;
}

HRESULT SessionRegistry::Add(CTVXHDASimServer* session) noexcept {
  try {
    com::ScopedLock hold(lock_);
    sessions_.push_back(session);
    return S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

void SessionRegistry::Remove(CTVXHDASimServer* session) noexcept {
  com::ScopedLock hold(lock_);
  sessions_.erase(std::remove(sessions_.begin(), sessions_.end(), session), sessions_.end());
}

HRESULT SessionRegistry::CopyShutdownSinks(std::vector<com::ComPtr<IOPCShutdown>>* sinks) noexcept {
  HRESULT hr = S_OK;
  {
    com::ScopedLock hold(lock_);
    for (CTVXHDASimServer* session : sessions_) {
      hr = session->CopyShutdownSinks(sinks);
      if (FAILED(hr)) break;
    }
  }
  // The references are dropped outside the lock: a release may run a sink's destructor.
  if (FAILED(hr)) sinks->clear();
  return hr;
}

size_t SessionRegistry::SessionCount() const noexcept {
  com::ScopedLock hold(lock_);
  return sessions_.size();
}

}  // namespace tvx::sim
