// SAFEARRAYs. A descriptor is one task-allocated block: 16 hidden bytes (the element VARTYPE in
// the last 4 of them when FADF_HAVEVARTYPE is set), then the SAFEARRAY record with one
// SAFEARRAYBOUND per dimension. The data is a second task-allocated block, zero-filled.
#include <cstddef>
#include <cstring>

#include <objbase.h>
#include <oleauto.h>

#include "oleauto_internal.h"

namespace {

using tvx::platform::CopyBstr;
using tvx::platform::ScalarSize;

// The SAFEARRAY pointer handed to callers points this far into the allocation, so freeing or
// copying a whole block has to step back by the same amount.
constexpr size_t kHiddenBytes = 16;
// With any of these flags set, the destroy functions free neither the data block nor the
// descriptor; the elements' own contents are still released.
constexpr USHORT kNotOurMemory = FADF_AUTO | FADF_STATIC | FADF_EMBEDDED;
constexpr ULONG kMaxLocks = 0xFFFF;

// Valid only for a descriptor that has the hidden bytes in front of it, as those from
// NewDescriptor do. For any other descriptor the result points at unrelated memory.
char* BlockOf(SAFEARRAY* psa) { return reinterpret_cast<char*>(psa) - kHiddenBytes; }

// Counts from offsetof because SAFEARRAY already declares one bound, which sizeof would add a
// second time. With 64-bit pointers, three dimensions need 24 + 3 * 8 = 48 bytes.
size_t DescriptorBytes(UINT cDims) {
  return offsetof(SAFEARRAY, rgsabound) + static_cast<size_t>(cDims) * sizeof(SAFEARRAYBOUND);
}

void StoreVartype(SAFEARRAY* psa, VARTYPE vt) {
  const DWORD stored = vt;
  std::memcpy(reinterpret_cast<char*>(psa) - sizeof(DWORD), &stored, sizeof(stored));
}

// Meaningful only when FADF_HAVEVARTYPE is set; callers check the flag first.
DWORD StoredVartype(SAFEARRAY* psa) {
  DWORD stored;
  std::memcpy(&stored, reinterpret_cast<char*>(psa) - sizeof(DWORD), sizeof(stored));
  return stored;
}

// Element size of the types an array can be created for; 0 for any other.
ULONG ElementSize(VARTYPE vt) {
  switch (vt) {
    case VT_BSTR: case VT_UNKNOWN: case VT_DISPATCH: case VT_INT_PTR: case VT_UINT_PTR:
      return sizeof(void*);
    case VT_VARIANT:
      return sizeof(VARIANT);
    case VT_DECIMAL:
      return sizeof(DECIMAL);
    default:
      return static_cast<ULONG>(ScalarSize(vt));
  }
}

// The ownership flag chosen here later decides how elements are released, copied, read and stored.
// Types without one are handled as plain bytes.
USHORT FeaturesFor(VARTYPE vt) {
  switch (vt) {
    case VT_BSTR: return FADF_HAVEVARTYPE | FADF_BSTR;
    case VT_UNKNOWN: return FADF_HAVEVARTYPE | FADF_UNKNOWN;
    case VT_DISPATCH: return FADF_HAVEVARTYPE | FADF_DISPATCH;
    case VT_VARIANT: return FADF_HAVEVARTYPE | FADF_VARIANT;
    default: return FADF_HAVEVARTYPE;
  }
}

// Number of elements over all dimensions; false when it does not fit in memory.
bool CellCount(const SAFEARRAY* psa, size_t* cells) {
  uint64_t count = 1;
  for (USHORT i = 0; i < psa->cDims; ++i) {
    const uint64_t n = psa->rgsabound[i].cElements;
    // Dividing before multiplying keeps the product from wrapping, and the test for 0 avoids a
    // division by zero. With a 64-bit size_t, two dimensions of 0xFFFFFFFF elements pass and a
    // third fails. A dimension of 0 elements makes the total 0.
    if (n != 0 && count > SIZE_MAX / n) return false;
    count *= n;
  }
  *cells = static_cast<size_t>(count);
  return true;
}

// Same contract as CellCount, with the element size included: false means the byte count would
// overflow, and *bytes is then not set.
bool DataBytes(const SAFEARRAY* psa, size_t* bytes) {
  size_t cells;
  if (!CellCount(psa, &cells)) return false;
  if (psa->cbElements != 0 && cells > SIZE_MAX / psa->cbElements) return false;
  *bytes = cells * psa->cbElements;
  return true;
}

// Offset of the element at rgIndices (dimension 1 first; dimension 1 varies fastest and is
// described by the last entry of rgsabound).
HRESULT ElementOffset(const SAFEARRAY* psa, const LONG* rgIndices, size_t* offset) {
  // Each relative index is scaled by the product of the lower dimensions' sizes. With 4-byte
  // elements, dimension 1 holding 3 elements from 0 and dimension 2 holding 2 from 1, indices {2,
  // 2} give cell 2 + 1 * 3 = 5 and offset 20.
  uint64_t cell = 0;
  uint64_t stride = 1;
  for (USHORT i = 0; i < psa->cDims; ++i) {
    const SAFEARRAYBOUND& bound = psa->rgsabound[psa->cDims - 1 - i];
    // Widened to 64 bits because a large index minus a negative lower bound can exceed a LONG. A
    // dimension with no elements rejects every index.
    const int64_t relative = static_cast<int64_t>(rgIndices[i]) - bound.lLbound;
    if (relative < 0 || relative >= static_cast<int64_t>(bound.cElements)) return DISP_E_BADINDEX;
    cell += static_cast<uint64_t>(relative) * stride;
    stride *= bound.cElements;
  }
  *offset = static_cast<size_t>(cell * psa->cbElements);
  return S_OK;
}

// Frees what the elements own (strings, references, variant contents); zeroes them when
// `zero` (data that outlives the call; data about to be freed is left as it is).
void ReleaseElements(SAFEARRAY* psa, bool zero) {
  size_t cells;
  // An array without data owns nothing, so this is a normal exit for descriptors that never had
  // data allocated.
  if (!psa->pvData || !CellCount(psa, &cells)) return;
  char* data = static_cast<char*>(psa->pvData);
  if (psa->fFeatures & FADF_BSTR) {
    BSTR* strings = reinterpret_cast<BSTR*>(data);
    for (size_t i = 0; i < cells; ++i) SysFreeString(strings[i]);
  } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
    IUnknown** objects = reinterpret_cast<IUnknown**>(data);
    for (size_t i = 0; i < cells; ++i) {
      if (objects[i]) objects[i]->Release();
    }
  } else if (psa->fFeatures & FADF_VARIANT) {
    VARIANT* values = reinterpret_cast<VARIANT*>(data);
    for (size_t i = 0; i < cells; ++i) VariantClear(&values[i]);
  } else {
    return;
  }
  // Clears the stale pointers, so a second destroy of memory that is kept finds nulls instead of
  // releasing the same strings or objects again.
  if (zero) std::memset(data, 0, cells * psa->cbElements);
}

