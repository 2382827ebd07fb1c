// A named mutex per class that a process of a shared class holds while it serves clients, so
// that another process of the same class, which no client has reached, knows that it is not
// needed.
//
// COM starts a local server for a client that finds its class unregistered. Windows starts one
// process for the activations of a class that arrive before it has registered; Wine starts one
// for each (measured: two clients starting at once left two processes, in 3 of 3 tries), and
// the clients all reach the process that registered first, which need not be the one that was
// started first. The other one sees the claim held by the process that serves them.
#pragma once

#include <windows.h>

namespace tvx::simservice {

class ServingClaim {
 public:
  explicit ServingClaim(REFCLSID clsid) noexcept;  // takes nothing yet
  ~ServingClaim();
  ServingClaim(const ServingClaim&) = delete;
  ServingClaim& operator=(const ServingClaim&) = delete;

  // Takes the claim for the rest of the process if no other process holds it; call it again
  // later otherwise. Always from the same thread.
  void Hold() noexcept;
  // True when another process holds the claim. A claim whose holder died is free. (Where the
  // mutex could not be made, false.)
  bool HeldElsewhere() noexcept;

 private:
  HANDLE mutex_ = nullptr;
  bool held_ = false;
};

}  // namespace tvx::simservice
