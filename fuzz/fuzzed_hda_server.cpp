/*
 * Answers the calls of a COM historian client with replies drawn from fuzz input. The server, the
 * browsers it creates and their string enumerators draw from one shared ReplySource, so the order
 * of calls and of draws decides what a given input means. A typical method draws its HRESULT
 * first, returns at once on failure, then allocates task memory that the caller must free and
 * fills it in; ItemReply does this for calls that return records. By-reference VARIANTs point into
 * storage inside the ReplySource, which must therefore outlive the server, its browsers, its
 * enumerators and those VARIANTs.
 */
#include "fuzz/fuzzed_hda_server.h"

#include <cstring>
#include <new>

#include "support/counted_object.h"

namespace tvx::fuzz {

namespace {

// S_OK has to stay first: once the input runs out, a ranged draw gives its minimum, so ItemResult
// then picks index 0. ItemResult takes its upper bound from the array size, so entries can be
// added at the end without touching it.
constexpr HRESULT kItemCodes[] = {S_OK,
                                  S_FALSE,
                                  static_cast<HRESULT>(0xC0040001L),  // an invalid handle
                                  E_FAIL,
                                  static_cast<HRESULT>(0x40041002L),  // a success with a note
                                  E_INVALIDARG,
                                  E_OUTOFMEMORY};


}  // namespace

// ---- replies ------------------------------------------------------------------------------

ReplySource::~ReplySource() {
  // By-reference VARIANTs handed out by Value do not own their targets, and VariantClear on them
  // frees nothing, so the targets are freed here. A VARIANT still pointing at them dangles from
  // this point on. The plain LONGs need no release.
  for (VARIANT& v : byRefVariants_) VariantClear(&v);
  for (BSTR s : byRefStrings_) SysFreeString(s);
}

// Ten of the sixteen draws give S_OK, and 0, the draw of an exhausted input, is one of them.
HRESULT ReplySource::CallResult() {
  switch (in_->ConsumeIntegralInRange<int>(0, 15)) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9: return S_OK;
    case 10: return S_FALSE;
    case 11: return E_FAIL;
    case 12: return E_OUTOFMEMORY;
    case 13: return static_cast<HRESULT>(0xC0040001L);
    // Setting the top bit turns the random word into a failure code: 0x00000005 becomes
    // 0x80000005.
    case 14: return static_cast<HRESULT>(in_->ConsumeIntegral<uint32_t>() | 0x80000000u);
    // Clearing the top bit leaves some success code, often one that is neither S_OK nor S_FALSE,
    // so a caller that compares with S_OK behaves differently here from one that uses SUCCEEDED.
    default: return static_cast<HRESULT>(in_->ConsumeIntegral<uint32_t>() & 0x7FFFFFFFu);
  }
}

HRESULT ReplySource::ItemResult() {
  // One draw in eight gives an arbitrary 32-bit code, success or failure; the others choose from
  // kItemCodes.
  if (in_->ConsumeIntegralInRange<int>(0, 7) == 7) return static_cast<HRESULT>(in_->ConsumeIntegral<uint32_t>());
  return kItemCodes[in_->ConsumeIntegralInRange<size_t>(0, sizeof kItemCodes / sizeof kItemCodes[0] - 1)];
}

// True for one value in ten. The chosen value is the top of the range, so an exhausted input,
// which yields the minimum, gives false and the ordinary reply.
bool ReplySource::Rarely() { return in_->ConsumeIntegralInRange<int>(0, 9) == 9; }

// Draws 0 to 3 return `expected` itself. With expected 3 the others give 0, 4, 2 or something from
// 0 to 40. The callers here pass 6 at most, so the addition cannot wrap, and the guard in case 6
// keeps 0 from wrapping to a huge count.
DWORD ReplySource::CountNear(DWORD expected) {
  switch (in_->ConsumeIntegralInRange<int>(0, 7)) {
    case 4: return 0;
    case 5: return expected + 1;
    case 6: return expected > 0 ? expected - 1 : 0;
    case 7: return in_->ConsumeIntegralInRange<DWORD>(0, 40);
    default: return expected;
  }
}

DWORD ReplySource::Small(DWORD max) { return in_->ConsumeIntegralInRange<DWORD>(0, max); }

DWORD ReplySource::Word32() { return in_->ConsumeIntegral<DWORD>(); }

// Mixes ordinary times with the edges of the range: an arbitrary 64-bit value, zero, and the
// largest value that is still positive as a signed 64-bit number.
FILETIME ReplySource::Time() {
  ULONGLONG ticks;
  switch (in_->ConsumeIntegralInRange<int>(0, 3)) {
    case 1: ticks = in_->ConsumeIntegral<ULONGLONG>(); break;  // past 9999 too
    case 2: ticks = 0; break;
    case 3: ticks = 0x7FFFFFFFFFFFFFFFull; break;
    // FILETIME counts 100 ns ticks, so 10000 ticks are one millisecond and the 32-bit draw spreads
    // the times over about 49 days. The ull suffix makes the product 64-bit; in 32 bits it would
    // overflow.
    default: ticks = 133500000000000000ull + in_->ConsumeIntegral<uint32_t>() * 10000ull; break;
  }
  // FILETIME holds two DWORD halves, low and high, so the 64-bit count is split by truncation and
  // by a shift of 32.
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(ticks);
  time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return time;
}

