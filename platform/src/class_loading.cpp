// Native class loading: class objects registered in the process, in-process servers found in
// the registry, and the class objects of simulated remote nodes.
//
// No lock of ours is held while foreign code runs (a class factory, a library's initialisers)
// except the in-process server lock, which is recursive and held while a server's
// DllGetClassObject or DllCanUnloadNow runs, so that a server is never unloaded while it is
// being asked for a class object.
#include <windows.h>
#include <cguid.h>
#include <objbase.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "marshaling_internal.h"
#include "platform/test_hooks.h"
#include "system_internal.h"

using tvx::platform::hooks::RemoteActivation;
using tvx::platform::system::EqualNoCase;
using tvx::platform::system::MachineNameOf;
using tvx::platform::system::ReadClassesString;
using tvx::platform::system::WideString;

namespace {

// Answers COM activation requests by finding a class object and, in the instance calls, having it
// create the object. A local request tries the registrations of this process first and then the
// server libraries named in the registry; a remote one looks only at the factories stored for its
// node and leaves an activation record. The bookkeeping lives in one shared State whose two locks
// guard separate halves. Tables give up their references in two steps, taken out under the lock
// and released after it, so that a destructor may call back into these functions.
typedef HRESULT(STDAPICALLTYPE* GetClassObjectFunction)(REFCLSID, REFIID, LPVOID*);
typedef HRESULT(STDAPICALLTYPE* CanUnloadNowFunction)();

// One successful CoRegisterClassObject call. The same class or object may be registered several
// times, each time under its own cookie and with its own reference.
struct Registration {
  DWORD cookie = 0;
  CLSID clsid{};
  IUnknown* object = nullptr;  // one reference, given back by CoRevokeClassObject
  DWORD context = 0;
  DWORD flags = 0;
  // Set at the first hand-out. Only single-use registrations are judged by it: they serve one
  // request and are passed over from then on.
  bool used = false;
};

// A loaded server library. The entry owns one LoadLibraryW reference on the module, given back by
// CoFreeUnusedLibrariesEx. In a stored entry getClassObject is never null, while canUnloadNow may
// be.
struct InprocServer {
  WideString path;  // as the registry names it
  HMODULE module = nullptr;
  GetClassObjectFunction getClassObject = nullptr;
  CanUnloadNowFunction canUnloadNow = nullptr;
};

// The factories and the activation records of one simulated node. Names are compared without
// regard to case, and NodeClassesFor adds an entry only when the name has none.
struct NodeClasses {
  WideString node;
  std::vector<std::pair<CLSID, IClassFactory*>> factories;  // one reference each
  std::vector<RemoteActivation> activations;
};

struct State {
  std::mutex mutex;  // registrations and node classes
  std::vector<Registration> registrations;
  // Cookies start at 1 and are handed out in rising order.
  DWORD nextCookie = 1;
  std::vector<NodeClasses> nodes;

