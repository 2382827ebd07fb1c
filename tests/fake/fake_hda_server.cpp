/*
 * Plays a whole HDA server inside the test process, from its registry keys and class object down
 * to its interfaces. FakeHdaRegistration registers a FakeClassFactory, which hands out either one
 * given object or a new FakeHdaServer for each create. The server answers from its script and
 * writes what happened to a shared record that also holds its reference count and survives it. The
 * read, update, annotation and event-search parts are members that use the server as their owner.
 * Shutdown sinks are guarded by sinksLock_, which must not be held while a sink is called or
 * released.
 */
#include "fake/fake_hda_server.h"

#include <cstring>
#include <new>

#include "support/registry_access.h"

#if defined(TVX_NATIVE_PLATFORM)
#include "platform/test_hooks.h"
#endif

namespace tvx::test {

using com::ComPtr;

namespace {

// A CoTaskMemAlloc copy of a text; false when out of memory.
bool CopyText(const OleString& text, LPWSTR* out) {
  // On failure *out is not written, so a caller that set it to null can free it without a check.
  const size_t bytes = (text.size() + 1) * sizeof(OLECHAR);
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!copy) return false;
  std::memcpy(copy, text.c_str(), bytes);
  *out = copy;
  return true;
}

}  // namespace

// ---- FakeHdaServer ----

FakeHdaServer::FakeHdaServer()
    : record_(std::make_shared<FakeHdaRecord>()),
      syncRead_(unknown()),
      syncUpdate_(unknown()),
      syncAnnotations_(unknown()),
      eventSearch_(unknown()) {}

FakeHdaServer::~FakeHdaServer() {
  // Sinks that were never unadvised are still owned here and are released with the server.
  for (Sink& s : sinks_) s.sink->Release();
  record_->sinksHeld = 0;
  record_->destroyed = true;
}

ComPtr<FakeHdaServer> FakeHdaServer::Create() {
  ComPtr<FakeHdaServer> fake(new FakeHdaServer());
  // The constructor takes no reference, so the one owned by the returned ComPtr is taken here.
  fake->AddRef();
  return fake;
}

// Returns how many sinks were called, whatever they answered.
int FakeHdaServer::FireShutdown(LPCWSTR reason) {
  std::vector<IOPCShutdown*> snapshot;
  {
    std::lock_guard<std::mutex> hold(sinksLock_);
    for (Sink& s : sinks_) {
      // The extra reference keeps a sink alive if it is unadvised before its turn in the loop
      // below.
      s.sink->AddRef();
      snapshot.push_back(s.sink);
    }
  }
  // Called without the lock, because a sink may call Unadvise from inside ShutdownRequest, and
  // that would deadlock on the same mutex.
  for (IOPCShutdown* sink : snapshot) {
    sink->ShutdownRequest(reason);
    sink->Release();
  }
  return static_cast<int>(snapshot.size());
}

// Forgets the sinks without any Unadvise from the client; a later Unadvise with one of their
// cookies gets CONNECT_E_NOCONNECTION.
void FakeHdaServer::DropSinks() {
  std::vector<Sink> dropped;
  {
    std::lock_guard<std::mutex> hold(sinksLock_);
    dropped.swap(sinks_);
    record_->sinksHeld = 0;
  }
  // A last Release can run the sink's own code, so it happens after the lock is gone.
  for (Sink& s : dropped) s.sink->Release();
}