// Fills target's (zeroed) data with copies of source's elements. On failure target's data holds
// the copies made so far, which destroying target frees.
HRESULT CopyElements(SAFEARRAY* source, SAFEARRAY* target, size_t bytes) {
  size_t cells = 0;
  CellCount(source, &cells);  // DataBytes has checked it
  const char* from = static_cast<const char*>(source->pvData);
  char* to = static_cast<char*>(target->pvData);
  if (source->fFeatures & FADF_BSTR) {
    const BSTR* strings = reinterpret_cast<const BSTR*>(from);
    BSTR* copies = reinterpret_cast<BSTR*>(to);
    for (size_t i = 0; i < cells; ++i) {
      const HRESULT hr = CopyBstr(strings[i], &copies[i]);
      if (FAILED(hr)) return hr;
    }
  } else if (source->fFeatures & FADF_VARIANT) {
    const VARIANT* values = reinterpret_cast<const VARIANT*>(from);
    VARIANT* copies = reinterpret_cast<VARIANT*>(to);
    for (size_t i = 0; i < cells; ++i) {
      // VariantCopy clears its destination first, which is why target's data must start zeroed: a
      // zeroed VARIANT is VT_EMPTY and holds nothing to free.
      const HRESULT hr = VariantCopy(&copies[i], &values[i]);
      if (FAILED(hr)) return hr;
    }
  } else if (source->fFeatures & FADF_RECORD) {
    return DISP_E_BADVARTYPE;
  } else {
    std::memcpy(to, from, bytes);
    // The byte copy duplicated the interface pointers, so each non-null one needs its own
    // reference; otherwise destroying both arrays would release it twice.
    if (source->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
      IUnknown** objects = reinterpret_cast<IUnknown**>(to);
      for (size_t i = 0; i < cells; ++i) {
        if (objects[i]) objects[i]->AddRef();
      }
    }
  }
  return S_OK;
}

