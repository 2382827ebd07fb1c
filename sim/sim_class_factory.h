// The class object of the sample historian: makes CTVXHDASimServer sessions. Each
// DllGetClassObject hands out a new one; while a client holds it, it counts in the module's lock
// count like any other object, so the module stays loaded.
#pragma once

#include <windows.h>
#include <ole2.h>

#include "com/object_base.h"

namespace tvx::sim {

class CTVXHDASimClassFactory final : public com::ObjectBase, public IClassFactory {
 public:
  static HRESULT Create(REFIID riid, void** ppv) noexcept;

  TVX_IUNKNOWN_METHODS

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid,
                                           void** ppvObject) noexcept override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) noexcept override;

 private:
  CTVXHDASimClassFactory() noexcept = default;
  ~CTVXHDASimClassFactory() override = default;

  HRESULT QueryInterfaceImpl(REFIID riid, void** ppv) noexcept;
};

}  // namespace tvx::sim