// The result is null or a terminated string that the receiver frees with CoTaskMemFree. Null comes
// both from Rarely and from a failed allocation, so callers here store it as it is.
LPWSTR ReplySource::Text() {
  if (Rarely()) return nullptr;
  // The bool picks between short texts and longer ones. An exhausted input takes the 300 branch
  // but still gets length 0, hence an empty string and not a null one.
  const size_t length = in_->ConsumeIntegralInRange<size_t>(0, in_->ConsumeBool() ? 8 : 300);
  auto* text = static_cast<LPWSTR>(CoTaskMemAlloc((length + 1) * sizeof(OLECHAR)));
  if (!text) return nullptr;
  for (size_t i = 0; i < length; ++i) {
    // Code units are arbitrary, unpaired surrogates included. A zero unit is replaced because it
    // would end the string early; if the input runs out halfway, the rest of the text becomes 'a'.
    OLECHAR c = static_cast<OLECHAR>(in_->ConsumeIntegral<uint16_t>());
    text[i] = c ? c : OLESTR('a');
  }
  text[length] = 0;
  return text;
}

// Overwrites `out` without clearing it, so it must not hold anything that needs freeing; the
// callers here pass elements of freshly zeroed arrays. Cases that fail to allocate an array or
// object leave VT_EMPTY behind, which the caller can clear like any other value.
void ReplySource::Value(VARIANT* out) {
  std::memset(out, 0, sizeof *out);  // VT_EMPTY with no stray value
  switch (in_->ConsumeIntegralInRange<int>(0, 15)) {
    // Dividing by 8 gives fractions that a double holds exactly: 20 becomes 2.5.
    case 0: case 1: out->vt = VT_R8; out->dblVal = static_cast<double>(in_->ConsumeIntegral<int32_t>()) / 8; break;
    case 2: out->vt = VT_I4; out->lVal = in_->ConsumeIntegral<LONG>(); break;
    case 3: {
      LPWSTR text = Text();
      out->vt = VT_BSTR;
      // The BSTR is a copy, so the task-allocated text is freed right after. A null text gives
      // VT_BSTR with a null pointer, which by COM convention means an empty string.
      out->bstrVal = text ? SysAllocString(text) : nullptr;
      CoTaskMemFree(text);
      break;
    }
    case 4: out->vt = VT_BOOL; out->boolVal = in_->ConsumeBool() ? VARIANT_TRUE : VARIANT_FALSE; break;
    case 5: break;  // VT_EMPTY
    case 6: out->vt = VT_NULL; break;
    case 7: out->vt = VT_DATE; out->date = in_->ConsumeFloatingPoint<double>(); break;
    case 8: {
      // The vector has 0 to 4 elements and a lower bound from -2 to 2, so a reader that assumes
      // indices start at 0 goes wrong. With lower bound -2 and 3 elements the valid indices are
      // -2, -1 and 0.
      SAFEARRAY* array = SafeArrayCreateVector(VT_R8, in_->ConsumeIntegralInRange<LONG>(-2, 2), Small(4));
      if (array) {
        out->vt = VT_ARRAY | VT_R8;
        out->parray = array;
      }
      break;
    }
    case 9: {
      CountedObject* object = CountedObject::Create();
      if (object) {
        out->vt = VT_DISPATCH;
        out->pdispVal = object;  // the caller owns this reference
      }
      break;
    }
    case 10: {  // by reference: the caller must copy what it points to
      // A deque keeps references to its elements valid when more are pushed at the end. A vector
      // could reallocate and leave the pointers in earlier VARIANTs dangling. The two cases below
      // rely on the same rule.
      byRefLongs_.push_back(in_->ConsumeIntegral<LONG>());
      out->vt = VT_BYREF | VT_I4;
      out->plVal = &byRefLongs_.back();
      break;
    }
    case 11: {
      byRefVariants_.emplace_back();
      // The target is filled in place, after it has joined the deque, because its address is what
      // goes out. Its BSTR belongs to the deque entry and is released by the destructor.
      VARIANT& target = byRefVariants_.back();
      VariantInit(&target);
      target.vt = VT_BSTR;
      target.bstrVal = SysAllocString(OLESTR("by reference"));
      out->vt = VT_BYREF | VT_VARIANT;
      out->pvarVal = &target;
      break;
    }
    case 12: {
      // The BSTR may be null, so the caller can meet a valid pbstrVal that points to a null
      // string.
      byRefStrings_.push_back(in_->ConsumeBool() ? SysAllocString(OLESTR("text by reference")) : nullptr);
      out->vt = VT_BYREF | VT_BSTR;
      out->pbstrVal = &byRefStrings_.back();
      break;
    }
    case 13: {  // an odd type code with a zeroed value (never by reference, never a record)
      // Clearing VT_BYREF turns 0x4008 into 0x0008, a VT_BSTR with a null pointer. A code with the
      // array bit, such as 0x2005, becomes VT_ERROR on the next line. The value stays zero from
      // the memset at the top.
      VARTYPE vt = static_cast<VARTYPE>(in_->ConsumeIntegral<VARTYPE>() & ~VT_BYREF);
      if ((vt & VT_TYPEMASK) == VT_RECORD || (vt & VT_ARRAY)) vt = VT_ERROR;
      out->vt = vt;
      break;
    }
    case 14: out->vt = VT_ARRAY | VT_I4; out->parray = nullptr; break;  // an array that is not there
    default: out->vt = VT_UNKNOWN; out->punkVal = nullptr; break;
  }
}

// ---- browser and string enumerator ----------------------------------------------------------

namespace {

// Hands out at most 12 strings, the number being drawn once at construction. The ReplySource is
// borrowed, not owned, so it must outlive an enumerator that a caller still holds after dropping
// the server.
class FuzzedEnumString final : public test::CountedObject, public IEnumString {
 public:
  explicit FuzzedEnumString(ReplySource* replies) noexcept
      : replies_(replies), remaining_(replies->Small(12)), deviations_(3) {}

  TVX_IUNKNOWN_METHODS
  HRESULT QueryInterfaceImpl(REFIID riid, void** ppv) noexcept {
    IEnumString* const self = this;
    return com::QueryInterfaceFromTable(riid, ppv, {{&IID_IUnknown, self}, {&IID_IEnumString, self}});
  }