SAFEARRAY* NewDescriptor(UINT cDims) {
  // cDims is stored in a USHORT, so a larger count would be truncated and no longer match the
  // allocated bounds.
  if (cDims == 0 || cDims > 0xFFFF) return nullptr;
  const size_t bytes = kHiddenBytes + DescriptorBytes(cDims);
  char* block = static_cast<char*>(CoTaskMemAlloc(bytes));
  if (!block) return nullptr;
  // Zeroing gives a descriptor with no flags, no locks and null data, which can be destroyed at
  // any point while it is being set up.
  std::memset(block, 0, bytes);
  SAFEARRAY* psa = reinterpret_cast<SAFEARRAY*>(block + kHiddenBytes);
  psa->cDims = static_cast<USHORT>(cDims);
  return psa;
}

// Holds a lock on an array for the length of one element access.
// The element at rgIndices, with the array locked for as long as this lives. result() is the
// failure of the index (DISP_E_BADINDEX) or of the lock; element() is valid only on success.
class LockedElement {
 public:
  LockedElement(SAFEARRAY* psa, const LONG* rgIndices) : psa_(psa) {
    size_t offset = 0;
    // The index is checked before locking, so a bad index leaves the lock count untouched. hr_
    // then tells the destructor whether there is a lock to give back.
    hr_ = ElementOffset(psa, rgIndices, &offset);
    if (SUCCEEDED(hr_)) hr_ = SafeArrayLock(psa);
    // pvData is read only once the lock is held, since from then on SafeArrayDestroyData refuses
    // to free it.
    if (SUCCEEDED(hr_)) element_ = static_cast<char*>(psa->pvData) + offset;
  }
  ~LockedElement() {
    if (SUCCEEDED(hr_)) SafeArrayUnlock(psa_);
  }
  LockedElement(const LockedElement&) = delete;
  LockedElement& operator=(const LockedElement&) = delete;
  HRESULT result() const { return hr_; }
  char* element() const { return element_; }

 private:
  SAFEARRAY* psa_;
  HRESULT hr_;
  char* element_ = nullptr;
};

}  // namespace

STDAPI SafeArrayAllocDescriptor(UINT cDims, SAFEARRAY** ppsaOut) {
  if (!ppsaOut) return E_INVALIDARG;
  *ppsaOut = nullptr;
  // Checked here as well as in NewDescriptor so that a bad dimension count is reported as
  // E_INVALIDARG and not as lack of memory.
  if (cDims == 0 || cDims > 0xFFFF) return E_INVALIDARG;
  *ppsaOut = NewDescriptor(cDims);
  return *ppsaOut ? S_OK : E_OUTOFMEMORY;
}

// Adds element size, flags and stored type to a bare descriptor. The bounds remain zero, so the
// caller fills them in before allocating data.
STDAPI SafeArrayAllocDescriptorEx(VARTYPE vt, UINT cDims, SAFEARRAY** ppsaOut) {
  if (!ppsaOut) return E_INVALIDARG;
  *ppsaOut = nullptr;
  const ULONG size = ElementSize(vt);
  if (size == 0) return E_INVALIDARG;
  const HRESULT hr = SafeArrayAllocDescriptor(cDims, ppsaOut);
  if (FAILED(hr)) return hr;
  (*ppsaOut)->cbElements = size;
  (*ppsaOut)->fFeatures = FeaturesFor(vt);
  StoreVartype(*ppsaOut, vt);
  return S_OK;
}