HRESULT FakeHdaServer::QueryInterface(REFIID riid, void** ppv) noexcept {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // COM identity needs the same IUnknown pointer for every query. The class has several interface
  // bases, so the one from IOPCHDA_Server is used throughout.
  if (IsEqualIID(riid, IID_IUnknown)) {
    *ppv = static_cast<IOPCHDA_Server*>(this);
  } else if (IsEqualIID(riid, IID_IOPCHDA_Server) && script_.offerServer) {
    *ppv = static_cast<IOPCHDA_Server*>(this);
  } else if (IsEqualIID(riid, IID_IConnectionPointContainer) && script_.offerContainer) {
    *ppv = static_cast<IConnectionPointContainer*>(this);
  } else if (IsEqualIID(riid, IID_IOPCCommon)) {
    // Counted even when the interface is then refused, so a test can see that it was asked for.
    ++record_->commonQueries;
    if (!script_.offerCommon) return E_NOINTERFACE;
    *ppv = static_cast<IOPCCommon*>(this);
  } else if (IsEqualIID(riid, IID_IOPCHDA_SyncRead) && script_.offerSyncRead) {
    *ppv = static_cast<IOPCHDA_SyncRead*>(&syncRead_);
  } else if (IsEqualIID(riid, IID_IOPCHDA_SyncUpdate) && script_.offerSyncUpdate) {
    *ppv = static_cast<IOPCHDA_SyncUpdate*>(&syncUpdate_);
  } else if (IsEqualIID(riid, IID_IOPCHDA_SyncAnnotations) && script_.offerSyncAnnotations) {
    *ppv = static_cast<IOPCHDA_SyncAnnotations*>(&syncAnnotations_);
  } else if (IsEqualIID(riid, IID_ITVXHDA_SyncRead) && script_.offerEventSearch) {
    *ppv = static_cast<ITVXHDA_SyncRead*>(&eventSearch_);
  } else if (IsEqualIID(riid, IID_IMarshal)) {
    return marshaler_.QueryMarshal(unknown(), ppv);
  } else {
    return E_NOINTERFACE;
  }
  // One AddRef serves all the branches above that set *ppv, as the member interfaces share the
  // server's count.
  AddRef();
  return S_OK;
}

ULONG FakeHdaServer::AddRef() noexcept { return static_cast<ULONG>(++record_->references); }

ULONG FakeHdaServer::Release() noexcept {
  // The record is kept alive across the delete: it is what the test looks at afterwards.
  const std::shared_ptr<FakeHdaRecord> record = record_;
  const LONG left = --record->references;
  // The decision and the return use the local copy, since no member may be touched after the
  // delete.
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT FakeHdaServer::GetHistorianStatus(DWORD* pdwStatus, FILETIME* pftCurrentTime, FILETIME* pftStartTime,
                                          WORD* pwMajorVersion, WORD* pwMinorVersion, WORD* pwBuildNumber,
                                          LPWSTR* pszStatusString, LPWSTR* pszVendorInfo) noexcept {
  ++record_->statusCalls;
  // A scripted failure comes before the pointer check, so it is returned even for null arguments.
  if (FAILED(script_.statusResult)) return script_.statusResult;
  if (!pdwStatus || !pftCurrentTime || !pftStartTime || !pwMajorVersion || !pwMinorVersion || !pwBuildNumber ||
      !pszStatusString || !pszVendorInfo) {
    return E_INVALIDARG;
  }
  LPWSTR status = nullptr;
  LPWSTR vendor = nullptr;
  // Both texts are copied before any output is written, so running out of memory leaves all the
  // caller's variables as they were.
  if (!script_.nullStatusText && !CopyText(script_.statusText, &status)) return E_OUTOFMEMORY;
  if (!script_.nullVendorText && !CopyText(script_.vendorText, &vendor)) {
    // status may be null here when nullStatusText is set; CoTaskMemFree accepts that.
    CoTaskMemFree(status);
    return E_OUTOFMEMORY;
  }
  *pdwStatus = script_.status;
  *pftCurrentTime = script_.currentTime;
  *pftStartTime = script_.startTime;
  *pwMajorVersion = script_.majorVersion;
  *pwMinorVersion = script_.minorVersion;
  *pwBuildNumber = script_.buildNumber;
  *pszStatusString = status;
  *pszVendorInfo = vendor;
  return script_.statusSuccessCode;
}

HRESULT FakeHdaServer::CreateBrowse(DWORD dwCount, DWORD* pdwAttrID, WORD* pwOperator, VARIANT* vFilter,
                                    IOPCHDA_Browser** pphBrowser, WORD* pwNamespaceType, HRESULT** ppErrors) noexcept {
  return AnswerCreateBrowse(script_.createBrowse, record_->createBrowse, dwCount, pdwAttrID, pwOperator, vFilter,
                            pphBrowser, pwNamespaceType, ppErrors);
}

HRESULT FakeHdaServer::EnumConnectionPoints(IEnumConnectionPoints**) noexcept { return E_NOTIMPL; }

HRESULT FakeHdaServer::FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) noexcept {
  ++record_->findPointCalls;
  if (!ppCP) return E_POINTER;
  *ppCP = nullptr;
  // Only the shutdown interface has a connection point, and the server is that point itself, so
  // the reference handed out is one on the server.
  if (!IsEqualIID(riid, IID_IOPCShutdown)) return CONNECT_E_NOCONNECTION;
  if (!script_.offerShutdownPoint) return script_.findPointFailure;
  *ppCP = static_cast<IConnectionPoint*>(this);
  AddRef();
  return S_OK;
}

