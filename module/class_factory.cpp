/*
 * Implements a COM class object that passes creation on to a stored function and moves the
 * module's lock count in step with its own references.
 */
#include "module/class_factory.h"

#include <new>

#include "com/module_lock.h"
#include "com/object_base.h"

namespace tvx::module {

CClassFactory* CClassFactory::Create(InstanceCreator creator) noexcept {
  return new (std::nothrow) CClassFactory(creator);
}

HRESULT CClassFactory::QueryInterface(REFIID riid, void** ppv) noexcept {
  return com::QueryInterfaceFromTable(riid, ppv,
                                      {{&IID_IUnknown, this}, {&IID_IClassFactory, this}});
}

ULONG CClassFactory::AddRef() noexcept {
  com::ScopedLock lock(m_lock);
  if (++m_refs == 2) com::ModuleLockAdd();
  return static_cast<ULONG>(m_refs);
}

ULONG CClassFactory::Release() noexcept {
  LONG left;
  {
    com::ScopedLock lock(m_lock);
    left = --m_refs;
    if (left == 1) com::ModuleLockRelease();
  }
  // Deletion waits until the block above has left m_lock, since the lock is a member of the object
  // being destroyed. The result comes from left because m_refs may be gone by then.
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT CClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) noexcept {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  return m_creator(riid, ppv);
}

HRESULT CClassFactory::LockServer(BOOL lock) noexcept { return com::ModuleLockServer(lock); }

}  // namespace tvx::module