  // Recursive because a server's DllGetClassObject may itself ask for another class on the same
  // thread, which comes back to InprocClassObject.
  std::recursive_mutex serverMutex;  // in-process servers
  std::vector<InprocServer> servers;
};

// Created on first use and never deleted, so code that runs while the process exits, such as a
// static destructor revoking its class object, still finds it intact.
State& TheState() {
  static State* state = new State;
  return *state;
}

// The contexts a registration answers to. A multiple-use local server also serves its own process:
// registered with CLSCTX_LOCAL_SERVER (4) and REGCLS_MULTIPLEUSE it becomes 5, so a request for
// CLSCTX_INPROC_SERVER (1) matches as well.
DWORD EffectiveContext(const Registration& registration) {
  DWORD context = registration.context;
  if ((registration.flags & REGCLS_MULTIPLEUSE) && (context & CLSCTX_LOCAL_SERVER)) context |= CLSCTX_INPROC_SERVER;
  return context;
}

// The process's own class object for the class, AddRef-ed; null when there is none.
IUnknown* RegisteredClassObject(REFCLSID clsid, DWORD context) {
  State& state = TheState();
  std::lock_guard<std::mutex> lock(state.mutex);
  // Registration order decides: with several matches the earliest one wins, unless it is
  // single-use and already spent.
  for (Registration& registration : state.registrations) {
    if (!IsEqualCLSID(registration.clsid, clsid)) continue;
    if (!(EffectiveContext(registration) & context)) continue;
    // Single use is the absence of both bits, so other flags do not change it.
    const bool singleUse = (registration.flags & (REGCLS_MULTIPLEUSE | REGCLS_MULTI_SEPARATE)) == 0;
    if (singleUse && registration.used) continue;
    registration.used = true;
    // The caller's reference is taken under the lock; otherwise a concurrent CoRevokeClassObject
    // could release the last one before the caller has its own.
    registration.object->AddRef();
    return registration.object;
  }
  return nullptr;
}

// Builds a path such as CLSID\{...}\InprocServer32; a null subkey gives the class's own key.
WideString ClassKey(REFCLSID clsid, const char16_t* subkey) {
  OLECHAR text[39];  // the braced form and its terminator
  StringFromGUID2(clsid, text, 39);
  WideString path = u"CLSID\\";
  path += text;
  if (subkey) {
    path += u"\\";
    path += subkey;
  }
  return path;
}

// Gets a class object from a server library, loading the library on first use. The lock is held
// through the final call, so CoFreeUnusedLibrariesEx on another thread cannot unload the server in
// between.
HRESULT InprocClassObject(const WideString& path, REFCLSID clsid, REFIID riid, LPVOID* ppv) {
  State& state = TheState();
  std::lock_guard<std::recursive_mutex> lock(state.serverMutex);
  InprocServer* server = nullptr;
  for (InprocServer& candidate : state.servers) {
    if (candidate.path == path) server = &candidate;
  }
  if (!server) {
    HMODULE module = LoadLibraryW(path.c_str());
    if (!module) return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    // The search is repeated by module because two registry paths can lead to one library. The
    // entry keeps its first path, so a request by the other path loads and comes through here
    // again.
    for (InprocServer& candidate : state.servers) {
      if (candidate.module == module) server = &candidate;  // the same library under another name
    }
    if (server) {
      // The existing entry already holds a reference; this gives back the extra one just taken.
      FreeLibrary(module);
    } else {
      InprocServer loaded;
      loaded.path = path;
      loaded.module = module;
      loaded.getClassObject = reinterpret_cast<GetClassObjectFunction>(
          reinterpret_cast<void (*)()>(GetProcAddress(module, "DllGetClassObject")));
      loaded.canUnloadNow = reinterpret_cast<CanUnloadNowFunction>(
          reinterpret_cast<void (*)()>(GetProcAddress(module, "DllCanUnloadNow")));
      // A library without DllGetClassObject cannot serve classes, so it is released and not
      // remembered; the next request tries it afresh.
      if (!loaded.getClassObject) {
        FreeLibrary(module);
        return CO_E_ERRORINDLL;
      }
      state.servers.push_back(loaded);
      // Taken after push_back, which may move the elements and invalidate earlier pointers.
      server = &state.servers.back();
    }
  }
  return server->getClassObject(clsid, riid, ppv);
}

// Searches in a fixed order: registered objects, InprocServer32, LocalServer32. The first source
// found settles the result, so a registered object that refuses riid fails the call and the
// registry is not consulted.
HRESULT LocalClassObject(REFCLSID clsid, DWORD context, REFIID riid, LPVOID* ppv) {
  if (IUnknown* registered = RegisteredClassObject(clsid, context)) {
    const HRESULT hr = registered->QueryInterface(riid, ppv);
    registered->Release();
    return hr;
  }
  if (context & CLSCTX_INPROC_SERVER) {
    WideString path;
    // An empty path counts as no in-process server, and the search goes on to LocalServer32.
    if (ReadClassesString(ClassKey(clsid, u"InprocServer32"), &path) && !path.empty()) {
      return InprocClassObject(path, clsid, riid, ppv);
    }
  }
  if (context & CLSCTX_LOCAL_SERVER) {
    WideString command;
    // No server process is started here: a class that has a command line is reported as failing to
    // execute, which keeps it distinct from a class that is not registered at all.
    if (ReadClassesString(ClassKey(clsid, u"LocalServer32"), &command)) return CO_E_SERVER_EXEC_FAILURE;
  }
  return REGDB_E_CLASSNOTREG;
}

// The node a request goes to; false for a local request.
bool RemoteTarget(const COSERVERINFO* info, DWORD context, WideString* node) {
  // All three are needed for a remote request: server information, a name in it, and the
  // CLSCTX_REMOTE_SERVER bit. A name that means this machine still makes the request local.
  if (!info || !info->pwszName || !(context & CLSCTX_REMOTE_SERVER)) return false;
  *node = MachineNameOf(info->pwszName);
  return !tvx::platform::system::IsLocalMachineName(*node);
}

// Needs the state lock held by the caller. The pointer is good only until the nodes vector changes
// or the lock is released.
NodeClasses* FindNodeClasses(State& state, const WideString& node) {
  for (NodeClasses& entry : state.nodes) {
    if (EqualNoCase(entry.node, node)) return &entry;
  }
  return nullptr;
}

// The node's entry, made when it has none yet. With the lock held.
NodeClasses& NodeClassesFor(State& state, const WideString& node) {
  if (NodeClasses* entry = FindNodeClasses(state, node)) return *entry;
  state.nodes.push_back(NodeClasses());
  state.nodes.back().node = node;
  return state.nodes.back();
}

// The node's class object for the class, AddRef-ed.
HRESULT RemoteClassFactory(const WideString& node, REFCLSID clsid, IClassFactory** factory) {
  *factory = nullptr;
  // An unknown node looks like an unreachable machine, while a known node without the class gives
  // REGDB_E_CLASSNOTREG below.
  if (!tvx::platform::system::RemoteNodeExists(node)) return HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);
  State& state = TheState();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (NodeClasses* entry = FindNodeClasses(state, node)) {
    for (auto& registered : entry->factories) {
      if (IsEqualCLSID(registered.first, clsid)) {
        registered.second->AddRef();
        *factory = registered.second;
        return S_OK;
      }
    }
  }
  return REGDB_E_CLASSNOTREG;
}

