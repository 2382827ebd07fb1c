// An interface pointer that every apartment of the process may use, kept by an object that is
// itself reachable from every apartment (com/free_threaded.h).
//
// A pointer that is free-threaded in this process (its object aggregates the free-threaded
// marshaler, as ours and the sample historian's do) is kept as it is and comes out as itself:
// nothing is marshalled then. Any other pointer (a proxy of another process's object, an object
// bound to one apartment) is registered in the Global Interface Table by the apartment it
// belongs to, and each Resolve takes it out for the calling apartment: a proxy there, or the
// object itself in its own apartment. The apartment it was given in goes on using it as it is,
// without the table. A proxy of an object in another process is kept for its own apartment only
// (another apartment's Resolve gives RPC_E_WRONG_THREAD): Wine's table keeps the remote
// references of a proxy registered in it after it is revoked. A pointer that COM cannot marshal
// (no proxy is registered for its interface) is kept as it is too: no other apartment could
// reach it otherwise.
//
// The reference is shared by its holders (AddRef and Release are interlocked) and never changes,
// so it may be copied out under a lock and resolved after the lock is left: the registration
// lasts until the last holder lets go, so a Resolve never meets a revoked cookie.
#pragma once

#include <windows.h>
#include <ole2.h>

#include "com/owners.h"

namespace tvx::com {

class AgileReference final : public IUnknown {
 public:
  // Keeps `pointer`, an interface `iid` valid in the calling apartment, and hands the new
  // reference to *out. E_INVALIDARG for a null pointer, E_OUTOFMEMORY (*out stays empty then).
  static HRESULT Create(IUnknown* pointer, REFIID iid, ComPtr<AgileReference>* out) noexcept;

  // The pointer as interface `iid` for the calling apartment, AddRef-ed. The table's failure
  // when the object cannot be reached from here any more (its apartment has ended, for one).
  HRESULT Resolve(void** out) const noexcept;
  template <class T>
  HRESULT Resolve(ComPtr<T>* out) const noexcept {
    return Resolve(out->put_void());
  }

  // The pointer when it is kept as it is (not AddRef-ed); null when it lives in the table.
  IUnknown* direct() const noexcept { return direct_.get(); }

  // An internal object: it answers IUnknown only, and is never handed to a client.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override;
  ULONG STDMETHODCALLTYPE AddRef() noexcept override;
  ULONG STDMETHODCALLTYPE Release() noexcept override;

  AgileReference(const AgileReference&) = delete;
  AgileReference& operator=(const AgileReference&) = delete;

 private:
  AgileReference(ComPtr<IUnknown> direct, DWORD cookie, REFIID iid, ComPtr<IUnknown> home,
                 DWORD homeApartment) noexcept
      : direct_(std::move(direct)), cookie_(cookie), iid_(iid), home_(std::move(home)), homeApartment_(homeApartment) {}
  ~AgileReference();

  LONG volatile refs_ = 1;
  const ComPtr<IUnknown> direct_;  // the pointer kept as it is, or null
  const DWORD cookie_;             // the table's cookie while direct_ is null
  const IID iid_;
  const ComPtr<IUnknown> home_;  // the pointer for its own apartment, or null
  const DWORD homeApartment_;    // the apartment home_ belongs to
};

// True when `pointer` (an interface `iid` of this process) belongs to an object that aggregates
// the free-threaded marshaler: every apartment of the process may call it as it is.
bool IsFreeThreaded(IUnknown* pointer, REFIID iid) noexcept;

}  // namespace tvx::com
