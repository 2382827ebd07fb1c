// A scriptable HDA server for tests: a COM object with IOPCHDA_Server, IConnectionPointContainer
// and an IOPCShutdown connection point, each of which can be switched off or made to fail. It
// records every call it receives, and allocates what it returns with CoTaskMemAlloc, so that a
// test can prove that the caller gave every byte back.
//
// Like the sample historian it aggregates the free-threaded marshaler, so the DLL keeps and uses
// its pointers as they are, from every apartment.
//
// The script is read at each call; set it before the call it is meant for. The record lives in
// a shared block that outlives the object, so a test can see the object's last Release.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <ocidl.h>
#include <olectl.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "com/free_threaded.h"
#include "com/text.h"
#include "com/owners.h"
#include "fake/fake_browser.h"
#include "fake/fake_event_search.h"
#include "fake/fake_items.h"
#include "fake/fake_sync_annotations.h"
#include "fake/fake_sync_read.h"
#include "fake/fake_sync_update.h"
#include "opchda.h"
#include "support/counted_object.h"
#include "support/ole_text.h"

namespace tvx::test {


struct FakeHdaScript {
  bool offerServer = true;         // QueryInterface answers IOPCHDA_Server
  bool offerContainer = true;      // QueryInterface answers IConnectionPointContainer
  bool offerShutdownPoint = true;  // FindConnectionPoint finds the IOPCShutdown point
  bool offerCommon = true;         // QueryInterface answers IOPCCommon
  bool offerSyncRead = true;       // ... IOPCHDA_SyncRead (the part FakeSyncRead)
  bool offerSyncUpdate = true;     // ... IOPCHDA_SyncUpdate (FakeSyncUpdate)
  bool offerSyncAnnotations = true;  // ... IOPCHDA_SyncAnnotations (FakeSyncAnnotations)
  bool offerEventSearch = true;    // ... ITVXHDA_SyncRead (FakeEventSearch)
  HRESULT findPointFailure = CONNECT_E_NOCONNECTION;  // its answer when the point is missing
  HRESULT adviseResult = S_OK;     // a failure here makes Advise fail, keeping no sink
  // A failure here makes Unadvise fail and keep the sink, as a historian whose process died
  // would (its reference stays until the sinks are dropped).
  HRESULT unadviseResult = S_OK;
  HRESULT statusResult = S_OK;     // a failure here makes GetHistorianStatus fail
  HRESULT statusSuccessCode = S_OK;  // the success code GetHistorianStatus returns

  DWORD status = 1;  // OPCHDAUp
  FILETIME currentTime = {};
  FILETIME startTime = {};
  WORD majorVersion = 0;
  WORD minorVersion = 0;
  WORD buildNumber = 0;
  bool nullStatusText = false;
  bool nullVendorText = false;
  OleString statusText = OLESTR("Running");
  OleString vendorText = OLESTR("Fake historian");

  FakeCreateBrowseScript createBrowse;  // CreateBrowse and the browsers it makes
};

struct FakeHdaRecord {
  std::atomic<LONG> references{0};
  std::atomic<bool> destroyed{false};
  std::atomic<LONG> statusCalls{0};
  std::atomic<LONG> commonQueries{0};  // QueryInterface calls for IOPCCommon, answered or not
  std::atomic<LONG> findPointCalls{0};
  std::atomic<LONG> adviseCalls{0};
  std::atomic<LONG> unadviseCalls{0};
  std::atomic<DWORD> lastAdviseCookie{0};    // the cookie given by the last successful Advise
  std::atomic<DWORD> lastUnadviseCookie{0};  // the cookie of the last Unadvise call
  std::atomic<LONG> sinksHeld{0};            // IOPCShutdown sinks the fake holds right now
  FakeCreateBrowseRecord createBrowse;       // CreateBrowse and the browsers it made
};

class FakeHdaServer final : public IOPCHDA_Server,
                            public IConnectionPointContainer,
                            public IConnectionPoint,
                            public IOPCCommon {
 public:
  // A new fake holding one reference for the caller.
  static com::ComPtr<FakeHdaServer> Create();

  // The object's identity, e.g. for FakeHdaRegistration.
  IUnknown* unknown() { return static_cast<IOPCHDA_Server*>(this); }

  FakeHdaScript& script() { return script_; }
  // The parts that answer the further HDA interfaces, each with its own script and record.
  FakeSyncRead& syncRead() { return syncRead_; }
  FakeSyncUpdate& syncUpdate() { return syncUpdate_; }
  FakeSyncAnnotations& syncAnnotations() { return syncAnnotations_; }
  FakeEventSearch& eventSearch() { return eventSearch_; }
  // Item handles, catalogues and IOPCCommon (fake_items.h).
  FakeItemsScript& items() { return items_; }
  FakeItemsRecord& itemsRecord() { return itemsRecord_; }
  const std::shared_ptr<FakeHdaRecord>& record() const { return record_; }

  // Calls ShutdownRequest on every advised sink (from a copy of the list, none of the fake's
  // locks held) and returns how many were called.
  int FireShutdown(LPCWSTR reason);
  // Lets go of every advised sink without being asked, as a departing server does.
  void DropSinks();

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

  // IConnectionPointContainer
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** ppEnum) noexcept override;
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) noexcept override;

  // IConnectionPoint (for IOPCShutdown)
  HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* pIID) noexcept override;
  HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** ppCPC) noexcept override;
  HRESULT STDMETHODCALLTYPE Advise(IUnknown* pUnkSink, DWORD* pdwCookie) noexcept override;
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD dwCookie) noexcept override;
  HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** ppEnum) noexcept override;

  // IOPCCommon
  HRESULT STDMETHODCALLTYPE SetLocaleID(LCID dwLcid) noexcept override;
  HRESULT STDMETHODCALLTYPE GetLocaleID(LCID* pdwLcid) noexcept override;
  HRESULT STDMETHODCALLTYPE QueryAvailableLocaleIDs(DWORD* pdwCount, LCID** pdwLcid) noexcept override;
  HRESULT STDMETHODCALLTYPE GetErrorString(HRESULT dwError, LPWSTR* ppString) noexcept override;
  HRESULT STDMETHODCALLTYPE SetClientName(LPCWSTR szName) noexcept override;

 private:
  FakeHdaServer();
  ~FakeHdaServer();

  struct Sink {
    DWORD cookie;
    IOPCShutdown* sink;  // one reference
  };

  FakeHdaScript script_;
  std::shared_ptr<FakeHdaRecord> record_;
  FakeSyncRead syncRead_;
  FakeSyncUpdate syncUpdate_;
  FakeSyncAnnotations syncAnnotations_;
  FakeEventSearch eventSearch_;
  FakeItemsScript items_;
  FakeItemsRecord itemsRecord_;
  std::mutex sinksLock_;
  std::vector<Sink> sinks_;
  DWORD nextCookie_ = 0x100;
  com::FreeThreadedMarshaler marshaler_;
};