// Needs the bounds and cbElements to be set already, since the size comes from them. The new block
// replaces pvData without looking at its old value, so call it on a descriptor that has no data
// yet.
STDAPI SafeArrayAllocData(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  size_t bytes;
  if (!DataBytes(psa, &bytes)) return E_OUTOFMEMORY;
  void* data = CoTaskMemAlloc(bytes);
  if (!data) return E_OUTOFMEMORY;
  // Zeroed elements are null pointers or VT_EMPTY variants, so elements never written can still be
  // released or overwritten.
  std::memset(data, 0, bytes);
  psa->pvData = data;
  return S_OK;
}

STDAPI_(SAFEARRAY*) SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
  if (!rgsabound) return nullptr;
  SAFEARRAY* psa = nullptr;
  if (FAILED(SafeArrayAllocDescriptorEx(vt, cDims, &psa))) return nullptr;
  // The caller lists dimension 1 first while the descriptor stores it last. Sizes {3, 4} are
  // stored as {4, 3}, the order ElementOffset and the bound getters expect.
  for (UINT i = 0; i < cDims; ++i) psa->rgsabound[cDims - 1 - i] = rgsabound[i];
  if (FAILED(SafeArrayAllocData(psa))) {
    // Only the descriptor exists at this point, so there is no data to release.
    SafeArrayDestroyDescriptor(psa);
    return nullptr;
  }
  return psa;
}

STDAPI_(SAFEARRAY*) SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
  // SAFEARRAYBOUND holds the count before the lower bound, the reverse of this function's
  // parameters.
  SAFEARRAYBOUND bound = {cElements, lLbound};
  SAFEARRAY* psa = SafeArrayCreate(vt, 1, &bound);
  if (psa) psa->fFeatures |= FADF_FIXEDSIZE;
  return psa;
}

STDAPI SafeArrayDestroyData(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
  const bool keepData = (psa->fFeatures & kNotOurMemory) != 0;
  // Must run before the block is freed, because the pointers to release are stored in it. Zeroing
  // is requested only when the block stays in use.
  ReleaseElements(psa, keepData);
  if (!keepData) {
    CoTaskMemFree(psa->pvData);
    psa->pvData = nullptr;
  }
  return S_OK;
}

// Frees the descriptor block alone. Data still attached is not released, so SafeArrayDestroyData
// has to come first.
STDAPI SafeArrayDestroyDescriptor(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
  if (!(psa->fFeatures & kNotOurMemory)) CoTaskMemFree(BlockOf(psa));
  return S_OK;
}

STDAPI SafeArrayDestroy(SAFEARRAY* psa) {
  if (!psa) return S_OK;
  if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
  // Data goes first because finding and releasing the elements needs the descriptor's bounds,
  // flags and pvData. If this fails, the descriptor is kept.
  const HRESULT hr = SafeArrayDestroyData(psa);
  if (FAILED(hr)) return hr;
  return SafeArrayDestroyDescriptor(psa);
}

STDAPI_(UINT) SafeArrayGetDim(SAFEARRAY* psa) { return psa ? psa->cDims : 0; }

STDAPI_(UINT) SafeArrayGetElemsize(SAFEARRAY* psa) { return psa ? psa->cbElements : 0; }

STDAPI SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
  if (!psa || !plLbound) return E_INVALIDARG;
  if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
  *plLbound = psa->rgsabound[psa->cDims - nDim].lLbound;
  return S_OK;
}