  HRESULT STDMETHODCALLTYPE Next(ULONG celt, LPOLESTR* rgelt, ULONG* pceltFetched) noexcept override {
    // Now and then (a few times per enumerator, so that a caller's loop still ends): a failure,
    // S_OK with fewer strings than asked, or a fetched count above what was asked.
    if (deviations_ > 0 && replies_->Rarely()) {
      // Spends one of the three deviations. At zero the condition above stops before drawing, and
      // Next goes on with regular replies. None of the three deviations writes to rgelt or lowers
      // remaining_, so a caller that trusts the reported count reads elements that were not set.
      --deviations_;
      switch (replies_->Small(2)) {
        // The OR forces a failure whatever CallResult drew: S_OK becomes 0x80000000.
        case 0: return replies_->CallResult() | 0x80000000;
        case 1:
          if (pceltFetched) *pceltFetched = 0;
          return S_OK;
        default:
          // Reports more than the array can hold: for celt 10 the count lies between 11 and 1011.
          if (pceltFetched) *pceltFetched = celt + 1 + replies_->Small(1000);
          return S_FALSE;
      }
    }
    ULONG given = 0;
    // With 5 strings left and celt 3, the first call gives 3 and S_OK, the next gives 2 and
    // S_FALSE. A null text counts as given, so it uses up a place and the loop still ends.
    while (given < celt && remaining_ > 0) {
      LPWSTR text = replies_->Text();
      rgelt[given++] = text;  // null at times: a string the caller must pass over or refuse
      --remaining_;
    }
    if (pceltFetched) *pceltFetched = given;
    return given == celt ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG celt) noexcept override {
    remaining_ = celt >= remaining_ ? 0 : remaining_ - celt;
    return remaining_ ? S_OK : S_FALSE;
  }
  // Reports success without restoring remaining_ or deviations_, so a caller that resets and reads
  // again still comes to an end.
  HRESULT STDMETHODCALLTYPE Reset() noexcept override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Clone(IEnumString** ppenum) noexcept override {
    if (ppenum) *ppenum = nullptr;
    return E_NOTIMPL;
  }

 private:
  // Private, so outside code can neither delete an enumerator directly nor put one on the stack;
  // its life is governed by reference counting.
  ~FuzzedEnumString() override = default;
  ReplySource* replies_;
  ULONG remaining_;
  int deviations_;
};

// Keeps no position: a move draws a result and changes nothing, and later replies do not depend on
// it. It holds the ReplySource but no reference to the server, so it can outlive the server though
// not the ReplySource.
class FuzzedBrowser final : public test::CountedObject, public IOPCHDA_Browser {
 public:
  explicit FuzzedBrowser(ReplySource* replies) noexcept : replies_(replies) {}

  TVX_IUNKNOWN_METHODS
  HRESULT QueryInterfaceImpl(REFIID riid, void** ppv) noexcept {
    IOPCHDA_Browser* const self = this;
    return com::QueryInterfaceFromTable(riid, ppv, {{&IID_IUnknown, self}, {&IID_IOPCHDA_Browser, self}});
  }

  HRESULT STDMETHODCALLTYPE GetEnum(DWORD, IEnumString** ppIEnumString) noexcept override {
    // A failure leaves the out pointer untouched, here and in the two getters below. Success can
    // still come with a null enumerator or a null string, so callers have to test both the code
    // and the pointer.
    const HRESULT hr = replies_->CallResult();
    if (FAILED(hr)) return hr;
    *ppIEnumString = replies_->Rarely() ? nullptr : new (std::nothrow) FuzzedEnumString(replies_);
    return hr;
  }
  HRESULT STDMETHODCALLTYPE ChangeBrowsePosition(DWORD, LPCWSTR szString) noexcept override {
    if (szString) (void)szString[0];  // a null string must not reach an in-process server
    return replies_->CallResult();
  }
  HRESULT STDMETHODCALLTYPE GetItemID(LPCWSTR, LPWSTR* pszItemID) noexcept override {
    const HRESULT hr = replies_->CallResult();
    if (FAILED(hr)) return hr;
    *pszItemID = replies_->Text();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE GetBranchPosition(LPWSTR* pszBranchPos) noexcept override {
    const HRESULT hr = replies_->CallResult();
    if (FAILED(hr)) return hr;
    *pszBranchPos = replies_->Text();
    return hr;
  }

 private:
  ~FuzzedBrowser() override = default;
  ReplySource* replies_;
};

}  // namespace

// ---- the server ---------------------------------------------------------------------------

std::atomic<LONG> FuzzedHdaServer::live_{0};

// Returns null when out of memory. Otherwise the reference count starts at 1 and belongs to the
// caller, who ends it with Release.
FuzzedHdaServer* FuzzedHdaServer::Create(ReplySource* replies) noexcept {
  return new (std::nothrow) FuzzedHdaServer(replies);
}

FuzzedHdaServer::~FuzzedHdaServer() {
  // Covers a client that did not call Unadvise, or whose Unadvise was answered with a failure;
  // without it the sink's reference would leak.
  if (sink_) sink_->Release();
  // Pairs with the increment in the constructor, so Live() returns to its earlier value once the
  // last reference to a server is gone. A higher value means somebody still holds a reference.
  --live_;
}

void FuzzedHdaServer::FireShutdown() {
  IOPCShutdown* sink = sink_;
  if (!sink) return;
  // The callback may call Unadvise, which releases sink_ and sets it to null. The extra reference
  // keeps the sink alive until ShutdownRequest has returned, and the local pointer stays usable.
  sink->AddRef();
  LPWSTR reason = replies_->Text();
  sink->ShutdownRequest(reason);
  // The reason string is an input argument of the call, so it stays ours to free; CoTaskMemFree
  // accepts the null that Text sometimes returns.
  CoTaskMemFree(reason);
  sink->Release();
}

HRESULT FuzzedHdaServer::QueryInterface(REFIID riid, void** ppv) noexcept {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // Each interface base has its own subobject, so the void pointer must come from a cast to
  // exactly the interface asked for. IUnknown shares the IOPCHDA_Server branch: a direct cast to
  // it would be ambiguous among the bases, and COM requires one fixed IUnknown pointer per object.
  void* answer = nullptr;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOPCHDA_Server)) {
    answer = static_cast<IOPCHDA_Server*>(this);
  } else if (IsEqualIID(riid, IID_IOPCCommon)) {
    answer = static_cast<IOPCCommon*>(this);
  } else if (IsEqualIID(riid, IID_IConnectionPointContainer)) {
    answer = static_cast<IConnectionPointContainer*>(this);
  } else if (IsEqualIID(riid, IID_IOPCHDA_SyncRead)) {
    answer = static_cast<IOPCHDA_SyncRead*>(this);
  } else if (IsEqualIID(riid, IID_IOPCHDA_SyncUpdate)) {
    answer = static_cast<IOPCHDA_SyncUpdate*>(this);
  } else if (IsEqualIID(riid, IID_IOPCHDA_SyncAnnotations)) {
    answer = static_cast<IOPCHDA_SyncAnnotations*>(this);
  } else if (IsEqualIID(riid, IID_ITVXHDA_SyncRead)) {
    answer = static_cast<ITVXHDA_SyncRead*>(this);
  }
  // Now and then an interface is not offered at all.
  if (!answer || replies_->in().ConsumeIntegralInRange<int>(0, 31) == 31) return E_NOINTERFACE;
  // Reached only when an interface is really handed out, so refused requests leave the count
  // unchanged. The refusal above applies to known interfaces, IUnknown included, for one draw in
  // 32; unknown ones are refused without using input.
  AddRef();
  *ppv = answer;
  return S_OK;
}

