#include "module/module_state.h"

#include <atomic>
#include <clocale>

#include "com/critical_section.h"
#include "module/class_factory.h"
#include "module/type_info_cache.h"
#include "server/server_object_factory.h"

namespace tvx::module {
namespace {

std::atomic<HINSTANCE> g_instance{nullptr};

// The class object of OPCHDAServer. Read without the lock; created under it.
std::atomic<CClassFactory*> g_classObject{nullptr};
com::CriticalSection g_classObjectLock;

}  // namespace

void AttachProcess(HINSTANCE instance) noexcept {
  g_instance.store(instance);
  // The one class has no start hook. Thread notifications carry no work for this module.
  DisableThreadLibraryCalls(instance);
  // The C run time follows the environment's locale for the rest of the process.
  std::setlocale(LC_ALL, "");
}

// Takes no lock, for the reason FreeTypeInfoCache gives.
void DetachProcess() noexcept {
  // Drops the cache's reference; that is the last one once every client has let go.
  if (CClassFactory* classObject = g_classObject.exchange(nullptr)) classObject->Release();
  FreeTypeInfoCache();
}

HINSTANCE ModuleInstance() noexcept { return g_instance.load(); }

HRESULT GetServerClassObject(IClassFactory** borrowed) noexcept {
  CClassFactory* classObject = g_classObject.load();
  if (!classObject) {
    com::ScopedLock lock(g_classObjectLock);
    classObject = g_classObject.load();
    if (!classObject) {
      classObject = CClassFactory::Create(&CreateServerObject);
      if (!classObject) return E_OUTOFMEMORY;
      g_classObject.store(classObject);
    }
  }
  *borrowed = classObject;
  return S_OK;
}

}  // namespace tvx::module
