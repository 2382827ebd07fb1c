// One move-only owner per COM resource, all with the same vocabulary:
//   get()      borrow the raw value (ownership stays here)
//   reset(v)   free what is held and adopt v
//   release()  hand the raw value off; the owner is empty afterwards
//   put()      free what is held and return the address for an out-parameter
// Copying a value into a new resource is a separate function (CopyToBstr), so adopting and copying
// never look alike.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <cstring>
#include <utility>

namespace tvx::com {

// Interface pointer. Construction from a raw pointer adopts (no AddRef); Copy() AddRefs.
template <class T>
class ComPtr {
 public:
  ComPtr() noexcept = default;
  explicit ComPtr(T* adopt) noexcept : p_(adopt) {}
  ComPtr(ComPtr&& other) noexcept : p_(other.release()) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() { reset(); }

  // A new owner holding its own reference on p.
  static ComPtr Copy(T* p) noexcept {
    if (p) p->AddRef();
    return ComPtr(p);
  }

  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  void reset(T* adopt = nullptr) noexcept {
    T* old = p_;
    p_ = adopt;
    if (old) old->Release();
  }
  T* release() noexcept { return std::exchange(p_, nullptr); }
  T** put() noexcept {
    reset();
    return &p_;
  }
  void** put_void() noexcept { return reinterpret_cast<void**>(put()); }

  // QueryInterface into another owner.
  template <class U>
  HRESULT As(REFIID iid, ComPtr<U>* out) const noexcept {
    if (!p_) return E_POINTER;
    return p_->QueryInterface(iid, out->put_void());
  }

 private:
  T* p_ = nullptr;
};

// BSTR. Construction from a raw BSTR adopts it.
class UniqueBstr {
 public:
  UniqueBstr() noexcept = default;
  explicit UniqueBstr(BSTR adopt) noexcept : s_(adopt) {}
  UniqueBstr(UniqueBstr&& other) noexcept : s_(other.release()) {}
  UniqueBstr& operator=(UniqueBstr&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueBstr(const UniqueBstr&) = delete;
  UniqueBstr& operator=(const UniqueBstr&) = delete;
  ~UniqueBstr() { reset(); }

  BSTR get() const noexcept { return s_; }
  UINT length() const noexcept { return SysStringLen(s_); }
  void reset(BSTR adopt = nullptr) noexcept {
    BSTR old = s_;
    s_ = adopt;
    if (old) SysFreeString(old);
  }
  BSTR release() noexcept { return std::exchange(s_, nullptr); }
  BSTR* put() noexcept {
    reset();
    return &s_;
  }

 private:
  BSTR s_ = nullptr;
};

// VARIANT, held by value and cleared on destruction. Construction from a VARIANT adopts its
// content (the source is not cleared: it no longer owns it).
class UniqueVariant {
 public:
  UniqueVariant() noexcept { VariantInit(&v_); }
  explicit UniqueVariant(const VARIANT& adopt) noexcept : v_(adopt) {}
  UniqueVariant(UniqueVariant&& other) noexcept {
    v_ = other.v_;
    VariantInit(&other.v_);
  }
  UniqueVariant& operator=(UniqueVariant&& other) noexcept {
    if (this != &other) {
      VariantClear(&v_);
      v_ = other.v_;
      VariantInit(&other.v_);
    }
    return *this;
  }
  UniqueVariant(const UniqueVariant&) = delete;
  UniqueVariant& operator=(const UniqueVariant&) = delete;
  ~UniqueVariant() { VariantClear(&v_); }

  const VARIANT* get() const noexcept { return &v_; }
  VARIANT* get() noexcept { return &v_; }
  void reset(const VARIANT& adopt = VARIANT{}) noexcept {
    VariantClear(&v_);
    v_ = adopt;
  }
  // Hands the value off; the owner holds VT_EMPTY afterwards.
  VARIANT release() noexcept {
    const VARIANT value = v_;
    VariantInit(&v_);
    return value;
  }
  VARIANT* put() noexcept {
    VariantClear(&v_);
    return &v_;
  }