ULONG FuzzedHdaServer::AddRef() noexcept { return static_cast<ULONG>(++references_); }

ULONG FuzzedHdaServer::Release() noexcept {
  // The result of the atomic decrement is kept in a local: just one caller sees it reach zero, and
  // after `delete this` no member may be read.
  const LONG left = --references_;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

// Null means either that the reply leaves the codes out or that memory ran out; the caller gets
// the same success HRESULT in both cases. For a count of 0 the block is still allocated, with room
// for one element, and has to be freed.
HRESULT* FuzzedHdaServer::Errors(DWORD count, bool* failedItems) {
  if (replies_->Rarely()) return nullptr;
  HRESULT* errors = TaskArray<HRESULT>(count);
  if (!errors) return nullptr;
  for (DWORD i = 0; i < count; ++i) {
    errors[i] = replies_->ItemResult();
    if (failedItems && FAILED(errors[i])) *failedItems = true;
  }
  return errors;
}

// Builds the reply of calls that return one record and one code per item. `fill` runs while
// ItemReply is active, once for each record whose code is not a failure, and receives a zeroed
// record. The HRESULT is drawn apart from the item codes, so S_OK may come with failed items. On
// failure neither out pointer is written.
template <class Record, class Fill>
HRESULT FuzzedHdaServer::ItemReply(DWORD count, Record** records, HRESULT** errors, Fill fill) {
  const HRESULT hr = replies_->CallResult();
  if (FAILED(hr)) return hr;
  *errors = Errors(count);
  *records = replies_->Rarely() ? nullptr : TaskArray<Record>(count);
  // Success without records: the codes may still be there, and the caller must free them.
  if (!*records) return hr;
  for (DWORD i = 0; i < count; ++i) {
    // The codes have to exist before this loop, since they decide which records are filled; with
    // no code array, all records are. In a junk record each byte is 0x5A, so a DWORD count reads
    // 0x5A5A5A5A and its pointers are not null but lead nowhere.
    if (*errors && FAILED((*errors)[i])) {
      // A failed item's record: zeroed as a careful server leaves it, or left with junk that a
      // caller must neither read nor free.
      if (replies_->Rarely()) std::memset(&(*records)[i], 0x5A, sizeof(Record));
      continue;
    }
    fill(&(*records)[i]);
  }
  return hr;
}

// IOPCHDA_Server

HRESULT FuzzedHdaServer::GetItemAttributes(DWORD* pdwCount, DWORD** ppdwAttrID, LPWSTR** ppszAttrName,
                                           LPWSTR** ppszAttrDesc, VARTYPE** ppvtAttrDataType) noexcept {
  const HRESULT hr = replies_->CallResult();
  if (FAILED(hr)) return hr;
  // One count governs all four arrays, yet each may be null on its own while the count stays as
  // reported. Present arrays have room for `count` elements, and single strings inside them can be
  // null too.
  const DWORD count = replies_->CountNear(3);
  *pdwCount = count;
  *ppdwAttrID = replies_->Rarely() ? nullptr : TaskArray<DWORD>(count);
  *ppszAttrName = replies_->Rarely() ? nullptr : TaskArray<LPWSTR>(count);
  *ppszAttrDesc = replies_->Rarely() ? nullptr : TaskArray<LPWSTR>(count);
  *ppvtAttrDataType = replies_->Rarely() ? nullptr : TaskArray<VARTYPE>(count);
  for (DWORD i = 0; i < count; ++i) {
    if (*ppdwAttrID) (*ppdwAttrID)[i] = replies_->Word32();
    if (*ppszAttrName) (*ppszAttrName)[i] = replies_->Text();
    if (*ppszAttrDesc) (*ppszAttrDesc)[i] = replies_->Text();
    if (*ppvtAttrDataType) (*ppvtAttrDataType)[i] = static_cast<VARTYPE>(replies_->Word32());
  }
  return hr;
}

HRESULT FuzzedHdaServer::GetAggregates(DWORD* pdwCount, DWORD** ppdwAggrID, LPWSTR** ppszAggrName,
                                       LPWSTR** ppszAggrDesc) noexcept {
  const HRESULT hr = replies_->CallResult();
  if (FAILED(hr)) return hr;
  // Same pattern as GetItemAttributes, with three arrays around a count of 4.
  const DWORD count = replies_->CountNear(4);
  *pdwCount = count;
  *ppdwAggrID = replies_->Rarely() ? nullptr : TaskArray<DWORD>(count);
  *ppszAggrName = replies_->Rarely() ? nullptr : TaskArray<LPWSTR>(count);
  *ppszAggrDesc = replies_->Rarely() ? nullptr : TaskArray<LPWSTR>(count);
  for (DWORD i = 0; i < count; ++i) {
    if (*ppdwAggrID) (*ppdwAggrID)[i] = replies_->Word32();
    if (*ppszAggrName) (*ppszAggrName)[i] = replies_->Text();
    if (*ppszAggrDesc) (*ppszAggrDesc)[i] = replies_->Text();
  }
  return hr;
}

HRESULT FuzzedHdaServer::GetHistorianStatus(DWORD* pdwStatus, FILETIME* pftCurrentTime, FILETIME* pftStartTime,
                                            WORD* pwMajorVersion, WORD* pwMinorVersion, WORD* pwBuildNumber,
                                            LPWSTR* pszStatusString, LPWSTR* pszVendorInfo) noexcept {
  // The fields below are drawn independently, so the start time may lie after the current time,
  // and either string may be null.
  const HRESULT hr = replies_->CallResult();
  if (FAILED(hr)) return hr;
  *pdwStatus = replies_->Small(5);
  *pftCurrentTime = replies_->Time();
  *pftStartTime = replies_->Time();
  *pwMajorVersion = static_cast<WORD>(replies_->Word32());
  *pwMinorVersion = static_cast<WORD>(replies_->Word32());
  *pwBuildNumber = static_cast<WORD>(replies_->Word32());
  *pszStatusString = replies_->Text();
  *pszVendorInfo = replies_->Text();
  return hr;
}

HRESULT FuzzedHdaServer::GetItemHandles(DWORD dwCount, LPWSTR* pszItemID, OPCHANDLE* phClient,
                                        OPCHANDLE** pphServer, HRESULT** ppErrors) noexcept {
  for (DWORD i = 0; i < dwCount; ++i) (void)pszItemID[i][0];  // every ID readable, none null
  (void)phClient;
  const HRESULT hr = replies_->CallResult();
  if (FAILED(hr)) return hr;
  *pphServer = replies_->Rarely() ? nullptr : TaskArray<OPCHANDLE>(dwCount);
  // Handles are random words that are not recorded anywhere, so two items can share one. They are
  // drawn before the item codes, which means an item that failed may still show a non-zero handle.
  for (DWORD i = 0; *pphServer && i < dwCount; ++i) (*pphServer)[i] = replies_->Word32();
  *ppErrors = Errors(dwCount);
  return hr;
}

HRESULT FuzzedHdaServer::ReleaseItemHandles(DWORD dwCount, OPCHANDLE*, HRESULT** ppErrors) noexcept {
  // The handles passed in are not compared with those given out earlier; the outcome depends on
  // the input alone.
  const HRESULT hr = replies_->CallResult();
  if (FAILED(hr)) return hr;
  *ppErrors = Errors(dwCount);
  return hr;
}

HRESULT FuzzedHdaServer::ValidateItemIDs(DWORD dwCount, LPWSTR* pszItemID, HRESULT** ppErrors) noexcept {
  for (DWORD i = 0; i < dwCount; ++i) (void)pszItemID[i][0];
  const HRESULT hr = replies_->CallResult();
  if (FAILED(hr)) return hr;
  *ppErrors = Errors(dwCount);
  return hr;
}

HRESULT FuzzedHdaServer::CreateBrowse(DWORD dwCount, DWORD*, WORD*, VARIANT*, IOPCHDA_Browser** pphBrowser,
                                      WORD* pwNamespaceType, HRESULT** ppErrors) noexcept {
  // The browser, the namespace type and the error array are decided separately: a success can
  // carry codes but no browser. With no filters (dwCount 0) the error array may still be allocated
  // and must be freed.
  const HRESULT hr = replies_->CallResult();
  if (FAILED(hr)) return hr;
  *pphBrowser = replies_->Rarely() ? nullptr : new (std::nothrow) FuzzedBrowser(replies_);
  *pwNamespaceType = static_cast<WORD>(replies_->Small(3));
  *ppErrors = Errors(dwCount);
  return hr;
}

// IOPCCommon

HRESULT FuzzedHdaServer::SetLocaleID(LCID) noexcept { return replies_->CallResult(); }

HRESULT FuzzedHdaServer::GetLocaleID(LCID* pdwLcid) noexcept {
  const HRESULT hr = replies_->CallResult();
  // The out value is written only on success, so after a failure the caller's variable keeps what
  // it had.
  if (SUCCEEDED(hr)) *pdwLcid = replies_->Word32();
  return hr;
}

HRESULT FuzzedHdaServer::QueryAvailableLocaleIDs(DWORD* pdwCount, LCID** pdwLcid) noexcept {
  const HRESULT hr = replies_->CallResult();
  if (FAILED(hr)) return hr;
  const DWORD count = replies_->CountNear(2);
  *pdwCount = count;
  *pdwLcid = replies_->Rarely() ? nullptr : TaskArray<LCID>(count);
  // The null test sits in the loop condition, so a missing array skips the draws as well, while
  // the count already reported stays.
  for (DWORD i = 0; *pdwLcid && i < count; ++i) (*pdwLcid)[i] = replies_->Word32();
  return hr;
}

HRESULT FuzzedHdaServer::GetErrorString(HRESULT, LPWSTR* ppString) noexcept {
  const HRESULT hr = replies_->CallResult();
  if (SUCCEEDED(hr)) *ppString = replies_->Text();
  return hr;
}

HRESULT FuzzedHdaServer::SetClientName(LPCWSTR szName) noexcept {
  if (szName) (void)szName[0];
  return replies_->CallResult();
}

// Connection point

HRESULT FuzzedHdaServer::EnumConnectionPoints(IEnumConnectionPoints** ppEnum) noexcept {
  if (ppEnum) *ppEnum = nullptr;
  return E_NOTIMPL;
}

HRESULT FuzzedHdaServer::FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) noexcept {
  // The result is drawn before the interface is checked, so a request for another interface uses
  // input too. It ends in a drawn failure or in CONNECT_E_NOCONNECTION. Unlike most methods here,
  // this one sets the out pointer to null when it fails.
  const HRESULT hr = replies_->CallResult();
  if (FAILED(hr) || !IsEqualIID(riid, IID_IOPCShutdown)) {
    *ppCP = nullptr;
    return FAILED(hr) ? hr : CONNECT_E_NOCONNECTION;
  }
  if (replies_->Rarely()) {
    *ppCP = nullptr;  // success without a connection point
    return hr;
  }
  // The connection point is the server object itself, so the reference taken here keeps the whole
  // server alive until the client releases the connection point.
  AddRef();
  *ppCP = static_cast<IConnectionPoint*>(this);
  return hr;
}