// Appends to the node's history, failures included. Requests to unknown nodes are dropped, so they
// create no entry.
void RecordActivation(const WideString& node, const RemoteActivation& activation) {
  if (!tvx::platform::system::RemoteNodeExists(node)) return;
  State& state = TheState();
  std::lock_guard<std::mutex> lock(state.mutex);
  NodeClassesFor(state, node).activations.push_back(activation);
}

// For a request of several interfaces only the first is kept, next to their count.
RemoteActivation MakeActivation(REFCLSID clsid, DWORD context, ULONG count, const IID& first, HRESULT result) {
  RemoteActivation activation;
  activation.clsid = clsid;
  activation.clsctx = context;
  activation.interfaceCount = count;
  activation.firstInterface = first;
  activation.result = result;
  return activation;
}

// Call without the state lock: a Release may destroy a factory whose destructor comes back here,
// and the mutex is not recursive.
void ReleaseAll(std::vector<NodeClasses>& nodes) {
  for (NodeClasses& entry : nodes) {
    for (auto& registered : entry.factories) registered.second->Release();
  }
}

}  // namespace

namespace tvx::platform::system {

void ForgetRemoteNodeClasses(const WideString& name) {
  State& state = TheState();
  std::vector<NodeClasses> removed;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    for (auto it = state.nodes.begin(); it != state.nodes.end();) {
      if (EqualNoCase(it->node, name)) {
        // Moving the entry out carries its factory references along, so erasing the emptied
        // element releases nothing.
        removed.push_back(std::move(*it));
        it = state.nodes.erase(it);
      } else {
        ++it;
      }
    }
  }
  ReleaseAll(removed);
}

void ForgetAllRemoteNodeClasses() {
  State& state = TheState();
  std::vector<NodeClasses> removed;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    // The swap empties the table in one step; from then on the references belong to the local
    // vector alone.
    removed.swap(state.nodes);
  }
  ReleaseAll(removed);
}

}  // namespace tvx::platform::system

// The pvReserved argument carries the COSERVERINFO that may name another machine. The remote path
// records its outcome whether or not it succeeded; the local path records nothing.
HRESULT STDAPICALLTYPE CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved, REFIID riid,
                                        LPVOID* ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  WideString node;
  if (!RemoteTarget(static_cast<const COSERVERINFO*>(pvReserved), dwClsContext, &node)) {
    return LocalClassObject(rclsid, dwClsContext, riid, ppv);
  }
  IClassFactory* factory = nullptr;
  HRESULT hr = RemoteClassFactory(node, rclsid, &factory);
  if (SUCCEEDED(hr)) {
    // The stored factory is asked for riid, so a class that exists can still fail with the result
    // of this query, and that result is recorded.
    hr = factory->QueryInterface(riid, ppv);
    factory->Release();
  }
  RecordActivation(node, MakeActivation(rclsid, dwClsContext, 1, riid, hr));
  return hr;
}

