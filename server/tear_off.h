// The base of the server object's tear-offs: small objects, one per QueryInterface request for a
// sub-interface, that implement that one dual interface on the server object's state.
//
// A tear-off's QueryInterface forwards every request unchanged to the server object, so its
// identity is the server object's (asking a tear-off for its own interface makes another
// tear-off). AddRef and Release count the tear-off alone; it holds one reference on the server
// object, so a client that keeps only a sub-interface keeps the server object alive, and one unit
// of the module's lock count.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <new>

#include "com/dual_dispatch.h"
#include "com/object_base.h"
#include "com/owners.h"
#include "server/server_access.h"

namespace tvx::server {

template <class Interface, const IID& InterfaceId>
class TearOff : public com::DualDispatch<Interface, InterfaceId>, public com::ObjectBase {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override {
    return identity_->QueryInterface(riid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() noexcept override { return AddRefImpl(); }
  ULONG STDMETHODCALLTYPE Release() noexcept override { return ReleaseImpl(); }

  // Makes a tear-off of class Derived (constructible from ServerAccess*) and hands out its
  // interface with the reference it was born with: never through its own QueryInterface, which
  // would make another one.
  template <class Derived>
  static HRESULT Create(ServerAccess* server, void** ppv) noexcept {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    Derived* object = new (std::nothrow) Derived(server);
    if (!object) return E_OUTOFMEMORY;
    *ppv = static_cast<Interface*>(object);
    return S_OK;
  }

 protected:
  explicit TearOff(ServerAccess* server) noexcept
      : com::ObjectBase(1), server_(server), identity_(com::ComPtr<IUnknown>::Copy(server->ServerIdentity())) {}
  ~TearOff() override = default;

  // The server object this tear-off was made by (alive as long as the tear-off is).
  ServerAccess& server() const noexcept { return *server_; }

 private:
  ServerAccess* const server_;
  const com::ComPtr<IUnknown> identity_;  // the reference that keeps the server object alive
};

}  // namespace tvx::server
