// The server object that explains the failures of a script object's members (its GetErrorString),
// shared by every script object made for one script server object: the script objects hold this
// small count of their own, so that wrapping an object a member handed out makes no call into
// TVXHDAAuto.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <new>

#include "TVXHDAAuto.h"
#include "com/object_base.h"
#include "com/owners.h"

namespace tvx::script {

class ScriptSession final : public com::ReferenceCounted {
 public:
  // A new session over `server` (AddRef-ed; may be null: failures are then described by their
  // code) with one reference for the caller; null when out of memory.
  static ScriptSession* Create(IOPCHDAAutoServer* server) noexcept {
    return new (std::nothrow) ScriptSession(server);
  }

  ULONG AddRef() noexcept { return AddRefImpl(); }
  ULONG Release() noexcept { return ReleaseImpl(); }

  IOPCHDAAutoServer* server() const noexcept { return m_pServer.get(); }

 private:
  explicit ScriptSession(IOPCHDAAutoServer* server) noexcept
      : ReferenceCounted(1), m_pServer(com::ComPtr<IOPCHDAAutoServer>::Copy(server)) {}
  ~ScriptSession() override = default;

  const com::ComPtr<IOPCHDAAutoServer> m_pServer;
};

}  // namespace tvx::script
