// FakeSyncAnnotations: IOPCHDA_SyncAnnotations of the fake HDA server. A part of its
// FakeHdaServer: AddRef, Release and QueryInterface go to the owner.
//
// Read answers each requested item from the script (its code and its annotations), building the
// records in task memory as an HDA server does; the records of failed items are zeroed, or, on
// request, filled with pointers that must never be touched. Insert records every annotation
// record it was sent. Both record their arguments as they arrived.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <mutex>
#include <optional>
#include <vector>

#include "fake/fake_update_reply.h"
#include "opchda.h"

namespace tvx::test {

using OleText = std::basic_string<OLECHAR>;

// One annotation of a Read reply. An empty optional is sent as a null string.
struct FakeAnnotation {
  FILETIME timeStamp = {};
  std::optional<OleText> text;
  FILETIME annotationTime = {};
  std::optional<OleText> user;
};

// The reply for one requested item of Read.
struct FakeAnnotationItem {
  HRESULT code = S_OK;
  OPCHANDLE clientHandle = 0;
  std::vector<FakeAnnotation> annotations;
  bool nullTextArray = false;  // szAnnotation itself null
  bool nullUserArray = false;  // szUser itself null
  bool nullTimeArrays = false;  // ftTimeStamps and ftAnnotationTime null although annotations are due
};

struct FakeAnnotationsScript {
  DWORD capabilities = 0x03;
  HRESULT result = S_OK;                 // every call's answer; a failure allocates nothing
  std::vector<FakeAnnotationItem> items;  // Read: item i's reply (S_OK without annotations where missing)
  bool nullRecords = false;              // Read succeeds without a record array
  bool nullErrors = false;               // Read or Insert succeeds without an error array
  bool poisonFailedRecords = false;      // Read fills failed items' records with bad pointers
  std::vector<HRESULT> insertErrors;     // Insert: entry i's code
};

// One annotation record as Insert received it.
struct RecordedAnnotation {
  OPCHANDLE clientHandle = 0;
  DWORD count = 0;
  bool nullTimeStamps = false, nullTexts = false, nullAnnotationTimes = false, nullUsers = false;
  std::vector<FILETIME> timeStamps;
  std::vector<std::optional<OleText>> texts;  // empty optional: a null entry
  std::vector<FILETIME> annotationTimes;
  std::vector<std::optional<OleText>> users;
};

struct FakeAnnotationsCall {
  enum class Method { kQueryCapabilities, kRead, kInsert } method = Method::kQueryCapabilities;
  DWORD count = 0;
  bool nullHandles = false, nullTimes = false, nullRecords = false;
  std::vector<OPCHANDLE> handles;
  RecordedTime start;  // Read
  RecordedTime end;
  std::vector<FILETIME> timeStamps;         // Insert: the separate timestamp array
  std::vector<RecordedAnnotation> records;  // Insert
  bool applied = false;
};

class FakeSyncAnnotations final : public IOPCHDA_SyncAnnotations {
 public:
  // `owner` is the fake server's identity; not AddRef-ed.
  explicit FakeSyncAnnotations(IUnknown* owner) noexcept : owner_(owner) {}
  FakeSyncAnnotations(const FakeSyncAnnotations&) = delete;
  FakeSyncAnnotations& operator=(const FakeSyncAnnotations&) = delete;

  FakeAnnotationsScript& script() { return script_; }
  std::vector<FakeAnnotationsCall> calls() {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
  }
  size_t AppliedCalls();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override {
    return owner_->QueryInterface(riid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() noexcept override { return owner_->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() noexcept override { return owner_->Release(); }

  HRESULT STDMETHODCALLTYPE QueryCapabilities(DWORD* pdwCapabilities) noexcept override;
  HRESULT STDMETHODCALLTYPE Read(OPCHDA_TIME* htStartTime, OPCHDA_TIME* htEndTime, DWORD dwNumItems, OPCHANDLE* phServer, OPCHDA_ANNOTATION** ppAnnotationValues, HRESULT** ppErrors) noexcept override;
  HRESULT STDMETHODCALLTYPE Insert(DWORD dwNumItems, OPCHANDLE* phServer, FILETIME* ftTimeStamps, OPCHDA_ANNOTATION* pAnnotationValues, HRESULT** ppErrors) noexcept override;

 private:
  void Record(FakeAnnotationsCall call);

  IUnknown* const owner_;
  FakeAnnotationsScript script_;
  std::mutex lock_;
  std::vector<FakeAnnotationsCall> calls_;
};

// Fills `record` in task memory with `item`'s annotations, as an HDA server does. False when out
// of memory (the record is then left empty and nothing stays allocated).
bool BuildAnnotationRecord(const FakeAnnotationItem& item, OPCHDA_ANNOTATION* record);

}  // namespace tvx::test
