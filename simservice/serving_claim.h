// A named mutex per class that the process serving a shared class holds from before it registers
// its class object until after it has withdrawn it, so that a second process started for the
// same class meanwhile knows that it is not needed.
//
// COM starts a local server for a client that finds its class unregistered. Windows starts one
// process for the activations of a class that arrive before it has registered; Wine starts one
// for each (measured: two clients starting at once left two processes, in 3 of 3 tries), and
// the clients all reach the process that registered first. The other one, started for a client
// that another process serves, finds the claim taken.
#pragma once

#include <windows.h>

namespace tvx::simservice {

class ServingClaim {
 public:
  // Takes the claim of `clsid` unless another process holds it (one whose holder died is free).
  explicit ServingClaim(REFCLSID clsid) noexcept;
  ~ServingClaim();
  ServingClaim(const ServingClaim&) = delete;
  ServingClaim& operator=(const ServingClaim&) = delete;

  // True when another process held the claim as this one was made. (Where the mutex cannot be
  // made, false: the process then serves as if it were the only one.)
  bool AnotherProcessServes() const noexcept { return anotherServes_; }

 private:
  HANDLE mutex_ = nullptr;
  bool held_ = false;
  bool anotherServes_ = false;
};

}  // namespace tvx::simservice
