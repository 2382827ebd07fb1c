// An HDA server whose every reply comes from the fuzzer's bytes: the HRESULT of each call, the
// per-item codes, the counts it reports, null or present arrays and strings, the types of the
// VARIANTs it hands back (by-reference ones included), records of failed items left filled,
// browsers and string enumerators that return anything.
//
// With no bytes left every reply is the well-formed success for the request (0 picks the
// ordinary answer everywhere), so a target that gives it no bytes gets a well-behaved server.
//
// What it never does: hand back an array shorter than the count that goes with it (the count the
// caller asked for, or the one the server reports beside the array). Inside one process nothing
// can see the length of a task-allocated block; across processes the marshaller enforces it.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#include <ocidl.h>
#include <olectl.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <atomic>
#include <deque>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "opchda.h"

namespace tvx::fuzz {

// Draws replies from the input. Shared by the server, its browsers and enumerators.
class ReplySource {
 public:
  explicit ReplySource(FuzzedDataProvider* in) noexcept : in_(in) {}

  // The HRESULT of a call: mostly S_OK, else S_FALSE, a failure, or anything.
  HRESULT CallResult();
  // A per-item code.
  HRESULT ItemResult();
  bool Rarely();  // true now and then (a null array, a null string)
  // A count near `expected`: the same mostly, else 0, one more or less, or larger.
  DWORD CountNear(DWORD expected);
  DWORD Small(DWORD max);
  DWORD Word32();
  FILETIME Time();
  // Task-allocated texts and VARIANTs, owned by whoever receives them.
  LPWSTR Text();
  // A VARIANT for the caller to own: numbers, strings, arrays, objects, by-reference forms that
  // point into the server's own storage (valid while the server lives), odd type codes.
  void Value(VARIANT* out);
  FuzzedDataProvider& in() { return *in_; }

  // Storage that by-reference VARIANTs point into.
  ~ReplySource();