HRESULT FakeHdaServer::GetConnectionInterface(IID* pIID) noexcept {
  if (!pIID) return E_POINTER;
  *pIID = IID_IOPCShutdown;
  return S_OK;
}

HRESULT FakeHdaServer::GetConnectionPointContainer(IConnectionPointContainer** ppCPC) noexcept {
  if (!ppCPC) return E_POINTER;
  *ppCPC = static_cast<IConnectionPointContainer*>(this);
  AddRef();
  return S_OK;
}

HRESULT FakeHdaServer::Advise(IUnknown* pUnkSink, DWORD* pdwCookie) noexcept {
  ++record_->adviseCalls;
  // The cookie is cleared first, so it reads 0 after each failure below.
  if (pdwCookie) *pdwCookie = 0;
  if (!pUnkSink || !pdwCookie) return E_POINTER;
  if (FAILED(script_.adviseResult)) return script_.adviseResult;
  IOPCShutdown* sink = nullptr;
  // The reference from this query is the one kept in sinks_; Unadvise, DropSinks or the destructor
  // gives it back. The query runs before the lock is taken because it calls into the client's
  // object.
  if (FAILED(pUnkSink->QueryInterface(IID_IOPCShutdown, reinterpret_cast<void**>(&sink))) || !sink) {
    return CONNECT_E_CANNOTCONNECT;
  }
  std::lock_guard<std::mutex> hold(sinksLock_);
  // Cookies count up and are not taken back by Unadvise, so an old cookie does not match a newer
  // sink.
  const DWORD cookie = nextCookie_++;
  sinks_.push_back(Sink{cookie, sink});
  ++record_->sinksHeld;
  record_->lastAdviseCookie = cookie;
  *pdwCookie = cookie;
  return S_OK;
}

HRESULT FakeHdaServer::Unadvise(DWORD dwCookie) noexcept {
  ++record_->unadviseCalls;
  record_->lastUnadviseCookie = dwCookie;
  // A scripted failure leaves the sink in the list, still referenced.
  if (FAILED(script_.unadviseResult)) return script_.unadviseResult;
  IOPCShutdown* removed = nullptr;
  {
    std::lock_guard<std::mutex> hold(sinksLock_);
    for (auto it = sinks_.begin(); it != sinks_.end(); ++it) {
      if (it->cookie == dwCookie) {
        // The list's reference passes to this local and is released once the lock is free.
        removed = it->sink;
        sinks_.erase(it);
        --record_->sinksHeld;
        break;
      }
    }
  }
  if (!removed) return CONNECT_E_NOCONNECTION;
  removed->Release();
  return S_OK;
}

HRESULT FakeHdaServer::EnumConnections(IEnumConnections**) noexcept { return E_NOTIMPL; }

// The item-handle, catalogue and IOPCCommon members are in fake_items.cpp.

// ---- FakeClassFactory ----

FakeClassFactory::FakeClassFactory(IUnknown* object) : object_(ComPtr<IUnknown>::Copy(object)) {}

ComPtr<FakeClassFactory> FakeClassFactory::Create(IUnknown* object) {
  return ComPtr<FakeClassFactory>(new FakeClassFactory(object));
}

HRESULT FakeClassFactory::QueryInterfaceImpl(REFIID riid, void** ppv) noexcept {
  return com::QueryInterfaceFromTable(riid, ppv, {{&IID_IUnknown, this}, {&IID_IClassFactory, this}});
}

