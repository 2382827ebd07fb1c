// The fake HDA server's namespace browser: an IOPCHDA_Browser made by FakeHdaServer::CreateBrowse,
// and the IEnumString its GetEnum hands out. Both answer from a script shared by every browser
// the fake makes (read at each call) and record their calls in a shared record that outlives
// them. What they return is allocated with CoTaskMemAlloc, so a test can prove it was given back.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "com/free_threaded.h"
#include "com/owners.h"
#include "opchda.h"
#include "support/counted_object.h"
#include "support/ole_text.h"

namespace tvx::test {


struct FakeBrowserScript {
  HRESULT getEnumResult = S_OK;  // a failure: GetEnum hands out nothing
  bool nullEnumerator = false;   // GetEnum succeeds without handing out an enumerator
  // What each enumerator delivers, as many names per Next as asked for, then `endResult` with
  // fewer than asked (S_FALSE, S_OK, or a failure).
  std::vector<OleString> names;
  HRESULT endResult = S_FALSE;
  LONG failAt = -1;              // the Next for this name index fails with `nextFailure` instead
  HRESULT nextFailure = E_FAIL;
  LONG overclaimAt = -1;         // the Next that hands out this name index claims one more than asked
  LONG nullNameAt = -1;          // the Next for this name index hands out a null string

  HRESULT changeResult = S_OK;   // ChangeBrowsePosition's answer
  HRESULT itemIdResult = S_OK;   // GetItemID's answer; on success the ID is itemIdPrefix + node
  bool nullItemId = false;
  OleString itemIdPrefix = OLESTR("Plant.");
  HRESULT positionResult = S_OK; // GetBranchPosition's answer
  bool nullPosition = false;
  OleString position = OLESTR("Plant.Area1");
};

struct FakeBrowserRecord {
  struct Move {
    DWORD direction;
    bool nullBranch;
    OleString branch;
  };
  struct Node {
    bool null;
    OleString text;
  };

  std::atomic<LONG> liveBrowsers{0};
  std::atomic<LONG> liveEnumerators{0};
  std::atomic<LONG> browserReferences{0};  // of every live browser together
  std::atomic<LONG> nextCalls{0};
  std::atomic<LONG> positionCalls{0};

  std::mutex lock;  // guards the lists below
  std::vector<DWORD> browseTypes;
  std::vector<Move> moves;
  std::vector<Node> itemIdRequests;

  std::vector<DWORD> BrowseTypes() {
    std::lock_guard<std::mutex> hold(lock);
    return browseTypes;
  }
  std::vector<Move> Moves() {
    std::lock_guard<std::mutex> hold(lock);
    return moves;
  }
  std::vector<Node> ItemIdRequests() {
    std::lock_guard<std::mutex> hold(lock);
    return itemIdRequests;
  }
};

// A filter value as CreateBrowse received it.
struct RecordedFilterValue {
  VARTYPE vt = VT_EMPTY;
  double number = 0.0;  // for the numeric types
  OleString text;       // for VT_BSTR
};

// How FakeHdaServer::CreateBrowse answers.
struct FakeCreateBrowseScript {
  HRESULT result = S_OK;          // a failure: nothing handed out
  WORD namespaceType = 1;         // OPCNSHierarchical
  std::vector<HRESULT> filterErrors;  // the code of filter i; S_OK past the end
  bool nullBrowser = false;       // succeed without a browser
  bool nullErrors = false;        // succeed without the error array
  std::shared_ptr<FakeBrowserScript> browser = std::make_shared<FakeBrowserScript>();
};

// What FakeHdaServer::CreateBrowse received.
struct FakeCreateBrowseRecord {
  std::atomic<LONG> calls{0};
  std::atomic<HRESULT> lastResult{S_OK};
  std::shared_ptr<FakeBrowserRecord> browsers = std::make_shared<FakeBrowserRecord>();

  std::mutex lock;  // guards the fields below
  DWORD count = 0;
  bool nullBuffers = false;  // one of the three filter arrays arrived null
  std::vector<DWORD> attributes;
  std::vector<WORD> operators;
  std::vector<RecordedFilterValue> filters;
};

// The reply of one CreateBrowse according to `script`, recorded in `record`.
HRESULT AnswerCreateBrowse(const FakeCreateBrowseScript& script, FakeCreateBrowseRecord& record,
                           DWORD dwCount, DWORD* pdwAttrID, WORD* pwOperator, VARIANT* vFilter,
                           IOPCHDA_Browser** pphBrowser, WORD* pwNamespaceType, HRESULT** ppErrors);

// Both aggregate the free-threaded marshaler, like the sample historian's.
class FakeBrowser final : public CountedObject, public IOPCHDA_Browser {
 public:
  // A new browser holding one reference for the caller.
  static com::ComPtr<FakeBrowser> Create(std::shared_ptr<FakeBrowserScript> script,
                                         std::shared_ptr<FakeBrowserRecord> record);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override;
  ULONG STDMETHODCALLTYPE AddRef() noexcept override;
  ULONG STDMETHODCALLTYPE Release() noexcept override;

  HRESULT STDMETHODCALLTYPE GetEnum(DWORD dwBrowseType, IEnumString** ppIEnumString) noexcept override;
  HRESULT STDMETHODCALLTYPE ChangeBrowsePosition(DWORD dwBrowseDirection, LPCWSTR szString) noexcept override;
  HRESULT STDMETHODCALLTYPE GetItemID(LPCWSTR szNode, LPWSTR* pszItemID) noexcept override;
  HRESULT STDMETHODCALLTYPE GetBranchPosition(LPWSTR* pszBranchPos) noexcept override;

 private:
  FakeBrowser(std::shared_ptr<FakeBrowserScript> script, std::shared_ptr<FakeBrowserRecord> record);
  ~FakeBrowser() override;

  const std::shared_ptr<FakeBrowserScript> script_;
  const std::shared_ptr<FakeBrowserRecord> record_;
  com::FreeThreadedMarshaler marshaler_;
};

class FakeEnumString final : public CountedObject, public IEnumString {
 public:
  // A new enumerator over the script's names as they are now, holding one reference for the
  // caller.
  static com::ComPtr<FakeEnumString> Create(const FakeBrowserScript& script,
                                            std::shared_ptr<FakeBrowserRecord> record);

  TVX_IUNKNOWN_METHODS
  HRESULT QueryInterfaceImpl(REFIID riid, void** ppv) noexcept;

  HRESULT STDMETHODCALLTYPE Next(ULONG celt, LPOLESTR* rgelt, ULONG* pceltFetched) noexcept override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG celt) noexcept override;
  HRESULT STDMETHODCALLTYPE Reset() noexcept override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumString** ppenum) noexcept override;

 private:
  FakeEnumString(const FakeBrowserScript& script, std::shared_ptr<FakeBrowserRecord> record);
  ~FakeEnumString() override;

  const FakeBrowserScript script_;
  const std::shared_ptr<FakeBrowserRecord> record_;
  std::mutex lock_;
  size_t position_ = 0;
  com::FreeThreadedMarshaler marshaler_;
};

}  // namespace tvx::test