// Has no server information, so it goes through LocalClassObject and leaves no activation record.
HRESULT STDAPICALLTYPE CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                                        LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // The runtime's own Global Interface Table, one per process.
  if (IsEqualCLSID(rclsid, CLSID_StdGlobalInterfaceTable)) {
    if (pUnkOuter) return CLASS_E_NOAGGREGATION;
    return tvx::platform::ProcessGlobalInterfaceTable()->QueryInterface(riid, ppv);
  }
  IClassFactory* factory = nullptr;
  HRESULT hr = LocalClassObject(rclsid, dwClsContext, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(pUnkOuter, riid, ppv);
  factory->Release();
  // A factory may fail and still leave something in the output; callers get null with every
  // failure.
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}

// Creates one object and queries it for every requested interface. Arguments are checked before
// the first write, so an entry without an interface id leaves the whole array untouched.
HRESULT STDAPICALLTYPE CoCreateInstanceEx(REFCLSID rclsid, IUnknown* punkOuter, DWORD dwClsCtx,
                                          COSERVERINFO* pServerInfo, DWORD dwCount, MULTI_QI* pResults) {
  if (dwCount == 0 || !pResults) return E_INVALIDARG;
  for (DWORD i = 0; i < dwCount; ++i) {
    if (!pResults[i].pIID) return E_INVALIDARG;
  }
  for (DWORD i = 0; i < dwCount; ++i) {
    pResults[i].pItf = nullptr;
    pResults[i].hr = E_NOINTERFACE;
  }

  WideString node;
  const bool remote = RemoteTarget(pServerInfo, dwClsCtx, &node);
  IClassFactory* factory = nullptr;
  HRESULT hr = S_OK;
  if (remote) {
    hr = punkOuter ? CLASS_E_NOAGGREGATION : RemoteClassFactory(node, rclsid, &factory);
  } else {
    hr = LocalClassObject(rclsid, dwClsCtx, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  }
  IUnknown* object = nullptr;
  if (SUCCEEDED(hr)) {
    // Created as IUnknown, the only interface COM allows to be requested when an outer object is
    // given; the requested ones are queried afterwards.
    hr = factory->CreateInstance(punkOuter, IID_IUnknown, reinterpret_cast<void**>(&object));
    factory->Release();
    if (SUCCEEDED(hr) && !object) hr = E_NOINTERFACE;
  }
  // Recorded before the single queries, so the result tells whether the object was created, not
  // how many interfaces it had.
  if (remote) RecordActivation(node, MakeActivation(rclsid, dwClsCtx, dwCount, *pResults[0].pIID, hr));
  // On failure every entry keeps a null pointer and E_NOINTERFACE.
  if (FAILED(hr)) return hr;

  DWORD obtained = 0;
  for (DWORD i = 0; i < dwCount; ++i) {
    pResults[i].hr = object->QueryInterface(*pResults[i].pIID, reinterpret_cast<void**>(&pResults[i].pItf));
    if (SUCCEEDED(pResults[i].hr)) {
      ++obtained;
    } else {
      pResults[i].pItf = nullptr;
    }
  }
  // Drops the creation reference. Each obtained interface holds its own; if there was none, the
  // object normally goes away here.
  object->Release();
  if (obtained == dwCount) return S_OK;
  // With three interfaces requested, two obtained give CO_S_NOTALLINTERFACES and none gives
  // E_NOINTERFACE. The former is a success code, so callers must look at each entry's hr.
  return obtained > 0 ? CO_S_NOTALLINTERFACES : E_NOINTERFACE;
}

HRESULT STDAPICALLTYPE CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk, DWORD dwClsContext, DWORD flags,
                                             LPDWORD lpdwRegister) {
  if (!pUnk || !lpdwRegister) return E_INVALIDARG;
  State& state = TheState();
  std::lock_guard<std::mutex> lock(state.mutex);
  Registration registration;
  registration.cookie = state.nextCookie++;
  registration.clsid = rclsid;
  registration.object = pUnk;
  registration.context = dwClsContext;
  registration.flags = flags;
  pUnk->AddRef();
  state.registrations.push_back(registration);
  *lpdwRegister = registration.cookie;
  return S_OK;
}

// Takes the entry out under the lock and releases the object after it. An unknown cookie, or one
// revoked before, gives E_INVALIDARG.
HRESULT STDAPICALLTYPE CoRevokeClassObject(DWORD dwRegister) {
  State& state = TheState();
  IUnknown* object = nullptr;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    for (auto it = state.registrations.begin(); it != state.registrations.end(); ++it) {
      if (it->cookie == dwRegister) {
        object = it->object;
        state.registrations.erase(it);
        break;
      }
    }
  }
  if (!object) return E_INVALIDARG;
  object->Release();
  return S_OK;
}

