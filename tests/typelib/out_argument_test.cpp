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
#include "support/built_type_library.h"
#include "support/counted_object.h"
#include "support/leak_check.h"
#include "support/automation_arguments.h"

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
  HRESULT capabilitiesResult = S_OK;
  int readCalls = 0;
  VARTYPE startTimeHeld = VT_ILLEGAL;
  BSTR startTimeText = nullptr;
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
    return capabilitiesResult;
  }
  HRESULT STDMETHODCALLTYPE Read(VARIANT* StartTime, VARIANT*, LONG, VARIANT, VARIANT* pData,
                                 VARIANT* pError) noexcept override {
    ++readCalls;
    startTime = StartTime;
    startTimeHeld = StartTime->vt;
    startTimeText = StartTime->vt == VT_BSTR ? StartTime->bstrVal : nullptr;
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

class OutArgumentTest : public LeakCheckedTest {
 protected:
  void SetUp() override {
    LeakCheckedTest::SetUp();
    ComPtr<ITypeLib> library;
    ASSERT_EQ(tvx::test::LoadBuiltTypeLibrary(library.put()), S_OK);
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
    VARIANTARG args[6] = {ByRefArgument(&error_), ByRefArgument(&data_), handles_,
                          numItems,          ByRefArgument(&end_),  ByRefArgument(&start_)};
    DISPPARAMS params = {args, nullptr, 6, 0};
    EXCEPINFO exception{};
    UINT argError = 0;
    IOPCHDA_SyncAnnotationsDisp* instance = object_;
    const HRESULT hr = throughTheLayer
                           ? com::InvokeFromTypeInfo(info_.get(), IID_IOPCHDA_SyncAnnotationsDisp, instance, kRead, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                                                     nullptr, &exception, &argError)
                           : info_->Invoke(instance, kRead, DISPATCH_METHOD, &params, nullptr, &exception,
                                           &argError);
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    return hr;
  }

  // Any call through the layer; the exception record's texts are freed.
  HRESULT Call(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result, bool withException = false,
               UINT* argError = nullptr, SCODE* scode = nullptr) {
    EXCEPINFO exception{};
    IOPCHDA_SyncAnnotationsDisp* instance = object_;
    const HRESULT hr = com::InvokeFromTypeInfo(info_.get(), IID_IOPCHDA_SyncAnnotationsDisp, instance, id,
                                               LOCALE_USER_DEFAULT, flags, params, result,
                                               withException ? &exception : nullptr, argError);
    if (scode) *scode = exception.scode;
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

constexpr DISPID kCapabilities = 0x60020000;
constexpr DISPID kRelease = 0x60000002;  // IUnknown::Release, in the type information too

// The type library's Invoke alone would run a member given more arguments than it takes, run
// one whose output was given by value (and lose what it wrote), free a caller's string given
// for an [in, out] VARIANT*, lose a failing member's code without an exception record and leave
// a value in the result of a failed call. Through the layer none of that happens.
TEST_F(OutArgumentTest, CallsTheMemberCannotTakeRunNothing) {
  VARIANT numItems;
  VariantInit(&numItems);
  numItems.vt = VT_I4;
  numItems.lVal = 1;
  VARIANTARG seven[7] = {numItems, ByRefArgument(&error_), ByRefArgument(&data_), handles_, numItems,
                         ByRefArgument(&end_), ByRefArgument(&start_)};
  VARIANTARG outByValue[6] = {ByRefArgument(&error_), numItems, handles_, numItems, ByRefArgument(&end_), ByRefArgument(&start_)};
  DISPID unknown[1] = {6};
  struct Row {
    const char* name;
    DISPID id;
    WORD flags;
    DISPPARAMS params;
    HRESULT expected;
  };
  const Row rows[] = {
      {"seven arguments for six", kRead, DISPATCH_METHOD, {seven, nullptr, 7, 0}, DISP_E_BADPARAMCOUNT},
      {"an argument for a property", kCapabilities, DISPATCH_PROPERTYGET, {seven, nullptr, 1, 0}, DISP_E_BADPARAMCOUNT},
      {"a name that is no parameter", kRead, DISPATCH_METHOD, {seven, unknown, 7, 1}, DISP_E_PARAMNOTFOUND},
      {"an output given by value", kRead, DISPATCH_METHOD, {outByValue, nullptr, 6, 0}, DISP_E_TYPEMISMATCH},
      {"a member for vtable callers only", kRelease, DISPATCH_METHOD, {nullptr, nullptr, 0, 0}, DISP_E_MEMBERNOTFOUND},
  };
  const LONG references = object_->References();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DISPPARAMS params = row.params;
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(Call(row.id, row.flags, &params, &result), row.expected);
    EXPECT_EQ(result.vt, VT_EMPTY);
  }
  EXPECT_EQ(object_->readCalls, 0);
  EXPECT_EQ(object_->References(), references);
}

TEST_F(OutArgumentTest, AStringGivenByValueForAnInOutTimeStaysTheCallers) {
  VARIANT numItems;
  VariantInit(&numItems);
  numItems.vt = VT_I4;
  numItems.lVal = 1;
  BSTR text = SysAllocString(OLESTR("NOW-1D"));
  VARIANT start;
  VariantInit(&start);
  start.vt = VT_BSTR;
  start.bstrVal = text;
  VARIANTARG args[6] = {ByRefArgument(&error_), ByRefArgument(&data_), handles_, numItems, ByRefArgument(&end_), start};
  DISPPARAMS params = {args, nullptr, 6, 0};
  ASSERT_EQ(Call(kRead, DISPATCH_METHOD, &params, nullptr), S_OK);
  EXPECT_EQ(object_->startTimeHeld, VT_BSTR);
  EXPECT_NE(object_->startTimeText, text) << "the member reads a copy";
  EXPECT_EQ(args[5].bstrVal, text);
  EXPECT_EQ(com::ToOleString(text), OLESTR("NOW-1D"));
  SysFreeString(text);  // once: a second free would have corrupted the heap
}

TEST_F(OutArgumentTest, AFailingMembersCodeAndAnEmptyResult) {
  const HRESULT refused = static_cast<HRESULT>(0x80041234);
  object_->readResult = refused;
  EXPECT_EQ(Read(true), DISP_E_EXCEPTION) << "with an exception record the code travels in it";
  SCODE scode = 0;
  VARIANT numItems;
  VariantInit(&numItems);
  numItems.vt = VT_I4;
  numItems.lVal = 1;
  VARIANTARG args[6] = {ByRefArgument(&error_), ByRefArgument(&data_), handles_, numItems, ByRefArgument(&end_), ByRefArgument(&start_)};
  DISPPARAMS params = {args, nullptr, 6, 0};
  EXPECT_EQ(Call(kRead, DISPATCH_METHOD, &params, nullptr, true, nullptr, &scode), DISP_E_EXCEPTION);
  EXPECT_EQ(scode, refused);
  EXPECT_EQ(Call(kRead, DISPATCH_METHOD, &params, nullptr), refused) << "without one it is returned";

  object_->capabilitiesResult = refused;
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(Call(kCapabilities, DISPATCH_PROPERTYGET, &none, &result), refused);
  EXPECT_EQ(result.vt, VT_EMPTY) << "no typed zero is left in the result";
  object_->capabilitiesResult = S_OK;
  ASSERT_EQ(Call(kCapabilities, DISPATCH_PROPERTYGET | DISPATCH_METHOD, &none, &result), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
}

TEST_F(OutArgumentTest, AnObjectArgumentOfARefusedCallKeepsNoReference) {
  auto* probe = new AnnotationsObject();  // any object will do
  VARIANT handle;
  VariantInit(&handle);
  handle.vt = VT_DISPATCH;
  handle.pdispVal = probe;
  VARIANT notANumber;
  VariantInit(&notANumber);
  notANumber.vt = VT_BSTR;
  notANumber.bstrVal = SysAllocString(OLESTR("many"));
  VARIANTARG args[6] = {ByRefArgument(&error_), ByRefArgument(&data_), handle, notANumber, ByRefArgument(&end_), ByRefArgument(&start_)};
  DISPPARAMS params = {args, nullptr, 6, 0};
  UINT argError = 0;
  EXPECT_EQ(Call(kRead, DISPATCH_METHOD, &params, nullptr, false, &argError), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argError, 3u);
  EXPECT_EQ(object_->readCalls, 0);
  EXPECT_EQ(probe->References(), 1);
  VariantClear(&notANumber);
  probe->Release();
}

}  // namespace
}  // namespace tvx::test
