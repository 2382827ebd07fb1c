// What the server object's tests share: a fixture holding a server object and a fake HDA server
// registered under a ProgID, and a recording event sink.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#include <ocidl.h>
#include <olectl.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "TVXHDAAuto.h"
#include "com/module_lock.h"
#include "com/owners.h"
#include "fake/fake_hda_server.h"
#include "opchda.h"
#include "server/server_object_factory.h"
#include "support/automation_arguments.h"
#include "support/counted_object.h"
#include "support/leak_check.h"

namespace tvx::test {

using com::ComPtr;
using com::UniqueBstr;

inline OleString Text(BSTR text) { return text ? OleString(text, SysStringLen(text)) : OleString(); }

// A client's event sink: IDispatch, answering DIOPCHDAServerEvent unless told otherwise. It
// records every Invoke with its arguments and counts its references.
class RecordingSink final : public CountedObject, public IDispatch {
 public:
  struct Call {
    DISPID dispid;
    IID iid;
    LCID lcid;
    WORD flags;
    UINT argCount;
    UINT namedCount;
    VARTYPE argType;
    bool nullText;
    OleString text;
    bool resultPointer;
    bool exceptionPointer;
    bool argErrorPointer;
  };

  static ComPtr<RecordingSink> Create() {
    ComPtr<RecordingSink> sink(new RecordingSink());
    return sink;
  }

  HRESULT queryResult = S_OK;   // a failure here is what QueryInterface for the event returns
  HRESULT invokeResult = S_OK;  // what Invoke returns
  std::function<void()> onInvoke;  // runs inside Invoke, after the call is recorded

  LONG references() const { return References(); }
  std::vector<Call> calls() {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
  }

  TVX_IUNKNOWN_METHODS
  HRESULT QueryInterfaceImpl(REFIID riid, void** ppv) noexcept {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(riid, DIID_DIOPCHDAServerEvent) && FAILED(queryResult)) return queryResult;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDispatch) &&
        !IsEqualIID(riid, DIID_DIOPCHDAServerEvent)) {
      return E_NOINTERFACE;
    }
    AddRef();
    *ppv = static_cast<IDispatch*>(this);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) noexcept override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* exception, UINT* argError) noexcept override {
    Call call{dispid, riid, lcid, flags, 0, 0, VT_EMPTY, true, OleString(), result != nullptr,
              exception != nullptr, argError != nullptr};
    if (params) {
      call.argCount = params->cArgs;
      call.namedCount = params->cNamedArgs;
      if (params->cArgs > 0 && params->rgvarg) {
        call.argType = params->rgvarg[0].vt;
        if (call.argType == VT_BSTR) {
          call.nullText = params->rgvarg[0].bstrVal == nullptr;
          call.text = Text(params->rgvarg[0].bstrVal);
        }
      }
    }
    {
      std::lock_guard<std::mutex> hold(lock_);
      calls_.push_back(call);
    }
    if (onInvoke) onInvoke();
    return invokeResult;
  }

 private:
  RecordingSink() = default;
  ~RecordingSink() = default;

  std::mutex lock_;
  std::vector<Call> calls_;
};

// A server object, a fake HDA server and its registration; every test ends with all of them
// gone, the module's lock count back where it was and no task memory left alive.
class ServerTest : public LeakCheckedTest {
 protected:
  void SetUp() override {
    LeakCheckedTest::SetUp();
    moduleLocks_ = com::ModuleLockCount();
    fake_ = FakeHdaServer::Create();
    record_ = fake_->record();
    registration_ = std::make_unique<FakeHdaRegistration>(fake_->unknown());
    ASSERT_TRUE(registration_->ok());
    ASSERT_EQ(CreateServerObject(IID_IOPCHDAAutoServer, server_.put_void()), S_OK);
  }

  void TearDown() override {
    server_.reset();
    registration_.reset();
    fake_.reset();
    EXPECT_TRUE(record_->destroyed) << "the fake HDA server still has references";
    EXPECT_EQ(com::ModuleLockCount(), moduleLocks_);
    LeakCheckedTest::TearDown();
  }

  FakeHdaScript& script() { return fake_->script(); }
  FakeHdaRecord& record() { return *record_; }

  HRESULT ConnectTo(const OleString& progId, const VARIANT& node) {
    UniqueBstr name = Bstr(progId);
    return server_->Connect(name.get(), node);
  }
  HRESULT ConnectFake() { return ConnectTo(registration_->progId(), OmittedArgument()); }

  // True when the server object reaches an HDA server (HistorianStatus reaches GetHistorianStatus).
  bool Connected() {
    const LONG before = record_->statusCalls;
    LONG status = 0;
    server_->get_HistorianStatus(&status);
    return record_->statusCalls != before;
  }

  ComPtr<IConnectionPoint> EventPoint() {
    ComPtr<IConnectionPointContainer> container;
    EXPECT_EQ(server_.As(IID_IConnectionPointContainer, &container), S_OK);
    ComPtr<IConnectionPoint> point;
    EXPECT_EQ(container->FindConnectionPoint(DIID_DIOPCHDAServerEvent, point.put()), S_OK);
    return point;
  }

  // The reference that the fake holds on the server object while subscribed, and the test's
  // fake reference, are both counted here.
  LONG FakeReferences() const { return record_->references; }

  LONG moduleLocks_ = 0;
  ComPtr<FakeHdaServer> fake_;
  std::shared_ptr<FakeHdaRecord> record_;
  std::unique_ptr<FakeHdaRegistration> registration_;
  ComPtr<IOPCHDAAutoServer> server_;
};

}  // namespace tvx::test
