/*
 * Holds plain pointers to the live sessions in the order they were added, and collects their
 * shutdown sinks under its lock so that the caller can use them after it is released.
 */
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
    com::ScopedLock hold(m_lock);
    m_sessions.push_back(session);
    return S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

void SessionRegistry::Remove(CTVXHDASimServer* session) noexcept {
  com::ScopedLock hold(m_lock);
  // Keeps the order of the remaining sessions; one that is not listed changes nothing.
  m_sessions.erase(std::remove(m_sessions.begin(), m_sessions.end(), session), m_sessions.end());
}

HRESULT SessionRegistry::CopyShutdownSinks(std::vector<com::ComPtr<IOPCShutdown>>* sinks) noexcept {
  HRESULT hr = S_OK;
  {
    com::ScopedLock hold(m_lock);
    // Remove waits for this lock, so a session being destroyed on another thread stays usable
    // until the loop ends.
    for (CTVXHDASimServer* session : m_sessions) {
      hr = session->CopyShutdownSinks(sinks);
      if (FAILED(hr)) break;
    }
  }
  // The references are dropped outside the lock: a release may run a sink's destructor.
  if (FAILED(hr)) sinks->clear();
  return hr;
}

size_t SessionRegistry::SessionCount() const noexcept {
  com::ScopedLock hold(m_lock);
  return m_sessions.size();
}

}  // namespace tvx::sim