HRESULT FuzzedHdaServer::GetConnectionInterface(IID* pIID) noexcept {
  *pIID = IID_IOPCShutdown;
  return S_OK;
}

HRESULT FuzzedHdaServer::GetConnectionPointContainer(IConnectionPointContainer** ppCPC) noexcept {
  // Uses no input and always succeeds; the added reference is the caller's to release.
  AddRef();
  *ppCPC = this;
  return S_OK;
}

HRESULT FuzzedHdaServer::Advise(IUnknown* pUnkSink, DWORD* pdwCookie) noexcept {
  // A drawn failure returns before the sink is touched, so an earlier sink stays advised.
  const HRESULT hr = replies_->CallResult();
  if (FAILED(hr)) return hr;
  IOPCShutdown* sink = nullptr;
  // QueryInterface returns a counted reference, and sink_ takes it over without a further AddRef.
  if (FAILED(pUnkSink->QueryInterface(IID_IOPCShutdown, reinterpret_cast<void**>(&sink)))) {
    return CONNECT_E_CANNOTCONNECT;
  }
  // There is room for one sink, so a second Advise replaces the first. The new reference was
  // obtained before the old one is dropped, which matters when both are the same object: its count
  // does not fall to zero in between. The cookie is 0 at times, otherwise 0x100 to 0x105.
  if (sink_) sink_->Release();
  sink_ = sink;
  *pdwCookie = replies_->Rarely() ? 0 : 0x100 + replies_->Small(5);
  return hr;
}

