/*
 * Counts task allocations and live blocks through one static IMallocSpy registered with COM. COM
 * calls a Pre and a Post method around an allocator operation: the Post side records new pointers
 * in a set, PreFree takes them out, and the set's size is the live count. A mutex guards the set
 * and the counter, since allocations may come from several threads. In the native build the same
 * functions are stubs that report 0.
 */
#include "support/malloc_spy.h"

#if !defined(TVX_NATIVE_PLATFORM)

#include <objbase.h>

#include <mutex>
#include <unordered_set>

namespace tvx::test {
namespace {

// Tracks the user pointers of the blocks allocated while the spy was installed. Blocks that
// were allocated before it (fSpyed FALSE) are not counted.
class CountingMallocSpy final : public IMallocSpy {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMallocSpy)) {
      *ppv = static_cast<IMallocSpy*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The spy is a static object, so its lifetime does not depend on references and the counts are
  // constants.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T cbRequest) override { return cbRequest; }
  void* STDMETHODCALLTYPE PostAlloc(void* pActual) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Counted even when the allocation failed, while only a non-null block becomes live.
    ++allocations_;
    if (pActual) live_.insert(pActual);
    return pActual;
  }
  void* STDMETHODCALLTYPE PreFree(void* pRequest, BOOL fSpyed) override {
    if (fSpyed && pRequest) {
      std::lock_guard<std::mutex> lock(mutex_);
      // Erased before the block is really freed: afterwards another thread could be given the same
      // address, and this would erase its entry.
      live_.erase(pRequest);
    }
    return pRequest;
  }
  void STDMETHODCALLTYPE PostFree(BOOL) override {}
  SIZE_T STDMETHODCALLTYPE PreRealloc(void* pRequest, SIZE_T cbRequest, void** ppNewRequest,
                                      BOOL fSpyed) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // PostRealloc is not told the old pointer, so it is kept here for it; null means there is no
    // entry to remove.
    reallocFrom_ = fSpyed ? pRequest : nullptr;
    *ppNewRequest = pRequest;
    return cbRequest;
  }
  void* STDMETHODCALLTYPE PostRealloc(void* pActual, BOOL fSpyed) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++allocations_;
    if (pActual) {
      // Erase comes before insert because a block resized in place keeps its address; the other
      // order would drop it from the set. When the reallocation fails, the old block is still
      // allocated and its entry stays.
      if (reallocFrom_) live_.erase(reallocFrom_);
      live_.insert(pActual);
    }
    reallocFrom_ = nullptr;
    return pActual;
  }
  void* STDMETHODCALLTYPE PreGetSize(void* pRequest, BOOL) override { return pRequest; }
  SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T cbActual, BOOL) override { return cbActual; }
  void* STDMETHODCALLTYPE PreDidAlloc(void* pRequest, BOOL) override { return pRequest; }
  int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int fActual) override { return fActual; }
  void STDMETHODCALLTYPE PreHeapMinimize() override {}
  void STDMETHODCALLTYPE PostHeapMinimize() override {}

  LONG Live() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<LONG>(live_.size());
  }
  LONG Allocations() {
    std::lock_guard<std::mutex> lock(mutex_);
    return allocations_;
  }

 private:
  std::mutex mutex_;
  std::unordered_set<void*> live_;
  void* reallocFrom_ = nullptr;
  LONG allocations_ = 0;
};

CountingMallocSpy g_spy;
bool g_installed = false;

}  // namespace

bool InstallMallocSpy() {
  // A second call does not register again, but a failed registration is tried again by the next
  // call.
  if (!g_installed) g_installed = SUCCEEDED(CoRegisterMallocSpy(&g_spy));
  return g_installed;
}

void RemoveMallocSpy() {
  if (g_installed) CoRevokeMallocSpy();
  g_installed = false;
}

LONG MallocSpyLiveBlocks() { return g_spy.Live(); }
LONG MallocSpyAllocationCount() { return g_spy.Allocations(); }

}  // namespace tvx::test

#else

namespace tvx::test {
// The test program's main exits with 2 on false, so the stub reports success.
bool InstallMallocSpy() { return true; }
void RemoveMallocSpy() {}
LONG MallocSpyLiveBlocks() { return 0; }
LONG MallocSpyAllocationCount() { return 0; }
}  // namespace tvx::test

#endif
