// Late binding through the real type library (oleaut32's ITypeInfo::Invoke, so Windows build
// only): a script host's variable passed by reference for an [out] VARIANT* of a dual interface
// reaches the method as a fresh empty VARIANT through the IDispatch layer, gets the result when
// the call succeeds and keeps its value when it fails; [in, out] parameters get the caller's own
// variable.
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <string>

#include "TVXHDAAuto.h"
#include "com/dual_dispatch.h"
#include "com/owners.h"
#include "com/text.h"
#include "support/counted_object.h"
#include "support/leak_check.h"

namespace tvx::test {
namespace {

using com::ComPtr;
using com::OleString;

constexpr DISPID kRead = 0x60020001;

// The vtable half of IOPCHDA_SyncAnnotationsDisp: Read reports what its parameters held on entry
// and writes its [out] parameters without reading them, as COM allows.
class AnnotationsObject final : public IOPCHDA_SyncAnnotationsDisp, public CountedObject {
 public:
  HRESULT readResult = S_OK;
  VARIANT* startTime = nullptr;
  VARIANT* data = nullptr;
  VARTYPE dataHeld = VT_ILLEGAL;
  VARTYPE errorHeld = VT_ILLEGAL;

  TVX_IUNKNOWN_METHODS
  HRESULT QueryInterfaceImpl(REFIID riid, void** ppv) noexcept {
    return com::QueryInterfaceFromTable(
        riid, ppv, {{&IID_IUnknown, this}, {&IID_IDispatch, this}, {&IID_IOPCHDA_SyncAnnotationsDisp, this}});
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) noexcept override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) noexcept override {
    return E_NOTIMPL;
  }

  HRESULT STDMETHODCALLTYPE get_Capabilities(LONG* capabilities) noexcept override {
    *capabilities = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Read(VARIANT* StartTime, VARIANT*, LONG, VARIANT, VARIANT* pData,
                                 VARIANT* pError) noexcept override {
    startTime = StartTime;
    data = pData;
    dataHeld = pData->vt;
    errorHeld = pError->vt;
    pData->vt = VT_BSTR;
    pData->bstrVal = SysAllocString(OLESTR("data"));
    pError->vt = VT_I4;
    pError->lVal = 7;
    return readResult;
  }
  HRESULT STDMETHODCALLTYPE Insert(LONG, VARIANT, VARIANT, VARIANT, VARIANT*) noexcept override {
    return E_NOTIMPL;
  }
};

VARIANT Reference(VARIANT* target) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BYREF | VT_VARIANT;
  v.pvarVal = target;
  return v;
}

class OutArgumentTest : public LeakCheckedTest {
 protected:
  void SetUp() override {
    LeakCheckedTest::SetUp();
    WCHAR path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    ASSERT_GT(length, 0u);
    std::basic_string<WCHAR> file(path, length);
    file.erase(file.find_last_of(OLESTR('\\')) + 1);
    file += OLESTR("TVXHDAAuto.tlb");
    ComPtr<ITypeLib> library;
    ASSERT_EQ(LoadTypeLibEx(file.c_str(), REGKIND_NONE, library.put()), S_OK);
    ASSERT_EQ(library->GetTypeInfoOfGuid(IID_IOPCHDA_SyncAnnotationsDisp, info_.put()), S_OK);
    object_ = new AnnotationsObject();
    start_.vt = VT_DATE;
    start_.date = 46023.0;
    end_ = start_;
    handles_.vt = VT_I4;
    handles_.lVal = 1;
  }
  void TearDown() override {
    VariantClear(&data_);
    VariantClear(&error_);
    object_->Release();
    info_.reset();
    LeakCheckedTest::TearDown();
  }

  // Read(StartTime, EndTime, NumItems, ServerHandle, pData, pError) as a script host calls it.
  HRESULT Read(bool throughTheLayer) {
    VARIANT numItems;
    VariantInit(&numItems);
    numItems.vt = VT_I4;
    numItems.lVal = 1;
    VARIANTARG args[6] = {Reference(&error_), Reference(&data_), handles_,
                          numItems,          Reference(&end_),  Reference(&start_)};
    DISPPARAMS params = {args, nullptr, 6, 0};
    EXCEPINFO exception{};
    UINT argError = 0;
    IOPCHDA_SyncAnnotationsDisp* instance = object_;
    const HRESULT hr = throughTheLayer
                           ? com::InvokeFromTypeInfo(info_.get(), IID_IOPCHDA_SyncAnnotationsDisp, instance, kRead, DISPATCH_METHOD, &params,
                                                     nullptr, &exception, &argError)
                           : info_->Invoke(instance, kRead, DISPATCH_METHOD, &params, nullptr, &exception,
                                           &argError);
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    return hr;
  }

  ComPtr<ITypeInfo> info_;
  AnnotationsObject* object_ = nullptr;
  VARIANT start_{};
  VARIANT end_{};
  VARIANT handles_{};
  VARIANT data_{};
  VARIANT error_{};
};

TEST_F(OutArgumentTest, TheTypeLibrarysInvokeAloneHandsTheOldValueOn) {
  // What the layer is for: without it, the method is given the caller's variable still holding
  // its value (a number here, so that overwriting it loses nothing).
  data_.vt = VT_I4;
  data_.lVal = 42;
  ASSERT_EQ(Read(false), S_OK);
  EXPECT_EQ(object_->dataHeld, VT_I4);
  EXPECT_EQ(object_->data, &data_);
}

TEST_F(OutArgumentTest, AVariableHoldingAValueIsReleasedAndReplaced) {
  data_.vt = VT_BSTR;
  data_.bstrVal = SysAllocString(OLESTR("old data"));
  error_.vt = VT_BSTR;
  error_.bstrVal = SysAllocString(OLESTR("old error"));
  ASSERT_EQ(Read(true), S_OK);
  EXPECT_EQ(object_->dataHeld, VT_EMPTY);
  EXPECT_EQ(object_->errorHeld, VT_EMPTY);
  EXPECT_NE(object_->data, &data_);
  EXPECT_EQ(object_->startTime, &start_) << "an [in, out] parameter is the caller's variable";
  ASSERT_EQ(data_.vt, VT_BSTR);
  EXPECT_EQ(com::ToOleString(data_.bstrVal), OLESTR("data"));
  ASSERT_EQ(error_.vt, VT_I4);
  EXPECT_EQ(error_.lVal, 7);
  // The old strings were freed: the leak check at the end proves it.
}

TEST_F(OutArgumentTest, AFailedCallLeavesTheVariablesAsTheyWere) {
  data_.vt = VT_BSTR;
  data_.bstrVal = SysAllocString(OLESTR("old data"));
  object_->readResult = E_FAIL;
  EXPECT_TRUE(FAILED(Read(true)));
  ASSERT_EQ(data_.vt, VT_BSTR);
  EXPECT_EQ(com::ToOleString(data_.bstrVal), OLESTR("old data"));
  EXPECT_EQ(error_.vt, VT_EMPTY);
  // What the method wrote before it failed was cleared: the leak check proves it.
}

}  // namespace
}  // namespace tvx::test
