/*
 * Answers CreateBrowse and plays the browser and string enumerator that come out of it.
 * AnswerCreateBrowse notes the arguments and makes a FakeBrowser, whose GetEnum makes a
 * FakeEnumString. Both objects share one record through a shared_ptr, so counts and lists can
 * still be read after the objects are gone. Calls that are recorded are noted before their
 * arguments are checked, so refused calls show up too. Strings and error arrays come from
 * CoTaskMemAlloc and belong to the caller.
 */
#include "fake/fake_browser.h"

#include <cstring>

namespace tvx::test {

using com::ComPtr;

namespace {

// A CoTaskMemAlloc copy of a text; null when out of memory.
LPWSTR TaskCopy(const OleString& text) {
  // One extra character holds the terminator, so even an empty text gives a real block and null
  // can only mean that memory ran out.
  const size_t bytes = (text.size() + 1) * sizeof(OLECHAR);
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (copy) std::memcpy(copy, text.c_str(), bytes);
  return copy;
}

// Types outside the switch keep only their vt, with number 0 and no text. A true VT_BOOL is
// recorded as -1, the value of VARIANT_TRUE.
RecordedFilterValue Record(const VARIANT& value) {
  RecordedFilterValue recorded;
  recorded.vt = value.vt;
  switch (value.vt) {
    case VT_I2: recorded.number = value.iVal; break;
    case VT_I4: recorded.number = value.lVal; break;
    case VT_R4: recorded.number = value.fltVal; break;
    case VT_R8: recorded.number = value.dblVal; break;
    case VT_BOOL: recorded.number = value.boolVal; break;
    case VT_BSTR:
      if (value.bstrVal) recorded.text.assign(value.bstrVal, SysStringLen(value.bstrVal));
      break;
    default: break;
  }
  return recorded;
}

}  // namespace

HRESULT AnswerCreateBrowse(const FakeCreateBrowseScript& script, FakeCreateBrowseRecord& record,
                           DWORD dwCount, DWORD* pdwAttrID, WORD* pwOperator, VARIANT* vFilter,
                           IOPCHDA_Browser** pphBrowser, WORD* pwNamespaceType, HRESULT** ppErrors) {
  ++record.calls;
  {
    // The lock covers only the recording and is released before the reply is built. The lists are
    // cleared first, so they describe the latest call alone.
    std::lock_guard<std::mutex> hold(record.lock);
    record.count = dwCount;
    record.nullBuffers = !pdwAttrID || !pwOperator || !vFilter;
    record.attributes.clear();
    record.operators.clear();
    record.filters.clear();
    // With a null array nothing is read from the others; count still tells how many filters were
    // announced.
    if (!record.nullBuffers) {
      for (DWORD i = 0; i < dwCount; ++i) {
        record.attributes.push_back(pdwAttrID[i]);
        record.operators.push_back(pwOperator[i]);
        record.filters.push_back(Record(vFilter[i]));
      }
    }
  }
  // Each return below goes through this, so lastResult matches what the caller got.
  auto answer = [&record](HRESULT hr) {
    record.lastResult = hr;
    return hr;
  };
  if (!pphBrowser || !pwNamespaceType || !ppErrors) return answer(E_INVALIDARG);
  if (FAILED(script.result)) return answer(script.result);

  HRESULT* errors = nullptr;
  if (!script.nullErrors) {
    // With no filters one element is still allocated, so a null array comes only from nullErrors.
    errors = static_cast<HRESULT*>(CoTaskMemAlloc((dwCount > 0 ? dwCount : 1) * sizeof(HRESULT)));
    if (!errors) return answer(E_OUTOFMEMORY);
    for (DWORD i = 0; i < dwCount; ++i) {
      // With one scripted code and three filters, the first gets that code and the other two get
      // S_OK.
      errors[i] = i < script.filterErrors.size() ? script.filterErrors[i] : S_OK;
    }
  }
  *pphBrowser = script.nullBrowser ? nullptr : FakeBrowser::Create(script.browser, record.browsers).release();
  *pwNamespaceType = script.namespaceType;
  *ppErrors = errors;
  return answer(script.result);
}

// ---- FakeBrowser ----

FakeBrowser::FakeBrowser(std::shared_ptr<FakeBrowserScript> script, std::shared_ptr<FakeBrowserRecord> record)
    : script_(std::move(script)), record_(std::move(record)) {
  ++record_->liveBrowsers;
  // The first reference does not pass through AddRef, so it is counted here.
  ++record_->browserReferences;
}

FakeBrowser::~FakeBrowser() { --record_->liveBrowsers; }

ComPtr<FakeBrowser> FakeBrowser::Create(std::shared_ptr<FakeBrowserScript> script,
                                        std::shared_ptr<FakeBrowserRecord> record) {
  return ComPtr<FakeBrowser>(new FakeBrowser(std::move(script), std::move(record)));
}

HRESULT FakeBrowser::QueryInterface(REFIID riid, void** ppv) noexcept {
  if (IsEqualIID(riid, IID_IMarshal)) return marshaler_.QueryMarshal(static_cast<IOPCHDA_Browser*>(this), ppv);
  return com::QueryInterfaceFromTable(riid, ppv, {{&IID_IUnknown, this}, {&IID_IOPCHDA_Browser, this}});
}

ULONG FakeBrowser::AddRef() noexcept {
  ++record_->browserReferences;
  return AddRefImpl();
}

ULONG FakeBrowser::Release() noexcept {
  // Counted before ReleaseImpl, which may destroy this object and with it record_.
  --record_->browserReferences;
  return ReleaseImpl();
}

HRESULT FakeBrowser::GetEnum(DWORD dwBrowseType, IEnumString** ppIEnumString) noexcept {
  {
    std::lock_guard<std::mutex> hold(record_->lock);
    record_->browseTypes.push_back(dwBrowseType);
  }
  if (!ppIEnumString) return E_INVALIDARG;
  *ppIEnumString = nullptr;
  if (FAILED(script_->getEnumResult)) return script_->getEnumResult;
  // release() passes the reference to the caller. The enumerator copies the script, so later
  // script changes do not reach an enumeration already under way.
  if (!script_->nullEnumerator) *ppIEnumString = FakeEnumString::Create(*script_, record_).release();
  return script_->getEnumResult;
}

HRESULT FakeBrowser::ChangeBrowsePosition(DWORD dwBrowseDirection, LPCWSTR szString) noexcept {
  std::lock_guard<std::mutex> hold(record_->lock);
  // Nothing moves: the position reported by GetBranchPosition stays the scripted one. A null
  // string is recorded apart from an empty one.
  record_->moves.push_back({dwBrowseDirection, szString == nullptr, szString ? OleString(szString) : OleString()});
  return script_->changeResult;
}

HRESULT FakeBrowser::GetItemID(LPCWSTR szNode, LPWSTR* pszItemID) noexcept {
  {
    std::lock_guard<std::mutex> hold(record_->lock);
    record_->itemIdRequests.push_back({szNode == nullptr, szNode ? OleString(szNode) : OleString()});
  }
  if (!pszItemID) return E_INVALIDARG;
  *pszItemID = nullptr;
  if (FAILED(script_->itemIdResult)) return script_->itemIdResult;
  // With the default prefix, node "Area1" gives "Plant.Area1", and a null node gives the prefix
  // alone.
  if (!script_->nullItemId) {
    *pszItemID = TaskCopy(script_->itemIdPrefix + (szNode ? OleString(szNode) : OleString()));
    if (!*pszItemID) return E_OUTOFMEMORY;
  }
  return script_->itemIdResult;
}

HRESULT FakeBrowser::GetBranchPosition(LPWSTR* pszBranchPos) noexcept {
  ++record_->positionCalls;
  if (!pszBranchPos) return E_INVALIDARG;
  *pszBranchPos = nullptr;
  if (FAILED(script_->positionResult)) return script_->positionResult;
  if (!script_->nullPosition) {
    *pszBranchPos = TaskCopy(script_->position);
    if (!*pszBranchPos) return E_OUTOFMEMORY;
  }
  return script_->positionResult;
}

// ---- FakeEnumString ----

FakeEnumString::FakeEnumString(const FakeBrowserScript& script, std::shared_ptr<FakeBrowserRecord> record)
    : script_(script), record_(std::move(record)) {
  ++record_->liveEnumerators;
}

FakeEnumString::~FakeEnumString() { --record_->liveEnumerators; }

ComPtr<FakeEnumString> FakeEnumString::Create(const FakeBrowserScript& script,
                                              std::shared_ptr<FakeBrowserRecord> record) {
  return ComPtr<FakeEnumString>(new FakeEnumString(script, std::move(record)));
}

HRESULT FakeEnumString::QueryInterfaceImpl(REFIID riid, void** ppv) noexcept {
  if (IsEqualIID(riid, IID_IMarshal)) return marshaler_.QueryMarshal(static_cast<IEnumString*>(this), ppv);
  return com::QueryInterfaceFromTable(riid, ppv, {{&IID_IUnknown, this}, {&IID_IEnumString, this}});
}

// Hands out names from position_ until celt are filled or the script steps in. With three names,
// Next(2) gives two and S_OK; the second Next(2) gives one and endResult.
HRESULT FakeEnumString::Next(ULONG celt, LPOLESTR* rgelt, ULONG* pceltFetched) noexcept {
  ++record_->nextCalls;
  // As IEnumString requires, the count pointer may be null only when a single name is asked for.
  if (!rgelt || (!pceltFetched && celt != 1)) return E_POINTER;
  if (pceltFetched) *pceltFetched = 0;
  std::lock_guard<std::mutex> hold(lock_);
  ULONG fetched = 0;
  while (fetched < celt) {
    const LONG index = static_cast<LONG>(position_);
    // Tested before the end of the list, so failAt equal to the number of names fails after the
    // last one. Names already written in this call are freed, but position_ stays at the failing
    // index, so the next call fails again.
    if (index == script_.failAt) {
      for (ULONG i = 0; i < fetched; ++i) CoTaskMemFree(rgelt[i]);
      return script_.nextFailure;
    }
    if (position_ >= script_.names.size()) break;
    // A null name still counts as fetched and moves the position on.
    if (index == script_.nullNameAt) {
      rgelt[fetched] = nullptr;
    } else {
      rgelt[fetched] = TaskCopy(script_.names[position_]);
      if (!rgelt[fetched]) {
        for (ULONG i = 0; i < fetched; ++i) CoTaskMemFree(rgelt[i]);
        return E_OUTOFMEMORY;
      }
    }
    ++position_;
    ++fetched;
    // Ends the call at once with a false count: with overclaimAt 0, Next(4) writes one string and
    // reports five.
    if (index == script_.overclaimAt) {
      if (pceltFetched) *pceltFetched = celt + 1;
      return S_OK;
    }
  }
  if (pceltFetched) *pceltFetched = fetched;
  // A full batch is S_OK even if it took the last name; endResult then comes with the next call
  // and a count of 0.
  if (fetched == celt) return S_OK;
  return script_.endResult;
}

HRESULT FakeEnumString::Skip(ULONG) noexcept { return E_NOTIMPL; }
HRESULT FakeEnumString::Reset() noexcept { return E_NOTIMPL; }
HRESULT FakeEnumString::Clone(IEnumString**) noexcept { return E_NOTIMPL; }

}  // namespace tvx::test
