// Apartment initialisation (counted per thread) and process-wide COM security.
#include <atomic>

#include <objbase.h>


namespace {

// Tracks each thread's apartment by a count and a model, and whether process security was set. The
// first CoInitializeEx fixes the model, further ones only count, and CoUninitialize counts back
// down.
struct Apartment {
  LONG initCount = 0;
  DWORD model = COINIT_MULTITHREADED;  // meaningful while initCount > 0
};

thread_local Apartment t_apartment;
std::atomic<bool> g_securityInitialized{false};

}  // namespace

STDAPI CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit) {
  // Reduces the flags to the model bit: 6 (apartment-threaded plus another option) becomes 2, and
  // multithreaded is 0.
  const DWORD model = dwCoInit & COINIT_APARTMENTTHREADED;
  Apartment& apartment = t_apartment;
  if (apartment.initCount > 0) {
    // A refused call is not counted, so it must not be paired with CoUninitialize.
    if (apartment.model != model) return RPC_E_CHANGED_MODE;
    ++apartment.initCount;
    return S_FALSE;
  }
  apartment.model = model;
  apartment.initCount = 1;
  return S_OK;
}


STDAPI_(void) CoUninitialize(void) {
  Apartment& apartment = t_apartment;
  // Surplus calls stop at zero. The old model is left behind but overwritten by the next first
  // initialisation.
  if (apartment.initCount > 0) --apartment.initCount;
}

STDAPI CoGetApartmentType(APTTYPE* pAptType, APTTYPEQUALIFIER* pAptQualifier) {
  if (!pAptType || !pAptQualifier) return E_INVALIDARG;
  *pAptQualifier = APTTYPEQUALIFIER_NONE;
  const Apartment& apartment = t_apartment;
  if (apartment.initCount == 0) {
    *pAptType = APTTYPE_CURRENT;
    return CO_E_NOTINITIALIZED;
  }
  *pAptType = apartment.model == COINIT_APARTMENTTHREADED ? APTTYPE_STA : APTTYPE_MTA;
  return S_OK;
}

STDAPI CoInitializeSecurity(PSECURITY_DESCRIPTOR pSecDesc, LONG cAuthSvc,
                            SOLE_AUTHENTICATION_SERVICE* asAuthSvc, void* pReserved1,
                            DWORD dwAuthnLevel, DWORD dwImpLevel, void* pAuthList,
                            DWORD dwCapabilities, void* pReserved3) {
  bool expected = false;
  // The atomic exchange lets exactly one caller in the process win, even when threads race.
  return g_securityInitialized.compare_exchange_strong(expected, true) ? S_OK : RPC_E_TOO_LATE;
}
