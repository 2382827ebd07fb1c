// The COM task allocator: malloc with a small header that records the block's size, and the
// counters and failure injection of the test hooks.
#include <atomic>
#include <cstdlib>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <objbase.h>

#include "platform/test_hooks.h"

namespace {

// Keeps the user pointer 16-byte aligned, as the Windows task allocator does on 64-bit.
struct alignas(16) BlockHeader {
  SIZE_T size;
};
static_assert(sizeof(BlockHeader) == 16, "header keeps the alignment of the block");

std::atomic<LONG> g_liveBlocks{0};
std::atomic<LONG> g_allocationCount{0};
// Index (in g_allocationCount terms) of the allocation to fail; -1 for none.
std::atomic<LONG> g_failAt{-1};

// Counts one allocation attempt and tells whether it is the one chosen to fail.
bool CountAllocationAndCheckFailure() {
  const LONG index = g_allocationCount.fetch_add(1);
  LONG target = g_failAt.load();
  return target == index && g_failAt.compare_exchange_strong(target, -1);
}

#if defined(__GLIBC__)
// The heap policy of the process, set once when this library is loaded. A read of history hands
// around task blocks of many megabytes (a million values are 16 MB of VARIANTs, 8 MB of times,
// and the same again in the arrays a client unpacks them into). Left to itself, glibc maps each
// block above 128 KB on its own, or, once one has been freed, raises that threshold and gives
// any free top of the heap beyond twice the largest freed block back to the system; either way
// a block freed by one read is fresh memory for the next, and every page of it is faulted in and
// zeroed again by the kernel, which costs more than filling it. Blocks up to glibc's highest
// mapping threshold (32 MB) therefore come from the heap, and up to 128 MB of free heap is kept
// for reuse before any is returned. Only where memory lives changes, never what a call does.
struct HeapPolicy {
  HeapPolicy() {
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
  }
};
const HeapPolicy g_heapPolicy;
#endif

BlockHeader* HeaderOf(void* pv) { return static_cast<BlockHeader*>(pv) - 1; }

void* AllocateBlock(SIZE_T cb) {
  if (cb > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
  auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + cb));
  if (!header) return nullptr;
  header->size = cb;
  g_liveBlocks.fetch_add(1);
  return header + 1;
}

// The task allocator's IMalloc: one object for the process, never destroyed.
class TaskMalloc final : public IMalloc {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMalloc)) {
      *ppv = static_cast<IMalloc*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() noexcept override { return 2; }
  ULONG STDMETHODCALLTYPE Release() noexcept override { return 1; }
  void* STDMETHODCALLTYPE Alloc(SIZE_T cb) noexcept override { return CoTaskMemAlloc(cb); }
  void* STDMETHODCALLTYPE Realloc(void* pv, SIZE_T cb) noexcept override {
    return CoTaskMemRealloc(pv, cb);
  }
  void STDMETHODCALLTYPE Free(void* pv) noexcept override { CoTaskMemFree(pv); }
  SIZE_T STDMETHODCALLTYPE GetSize(void* pv) noexcept override {
    return pv ? HeaderOf(pv)->size : static_cast<SIZE_T>(-1);
  }
  // A pointer cannot be traced back to its allocator without reading memory it may not own.
  int STDMETHODCALLTYPE DidAlloc(void* pv) noexcept override { return pv ? -1 : 0; }
  void STDMETHODCALLTYPE HeapMinimize() noexcept override {}
};

TaskMalloc g_taskMalloc;

}  // namespace

EXTERN_C LPVOID WINAPI CoTaskMemAlloc(SIZE_T cb) {
  if (CountAllocationAndCheckFailure()) return nullptr;
  return AllocateBlock(cb);
}

EXTERN_C LPVOID WINAPI CoTaskMemRealloc(LPVOID pv, SIZE_T cb) {
  if (!pv) return CoTaskMemAlloc(cb);
  if (cb == 0) {
    CoTaskMemFree(pv);
    return nullptr;
  }
  if (CountAllocationAndCheckFailure()) return nullptr;
  if (cb > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
  auto* header = static_cast<BlockHeader*>(std::realloc(HeaderOf(pv), sizeof(BlockHeader) + cb));
  if (!header) return nullptr;
  header->size = cb;
  return header + 1;
}

EXTERN_C void WINAPI CoTaskMemFree(LPVOID pv) {
  if (!pv) return;
  g_liveBlocks.fetch_sub(1);
  std::free(HeaderOf(pv));
}

STDAPI CoGetMalloc(DWORD dwMemContext, LPMALLOC* ppMalloc) {
  if (!ppMalloc) return E_INVALIDARG;
  if (dwMemContext != MEMCTX_TASK) {
    *ppMalloc = nullptr;
    return E_INVALIDARG;
  }
  *ppMalloc = &g_taskMalloc;
  return S_OK;
}

namespace tvx::platform::hooks {

LONG LiveTaskAllocations() { return g_liveBlocks.load(); }

LONG TaskAllocationCount() { return g_allocationCount.load(); }

void FailTaskAllocationAfter(LONG n) { g_failAt.store(n < 0 ? -1 : g_allocationCount.load() + n); }

}  // namespace tvx::platform::hooks
