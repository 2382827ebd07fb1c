// The class object that the local server registers with COM. It makes sample-historian sessions
// (tvx::sim::CTVXHDASimServer), the same objects the in-process historian hands out.
//
// Shared, it is registered for any number of activations (REGCLS_MULTIPLEUSE). Single-use, it
// is registered for one (REGCLS_SINGLEUSE) and COM starts a new process for the next client;
// Wine keeps the registration of a killed process that registered for several activations and
// hands it out to every later client, so a client that may kill its historian uses that one.
//
// The object lives as long as the process: it is not reference counted and does not count in
// the module's lock count, which thereby counts the sessions (and LockServer) alone.
#pragma once

#include <windows.h>
#include <ole2.h>

#include "com/critical_section.h"

namespace tvx::simservice {

class ServiceClassObject final : public IClassFactory {
 public:
  ServiceClassObject(REFCLSID clsid, bool singleUse) noexcept : m_clsid(clsid), m_singleUse(singleUse) {}
  ServiceClassObject(const ServiceClassObject&) = delete;
  ServiceClassObject& operator=(const ServiceClassObject&) = delete;

  HRESULT Register() noexcept;
  // Withdraws the registration (no-op without one).
  void Revoke() noexcept;
  // True once a session was made or the server locked.
  bool ServedAClient() const noexcept;

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override;
  ULONG STDMETHODCALLTYPE AddRef() noexcept override { return 2; }
  ULONG STDMETHODCALLTYPE Release() noexcept override { return 1; }

  // IClassFactory
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid,
                                           void** ppvObject) noexcept override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) noexcept override;

 private:
  const CLSID m_clsid;
  const bool m_singleUse;
  com::CriticalSection m_lock;  // guards m_cookie
  DWORD m_cookie = 0;           // 0: not registered
  LONG volatile m_served = 0;
};

}  // namespace tvx::simservice