HRESULT FakeClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) noexcept {
  ++createCalls;
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  // failingCreates sets how many creates fail: with 2, the first two return createResult and the
  // third goes through. A negative number never runs out, and 0 lets creates succeed even though
  // createResult is a failure.
  if (FAILED(createResult) && failingCreates != 0) {
    if (failingCreates > 0) --failingCreates;
    return createResult;
  }
  std::unique_lock<std::mutex> hold(freshLock_);
  if (!fresh_) {
    // The lock guards only the fresh-fake settings, so it is dropped before calling into the
    // object.
    hold.unlock();
    return object_->QueryInterface(riid, ppv);
  }
  ComPtr<FakeHdaServer> fake = FakeHdaServer::Create();
  // The script is in place before the client can reach the server through any interface.
  fake->script() = freshScript_;
  freshRecords_.push_back(fake->record());
  hold.unlock();
  // The local reference ends on return, leaving the client's. If the query fails, the server is
  // destroyed at once, but its record stays in freshRecords_.
  return fake->QueryInterface(riid, ppv);
}

// Affects later creates only. Each new server gets its own copy of the script, so servers already
// handed out keep theirs.
void FakeClassFactory::MakeFreshFakes(const FakeHdaScript& script) {
  std::lock_guard<std::mutex> hold(freshLock_);
  fresh_ = true;
  freshScript_ = script;
}

std::vector<std::shared_ptr<FakeHdaRecord>> FakeClassFactory::FreshRecords() {
  std::lock_guard<std::mutex> hold(freshLock_);
  return freshRecords_;
}

HRESULT FakeClassFactory::LockServer(BOOL) noexcept { return S_OK; }

// ---- Names ----

namespace {

// Shared by ProgIDs and class IDs, so a number taken for one is skipped by the other.
std::atomic<LONG> g_uniqueCounter{0};

DWORD ProcessNumber() {
#if defined(TVX_NATIVE_PLATFORM)
  return 0;  // the native registry belongs to this process alone
#else
  return GetCurrentProcessId();
#endif
}

OleString Decimal(unsigned long value) {
  OleString digits;
  // The loop runs at least once, so 0 becomes "0". For 407 the digits 7, 0 and 4 are each put in
  // front of the last.
  do {
    digits.insert(digits.begin(), static_cast<OLECHAR>('0' + value % 10));
    value /= 10;
  } while (value != 0);
  return digits;
}

const OLECHAR kClassesKey[] = OLESTR("Software\\Classes\\");

}  // namespace

// For purpose "Server", process 4321 and counter 7, the name ends in "Server.4321.7". The purpose
// is widened character by character, so it should be plain ASCII.
OleString UniqueProgId(const char* purpose) {
  OleString name = OLESTR("Quenvale.FakeHDA.");
  for (const char* c = purpose; *c; ++c) name.push_back(static_cast<OLECHAR>(*c));
  name += OLESTR(".");
  name += Decimal(ProcessNumber());
  name += OLESTR(".");
  name += Decimal(static_cast<unsigned long>(++g_uniqueCounter));
  return name;
}

CLSID UniqueClassId() {
  // A fixed family of identifiers, told apart by process and counter.
  CLSID clsid = {0x5a1c0000, 0x7e11, 0x4b6d, {0x9a, 0x2f, 0x31, 0x08, 0x00, 0x00, 0x00, 0x00}};
  const DWORD process = ProcessNumber();
  const LONG counter = ++g_uniqueCounter;
  // The low half of Data1 is zero in the pattern, so counter 7 gives 0x5a1c0007. Only 16 bits are
  // used, so identifiers repeat after 65536 steps in one process.
  clsid.Data1 |= static_cast<DWORD>(counter & 0xFFFF);
  // The process number fills the last four bytes, highest first: 4321 is 0x10E1 and gives 00 00 10
  // E1.
  clsid.Data4[4] = static_cast<BYTE>(process >> 24);
  clsid.Data4[5] = static_cast<BYTE>(process >> 16);
  clsid.Data4[6] = static_cast<BYTE>(process >> 8);
  clsid.Data4[7] = static_cast<BYTE>(process);
  return clsid;
}

OleString ClassIdText(REFCLSID clsid) {
  // The text takes 38 characters with its braces and one more for the terminator, so 40 is enough.
  OLECHAR text[40] = {};
  StringFromGUID2(clsid, text, 40);
  return OleString(text);
}

// ---- ScopedProgIdKey ----