HRESULT FuzzedHdaServer::Unadvise(DWORD) noexcept {
  const HRESULT hr = replies_->CallResult();
  if (FAILED(hr)) return hr;  // the sink stays held until the server goes
  // The cookie is ignored, so a successful call drops the current sink whatever value was passed.
  // Setting sink_ to null keeps the destructor from releasing it twice and makes FireShutdown do
  // nothing.
  if (sink_) sink_->Release();
  sink_ = nullptr;
  return hr;
}

HRESULT FuzzedHdaServer::EnumConnections(IEnumConnections** ppEnum) noexcept {
  if (ppEnum) *ppEnum = nullptr;
  return E_NOTIMPL;
}

// IOPCHDA_SyncRead

void FuzzedHdaServer::FillItem(OPCHDA_ITEM* item, DWORD requestedValues) {
  // A random word, not the client handle that was given to GetItemHandles, so a caller cannot rely
  // on it to match records to items.
  item->hClient = replies_->Word32();
  item->haAggregate = replies_->Word32();
  // The cap bounds the work per item: a request for 1000 values is answered around 6, which means
  // 6, 0, 5, 7 or a draw from 0 to 40. A request for 2 is answered around 2.
  const DWORD count = replies_->CountNear(requestedValues > 6 ? 6 : requestedValues);
  item->dwCount = count;
  // The three arrays go missing independently while dwCount keeps its value, so a caller must test
  // each pointer before it indexes. Those present are sized from the same count as dwCount.
  item->pftTimeStamps = replies_->Rarely() ? nullptr : TaskArray<FILETIME>(count);
  item->pwQualities = replies_->Rarely() ? nullptr : TaskArray<WORD>(count);
  item->pvDataValues = replies_->Rarely() ? nullptr : TaskArray<VARIANT>(count);
  for (DWORD k = 0; k < count; ++k) {
    if (item->pftTimeStamps) item->pftTimeStamps[k] = replies_->Time();
    if (item->pwQualities) item->pwQualities[k] = static_cast<WORD>(replies_->Word32());
    if (item->pvDataValues) replies_->Value(&item->pvDataValues[k]);
  }
}

HRESULT FuzzedHdaServer::ReadRaw(OPCHDA_TIME*, OPCHDA_TIME*, DWORD dwNumValues, BOOL, BOOL, DWORD dwNumItems,
                                 OPCHANDLE*, OPCHDA_ITEM** ppItemValues, HRESULT** ppErrors) noexcept {
  // For dwNumValues 0 the reply is built around 3 values; passing the 0 on would make most items
  // empty.
  return ItemReply(dwNumItems, ppItemValues, ppErrors,
                   [&](OPCHDA_ITEM* item) { FillItem(item, dwNumValues ? dwNumValues : 3); });
}

HRESULT FuzzedHdaServer::ReadProcessed(OPCHDA_TIME*, OPCHDA_TIME*, OPCHDA_TIME, DWORD dwNumItems, OPCHANDLE*,
                                       DWORD*, BOOL, OPCHDA_ITEM** ppItemValues, HRESULT** ppErrors) noexcept {
  // No number of values is passed to this call, so the items are built around a fixed 3.
  return ItemReply(dwNumItems, ppItemValues, ppErrors, [&](OPCHDA_ITEM* item) { FillItem(item, 3); });
}

