// Keeps a stub of every interface that the local server's clients reach alive for the life of
// the process, so that the RPC registration of none of these interfaces is ever withdrawn.
//
// Wine's RPC runtime withdraws an interface's registration when its last stub goes (the release
// of the last object with that interface) and waits there for the calls on that interface to
// end; when the last of those ends at that very moment, the wait is never woken, and the client's
// release hangs for good (measured: about one run in ten of a browsing client, always in a
// release after a call on the same interface). With a stub held by the process itself, the
// registration stays and the release returns at once.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <vector>

#include "com/owners.h"

namespace tvx::simservice {

class InterfacePins {
 public:
  InterfacePins() = default;
  InterfacePins(const InterfacePins&) = delete;
  InterfacePins& operator=(const InterfacePins&) = delete;
  ~InterfacePins();

  // Makes a session, a browser of it, the browser's string enumerator, its shutdown connection
  // point and that point's connection enumerator, and holds a stub of each of their interfaces.
  // Best effort: an interface that cannot be held is left out.
  void PinSessionInterfaces() noexcept;

 private:
  void Pin(IUnknown* object, REFIID iid) noexcept;

  std::vector<com::ComPtr<IUnknown>> objects_;
  std::vector<com::ComPtr<IStream>> marshalled_;  // each holds one table-strong reference
};

}  // namespace tvx::simservice