STDAPI SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
  if (!psa || !plUbound) return E_INVALIDARG;
  if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
  // The upper bound is inclusive: 5 elements from 1 end at 5, while an empty dimension starting at
  // 0 reports -1, one below its lower bound.
  const SAFEARRAYBOUND& bound = psa->rgsabound[psa->cDims - nDim];
  *plUbound = static_cast<LONG>(static_cast<int64_t>(bound.lLbound) + bound.cElements - 1);
  return S_OK;
}

STDAPI SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
  if (!psa || !pvt) return E_INVALIDARG;
  // The stored type is preferred because it is exact; the other flags identify only the types that
  // have one. A descriptor with none of these flags, such as one fresh from
  // SafeArrayAllocDescriptor, yields E_INVALIDARG.
  if (psa->fFeatures & FADF_HAVEVARTYPE) {
    *pvt = static_cast<VARTYPE>(StoredVartype(psa));
  } else if (psa->fFeatures & FADF_RECORD) {
    *pvt = VT_RECORD;
  } else if (psa->fFeatures & FADF_DISPATCH) {
    *pvt = VT_DISPATCH;
  } else if (psa->fFeatures & FADF_UNKNOWN) {
    *pvt = VT_UNKNOWN;
  } else if (psa->fFeatures & FADF_BSTR) {
    *pvt = VT_BSTR;
  } else if (psa->fFeatures & FADF_VARIANT) {
    *pvt = VT_VARIANT;
  } else {
    return E_INVALIDARG;
  }
  return S_OK;
}

STDAPI SafeArrayLock(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  // Adds first and undoes it on overflow, so concurrent callers cannot both take the last slot.
  // The 65535th lock succeeds and the 65536th is refused.
  if (__atomic_add_fetch(&psa->cLocks, 1, __ATOMIC_SEQ_CST) > kMaxLocks) {
    __atomic_sub_fetch(&psa->cLocks, 1, __ATOMIC_SEQ_CST);
    return E_UNEXPECTED;
  }
  return S_OK;
}

STDAPI SafeArrayUnlock(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  // A compare-and-swap loop rather than a plain decrement, so the count can't wrap below 0. A
  // failed exchange reloads locks, and the zero test then runs again on the fresh value.
  ULONG locks = __atomic_load_n(&psa->cLocks, __ATOMIC_SEQ_CST);
  do {
    if (locks == 0) return E_UNEXPECTED;
  } while (!__atomic_compare_exchange_n(&psa->cLocks, &locks, locks - 1, false, __ATOMIC_SEQ_CST,
                                        __ATOMIC_SEQ_CST));
  return S_OK;
}

// Each success must be paired with SafeArrayUnaccessData; until then the array cannot be
// destroyed.
STDAPI SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
  if (!psa || !ppvData) return E_INVALIDARG;
  const HRESULT hr = SafeArrayLock(psa);
  if (FAILED(hr)) {
    *ppvData = nullptr;
    return hr;
  }
  *ppvData = psa->pvData;
  return S_OK;
}

STDAPI SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

// Takes no lock, so the caller should hold one for as long as it uses the returned pointer.
STDAPI SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData) {
  if (!psa || !rgIndices || !ppvData) return E_INVALIDARG;
  size_t offset;
  const HRESULT hr = ElementOffset(psa, rgIndices, &offset);
  if (FAILED(hr)) return hr;
  *ppvData = static_cast<char*>(psa->pvData) + offset;
  return S_OK;
}

// The caller receives its own copy or reference and must free it. Whatever pv held before is
// overwritten, not released.
STDAPI SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  if (!psa || !rgIndices || !pv) return E_INVALIDARG;
  if (!psa->pvData) return E_INVALIDARG;
  LockedElement locked(psa, rgIndices);
  if (FAILED(locked.result())) return locked.result();
  char* element = locked.element();
  if (psa->fFeatures & FADF_BSTR) {
    return CopyBstr(*reinterpret_cast<BSTR*>(element), static_cast<BSTR*>(pv));
  }
  if (psa->fFeatures & FADF_VARIANT) {
    VARIANT* out = static_cast<VARIANT*>(pv);
    // The caller's VARIANT may be uninitialised, and VariantCopy would otherwise try to clear its
    // garbage contents.
    VariantInit(out);
    return VariantCopy(out, reinterpret_cast<VARIANT*>(element));
  }
  if (psa->fFeatures & FADF_RECORD) return DISP_E_BADVARTYPE;
  std::memcpy(pv, element, psa->cbElements);
  if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
    IUnknown* object = *static_cast<IUnknown**>(pv);
    if (object) object->AddRef();
  }
  return S_OK;
}