HRESULT FuzzedHdaServer::ReadAtTime(BOOL, DWORD dwNumTimeStamps, FILETIME*, DWORD dwNumItems, OPCHANDLE*,
                                    OPCHDA_ITEM** ppItemValues, HRESULT** ppErrors) noexcept {
  return ItemReply(dwNumItems, ppItemValues, ppErrors,
                   [&](OPCHDA_ITEM* item) { FillItem(item, dwNumTimeStamps); });
}

HRESULT FuzzedHdaServer::ReadModified(OPCHDA_TIME*, OPCHDA_TIME*, DWORD, DWORD dwNumItems, OPCHANDLE*,
                                      OPCHDA_MODIFIEDITEM** ppItemValues, HRESULT** ppErrors) noexcept {
  return ItemReply(dwNumItems, ppItemValues, ppErrors, [&](OPCHDA_MODIFIEDITEM* item) {
    item->hClient = replies_->Word32();
    // The caller's limit on values is not used; the count is drawn around 2 and shared by the six
    // arrays below, any of which may be null.
    const DWORD count = replies_->CountNear(2);
    item->dwCount = count;
    item->pftTimeStamps = replies_->Rarely() ? nullptr : TaskArray<FILETIME>(count);
    item->pwQualities = replies_->Rarely() ? nullptr : TaskArray<WORD>(count);
    item->pvDataValues = replies_->Rarely() ? nullptr : TaskArray<VARIANT>(count);
    item->pftModificationTime = replies_->Rarely() ? nullptr : TaskArray<FILETIME>(count);
    item->pEditType = replies_->Rarely() ? nullptr : TaskArray<DWORD>(count);
    item->szUser = replies_->Rarely() ? nullptr : TaskArray<LPWSTR>(count);
    for (DWORD k = 0; k < count; ++k) {
      if (item->pftTimeStamps) item->pftTimeStamps[k] = replies_->Time();
      if (item->pwQualities) item->pwQualities[k] = static_cast<WORD>(replies_->Word32());
      if (item->pvDataValues) replies_->Value(&item->pvDataValues[k]);
      if (item->pftModificationTime) item->pftModificationTime[k] = replies_->Time();
      if (item->pEditType) item->pEditType[k] = replies_->Word32();
      // A user name belongs to the caller separately from the array that holds it: first the
      // strings are freed, then the array.
      if (item->szUser) item->szUser[k] = replies_->Text();
    }
  });
}

// The records stand for attributes of one item, so both the record array and the code array have
// dwNumAttributes entries.
HRESULT FuzzedHdaServer::ReadAttribute(OPCHDA_TIME*, OPCHDA_TIME*, OPCHANDLE, DWORD dwNumAttributes,
                                       DWORD* pdwAttributeIDs, OPCHDA_ATTRIBUTE** ppAttributeValues,
                                       HRESULT** ppErrors) noexcept {
  DWORD index = 0;
  return ItemReply(dwNumAttributes, ppAttributeValues, ppErrors, [&](OPCHDA_ATTRIBUTE* attribute) {
    attribute->hClient = replies_->Word32();
    attribute->dwAttributeID = replies_->Rarely() ? replies_->Word32() : pdwAttributeIDs[index];
    ++index;
    const DWORD count = replies_->CountNear(2);
    attribute->dwNumValues = count;
    attribute->ftTimeStamps = replies_->Rarely() ? nullptr : TaskArray<FILETIME>(count);
    attribute->vAttributeValues = replies_->Rarely() ? nullptr : TaskArray<VARIANT>(count);
    for (DWORD k = 0; k < count; ++k) {
      if (attribute->ftTimeStamps) attribute->ftTimeStamps[k] = replies_->Time();
      if (attribute->vAttributeValues) replies_->Value(&attribute->vAttributeValues[k]);
    }
  });
}

// IOPCHDA_SyncUpdate and IOPCHDA_SyncAnnotations

HRESULT FuzzedHdaServer::QueryCapabilities(DWORD* pdwCapabilities) noexcept {
  // One body overrides the method of both the update and the annotation interface, so a client may
  // get different capabilities from two calls, even through the same interface.
  const HRESULT hr = replies_->CallResult();
  if (SUCCEEDED(hr)) *pdwCapabilities = replies_->Word32();
  return hr;
}

HRESULT FuzzedHdaServer::Insert(DWORD dwNumItems, OPCHANDLE*, FILETIME*, VARIANT* vDataValues, DWORD*,
                                HRESULT** ppErrors) noexcept {
  for (DWORD i = 0; i < dwNumItems; ++i) (void)vDataValues[i].vt;
  const HRESULT hr = replies_->CallResult();
  if (SUCCEEDED(hr)) *ppErrors = Errors(dwNumItems);
  return hr;
}

HRESULT FuzzedHdaServer::Replace(DWORD dwNumItems, OPCHANDLE* phServer, FILETIME* ftTimeStamps,
                                 VARIANT* vDataValues, DWORD* pdwQualities, HRESULT** ppErrors) noexcept {
  // The six arguments select the VARIANT overload of Insert, not the annotation one. Replace and
  // InsertReplace therefore draw and reply just as Insert does, and no value is stored by any of
  // them.
  return Insert(dwNumItems, phServer, ftTimeStamps, vDataValues, pdwQualities, ppErrors);
}

HRESULT FuzzedHdaServer::InsertReplace(DWORD dwNumItems, OPCHANDLE* phServer, FILETIME* ftTimeStamps,
                                       VARIANT* vDataValues, DWORD* pdwQualities, HRESULT** ppErrors) noexcept {
  return Insert(dwNumItems, phServer, ftTimeStamps, vDataValues, pdwQualities, ppErrors);
}

