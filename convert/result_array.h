// Result arrays handed to clients: one dimension, lower bound 1, N elements (N = 0 works), element
// k belonging to item k. A ResultArray is built completely inside its owner and handed to the
// caller's [out] argument at the very end, only on success; a failed call destroys it with
// everything stored in it, and the caller's argument stays as it was.
//
//   ResultArray<VT_I4> errors;
//   TVX_RETURN_IF_FAILED(errors.Create(count));   // before the HDA server is called
//   for (ULONG i = 0; i < count; ++i) errors[i] = reply.errors()[i];
//   errors.MoveTo(pErrors);                        // last
//
// Elements are written through direct access to the array's data (the array stays locked while
// the owner holds it): a BSTR stored is owned by the array, an IDispatch stored holds the
// array's reference.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <utility>

#include "com/owners.h"

namespace tvx::convert {

template <VARTYPE vt>
struct ResultElement;
template <>
struct ResultElement<VT_I4> {
  using Type = LONG;
};
template <>
struct ResultElement<VT_I2> {
  using Type = SHORT;
};
template <>
struct ResultElement<VT_DATE> {
  using Type = DATE;
};
template <>
struct ResultElement<VT_BSTR> {
  using Type = BSTR;
};
template <>
struct ResultElement<VT_DISPATCH> {
  using Type = IDispatch*;
};
template <>
struct ResultElement<VT_VARIANT> {
  using Type = VARIANT;
};

template <VARTYPE vt>
class ResultArray {
 public:
  using Element = typename ResultElement<vt>::Type;

  ResultArray() noexcept = default;
  ResultArray(const ResultArray&) = delete;
  ResultArray& operator=(const ResultArray&) = delete;
  ResultArray(ResultArray&& other) noexcept
      : array_(std::move(other.array_)), data_(std::exchange(other.data_, nullptr)),
        count_(std::exchange(other.count_, 0)), locked_(std::exchange(other.locked_, false)) {}
  ~ResultArray() { reset(); }

  // A new array of `count` empty elements (0, null, VT_EMPTY), lower bound 1. Frees what was
  // held. E_FAIL when it cannot be created: the code every member gives for a result array it
  // cannot make, whatever the reason.
  HRESULT Create(ULONG count) noexcept {
    reset();
    com::UniqueSafeArray array(SafeArrayCreateVector(vt, 1, count));
    if (!array) return E_FAIL;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array.get(), &data))) return E_FAIL;
    // An array of no elements may have no data; it is locked all the same.
    locked_ = true;
    array_ = std::move(array);
    data_ = static_cast<Element*>(data);
    count_ = count;
    return S_OK;
  }

  explicit operator bool() const noexcept { return static_cast<bool>(array_); }
  ULONG size() const noexcept { return count_; }
  // Element i + 1 of the array (index i counts from 0, as in the HDA server's arrays).
  Element& operator[](ULONG i) const noexcept { return data_[i]; }
  Element* data() const noexcept { return data_; }

  // Hands the array to an [out] VARIANT: writes vt = VT_ARRAY | vt and the array, without
  // reading or clearing what the VARIANT held (COM's [out] rule; the IDispatch layer gives
  // late-bound callers' variables a fresh VARIANT). The owner is empty afterwards.
  void MoveTo(VARIANT* out) noexcept {
    SAFEARRAY* const array = Release();
    out->vt = VT_ARRAY | vt;
    out->parray = array;
  }
  // Hands the array to a typed [out] SAFEARRAY* (written without being read).
  void MoveTo(SAFEARRAY** out) noexcept { *out = Release(); }

  // Destroys the array and everything stored in it.
  void reset() noexcept {
    Unlock();
    array_.reset();
  }

 private:
  void Unlock() noexcept {
    if (locked_) SafeArrayUnaccessData(array_.get());
    locked_ = false;
    data_ = nullptr;
    count_ = 0;
  }
  SAFEARRAY* Release() noexcept {
    Unlock();
    return array_.release();
  }

  com::UniqueSafeArray array_;
  Element* data_ = nullptr;
  ULONG count_ = 0;
  bool locked_ = false;  // the data is accessed (SafeArrayAccessData) while the owner holds it
};

}  // namespace tvx::convert