 private:
  VARIANT v_;
};

// SAFEARRAY. Construction from a raw array adopts it.
class UniqueSafeArray {
 public:
  UniqueSafeArray() noexcept = default;
  explicit UniqueSafeArray(SAFEARRAY* adopt) noexcept : a_(adopt) {}
  UniqueSafeArray(UniqueSafeArray&& other) noexcept : a_(other.release()) {}
  UniqueSafeArray& operator=(UniqueSafeArray&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueSafeArray(const UniqueSafeArray&) = delete;
  UniqueSafeArray& operator=(const UniqueSafeArray&) = delete;
  ~UniqueSafeArray() { reset(); }

  SAFEARRAY* get() const noexcept { return a_; }
  explicit operator bool() const noexcept { return a_ != nullptr; }
  void reset(SAFEARRAY* adopt = nullptr) noexcept {
    SAFEARRAY* old = a_;
    a_ = adopt;
    if (old) SafeArrayDestroy(old);
  }
  SAFEARRAY* release() noexcept { return std::exchange(a_, nullptr); }
  SAFEARRAY** put() noexcept {
    reset();
    return &a_;
  }

 private:
  SAFEARRAY* a_ = nullptr;
};

// Memory from the COM task allocator (what HDA servers return). Adopts; frees with CoTaskMemFree.
template <class T>
class UniqueTaskMem {
 public:
  UniqueTaskMem() noexcept = default;
  explicit UniqueTaskMem(T* adopt) noexcept : p_(adopt) {}
  UniqueTaskMem(UniqueTaskMem&& other) noexcept : p_(other.release()) {}
  UniqueTaskMem& operator=(UniqueTaskMem&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueTaskMem(const UniqueTaskMem&) = delete;
  UniqueTaskMem& operator=(const UniqueTaskMem&) = delete;
  ~UniqueTaskMem() { reset(); }

  T* get() const noexcept { return p_; }
  T& operator[](size_t i) const noexcept { return p_[i]; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  void reset(T* adopt = nullptr) noexcept {
    T* old = p_;
    p_ = adopt;
    if (old) CoTaskMemFree(old);
  }
  T* release() noexcept { return std::exchange(p_, nullptr); }
  T** put() noexcept {
    reset();
    return &p_;
  }

 private:
  T* p_ = nullptr;
};

// What a UniqueTaskArray does with each element before the array is freed. The default frees
// nothing (numbers, FILETIMEs, records whose owner clears them itself); a policy of another kind
// has `static void Clear(T*) noexcept`, which must accept a zero-filled element.
template <class T>
struct PlainElement {
  static void Clear(T*) noexcept {}
};
struct TaskStringElement {  // a string from the COM task allocator
  static void Clear(LPWSTR* s) noexcept {
    CoTaskMemFree(*s);
    *s = nullptr;
  }
};
struct VariantElement {
  static void Clear(VARIANT* v) noexcept { VariantClear(v); }
};

// A counted array in COM task memory: the memory and `size()` elements, each cleared by the policy
// when the owner lets go of them, then the memory freed with CoTaskMemFree.
//   - Allocate(n): n zero-filled elements (VT_EMPTY, null pointers, 0), storage never null even
//     for n = 0 (a marshaller refuses a null counted pointer);
//   - put() for a call that hands an array out, then SetCount(n) once the call has succeeded (the
//     count the reply covers; the owner clears no element beyond it);
//   - reset(p, n) adopts; release() hands the memory off with its elements and empties the owner.
template <class T, class Policy = PlainElement<T>>
class UniqueTaskArray {
 public:
  UniqueTaskArray() noexcept = default;
  UniqueTaskArray(UniqueTaskArray&& other) noexcept
      : items_(std::exchange(other.items_, nullptr)), count_(std::exchange(other.count_, 0)) {}
  UniqueTaskArray& operator=(UniqueTaskArray&& other) noexcept {
    if (this != &other) {
      const ULONG count = other.count_;
      reset(other.release(), count);
    }
    return *this;
  }
  UniqueTaskArray(const UniqueTaskArray&) = delete;
  UniqueTaskArray& operator=(const UniqueTaskArray&) = delete;
  ~UniqueTaskArray() { reset(); }

  // Frees what was held, then room for `count` zero-filled elements (at least one slot of
  // storage). E_OUTOFMEMORY, and an empty owner, when the size overflows or the memory cannot be
  // had.
  HRESULT Allocate(ULONG count) noexcept {
    reset();
    const size_t slots = count > 0 ? count : 1;
    if (slots > static_cast<size_t>(-1) / sizeof(T)) return E_OUTOFMEMORY;
    void* memory = CoTaskMemAlloc(slots * sizeof(T));
    if (!memory) return E_OUTOFMEMORY;
    std::memset(memory, 0, slots * sizeof(T));
    items_ = static_cast<T*>(memory);
    count_ = count;
    return S_OK;
  }

  T* data() const noexcept { return items_; }
  ULONG size() const noexcept { return count_; }
  T& operator[](ULONG i) const noexcept { return items_[i]; }
  explicit operator bool() const noexcept { return items_ != nullptr; }

  void reset(T* adopt = nullptr, ULONG count = 0) noexcept {
    T* const old = std::exchange(items_, adopt);
    const ULONG oldCount = std::exchange(count_, adopt ? count : 0);
    if (old) {
      for (ULONG i = 0; i < oldCount; ++i) Policy::Clear(&old[i]);
      CoTaskMemFree(old);
    }
  }
  T* release() noexcept {
    count_ = 0;
    return std::exchange(items_, nullptr);
  }
  T** put() noexcept {
    reset();
    return &items_;
  }
  // How many elements of what put() received are the owner's (0 while nothing is held).
  void SetCount(ULONG count) noexcept { count_ = items_ ? count : 0; }

 private:
  T* items_ = nullptr;
  ULONG count_ = 0;
};

}  // namespace tvx::com