ScopedProgIdKey::ScopedProgIdKey(const OleString& progId, const OLECHAR* clsidText, bool withClsidKey)
    : progId_(progId) {
  // The current user's classes are tried first, since writing there normally needs no elevated
  // rights.
  if (!Write(HKEY_CURRENT_USER, OleString(kClassesKey) + progId, clsidText, withClsidKey)) return;
  // Lookups go through HKEY_CLASSES_ROOT, which may not show this user's classes. If the key
  // cannot be seen there, it is removed and written to that root directly.
  if (KeyExists(HKEY_CLASSES_ROOT, progId)) {
    root_ = HKEY_CURRENT_USER;
    ok_ = true;
    return;
  }
  RegDeleteTreeW(HKEY_CURRENT_USER, (OleString(kClassesKey) + progId).c_str());
  if (!Write(HKEY_CLASSES_ROOT, progId, clsidText, withClsidKey)) return;
  root_ = HKEY_CLASSES_ROOT;
  ok_ = true;
}

// Makes one of three shapes: a CLSID subkey holding the text, an empty CLSID subkey when the text
// is null, or just the ProgID key. Without the subkey the text is ignored.
bool ScopedProgIdKey::Write(HKEY root, const OleString& path, const OLECHAR* clsidText, bool withClsidKey) {
  const OleString keyPath = withClsidKey ? path + OLESTR("\\CLSID") : path;
  if (withClsidKey && clsidText) return WriteRegistryString(root, keyPath, nullptr, clsidText) == ERROR_SUCCESS;
  return CreateRegistryKey(root, keyPath) == ERROR_SUCCESS;
}

ScopedProgIdKey::~ScopedProgIdKey() {
  // root_ is set only after a successful write, and it tells which root to clear.
  if (root_ == HKEY_CURRENT_USER) {
    RegDeleteTreeW(HKEY_CURRENT_USER, (OleString(kClassesKey) + progId_).c_str());
  } else if (root_ == HKEY_CLASSES_ROOT) {
    RegDeleteTreeW(HKEY_CLASSES_ROOT, progId_.c_str());
  }
}

// ---- FakeHdaRegistration ----

FakeHdaRegistration::FakeHdaRegistration(IUnknown* object, bool registerProgIdLocally)
    : progId_(UniqueProgId("Server")), clsid_(UniqueClassId()), factory_(FakeClassFactory::Create(object)) {
  if (registerProgIdLocally) {
    localKey_ = std::make_unique<ScopedProgIdKey>(progId_, ClassIdText(clsid_).c_str());
    // Without a usable ProgID key no class object is registered, and ok_ is not set.
    if (!localKey_->ok()) return;
  }
  // REGCLS_MULTIPLEUSE lets the one factory serve any number of activations in this process.
  ok_ = SUCCEEDED(CoRegisterClassObject(clsid_, static_cast<IClassFactory*>(factory_.get()),
                                        CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &classCookie_));
}

FakeHdaRegistration::~FakeHdaRegistration() {
  // Revoked in the body, before the members go, so COM lets go of the factory and then the ProgID
  // key is removed. A zero cookie means nothing was registered.
  if (classCookie_) CoRevokeClassObject(classCookie_);
#if defined(TVX_NATIVE_PLATFORM)
  for (const OleString& node : nodes_) platform::hooks::RemoveRemoteNode(node.c_str());
#endif
}

bool FakeHdaRegistration::RegisterOnNode(const OleString& node, bool withProgId) {
#if defined(TVX_NATIVE_PLATFORM)
  if (!platform::hooks::AddRemoteNode(node.c_str())) return false;
  // Noted as soon as the node exists, so the destructor removes it even if a later step fails.
  nodes_.push_back(node);
  if (FAILED(platform::hooks::RegisterRemoteClassObject(node.c_str(), clsid_,
                                                        static_cast<IClassFactory*>(factory_.get())))) {
    return false;
  }
  // Without the ProgID, the class can be reached on the node only by its class ID.
  if (!withProgId) return true;
  com::RegistryKey root;
  // The ProgID goes into the node's own HKEY_LOCAL_MACHINE, not this machine's, so it resolves
  // only through that node's registry.
  if (RegConnectRegistryW(node.c_str(), HKEY_LOCAL_MACHINE, root.put()) != ERROR_SUCCESS) return false;
  const OleString path = OleString(kClassesKey) + progId_ + OLESTR("\\CLSID");
  return WriteRegistryString(root.get(), path, nullptr, ClassIdText(clsid_)) == ERROR_SUCCESS;
#else
  (void)node;
  (void)withProgId;
  return false;
#endif
}

}  // namespace tvx::test
