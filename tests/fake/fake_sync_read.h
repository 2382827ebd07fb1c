// FakeSyncRead: IOPCHDA_SyncRead of the fake HDA server, the read interface. A part of its
// FakeHdaServer: AddRef, Release and QueryInterface go to the owner.
//
// Every read answers from one script (set it before the call): the call's result, and one reply
// per requested item (or attribute) with its code and its values. Whatever a successful reply
// holds is allocated with CoTaskMemAlloc, as an HDA server does, so the leak checks prove the
// caller freed it. The script can also break the contract on purpose: null arrays where items
// are due, a record that claims values it has no arrays for, records of failed items filled
// with poison that must be neither read nor freed. Each call is recorded with its arguments.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "opchda.h"

namespace tvx::test {

// One value of a scripted reply.
struct FakeValue {
  VARTYPE vt = VT_R8;         // VT_R8, VT_I4, VT_DATE, VT_BSTR or VT_EMPTY
  double number = 0.0;        // VT_R8, VT_I4 (truncated), VT_DATE
  std::basic_string<OLECHAR> text;  // VT_BSTR
  bool byReference = false;   // handed out as VT_BYREF | VT_VARIANT to a VARIANT the fake keeps
};

inline FakeValue Number(double value) { return FakeValue{VT_R8, value, {}, false}; }
inline FakeValue DateValue(DATE value) { return FakeValue{VT_DATE, value, {}, false}; }
inline FakeValue TextValue(const std::basic_string<OLECHAR>& text) { return FakeValue{VT_BSTR, 0.0, text, false}; }

// A text that may be null.
struct FakeText {
  bool null = false;
  std::basic_string<OLECHAR> text;
};

// The reply for one item: the record of the method's kind is built from the fields it has.
struct FakeItemReply {
  HRESULT code = S_OK;
  OPCHANDLE client = 0;
  DWORD aggregate = 0;     // OPCHDA_ITEM
  DWORD attributeId = 0;   // OPCHDA_ATTRIBUTE
  std::vector<FILETIME> times;
  std::vector<WORD> qualities;            // as many as times (missing ones are 0)
  std::vector<FakeValue> values;          // as many as times (missing ones are VT_EMPTY)
  std::vector<FILETIME> secondTimes;      // modification times
  std::vector<DWORD> editTypes;           // modifications
  std::vector<FakeText> users;            // modifications
  bool nullUsers = false;                 // a null array of user names
  // Contract breaking: the arrays left null although the record counts values.
  bool nullArrays = false;
};

struct FakeReadScript {
  HRESULT result = S_OK;  // a failure is returned with nothing allocated
  std::vector<FakeItemReply> items;  // by item; items past the end succeed with no values
  bool nullRecords = false;  // a success without the array of records
  bool nullErrors = false;   // ... without the array of codes
  // The records of failed items hold pointers and counts that must not be touched.
  bool poisonFailedRecords = false;
};

// One OPCHDA_TIME as the fake received it.
struct FakeTimeSeen {
  BOOL bString = FALSE;
  bool nullText = true;
  std::basic_string<OLECHAR> text;
  FILETIME ftTime = {};
};

struct FakeReadCall {
  enum class Method { kRaw, kProcessed, kAtTime, kModified, kAttribute };
  Method method = Method::kRaw;
  FakeTimeSeen start;
  FakeTimeSeen end;
  FakeTimeSeen interval;  // ReadProcessed
  DWORD numValues = 0;
  BOOL bounds = FALSE;
  BOOL annotations = FALSE;
  BOOL includeTimeStamps = FALSE;
  DWORD numItems = 0;  // or the number of attributes
  std::vector<DWORD> handles;
  std::vector<DWORD> aggregates;
  std::vector<FILETIME> times;  // ReadAtTime
  OPCHANDLE handle = 0;         // ReadAttribute
  std::vector<DWORD> attributeIds;
  bool nullBuffer = false;  // some array argument was a null pointer
};

class FakeSyncRead final : public IOPCHDA_SyncRead {
 public:
  // `owner` is the fake server's identity; not AddRef-ed.
  explicit FakeSyncRead(IUnknown* owner) noexcept : owner_(owner) {}
  ~FakeSyncRead();
  FakeSyncRead(const FakeSyncRead&) = delete;
  FakeSyncRead& operator=(const FakeSyncRead&) = delete;

  FakeReadScript& script() { return script_; }
  std::vector<FakeReadCall> calls() {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
  }
  size_t callCount() {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_.size();
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override {
    return owner_->QueryInterface(riid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() noexcept override { return owner_->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() noexcept override { return owner_->Release(); }

  HRESULT STDMETHODCALLTYPE ReadRaw(OPCHDA_TIME* htStartTime, OPCHDA_TIME* htEndTime, DWORD dwNumValues, BOOL bBounds, BOOL bAnnotations, DWORD dwNumItems, OPCHANDLE* phServer, OPCHDA_ITEM** ppItemValues, HRESULT** ppErrors) noexcept override;
  HRESULT STDMETHODCALLTYPE ReadProcessed(OPCHDA_TIME* htStartTime, OPCHDA_TIME* htEndTime, OPCHDA_TIME htResampleInterval, DWORD dwNumItems, OPCHANDLE* phServer, DWORD* haAggregate, BOOL bIncludeTimeStamps, OPCHDA_ITEM** ppItemValues, HRESULT** ppErrors) noexcept override;
  HRESULT STDMETHODCALLTYPE ReadAtTime(BOOL bAnnotations, DWORD dwNumTimeStamps, FILETIME* ftTimeStamps, DWORD dwNumItems, OPCHANDLE* phServer, OPCHDA_ITEM** ppItemValues, HRESULT** ppErrors) noexcept override;
  HRESULT STDMETHODCALLTYPE ReadModified(OPCHDA_TIME* htStartTime, OPCHDA_TIME* htEndTime, DWORD dwNumValues, DWORD dwNumItems, OPCHANDLE* phServer, OPCHDA_MODIFIEDITEM** ppItemValues, HRESULT** ppErrors) noexcept override;
  HRESULT STDMETHODCALLTYPE ReadAttribute(OPCHDA_TIME* htStartTime, OPCHDA_TIME* htEndTime, OPCHANDLE hServer, DWORD dwNumAttributes, DWORD* pdwAttributeIDs, OPCHDA_ATTRIBUTE** ppAttributeValues, HRESULT** ppErrors) noexcept override;

 private:
  template <class Record>
  HRESULT Reply(DWORD count, Record** records, HRESULT** errors) noexcept;
  HRESULT BuildValues(const FakeItemReply& item, DWORD count, VARIANT** out) noexcept;
  void Remember(FakeReadCall call);

  IUnknown* const owner_;
  FakeReadScript script_;
  std::mutex lock_;
  std::vector<FakeReadCall> calls_;
  std::deque<VARIANT> referenced_;  // what by-reference values point to; cleared at destruction
};

}  // namespace tvx::test
