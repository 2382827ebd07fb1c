// The base of every COM object of this project: an interlocked reference count that starts at 0
// (the first reference comes from QueryInterface), and one unit of the module's lock count for as
// long as the object lives. Classes add their interfaces as further bases, list them in a
// QueryInterface table and put TVX_IUNKNOWN_METHODS in their body.
//
// The reference count on its own (ReferenceCounted) serves objects that must not hold the module
// lock, such as the tests' own sinks and fakes.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <initializer_list>

#include "com/module_lock.h"

namespace tvx::com {

// An interlocked reference count starting at `initial`; the object is deleted when it reaches 0.
class ReferenceCounted {
 public:
  ReferenceCounted(const ReferenceCounted&) = delete;
  ReferenceCounted& operator=(const ReferenceCounted&) = delete;

 protected:
  explicit ReferenceCounted(LONG initial) noexcept : refs_(initial) {}
  virtual ~ReferenceCounted() = default;

  ULONG AddRefImpl() noexcept { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
  ULONG ReleaseImpl() noexcept {
    const LONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  // A reference taken only while the object still has one: false, and nothing changed, once the
  // count has reached 0 (the object is being destroyed). For holders of a weak pointer.
  bool TryAddRefImpl() noexcept {
    LONG seen = InterlockedCompareExchange(&refs_, 0, 0);
    while (seen > 0) {
      const LONG before = InterlockedCompareExchange(&refs_, seen + 1, seen);
      if (before == seen) return true;
      seen = before;
    }
    return false;
  }
  LONG ReferenceCount() const noexcept { return refs_; }

 private:
  LONG volatile refs_;
};

class ObjectBase : public ReferenceCounted {
 protected:
  // `initial` is 0 for objects that get their first reference from QueryInterface, 1 for those
  // that hand out their first reference directly (tear-offs).
  explicit ObjectBase(LONG initial = 0) noexcept : ReferenceCounted(initial) { ModuleLockAdd(); }
  ~ObjectBase() override { ModuleLockRelease(); }
};

// One row of a QueryInterface table: the interface identifier and the object's pointer for it.
struct InterfaceEntry {
  const IID* iid;
  IUnknown* pointer;
};

// Answers from the table, AddRef-ing the pointer handed out; E_NOINTERFACE and a null *ppv for
// anything not listed.
inline HRESULT QueryInterfaceFromTable(REFIID riid, void** ppv,
                                       std::initializer_list<InterfaceEntry> table) noexcept {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  for (const InterfaceEntry& entry : table) {
    if (IsEqualIID(riid, *entry.iid)) {
      entry.pointer->AddRef();
      *ppv = entry.pointer;
      return S_OK;
    }
  }
  return E_NOINTERFACE;
}

}  // namespace tvx::com

// IUnknown's three methods for a class derived from ReferenceCounted (usually through
// ObjectBase) that defines
//   HRESULT QueryInterfaceImpl(REFIID, void**) noexcept;
// One final overrider serves every interface base of the class.
#define TVX_IUNKNOWN_METHODS                                                          \
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override { \
    return QueryInterfaceImpl(riid, ppv);                                             \
  }                                                                                   \
  ULONG STDMETHODCALLTYPE AddRef() noexcept override { return AddRefImpl(); }         \
  ULONG STDMETHODCALLTYPE Release() noexcept override { return ReleaseImpl(); }