HRESULT FuzzedHdaServer::DeleteRaw(OPCHDA_TIME*, OPCHDA_TIME*, DWORD dwNumItems, OPCHANDLE*,
                                   HRESULT** ppErrors) noexcept {
  const HRESULT hr = replies_->CallResult();
  if (SUCCEEDED(hr)) *ppErrors = Errors(dwNumItems);
  return hr;
}

HRESULT FuzzedHdaServer::DeleteAtTime(DWORD dwNumItems, OPCHANDLE*, FILETIME*, HRESULT** ppErrors) noexcept {
  const HRESULT hr = replies_->CallResult();
  if (SUCCEEDED(hr)) *ppErrors = Errors(dwNumItems);
  return hr;
}

HRESULT FuzzedHdaServer::Read(OPCHDA_TIME*, OPCHDA_TIME*, DWORD dwNumItems, OPCHANDLE*,
                              OPCHDA_ANNOTATION** ppAnnotationValues, HRESULT** ppErrors) noexcept {
  return ItemReply(dwNumItems, ppAnnotationValues, ppErrors, [&](OPCHDA_ANNOTATION* annotation) {
    annotation->hClient = replies_->Word32();
    // Around 2 annotations per item, with one count for the four arrays. A text and its user name
    // are drawn separately, so either can be null without the other.
    const DWORD count = replies_->CountNear(2);
    annotation->dwNumValues = count;
    annotation->ftTimeStamps = replies_->Rarely() ? nullptr : TaskArray<FILETIME>(count);
    annotation->szAnnotation = replies_->Rarely() ? nullptr : TaskArray<LPWSTR>(count);
    annotation->ftAnnotationTime = replies_->Rarely() ? nullptr : TaskArray<FILETIME>(count);
    annotation->szUser = replies_->Rarely() ? nullptr : TaskArray<LPWSTR>(count);
    for (DWORD k = 0; k < count; ++k) {
      if (annotation->ftTimeStamps) annotation->ftTimeStamps[k] = replies_->Time();
      if (annotation->szAnnotation) annotation->szAnnotation[k] = replies_->Text();
      if (annotation->ftAnnotationTime) annotation->ftAnnotationTime[k] = replies_->Time();
      if (annotation->szUser) annotation->szUser[k] = replies_->Text();
    }
  });
}

HRESULT FuzzedHdaServer::Insert(DWORD dwNumItems, OPCHANDLE*, FILETIME*, OPCHDA_ANNOTATION* pAnnotationValues,
                                HRESULT** ppErrors) noexcept {
  for (DWORD i = 0; i < dwNumItems; ++i) {
    const OPCHDA_ANNOTATION& a = pAnnotationValues[i];
    for (DWORD k = 0; k < a.dwNumValues; ++k) (void)a.szAnnotation[k][0];  // texts never null
  }
  const HRESULT hr = replies_->CallResult();
  // The code array has one entry per item, not one per annotation inside an item. The annotations
  // passed in remain the caller's.
  if (SUCCEEDED(hr)) *ppErrors = Errors(dwNumItems);
  return hr;
}

// ITVXHDA_SyncRead

HRESULT FuzzedHdaServer::SearchRead(OPCHDA_TIME*, OPCHDA_TIME*, DWORD dwNumValues, DWORD dwNumFilters, DWORD*,
                                    VARIANT* pvSearchString, DWORD*, HRESULT** ppErrors, DWORD* pdwCount,
                                    ONEVENTSTRUCT** ppEvents) noexcept {
  for (DWORD i = 0; i < dwNumFilters; ++i) (void)pvSearchString[i].vt;
  const HRESULT hr = replies_->CallResult();
  if (FAILED(hr)) return hr;
  *ppErrors = Errors(dwNumFilters);
  // The condition groups as (above 4 or zero), so 2 stays 2 while 0 and 100 both become 4. The
  // array of codes goes by the number of filters, this count by events; the two are unrelated.
  const DWORD count = replies_->CountNear(dwNumValues > 4 || dwNumValues == 0 ? 4 : dwNumValues);
  *pdwCount = count;
  *ppEvents = replies_->Rarely() ? nullptr : TaskArray<ONEVENTSTRUCT>(count);
  // The codes of the filters do not influence the events: events can arrive even when all filters
  // failed. If the array is missing, *pdwCount still holds the drawn count.
  for (DWORD i = 0; *ppEvents && i < count; ++i) {
    ONEVENTSTRUCT& e = (*ppEvents)[i];
    e.wChangeMask = static_cast<WORD>(replies_->Word32());
    e.wNewState = static_cast<WORD>(replies_->Word32());
    e.szSource = replies_->Text();
    e.ftTime = replies_->Time();
    e.szMessage = replies_->Text();
    e.dwEventType = replies_->Word32();
    e.dwEventCategory = replies_->Word32();
    e.dwSeverity = replies_->Word32();
    e.szConditionName = replies_->Text();
    e.szSubconditionName = replies_->Text();
    e.wQuality = static_cast<WORD>(replies_->Word32());
    // Any 32-bit value may appear here, so a test against TRUE is not the same as a test for
    // non-zero.
    e.bAckRequired = static_cast<BOOL>(replies_->Word32());
    e.ftActiveTime = replies_->Time();
    e.dwCookie = replies_->Word32();
    // The count stays in the event even when the attribute array is null. To free an event list
    // the caller clears each VARIANT, frees the attribute array and the strings of each event, and
    // frees the event block last.
    e.dwNumEventAttrs = replies_->CountNear(1);
    e.pEventAttributes = replies_->Rarely() ? nullptr : TaskArray<VARIANT>(e.dwNumEventAttrs);
    for (DWORD k = 0; e.pEventAttributes && k < e.dwNumEventAttrs; ++k) replies_->Value(&e.pEventAttributes[k]);
    e.szActorID = replies_->Text();
  }
  return hr;
}

}  // namespace tvx::fuzz
