/*
 * Turns a class identifier into a named mutex and uses zero-length waits on it, so neither Hold
 * nor HeldElsewhere ever blocks the polling loop.
 */
#include "simservice/serving_claim.h"

#include <ole2.h>

namespace tvx::simservice {

namespace {
constexpr OLECHAR kPrefix[] = OLESTR("TVXHDASimService.Serving.");
constexpr int kPrefixLength = static_cast<int>(sizeof(kPrefix) / sizeof(kPrefix[0])) - 1;

bool Taken(DWORD waited) { return waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED; }
}  // namespace

ServingClaim::ServingClaim(REFCLSID clsid) noexcept {
  // The name holds the class identifier in braces; named objects of the logon session.
  OLECHAR name[kPrefixLength + 39];
  for (int i = 0; i < kPrefixLength; ++i) name[i] = kPrefix[i];
  // The 39 characters are 38 of GUID text and the terminator. On failure mutex_ stays null, and
  // both methods then do nothing.
  if (StringFromGUID2(clsid, name + kPrefixLength, 39) == 0) return;
  mutex_ = CreateMutexW(nullptr, FALSE, name);
}

ServingClaim::~ServingClaim() {
  if (held_) ReleaseMutex(mutex_);
  if (mutex_) CloseHandle(mutex_);
}

void ServingClaim::Hold() noexcept {
  if (mutex_ && !held_) held_ = Taken(WaitForSingleObject(mutex_, 0));
}

bool ServingClaim::HeldElsewhere() noexcept {
  // A mutex can be taken again by its owning thread, so a probe could not recognise our own claim;
  // held_ does.
  if (!mutex_ || held_) return false;
  if (!Taken(WaitForSingleObject(mutex_, 0))) return true;
  ReleaseMutex(mutex_);
  return false;
}

}  // namespace tvx::simservice