STDAPI SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  if (!psa || !rgIndices) return E_INVALIDARG;
  if (!psa->pvData) return E_INVALIDARG;
  // For these types pv is itself the string or interface pointer, not the address of one, so null
  // is a legal value to store. Other types need pv to point at the value.
  const bool pointerIsValue = (psa->fFeatures & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH)) != 0;
  if (!pv && !pointerIsValue) return E_INVALIDARG;
  LockedElement locked(psa, rgIndices);
  if (FAILED(locked.result())) return locked.result();
  char* element = locked.element();
  if (psa->fFeatures & FADF_BSTR) {
    BSTR copy;
    // The copy is made before the old string is freed, so a failure leaves the element unchanged
    // and passing the element's own string works.
    const HRESULT hr = CopyBstr(static_cast<BSTR>(pv), &copy);
    if (FAILED(hr)) return hr;
    BSTR* slot = reinterpret_cast<BSTR*>(element);
    SysFreeString(*slot);
    *slot = copy;
    return S_OK;
  }
  if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
    IUnknown* object = static_cast<IUnknown*>(pv);
    // The new reference is taken before the old one is dropped; storing the object already in the
    // slot could otherwise destroy it.
    if (object) object->AddRef();
    IUnknown** slot = reinterpret_cast<IUnknown**>(element);
    IUnknown* old = *slot;
    *slot = object;
    // Released last, since Release can run the object's own code, which should find the slot
    // already holding the new value.
    if (old) old->Release();
    return S_OK;
  }
  if (psa->fFeatures & FADF_VARIANT) {
    return VariantCopy(reinterpret_cast<VARIANT*>(element), static_cast<VARIANT*>(pv));
  }
  if (psa->fFeatures & FADF_RECORD) return DISP_E_BADVARTYPE;
  std::memcpy(element, pv, psa->cbElements);
  return S_OK;
}

STDAPI SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
  if (!ppsaOut) return E_INVALIDARG;
  *ppsaOut = nullptr;
  // Copying a null array succeeds and yields null.
  if (!psa) return S_OK;
  if (psa->cDims == 0) return E_INVALIDARG;
  size_t bytes;
  if (!DataBytes(psa, &bytes)) return E_OUTOFMEMORY;
  SAFEARRAY* copy = NewDescriptor(psa->cDims);
  if (!copy) return E_OUTOFMEMORY;
  // The hidden bytes exist only where a flag says so (a caller's own descriptor has none).
  if (psa->fFeatures & (FADF_HAVEVARTYPE | FADF_HAVEIID)) {
    std::memcpy(BlockOf(copy), BlockOf(psa), kHiddenBytes);
  }
  std::memcpy(copy->rgsabound, psa->rgsabound, psa->cDims * sizeof(SAFEARRAYBOUND));
  // The copy lives in task memory whatever the source used. Keeping these flags would stop the
  // destroy functions from freeing it.
  copy->fFeatures = static_cast<USHORT>(psa->fFeatures & ~kNotOurMemory);
  copy->cbElements = psa->cbElements;
  // A source without data gives a copy without data. Bounds, flags and element size are set by
  // now, as both allocation and cleanup depend on them.
  if (psa->pvData) {
    HRESULT hr = SafeArrayAllocData(copy);
    if (SUCCEEDED(hr)) hr = CopyElements(psa, copy, bytes);
    if (FAILED(hr)) {
      // Works on a half-filled copy: the elements not reached are still zero, so only those
      // already copied are released.
      SafeArrayDestroy(copy);
      return hr;
    }
  }
  *ppsaOut = copy;
  return S_OK;
}