 private:
  FuzzedDataProvider* in_;
  std::deque<VARIANT> byRefVariants_;
  std::deque<LONG> byRefLongs_;
  std::deque<BSTR> byRefStrings_;
};

// Task memory for `count` elements of T (at least one), zeroed; null when out of memory or
// when the reply leaves it out.
template <class T>
T* TaskArray(DWORD count) {
  const size_t n = count ? count : 1;
  if (n > (static_cast<size_t>(-1) >> 4) / sizeof(T)) return nullptr;
  T* items = static_cast<T*>(CoTaskMemAlloc(n * sizeof(T)));
  if (items) memset(static_cast<void*>(items), 0, n * sizeof(T));
  return items;
}

class FuzzedHdaServer final : public IOPCHDA_Server,
                              public IOPCCommon,
                              public IConnectionPointContainer,
                              public IConnectionPoint,
                              public IOPCHDA_SyncRead,
                              public IOPCHDA_SyncUpdate,
                              public IOPCHDA_SyncAnnotations,
                              public ITVXHDA_SyncRead {
 public:
  // One reference for the caller. `replies` must outlive the server.
  static FuzzedHdaServer* Create(ReplySource* replies) noexcept;
  static LONG Live() noexcept { return live_.load(); }

  // Calls ShutdownRequest on the advised sink, if any (with a null or fuzzed reason).
  void FireShutdown();

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override;
  ULONG STDMETHODCALLTYPE AddRef() noexcept override;
  ULONG STDMETHODCALLTYPE Release() noexcept override;

  // IOPCHDA_Server
  HRESULT STDMETHODCALLTYPE GetItemAttributes(DWORD* pdwCount, DWORD** ppdwAttrID, LPWSTR** ppszAttrName,
                                              LPWSTR** ppszAttrDesc, VARTYPE** ppvtAttrDataType) noexcept override;
  HRESULT STDMETHODCALLTYPE GetAggregates(DWORD* pdwCount, DWORD** ppdwAggrID, LPWSTR** ppszAggrName,
                                          LPWSTR** ppszAggrDesc) noexcept override;
  HRESULT STDMETHODCALLTYPE GetHistorianStatus(DWORD* pdwStatus, FILETIME* pftCurrentTime, FILETIME* pftStartTime,
                                               WORD* pwMajorVersion, WORD* pwMinorVersion, WORD* pwBuildNumber,
                                               LPWSTR* pszStatusString, LPWSTR* pszVendorInfo) noexcept override;
  HRESULT STDMETHODCALLTYPE GetItemHandles(DWORD dwCount, LPWSTR* pszItemID, OPCHANDLE* phClient,
                                           OPCHANDLE** pphServer, HRESULT** ppErrors) noexcept override;
  HRESULT STDMETHODCALLTYPE ReleaseItemHandles(DWORD dwCount, OPCHANDLE* phServer, HRESULT** ppErrors) noexcept override;
  HRESULT STDMETHODCALLTYPE ValidateItemIDs(DWORD dwCount, LPWSTR* pszItemID, HRESULT** ppErrors) noexcept override;
  HRESULT STDMETHODCALLTYPE CreateBrowse(DWORD dwCount, DWORD* pdwAttrID, WORD* pwOperator, VARIANT* vFilter,
                                         IOPCHDA_Browser** pphBrowser, WORD* pwNamespaceType,
                                         HRESULT** ppErrors) noexcept override;

  // IOPCCommon
  HRESULT STDMETHODCALLTYPE SetLocaleID(LCID dwLcid) noexcept override;
  HRESULT STDMETHODCALLTYPE GetLocaleID(LCID* pdwLcid) noexcept override;
  HRESULT STDMETHODCALLTYPE QueryAvailableLocaleIDs(DWORD* pdwCount, LCID** pdwLcid) noexcept override;
  HRESULT STDMETHODCALLTYPE GetErrorString(HRESULT dwError, LPWSTR* ppString) noexcept override;
  HRESULT STDMETHODCALLTYPE SetClientName(LPCWSTR szName) noexcept override;

  // IConnectionPointContainer, IConnectionPoint (IOPCShutdown)
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** ppEnum) noexcept override;
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) noexcept override;
  HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* pIID) noexcept override;
  HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** ppCPC) noexcept override;
  HRESULT STDMETHODCALLTYPE Advise(IUnknown* pUnkSink, DWORD* pdwCookie) noexcept override;
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD dwCookie) noexcept override;
  HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** ppEnum) noexcept override;

  // IOPCHDA_SyncRead
  HRESULT STDMETHODCALLTYPE ReadRaw(OPCHDA_TIME* htStartTime, OPCHDA_TIME* htEndTime, DWORD dwNumValues, BOOL bBounds,
                                    BOOL bAnnotations, DWORD dwNumItems, OPCHANDLE* phServer,
                                    OPCHDA_ITEM** ppItemValues, HRESULT** ppErrors) noexcept override;
  HRESULT STDMETHODCALLTYPE ReadProcessed(OPCHDA_TIME* htStartTime, OPCHDA_TIME* htEndTime,
                                          OPCHDA_TIME htResampleInterval, DWORD dwNumItems, OPCHANDLE* phServer,
                                          DWORD* haAggregate, BOOL bIncludeTimeStamps, OPCHDA_ITEM** ppItemValues,
                                          HRESULT** ppErrors) noexcept override;
  HRESULT STDMETHODCALLTYPE ReadAtTime(BOOL bAnnotations, DWORD dwNumTimeStamps, FILETIME* ftTimeStamps,
                                       DWORD dwNumItems, OPCHANDLE* phServer, OPCHDA_ITEM** ppItemValues,
                                       HRESULT** ppErrors) noexcept override;
  HRESULT STDMETHODCALLTYPE ReadModified(OPCHDA_TIME* htStartTime, OPCHDA_TIME* htEndTime, DWORD dwNumValues,
                                         DWORD dwNumItems, OPCHANDLE* phServer, OPCHDA_MODIFIEDITEM** ppItemValues,
                                         HRESULT** ppErrors) noexcept override;
  HRESULT STDMETHODCALLTYPE ReadAttribute(OPCHDA_TIME* htStartTime, OPCHDA_TIME* htEndTime, OPCHANDLE hServer,
                                          DWORD dwNumAttributes, DWORD* pdwAttributeIDs,
                                          OPCHDA_ATTRIBUTE** ppAttributeValues, HRESULT** ppErrors) noexcept override;

  // IOPCHDA_SyncUpdate and IOPCHDA_SyncAnnotations (one QueryCapabilities serves both)
  HRESULT STDMETHODCALLTYPE QueryCapabilities(DWORD* pdwCapabilities) noexcept override;
  HRESULT STDMETHODCALLTYPE Insert(DWORD dwNumItems, OPCHANDLE* phServer, FILETIME* ftTimeStamps,
                                   VARIANT* vDataValues, DWORD* pdwQualities, HRESULT** ppErrors) noexcept override;
  HRESULT STDMETHODCALLTYPE Replace(DWORD dwNumItems, OPCHANDLE* phServer, FILETIME* ftTimeStamps,
                                    VARIANT* vDataValues, DWORD* pdwQualities, HRESULT** ppErrors) noexcept override;
  HRESULT STDMETHODCALLTYPE InsertReplace(DWORD dwNumItems, OPCHANDLE* phServer, FILETIME* ftTimeStamps,
                                          VARIANT* vDataValues, DWORD* pdwQualities,
                                          HRESULT** ppErrors) noexcept override;
  HRESULT STDMETHODCALLTYPE DeleteRaw(OPCHDA_TIME* htStartTime, OPCHDA_TIME* htEndTime, DWORD dwNumItems,
                                      OPCHANDLE* phServer, HRESULT** ppErrors) noexcept override;
  HRESULT STDMETHODCALLTYPE DeleteAtTime(DWORD dwNumItems, OPCHANDLE* phServer, FILETIME* ftTimeStamps,
                                         HRESULT** ppErrors) noexcept override;
  HRESULT STDMETHODCALLTYPE Read(OPCHDA_TIME* htStartTime, OPCHDA_TIME* htEndTime, DWORD dwNumItems,
                                 OPCHANDLE* phServer, OPCHDA_ANNOTATION** ppAnnotationValues,
                                 HRESULT** ppErrors) noexcept override;
  HRESULT STDMETHODCALLTYPE Insert(DWORD dwNumItems, OPCHANDLE* phServer, FILETIME* ftTimeStamps,
                                   OPCHDA_ANNOTATION* pAnnotationValues, HRESULT** ppErrors) noexcept override;

  // ITVXHDA_SyncRead
  HRESULT STDMETHODCALLTYPE SearchRead(OPCHDA_TIME* htStartTime, OPCHDA_TIME* htEndTime, DWORD dwNumValues,
                                       DWORD dwNumFilters, DWORD* pdwSearchID, VARIANT* pvSearchString,
                                       DWORD* pdwSearchCategory, HRESULT** ppErrors, DWORD* pdwCount,
                                       ONEVENTSTRUCT** ppEvents) noexcept override;

 private:
  explicit FuzzedHdaServer(ReplySource* replies) noexcept : replies_(replies) { ++live_; }
  ~FuzzedHdaServer();

  // The per-item code array of a call over `count` items (null at times on success).
  HRESULT* Errors(DWORD count, bool* failedItems = nullptr);
  // Fills one record; `filled` false leaves it as a failed item's record normally is (zeroed),
  // or, now and then, filled anyway.
  void FillItem(OPCHDA_ITEM* item, DWORD requestedValues);
  template <class Record, class Fill>
  HRESULT ItemReply(DWORD count, Record** records, HRESULT** errors, Fill fill);

  ReplySource* const replies_;
  std::atomic<LONG> references_{1};
  IOPCShutdown* sink_ = nullptr;  // one reference while advised
  static std::atomic<LONG> live_;
};

}  // namespace tvx::fuzz
