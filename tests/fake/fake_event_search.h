// FakeEventSearch: ITVXHDA_SyncRead of the fake HDA server, the event-search interface. A part of
// its FakeHdaServer: AddRef, Release and QueryInterface go to the owner.
//
// SearchRead answers from the script (set it before the call): the status, one code per filter,
// and the events, all allocated with the task allocator as a real server does; contract-breaking
// replies (null arrays for a success) can be asked for. Every call is recorded with copies of its
// arguments. The reply builders are usable on their own, to make task-allocated records.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "opchda.h"

namespace tvx::test {

// A VARIANT held by value that copies like a value (VariantCopy), for scripts and records.
class ScriptVariant {
 public:
  ScriptVariant() noexcept { VariantInit(&v_); }
  explicit ScriptVariant(const VARIANT& v) { VariantInit(&v_); VariantCopy(&v_, const_cast<VARIANT*>(&v)); }
  ScriptVariant(const ScriptVariant& other) : ScriptVariant(other.v_) {}
  ScriptVariant& operator=(const ScriptVariant& other) {
    if (this != &other) VariantCopy(&v_, const_cast<VARIANT*>(&other.v_));
    return *this;
  }
  ~ScriptVariant() { VariantClear(&v_); }

  static ScriptVariant Long(LONG value);
  static ScriptVariant Double(double value);
  static ScriptVariant Text(const OLECHAR* text);
  static ScriptVariant Bool(bool value);

  const VARIANT& get() const noexcept { return v_; }
  VARIANT* put() noexcept { VariantClear(&v_); return &v_; }

 private:
  VARIANT v_;
};

// One event as the fake hands it out. A text left empty (nullopt) is a null pointer.
struct FakeEvent {
  using Text = std::optional<std::basic_string<OLECHAR>>;
  WORD changeMask = 0;
  WORD newState = 0;
  Text source;
  FILETIME time = {};
  Text message;
  DWORD eventType = 0;
  DWORD category = 0;
  DWORD severity = 0;
  Text conditionName;
  Text subConditionName;
  WORD quality = 0;
  BOOL ackRequired = FALSE;
  FILETIME activeTime = {};
  DWORD cookie = 0;
  std::vector<ScriptVariant> attributes;
  bool nullAttributes = false;  // pEventAttributes null while dwNumEventAttrs counts the attributes
  Text actorId;
};

struct FakeEventSearchScript {
  HRESULT result = S_OK;              // what SearchRead returns; a failure allocates nothing
  std::vector<HRESULT> filterErrors;  // code k for filter k; S_OK past the end
  std::vector<FakeEvent> events;
  std::optional<DWORD> reportedCount;  // a count other than events.size()
  bool nullErrors = false;             // succeed with a null error array
  bool nullEvents = false;             // succeed with a null record array
};

struct FakeEventSearchCall {
  OPCHDA_TIME start;  // szTime points into startText / endText
  OPCHDA_TIME end;
  std::basic_string<OLECHAR> startText;
  std::basic_string<OLECHAR> endText;
  DWORD numValues;
  DWORD numFilters;
  bool nullIds, nullValues, nullCategories;  // the buffers as they arrived
  std::vector<DWORD> ids;
  std::vector<ScriptVariant> values;
  std::vector<DWORD> categories;
};

// Task-allocated copies, as a server returns them: a string (null for nullopt), an array of
// records (null for none) whose contents ClearHdaRecord frees. Null when out of memory; what was
// made so far is freed again.
LPWSTR MakeTaskText(const FakeEvent::Text& text) noexcept;
ONEVENTSTRUCT* MakeEventRecords(const std::vector<FakeEvent>& events) noexcept;
// Frees what MakeEventRecords made (count records).
void FreeEventRecords(ONEVENTSTRUCT* records, size_t count) noexcept;

class FakeEventSearch final : public ITVXHDA_SyncRead {
 public:
  // `owner` is the fake server's identity; not AddRef-ed.
  explicit FakeEventSearch(IUnknown* owner) noexcept : owner_(owner) {}
  FakeEventSearch(const FakeEventSearch&) = delete;
  FakeEventSearch& operator=(const FakeEventSearch&) = delete;

  FakeEventSearchScript& script() { return script_; }
  std::vector<FakeEventSearchCall> calls() {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
  }
  void ClearCalls() {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.clear();
  }
  // The records and count of the last successful reply, for a test to free what the caller was
  // not meant to (the status that hands over no events).
  ONEVENTSTRUCT* lastRecords() const { return lastRecords_; }
  DWORD lastRecordCount() const { return lastRecordCount_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override {
    return owner_->QueryInterface(riid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() noexcept override { return owner_->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() noexcept override { return owner_->Release(); }

  HRESULT STDMETHODCALLTYPE SearchRead(OPCHDA_TIME* htStartTime, OPCHDA_TIME* htEndTime, DWORD dwNumValues, DWORD dwNumFilters, DWORD* pdwSearchID, VARIANT* pvSearchString, DWORD* pdwSearchCategory, HRESULT** ppErrors, DWORD* pdwCount, ONEVENTSTRUCT** ppEvents) noexcept override;

 private:
  IUnknown* const owner_;
  FakeEventSearchScript script_;
  std::mutex lock_;
  std::vector<FakeEventSearchCall> calls_;
  ONEVENTSTRUCT* lastRecords_ = nullptr;
  DWORD lastRecordCount_ = 0;
};

}  // namespace tvx::test
