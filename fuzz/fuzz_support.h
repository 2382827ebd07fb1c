// What the fuzz targets share: a check that stops the run, the live-allocation and reference
// counts every input must give back, fault injection chosen by the input, and a builder of
// client values (VARIANTs of any shape, SAFEARRAYs of any shape and element type) from the
// fuzzer's bytes.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <type_traits>
#include <vector>

namespace tvx::fuzz {

using OleString = std::basic_string<OLECHAR>;

// Ends the run with a message naming the broken expectation; libFuzzer then keeps the input.
[[noreturn]] void Fail(const char* what, const char* file, int line) noexcept;

#define TVX_FUZZ_CHECK(condition)                                    \
  do {                                                               \
    if (!(condition)) ::tvx::fuzz::Fail(#condition, __FILE__, __LINE__); \
  } while (0)

// Task-allocator blocks alive now (every BSTR and SAFEARRAY is one).
LONG LiveAllocations() noexcept;

// The n-th task allocation (or nothrow new, through the test suite's replacement of the nothrow
// operator new linked into every fuzz program) from now fails, chosen by the input: most inputs
// inject nothing. Switched off again on destruction. injected() says whether the failure was
// reached, so that a target knows whether an E_OUTOFMEMORY is explained.
class AllocationFailure {
 public:
  explicit AllocationFailure(FuzzedDataProvider& in) noexcept;
  ~AllocationFailure() { Disarm(); }
  AllocationFailure(const AllocationFailure&) = delete;
  AllocationFailure& operator=(const AllocationFailure&) = delete;

  void Arm() noexcept;     // start counting from now
  void Disarm() noexcept;  // off; remembers whether the failure was reached
  bool armed() const noexcept { return after_ >= 0; }
  bool reached() const noexcept { return reached_; }

 private:
  LONG after_ = -1;
  bool heap_ = false;  // nothrow new rather than the task allocator
  LONG countAtArm_ = 0;
  bool active_ = false;
  bool reached_ = false;
};

// A COM object that counts its references; every reference the code under test takes must be
// given back by the end of an input (Live() back to 0 once the builder that made it is gone).
class CountedObject final : public IDispatch {
 public:
  static CountedObject* Create() noexcept;  // one reference for the caller
  static LONG Live() noexcept { return live_.load(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override;
  ULONG STDMETHODCALLTYPE AddRef() noexcept override;
  ULONG STDMETHODCALLTYPE Release() noexcept override;
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) noexcept override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) noexcept override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) noexcept override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) noexcept override;

 private:
  CountedObject() noexcept { ++live_; }
  ~CountedObject() { --live_; }
  std::atomic<LONG> references_{1};
  static std::atomic<LONG> live_;
};

// Builds client values from the input. Everything it makes stays alive until the builder is
// destroyed and is freed by it; the VARIANTs it hands out are views that the caller must not
// clear (their vt may lie about their content, on purpose).
class ValueBuilder {
 public:
  explicit ValueBuilder(FuzzedDataProvider& in) noexcept : in_(in) {}
  ~ValueBuilder();
  ValueBuilder(const ValueBuilder&) = delete;
  ValueBuilder& operator=(const ValueBuilder&) = delete;

  // Any VARIANT: empty, null, numbers, dates (NaN, infinities, out of range), strings (null,
  // empty, embedded nulls), objects, arrays of any shape, by-reference forms (never a null
  // reference), arbitrary type codes with a zeroed value, and a vt that lies about an array's
  // element type. `depth` bounds the nesting.
  VARIANT Variant(int depth = 2);
  // A SAFEARRAY of any dimensions, bounds and element type, made the ways a client can make one
  // (SafeArrayCreate, SafeArrayCreateVector, a hand-filled descriptor); null at times.
  SAFEARRAY* Array(int depth = 2);
  // An array argument that is mostly what a method wants (a vector of `elementType` with lower
  // bound 1 or 0 and about `count` elements), and otherwise anything Variant() makes; with
  // `exact`, always the vector of `count` elements from index 1.
  VARIANT ArrayArgument(VARTYPE elementType, LONG count, bool exact = false);
  // A count argument: small, 0, negative, huge.
  LONG Count();
  // A DATE: ordinary, at the ends of the range, outside it, NaN, infinities.
  DATE Date();
  // A BSTR owned by the builder (null at times).
  BSTR String();
  // A time argument: a DATE, a text ("NOW-1H", garbage, empty, null), or any other VARIANT.
  VARIANT TimeArgument();

 private:
  template <class T>
  T* Keep(const T& value) {
    if constexpr (std::is_same_v<T, VARIANT>) {
      variants_.push_back(value);
      return &variants_.back();
    } else {
      scalars_.push_back(std::vector<unsigned char>(sizeof(T)));
      T* slot = reinterpret_cast<T*>(scalars_.back().data());
      *slot = value;
      return slot;
    }
  }
  void FillArray(SAFEARRAY* array, VARTYPE elementType, int depth);
  VARIANT Element(VARTYPE elementType, int depth);

  FuzzedDataProvider& in_;
  std::vector<SAFEARRAY*> arrays_;
  std::vector<BSTR> strings_;
  std::vector<IUnknown*> objects_;
  std::deque<VARIANT> variants_;                      // by-reference targets (views)
  std::deque<std::vector<unsigned char>> scalars_;    // by-reference targets
  std::deque<SAFEARRAY*> arrayRefs_;                  // VT_BYREF | VT_ARRAY targets
};

// Runs at the start of each fuzz program: the zone (one with daylight saving, so that local
// times can be skipped or repeated) and quiet allocation hooks.
void InitializeProcess() noexcept;

}  // namespace tvx::fuzz
