// CShutdownRelay: what the server object subscribes at the HDA server's IOPCShutdown connection
// point in its place. The HDA server's reference on its sink is a reference on this small object
// alone, so it never keeps the server object (and with it the connection) alive: the server
// object ends with its clients' last reference, and its destruction ends the connection.
//
// The relay holds a weak pointer to the server object, which the server object clears (Detach)
// before anything of it is torn down. A ShutdownRequest takes a reference on the server object
// only while the object still has one (ShutdownTarget::AcquireShutdownHandler), so a request
// that races the last release is either relayed to a living object or dropped; it never reaches
// a destroyed one.
//
// One relay per connection: Disconnect ends it (End): detaches it and, for a historian outside
// this process, cuts the connections other processes hold on it (CoDisconnectObject), so a
// historian's process that died without letting go of its sink leaves nothing alive here. A
// historian of this process that every apartment reaches directly keeps the relay itself or in
// the Global Interface Table, and lets go of it when it is unadvised: nothing is cut then, since
// cutting the relay while that historian's table entry is being revoked on another thread can
// make Wine's COM free the relay's stub twice.
#pragma once

#include <windows.h>
#include <ole2.h>

#include "com/critical_section.h"
#include "com/object_base.h"
#include "com/owners.h"
#include "opchda.h"

namespace tvx::server {

// What the relay needs of the server object.
class ShutdownTarget {
 public:
  // The server object's IOPCShutdown with a new reference, or null once its last reference is
  // gone.
  virtual IOPCShutdown* AcquireShutdownHandler() noexcept = 0;

 protected:
  ~ShutdownTarget() = default;
};

class CShutdownRelay final : public IOPCShutdown, public com::ObjectBase {
 public:
  // A new relay to `target`, its first reference in the owner handed back; empty when out of
  // memory. `cutWhenEnded`: End cuts the connections other processes hold on it.
  static com::ComPtr<CShutdownRelay> Create(ShutdownTarget* target, bool cutWhenEnded) noexcept;

  TVX_IUNKNOWN_METHODS
  HRESULT QueryInterfaceImpl(REFIID riid, void** ppv) noexcept;

  // Relayed to the server object while it lives; S_OK either way.
  HRESULT STDMETHODCALLTYPE ShutdownRequest(LPCWSTR szReason) noexcept override;

  // No request reaches the target after this returns (one already relayed holds its own
  // reference on the target).
  void Detach() noexcept;
  // Detach, then the cut of what other processes hold when the relay was made to cut.
  void End() noexcept;

 private:
  CShutdownRelay(ShutdownTarget* target, bool cutWhenEnded) noexcept
      : m_pTarget(target), m_bCutWhenEnded(cutWhenEnded) {}
  ~CShutdownRelay() override = default;

  com::CriticalSection m_lock;  // guards m_pTarget
  ShutdownTarget* m_pTarget;    // weak; null once detached
  const bool m_bCutWhenEnded;
};

}  // namespace tvx::server