// A class object whose CreateInstance hands out (a query of) one given object, or fails with a
// scripted HRESULT. Not counted in any module's lock count.
class FakeClassFactory final : public CountedObject, public IClassFactory {
 public:
  static com::ComPtr<FakeClassFactory> Create(IUnknown* object);

  HRESULT createResult = S_OK;  // a failure here is what CreateInstance returns
  std::atomic<LONG> failingCreates{-1};  // how many calls return that failure; -1: every call
  std::atomic<LONG> createCalls{0};

  // Makes each CreateInstance create a new fake with this script instead, so that the creator's
  // last Release really destroys it.
  void MakeFreshFakes(const FakeHdaScript& script);
  // The records of the fresh fakes made so far.
  std::vector<std::shared_ptr<FakeHdaRecord>> FreshRecords();

  TVX_IUNKNOWN_METHODS
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) noexcept override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) noexcept override;

 private:
  explicit FakeClassFactory(IUnknown* object);
  ~FakeClassFactory() override = default;

  HRESULT QueryInterfaceImpl(REFIID riid, void** ppv) noexcept;

  com::ComPtr<IUnknown> object_;
  std::mutex freshLock_;
  bool fresh_ = false;
  FakeHdaScript freshScript_;
  std::vector<std::shared_ptr<FakeHdaRecord>> freshRecords_;
};

// A ProgID of this test process (unique across the processes that run at once), and a fresh
// class identifier for it.
OleString UniqueProgId(const char* purpose);
CLSID UniqueClassId();
OleString ClassIdText(REFCLSID clsid);

// Writes the ProgID key HKEY_CURRENT_USER\Software\Classes\<progId> through the registry API:
// with a "CLSID" subkey whose unnamed value is `clsidText` (no value when clsidText is null, no
// subkey at all when withClsidKey is false). Where the user's classes do not show through
// HKEY_CLASSES_ROOT (Wine), the key is written through HKEY_CLASSES_ROOT instead. The whole key
// is removed again on destruction.
class ScopedProgIdKey {
 public:
  ScopedProgIdKey(const OleString& progId, const OLECHAR* clsidText, bool withClsidKey = true);
  ~ScopedProgIdKey();
  ScopedProgIdKey(const ScopedProgIdKey&) = delete;
  ScopedProgIdKey& operator=(const ScopedProgIdKey&) = delete;
  bool ok() const { return ok_; }

 private:
  bool Write(HKEY root, const OleString& path, const OLECHAR* clsidText, bool withClsidKey);

  OleString progId_;
  HKEY root_ = nullptr;  // where the key was written
  bool ok_ = false;
};

// Makes an object reachable by ProgID: a fresh class under a unique ProgID in the registry, and
// a class object for that class registered in the process (CoRegisterClassObject), so that
// CoCreateInstance and CoCreateInstanceEx find it. Natively the same class can also be put on a
// simulated remote node (RegisterOnNode), with or without the ProgID in the node's registry.
// Everything is undone on destruction.
class FakeHdaRegistration {
 public:
  explicit FakeHdaRegistration(IUnknown* object, bool registerProgIdLocally = true);
  ~FakeHdaRegistration();
  FakeHdaRegistration(const FakeHdaRegistration&) = delete;
  FakeHdaRegistration& operator=(const FakeHdaRegistration&) = delete;

  bool ok() const { return ok_; }
  const OleString& progId() const { return progId_; }
  REFCLSID clsid() const { return clsid_; }
  FakeClassFactory& factory() { return *factory_.get(); }

  // Natively: adds the remote node `node` (removed on destruction) with the class object, and
  // with the ProgID in its registry when withProgId. False where there are no remote nodes.
  bool RegisterOnNode(const OleString& node, bool withProgId);

 private:
  OleString progId_;
  CLSID clsid_;
  com::ComPtr<FakeClassFactory> factory_;
  DWORD classCookie_ = 0;
  std::unique_ptr<ScopedProgIdKey> localKey_;
  std::vector<OleString> nodes_;
  bool ok_ = false;
};

}  // namespace tvx::test