void STDAPICALLTYPE CoFreeUnusedLibraries() { CoFreeUnusedLibrariesEx(0, 0); }

void STDAPICALLTYPE CoFreeUnusedLibrariesEx(DWORD, DWORD) {
  State& state = TheState();
  std::vector<HMODULE> unload;
  {
    std::lock_guard<std::recursive_mutex> lock(state.serverMutex);
    for (auto it = state.servers.begin(); it != state.servers.end();) {
      // Only S_OK permits unloading. A server without DllCanUnloadNow cannot be asked and stays
      // loaded.
      if (it->canUnloadNow && it->canUnloadNow() == S_OK) {
        unload.push_back(it->module);
        it = state.servers.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Unloading runs the libraries' finalisers, so it waits until the server lock is free. The
  // entries are already gone, and a new request would load the library again with its own
  // reference.
  for (HMODULE module : unload) FreeLibrary(module);
}

// Reads the class id text under the ProgID's CLSID subkey and parses it into a local first, so the
// output is written only on success. A missing key and a malformed id both give CO_E_CLASSSTRING.
HRESULT STDAPICALLTYPE CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid) {
  if (!lpszProgID || !lpclsid) return E_INVALIDARG;
  WideString path(lpszProgID);
  path += u"\\CLSID";
  WideString text;
  if (!ReadClassesString(path, &text)) return CO_E_CLASSSTRING;
  CLSID clsid;
  if (FAILED(CLSIDFromString(text.c_str(), &clsid))) return CO_E_CLASSSTRING;
  *lpclsid = clsid;
  return S_OK;
}

// The text is returned in CoTaskMemAlloc memory, which the caller frees with CoTaskMemFree. A
// ProgID of 5 characters takes 6 with its terminator.
HRESULT STDAPICALLTYPE ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID) {
  if (!lplpszProgID) return E_INVALIDARG;
  *lplpszProgID = nullptr;
  WideString progId;
  if (!ReadClassesString(ClassKey(clsid, u"ProgID"), &progId)) return REGDB_E_CLASSNOTREG;
  auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((progId.size() + 1) * sizeof(OLECHAR)));
  if (!copy) return E_OUTOFMEMORY;
  for (size_t i = 0; i < progId.size(); ++i) copy[i] = progId[i];
  copy[progId.size()] = 0;
  *lplpszProgID = copy;
  return S_OK;
}

// ---- test hooks --------------------------------------------------------------------------------

namespace tvx::platform::hooks {

// Stores a factory for a class on an existing node, replacing an earlier one for the same class.
// The new reference is taken before the old one is released, so registering the same factory twice
// is harmless.
HRESULT RegisterRemoteClassObject(LPCWSTR node, REFCLSID clsid, IClassFactory* factory) {
  const WideString name = MachineNameOf(node);
  if (!factory || !system::RemoteNodeExists(name)) return E_INVALIDARG;
  State& state = TheState();
  IClassFactory* replaced = nullptr;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    NodeClasses* entry = &NodeClassesFor(state, name);
    factory->AddRef();
    bool stored = false;
    for (auto& registered : entry->factories) {
      if (IsEqualCLSID(registered.first, clsid)) {
        replaced = registered.second;
        registered.second = factory;
        stored = true;
      }
    }
    if (!stored) entry->factories.emplace_back(clsid, factory);
  }
  if (replaced) replaced->Release();
  return S_OK;
}

// An unknown node and a node without activations both give 0.
ULONG RemoteActivationCount(LPCWSTR node) {
  State& state = TheState();
  std::lock_guard<std::mutex> lock(state.mutex);
  NodeClasses* entry = FindNodeClasses(state, MachineNameOf(node));
  return entry ? static_cast<ULONG>(entry->activations.size()) : 0;
}

// Copies one record out under the lock, oldest first: after three activations the indexes 0 to 2
// are valid, and any other returns false with the output untouched.
bool GetRemoteActivation(LPCWSTR node, ULONG index, RemoteActivation* activation) {
  if (!activation) return false;
  State& state = TheState();
  std::lock_guard<std::mutex> lock(state.mutex);
  NodeClasses* entry = FindNodeClasses(state, MachineNameOf(node));
  if (!entry || index >= entry->activations.size()) return false;
  *activation = entry->activations[index];
  return true;
}

}  // namespace tvx::platform::hooks
