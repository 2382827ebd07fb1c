// The class object of Quenvale.TarvixHDAScript. Each DllGetClassObject hands out a new one; while
// a client holds it, it counts in the module's lock count like any other object.
#pragma once

#include <windows.h>
#include <ole2.h>

#include "com/object_base.h"

namespace tvx::script {

// A new script object over a new TVXHDAAuto server object (script_objects.cpp).
HRESULT CreateScriptServer(REFIID riid, void** ppv) noexcept;

class CScriptClassFactory final : public com::ObjectBase, public IClassFactory {
 public:
  static HRESULT Create(REFIID riid, void** ppv) noexcept;

  TVX_IUNKNOWN_METHODS
  HRESULT QueryInterfaceImpl(REFIID riid, void** ppv) noexcept;

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) noexcept override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) noexcept override;

 private:
  CScriptClassFactory() noexcept = default;
  ~CScriptClassFactory() override = default;
};

}  // namespace tvx::script
