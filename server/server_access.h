// What an object made by the server object needs of it: its identity (for QueryInterface and for
// keeping it alive) and the HDA server's interfaces. The tear-offs (read/, update/, events/)
// depend on this interface only, not on the server object's class.
#pragma once

#include <windows.h>
#include <ole2.h>

#include "com/owners.h"
#include "opchda.h"

namespace tvx::server {

class ServerAccess {
 public:
  // The server object's IUnknown (not AddRef-ed): the identity of every tear-off, and what a
  // tear-off holds its reference on.
  virtual IUnknown* ServerIdentity() noexcept = 0;

  // One of the HDA server's interfaces, AddRef-ed for the caller: queried from the connected HDA
  // server on first use and cached until Disconnect. E_FAIL (and an empty *out) when not
  // connected or when the HDA server lacks the interface.
  virtual HRESULT AcquireServerSubInterface(com::ComPtr<IOPCHDA_SyncRead>* out) noexcept = 0;
  virtual HRESULT AcquireServerSubInterface(com::ComPtr<IOPCHDA_SyncUpdate>* out) noexcept = 0;
  virtual HRESULT AcquireServerSubInterface(com::ComPtr<IOPCHDA_SyncAnnotations>* out) noexcept = 0;
  virtual HRESULT AcquireServerSubInterface(com::ComPtr<IOPCCommon>* out) noexcept = 0;
  virtual HRESULT AcquireServerSubInterface(com::ComPtr<ITVXHDA_SyncRead>* out) noexcept = 0;

 protected:
  ~ServerAccess() = default;
};

// Makes a new tear-off for `server` and answers with its interface (first reference taken
// directly). E_OUTOFMEMORY and a null *ppv when it cannot be made.
using TearOffFactory = HRESULT (*)(ServerAccess* server, void** ppv) noexcept;

}  // namespace tvx::server
