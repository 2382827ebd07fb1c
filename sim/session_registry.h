// The live CTVXHDASimServer objects of the process. A shutdown announced through any one of them
// is the historian's, so it reaches the clients advised at every one of them.
//
// Lock order: the registry's lock is taken before a session's connection-point lock, never
// after it. A session leaves the registry first thing in its destructor, so every session found
// under the registry's lock still has its sink list.
#pragma once

#include <windows.h>

#include <vector>

#include "com/critical_section.h"
#include "com/owners.h"
#include "opchda.h"

namespace tvx::sim {

class CTVXHDASimServer;

class SessionRegistry {
 public:
  static SessionRegistry& Instance() noexcept;

  SessionRegistry(const SessionRegistry&) = delete;
  SessionRegistry& operator=(const SessionRegistry&) = delete;

  // E_OUTOFMEMORY when the list cannot grow.
  HRESULT Add(CTVXHDASimServer* session) noexcept;
  void Remove(CTVXHDASimServer* session) noexcept;

  // The shutdown sinks of every live session, each with its own reference, in the order the
  // sessions were created and the sinks advised. E_OUTOFMEMORY leaves *sinks empty.
  HRESULT CopyShutdownSinks(std::vector<com::ComPtr<IOPCShutdown>>* sinks) noexcept;

  size_t SessionCount() const noexcept;

 private:
  SessionRegistry() noexcept = default;

  mutable com::CriticalSection m_lock;
  std::vector<CTVXHDASimServer*> m_sessions;
};

}  // namespace tvx::sim
