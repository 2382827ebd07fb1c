// The class object of a creatable class: IUnknown and IClassFactory over an instance creator.
//
// It is made once and kept by the module's cache, whose reference (the first) does not count in
// the module's lock count. Every further reference does, as one unit: the count going from 1 to 2
// adds a module lock and going back from 2 to 1 removes it, so the module stays loaded while a
// client holds the class object. The count is changed under the object's own lock so that the
// module lock follows it exactly.
#pragma once

#include <windows.h>
#include <ole2.h>

#include "com/critical_section.h"

namespace tvx::module {

// Creates a new object and queries it for riid. Returns E_OUTOFMEMORY when the object cannot be
// allocated, else the query's result; on failure the object is gone and *ppv is null.
using InstanceCreator = HRESULT (*)(REFIID riid, void** ppv);

class CClassFactory final : public IClassFactory {
 public:
  // A new class object holding one reference, the cache's; null when out of memory.
  static CClassFactory* Create(InstanceCreator creator) noexcept;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override;
  ULONG STDMETHODCALLTYPE AddRef() noexcept override;
  ULONG STDMETHODCALLTYPE Release() noexcept override;

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) noexcept override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) noexcept override;

 private:
  explicit CClassFactory(InstanceCreator creator) noexcept : m_creator(creator) {}
  ~CClassFactory() = default;

  InstanceCreator m_creator;
  com::CriticalSection m_lock;
  LONG m_refs = 1;  // guarded by m_lock
};

}  // namespace tvx::module
