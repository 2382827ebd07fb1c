// FakeSyncUpdate: IOPCHDA_SyncUpdate of the fake HDA server. A part of its FakeHdaServer: AddRef,
// Release and QueryInterface go to the owner.
//
// Each call is recorded with its arguments as they arrived (handles, FILETIMEs, VARIANTs, 32-bit
// qualities, time records), then answered from the script: a failure HRESULT allocates nothing;
// a success allocates the per-entry code array in task memory (or, to break the contract,
// returns none). A call counts as applied when it answered with a success.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <mutex>
#include <vector>

#include "fake/fake_update_reply.h"
#include "opchda.h"

namespace tvx::test {

enum class UpdateMethod { kQueryCapabilities, kInsert, kReplace, kInsertReplace, kDeleteRaw, kDeleteAtTime };

struct FakeUpdateScript {
  DWORD capabilities = 0x1F;      // what QueryCapabilities writes
  HRESULT result = S_OK;          // any call's answer; a failure allocates nothing
  std::vector<HRESULT> errors;    // entry i's code (S_OK where missing)
  bool nullErrors = false;        // succeed without an error array
};

struct FakeUpdateCall {
  UpdateMethod method = UpdateMethod::kQueryCapabilities;
  DWORD count = 0;
  bool nullHandles = false;   // the handle pointer itself was null
  bool nullTimes = false;     // the timestamp pointer was null (where the method takes one)
  bool nullValues = false;
  bool nullQualities = false;
  std::vector<OPCHANDLE> handles;
  std::vector<FILETIME> timeStamps;
  std::vector<RecordedValue> values;
  std::vector<DWORD> qualities;
  RecordedTime start;  // DeleteRaw
  RecordedTime end;
  bool applied = false;  // answered with a success
};

class FakeSyncUpdate final : public IOPCHDA_SyncUpdate {
 public:
  // `owner` is the fake server's identity; not AddRef-ed.
  explicit FakeSyncUpdate(IUnknown* owner) noexcept : owner_(owner) {}
  FakeSyncUpdate(const FakeSyncUpdate&) = delete;
  FakeSyncUpdate& operator=(const FakeSyncUpdate&) = delete;

  FakeUpdateScript& script() { return script_; }
  std::vector<FakeUpdateCall> calls() {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
  }
  // The calls that answered with a success (the edits a historian would have made).
  size_t AppliedCalls();
  void ClearCalls() {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.clear();
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override {
    return owner_->QueryInterface(riid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() noexcept override { return owner_->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() noexcept override { return owner_->Release(); }

  HRESULT STDMETHODCALLTYPE QueryCapabilities(DWORD* pdwCapabilities) noexcept override;
  HRESULT STDMETHODCALLTYPE Insert(DWORD dwNumItems, OPCHANDLE* phServer, FILETIME* ftTimeStamps, VARIANT* vDataValues, DWORD* pdwQualities, HRESULT** ppErrors) noexcept override;
  HRESULT STDMETHODCALLTYPE Replace(DWORD dwNumItems, OPCHANDLE* phServer, FILETIME* ftTimeStamps, VARIANT* vDataValues, DWORD* pdwQualities, HRESULT** ppErrors) noexcept override;
  HRESULT STDMETHODCALLTYPE InsertReplace(DWORD dwNumItems, OPCHANDLE* phServer, FILETIME* ftTimeStamps, VARIANT* vDataValues, DWORD* pdwQualities, HRESULT** ppErrors) noexcept override;
  HRESULT STDMETHODCALLTYPE DeleteRaw(OPCHDA_TIME* htStartTime, OPCHDA_TIME* htEndTime, DWORD dwNumItems, OPCHANDLE* phServer, HRESULT** ppErrors) noexcept override;
  HRESULT STDMETHODCALLTYPE DeleteAtTime(DWORD dwNumItems, OPCHANDLE* phServer, FILETIME* ftTimeStamps, HRESULT** ppErrors) noexcept override;

 private:
  // Records the handles (and whatever else the caller filled in) and answers from the script.
  HRESULT Answer(FakeUpdateCall call, OPCHANDLE* handles, HRESULT** ppErrors) noexcept;
  HRESULT Write(UpdateMethod method, DWORD count, OPCHANDLE* handles, FILETIME* times,
                VARIANT* values, DWORD* qualities, HRESULT** ppErrors) noexcept;

  IUnknown* const owner_;
  FakeUpdateScript script_;
  std::mutex lock_;
  std::vector<FakeUpdateCall> calls_;
};

}  // namespace tvx::test
