#include "system_test_support.h"

#include <new>
#include <vector>

#if defined(TVX_NATIVE_PLATFORM)
#include "platform/test_hooks.h"
#endif

#define TVX_WIDE_TEXT(text) OLESTR(text)

namespace tvx::test {

OleString Ole(const char* ascii) {
  OleString text;
  for (const char* p = ascii; *p; ++p) text += static_cast<OLECHAR>(*p);
  return text;
}

OleString GuidText(REFGUID guid) {
  OLECHAR text[39];
  StringFromGUID2(guid, text, 39);
  return OleString(text);
}

OleString BesideProgram(const OleString& fileName) {
  OLECHAR path[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
  OleString program(path, length);
  const size_t separator = program.find_last_of(OLESTR("\\/"));
  if (separator == OleString::npos) return fileName;
  return program.substr(0, separator + 1) + fileName;
}

OleString ProbeFileName() { return OleString(TVX_WIDE_TEXT(TVX_PROBE_FILE)); }

OleString ProbePath() { return BesideProgram(ProbeFileName()); }

OleString ReadString(HKEY root, const OleString& path, LPCOLESTR valueName, bool* found) {
  *found = false;
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return OleString();
  DWORD type = 0;
  DWORD size = 0;
  OleString text;
  if (RegQueryValueExW(key, valueName, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ) {
    std::vector<OLECHAR> buffer(size / sizeof(OLECHAR) + 1, 0);
    if (RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<LPBYTE>(buffer.data()), &size) ==
        ERROR_SUCCESS) {
      text = buffer.data();
      *found = true;
    }
  }
  RegCloseKey(key);
  return text;
}

bool KeyExists(HKEY root, const OleString& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

ScratchKey::ScratchKey(const char* name) : path_(Ole("Software\\TvxPlatformSystemTest\\") + Ole(name)) {
  RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
  RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
}

ScratchKey::~ScratchKey() {
  if (key_) RegCloseKey(key_);
  RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
  // The common parent goes too once the last test has left it empty.
  RegDeleteKeyW(HKEY_CURRENT_USER, OLESTR("Software\\TvxPlatformSystemTest"));
}

ClassesCleanup::ClassesCleanup(OleString path) : path_(std::move(path)) {
  RegDeleteTreeW(HKEY_CLASSES_ROOT, path_.c_str());
}

ClassesCleanup::~ClassesCleanup() { RegDeleteTreeW(HKEY_CLASSES_ROOT, path_.c_str()); }

class CountingObject final : public IProbeCustom {
 public:
  explicit CountingObject(CountingFactory* factory) : factory_(factory) {
    InterlockedIncrement(&factory_->liveObjects_);
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IProbeCustom)) return E_NOINTERFACE;
    AddRef();
    *ppv = static_cast<IProbeCustom*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() noexcept override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
  ULONG STDMETHODCALLTYPE Release() noexcept override {
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  HRESULT STDMETHODCALLTYPE Ping(LONG* value) noexcept override {
    if (!value) return E_POINTER;
    *value = factory_->pingValue_;
    return S_OK;
  }

 private:
  ~CountingObject() { InterlockedDecrement(&factory_->liveObjects_); }

  CountingFactory* factory_;
  LONG volatile references_ = 0;
};

HRESULT STDMETHODCALLTYPE CountingFactory::QueryInterface(REFIID riid, void** ppv) noexcept {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) return E_NOINTERFACE;
  AddRef();
  *ppv = static_cast<IClassFactory*>(this);
  return S_OK;
}

ULONG STDMETHODCALLTYPE CountingFactory::AddRef() noexcept {
  return static_cast<ULONG>(InterlockedIncrement(&references_));
}

ULONG STDMETHODCALLTYPE CountingFactory::Release() noexcept {
  return static_cast<ULONG>(InterlockedDecrement(&references_));
}

HRESULT STDMETHODCALLTYPE CountingFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) noexcept {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  CountingObject* object = new (std::nothrow) CountingObject(this);
  if (!object) return E_OUTOFMEMORY;
  InterlockedIncrement(&created_);
  object->AddRef();
  const HRESULT hr = object->QueryInterface(riid, ppv);
  object->Release();
  return hr;
}

HRESULT STDMETHODCALLTYPE CountingFactory::LockServer(BOOL) noexcept { return S_OK; }

}  // namespace tvx::test

namespace tvx::test::nodes {

#if defined(TVX_NATIVE_PLATFORM)

namespace hooks = tvx::platform::hooks;

bool Add(LPCOLESTR name) { return hooks::AddRemoteNode(name); }
bool Remove(LPCOLESTR name) { return hooks::RemoveRemoteNode(name); }
void ResetRegistry() { hooks::ResetRegistry(); }
HRESULT RegisterClassObject(LPCOLESTR node, REFCLSID clsid, IClassFactory* factory) {
  return hooks::RegisterRemoteClassObject(node, clsid, factory);
}
ULONG RegistryConnections(LPCOLESTR node) { return hooks::RemoteRegistryConnectionCount(node); }
ULONG Activations(LPCOLESTR node) { return hooks::RemoteActivationCount(node); }
bool GetActivation(LPCOLESTR node, ULONG index, Activation* activation) {
  hooks::RemoteActivation record;
  if (!hooks::GetRemoteActivation(node, index, &record)) return false;
  *activation = {record.clsid, record.clsctx, record.interfaceCount, record.firstInterface, record.result};
  return true;
}

#else

bool Add(LPCOLESTR) { return false; }
bool Remove(LPCOLESTR) { return false; }
void ResetRegistry() {}
HRESULT RegisterClassObject(LPCOLESTR, REFCLSID, IClassFactory*) { return E_NOTIMPL; }
ULONG RegistryConnections(LPCOLESTR) { return 0; }
ULONG Activations(LPCOLESTR) { return 0; }
bool GetActivation(LPCOLESTR, ULONG, Activation*) { return false; }

#endif

}  // namespace tvx::test::nodes
