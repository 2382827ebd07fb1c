// The sample historian in this test process (its core library linked in), reachable by a ProgID
// of the test's own through a class object registered in the process, and the small argument
// builders the hardening tests share.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <atomic>
#include <initializer_list>
#include <memory>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "TVXHDAAuto.h"
#include "TVXHDASim.h"
#include "com/owners.h"
#include "support/counted_object.h"
#include "fake/fake_hda_server.h"
#include "server/server_object_factory.h"
#include "sim/sim_class_factory.h"
#include "support/automation_arguments.h"
#include "support/unfiltered_browser.h"

namespace tvx::test {

// While it lives, Connect(progId()) creates a new sample-historian session.
class InProcessHistorian {
 public:
  InProcessHistorian() {
    if (FAILED(sim::CTVXHDASimClassFactory::Create(IID_IClassFactory, factory_.put_void()))) return;
    progId_ = UniqueProgId("Historian");
    clsid_ = UniqueClassId();
    key_ = std::make_unique<ScopedProgIdKey>(progId_, ClassIdText(clsid_).c_str());
    if (!key_->ok()) return;
    if (FAILED(CoRegisterClassObject(clsid_, factory_.get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                     &cookie_)))
      return;
    // A session of its own, to command the historian (shutdown announcements, status).
    ok_ = SUCCEEDED(factory_->CreateInstance(nullptr, IID_ITVXHDASimControl, control_.put_void()));
  }
  ~InProcessHistorian() {
    control_.reset();
    if (cookie_) CoRevokeClassObject(cookie_);
  }
  InProcessHistorian(const InProcessHistorian&) = delete;
  InProcessHistorian& operator=(const InProcessHistorian&) = delete;

  bool ok() const { return ok_; }
  const OleString& progId() const { return progId_; }
  ITVXHDASimControl* control() { return control_.get(); }
  // A new session of the historian as its interface `iid`, for a test to call it directly.
  HRESULT NewSession(REFIID iid, void** ppv) { return factory_->CreateInstance(nullptr, iid, ppv); }

  HRESULT Connect(IOPCHDAAutoServer* server) {
    com::UniqueBstr name(SysAllocString(progId_.c_str()));
    VARIANT node;
    VariantInit(&node);
    node.vt = VT_ERROR;
    node.scode = DISP_E_PARAMNOTFOUND;
    return server->Connect(name.get(), node);
  }

 private:
  com::ComPtr<IClassFactory> factory_;
  com::ComPtr<ITVXHDASimControl> control_;
  OleString progId_;
  CLSID clsid_ = {};
  std::unique_ptr<ScopedProgIdKey> key_;
  DWORD cookie_ = 0;
  bool ok_ = false;
};

// An event sink that only counts what reaches it.
class CountingSink final : public CountedObject, public IDispatch {
 public:
  TVX_IUNKNOWN_METHODS
  HRESULT QueryInterfaceImpl(REFIID riid, void** ppv) noexcept {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDispatch) &&
        !IsEqualIID(riid, DIID_DIOPCHDAServerEvent))
      return E_NOINTERFACE;
    AddRef();
    *ppv = static_cast<IDispatch*>(this);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) noexcept override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) noexcept override {
    ++calls;
    return S_OK;
  }
  std::atomic<LONG> calls{0};
};

// The server handles of the demo plant's two items Plant.Boiler.Temperature and
// Plant.Tank1.Level from the server object's current session; empty when it cannot give them.
inline std::vector<LONG> DemoItemHandles(IOPCHDAAutoServer* server) {
  std::vector<LONG> handles;
  SAFEARRAY* ids = SafeArrayCreateVector(VT_BSTR, 1, 2);
  SAFEARRAY* clients = SafeArrayCreateVector(VT_I4, 1, 2);
  const OLECHAR* items[] = {OLESTR("Plant.Boiler.Temperature"), OLESTR("Plant.Tank1.Level")};
  for (LONG k = 1; ids && clients && k <= 2; ++k) {
    BSTR text = SysAllocString(items[k - 1]);
    SafeArrayPutElement(ids, &k, text);
    SysFreeString(text);
    SafeArrayPutElement(clients, &k, &k);
  }
  SAFEARRAY* servers = nullptr;
  SAFEARRAY* errors = nullptr;
  if (ids && clients && SUCCEEDED(server->GetItemHandles(2, &ids, &clients, &servers, &errors))) {
    for (LONG k = 1; k <= 2; ++k) {
      LONG handle = 0;
      if (SUCCEEDED(SafeArrayGetElement(servers, &k, &handle))) handles.push_back(handle);
    }
  }
  SafeArrayDestroy(ids);
  SafeArrayDestroy(clients);
  SafeArrayDestroy(servers);
  SafeArrayDestroy(errors);
  return handles;
}

// A server object connected to a new session of an in-process historian, with its four
// sub-interfaces: what the sweeps call every member of. A fixture derives from it beside its test
// base; each step that is refused is a fatal failure of ConnectServer.
class ConnectedServer {
 protected:
  void ConnectServer() {
    historian_ = std::make_unique<InProcessHistorian>();
    ASSERT_TRUE(historian_->ok());
    ASSERT_EQ(CreateServerObject(IID_IOPCHDAAutoServer, server_.put_void()), S_OK);
    ASSERT_EQ(historian_->Connect(server_.get()), S_OK);
    ASSERT_EQ(server_.As(IID_IOPCHDA_SyncReadDisp, &read_), S_OK);
    ASSERT_EQ(server_.As(IID_IOPCHDA_SyncUpdateDisp, &update_), S_OK);
    ASSERT_EQ(server_.As(IID_IOPCHDA_SyncAnnotationsDisp, &annotations_), S_OK);
    ASSERT_EQ(server_.As(IID_ITVXHDA_SyncReadDisp, &search_), S_OK);
  }
  // The sub-interfaces first, then the connection (a subscribed object lives as long as the
  // historian holds it), then the historian.
  void ReleaseServer() {
    read_.reset();
    update_.reset();
    annotations_.reset();
    search_.reset();
    if (server_) server_->Disconnect();
    server_.reset();
    historian_.reset();
  }

  std::unique_ptr<InProcessHistorian> historian_;
  com::ComPtr<IOPCHDAAutoServer> server_;
  com::ComPtr<IOPCHDA_SyncReadDisp> read_;
  com::ComPtr<IOPCHDA_SyncUpdateDisp> update_;
  com::ComPtr<IOPCHDA_SyncAnnotationsDisp> annotations_;
  com::ComPtr<ITVXHDA_SyncReadDisp> search_;
};

// A VARIANT cleared at scope exit.
struct Owned {
  VARIANT v;
  Owned() { VariantInit(&v); }
  explicit Owned(VARIANT from) : v(from) {}
  ~Owned() { VariantClear(&v); }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
};

// A one-based vector of `values` as VT_ARRAY | vt, owned by the caller.
template <class T>
VARIANT Vector(VARTYPE vt, std::initializer_list<T> values) {
  VARIANT v;
  VariantInit(&v);
  SAFEARRAY* array = SafeArrayCreateVector(vt, 1, static_cast<ULONG>(values.size()));
  if (!array) return v;
  LONG index = 1;
  for (T value : values) {
    if constexpr (std::is_same_v<T, BSTR>) {
      SafeArrayPutElement(array, &index, value);  // copies the string
    } else {
      SafeArrayPutElement(array, &index, &value);
    }
    ++index;
  }
  v.vt = static_cast<VARTYPE>(VT_ARRAY | vt);
  v.parray = array;
  return v;
}

}  // namespace tvx::test
