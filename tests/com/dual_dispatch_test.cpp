// The IDispatch layer's own work around the type library's Invoke: a caller's variable passed by
// reference for a pure [out] VARIANT* parameter gets a fresh VARIANT, whose result replaces the
// variable's old value only when the call succeeds; and careless callers' arguments are refused.
// The type information is scripted here, so this runs in both builds; the same rule through the
// real type library is tested under Wine (tests/typelib).
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <vector>

#include <gtest/gtest.h>

#include "com/dual_dispatch.h"
#include "com/error_info.h"
#include "com/owners.h"
#include "com/text.h"
#include "support/counted_object.h"
#include "support/leak_check.h"
#include "support/automation_arguments.h"

namespace tvx::test {
namespace {

using com::InvokeFromTypeInfo;
using com::OleString;

// The interface the scripted type information describes (its table is read once per process).
const IID kScriptedIid = {0x5c0d1e57, 0x0d15, 0x4a7c, {0x9e, 0x41, 0x21, 0x07, 0x3a, 0x6b, 0x11, 0x02}};
constexpr DISPID kRead = 5;        // a method Read(StartTime [in,out], NumItems, pData [out], pError [out])
constexpr DISPID kWithLocale = 6;  // a method Locale([lcid] long, pOut [out])

// Type information describing two members, in the shapes a type library gives them, whose
// Invoke behaves as a method would: it writes its [out] parameters without reading them.
class ScriptedTypeInfo final : public ITypeInfo, public CountedObject {
 public:
  ScriptedTypeInfo() {
    variantType_.vt = VT_VARIANT;
    auto param = [&](VARTYPE vt, USHORT flags) {
      ELEMDESC e{};
      if (vt == VT_PTR) {
        e.tdesc.vt = VT_PTR;
        e.tdesc.lptdesc = &variantType_;
      } else {
        e.tdesc.vt = vt;
      }
      e.paramdesc.wParamFlags = flags;
      return e;
    };
    // A property of the same DISPID as Read comes first: the invoke kind must tell them apart.
    propertyParams_ = {param(VT_PTR, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL)};
    readParams_ = {param(VT_PTR, PARAMFLAG_FIN | PARAMFLAG_FOUT), param(VT_I4, PARAMFLAG_FIN),
                   param(VT_PTR, PARAMFLAG_FOUT), param(VT_PTR, PARAMFLAG_FOUT)};
    localeParams_ = {param(VT_I4, PARAMFLAG_FIN | PARAMFLAG_FLCID), param(VT_PTR, PARAMFLAG_FOUT)};
    functions_.resize(3);
    Describe(&functions_[0], kRead, INVOKE_PROPERTYGET, &propertyParams_);
    Describe(&functions_[1], kRead, INVOKE_FUNC, &readParams_);
    Describe(&functions_[2], kWithLocale, INVOKE_FUNC, &localeParams_);
    attributes_.cFuncs = static_cast<WORD>(functions_.size());
  }

  HRESULT invokeResult = S_OK;
  // When Read fails: the description its member leaves (none when null). Given an EXCEPINFO, the
  // failure is reported there as the runtime does: its scode, and DISP_E_EXCEPTION.
  LPCOLESTR failureDescription = nullptr;
  // What the last Invoke saw for Read's parameters (or Locale's pOut as pData).
  struct Seen {
    bool called = false;
    VARIANT* startTime = nullptr;
    VARTYPE startTimeHeld = VT_ILLEGAL;
    VARIANT* data = nullptr;
    VARTYPE dataHeld = VT_ILLEGAL;
    VARIANT* error = nullptr;
    VARTYPE errorHeld = VT_ILLEGAL;
  } seen;
  LONG descriptionsOut = 0;  // GetTypeAttr/GetFuncDesc results not yet released

  TVX_IUNKNOWN_METHODS
  HRESULT QueryInterfaceImpl(REFIID riid, void** ppv) noexcept {
    return com::QueryInterfaceFromTable(riid, ppv, {{&IID_IUnknown, this}, {&IID_ITypeInfo, this}});
  }

  HRESULT STDMETHODCALLTYPE GetTypeAttr(TYPEATTR** out) noexcept override {
    ++descriptionsOut;
    *out = &attributes_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFuncDesc(UINT index, FUNCDESC** out) noexcept override {
    if (index >= functions_.size()) return TYPE_E_ELEMENTNOTFOUND;
    ++descriptionsOut;
    *out = &functions_[index];
    return S_OK;
  }
  void STDMETHODCALLTYPE ReleaseTypeAttr(TYPEATTR*) noexcept override { --descriptionsOut; }
  void STDMETHODCALLTYPE ReleaseFuncDesc(FUNCDESC*) noexcept override { --descriptionsOut; }

  HRESULT STDMETHODCALLTYPE Invoke(PVOID, MEMBERID memid, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO* exception,
                                   UINT*) noexcept override {
    seen = Seen{};
    seen.called = true;
    if (memid == kRead) {
      Take(params, 0, &seen.startTime, &seen.startTimeHeld);
      Take(params, 2, &seen.data, &seen.dataHeld);
      Take(params, 3, &seen.error, &seen.errorHeld);
      // [out]: written without reading (what was there is overwritten, not freed).
      if (seen.data) {
        seen.data->vt = VT_BSTR;
        seen.data->bstrVal = SysAllocString(OLESTR("data"));
      }
      if (seen.error) {
        seen.error->vt = VT_BSTR;
        seen.error->bstrVal = SysAllocString(OLESTR("error"));
      }
      if (FAILED(invokeResult) && failureDescription) com::ReportError(invokeResult, failureDescription);
      if (FAILED(invokeResult) && exception) {
        *exception = EXCEPINFO{};
        exception->scode = invokeResult;
        return DISP_E_EXCEPTION;
      }
      return invokeResult;
    }
    if (memid == kWithLocale) {
      Take(params, 0, &seen.data, &seen.dataHeld);  // the caller's first argument
      if (seen.data) {
        seen.data->vt = VT_I4;
        seen.data->lVal = 0x409;
      }
      return invokeResult;
    }
    return DISP_E_MEMBERNOTFOUND;
  }

  HRESULT STDMETHODCALLTYPE GetTypeComp(ITypeComp**) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetVarDesc(UINT, VARDESC**) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetNames(MEMBERID, BSTR*, UINT, UINT*) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetRefTypeOfImplType(UINT, HREFTYPE*) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetImplTypeFlags(UINT, INT*) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(LPOLESTR*, UINT, MEMBERID*) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDocumentation(MEMBERID, BSTR*, BSTR*, DWORD*, BSTR*) noexcept override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetDllEntry(MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*) noexcept override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetRefTypeInfo(HREFTYPE, ITypeInfo**) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddressOfMember(MEMBERID, INVOKEKIND, PVOID*) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID, PVOID*) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMops(MEMBERID, BSTR*) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetContainingTypeLib(ITypeLib**, UINT*) noexcept override { return E_NOTIMPL; }
  void STDMETHODCALLTYPE ReleaseVarDesc(VARDESC*) noexcept override {}

 private:
  static void Describe(FUNCDESC* f, DISPID id, INVOKEKIND kind, std::vector<ELEMDESC>* params) {
    *f = FUNCDESC{};
    f->memid = id;
    f->invkind = kind;
    f->funckind = FUNC_DISPATCH;
    f->cParams = static_cast<SHORT>(params->size());
    f->lprgelemdescParam = params->data();
  }

  // The VARIANT a by-reference argument for parameter `index` points to (named arguments by
  // their DISPID, positional ones in reverse order), and what it held on entry.
  static void Take(DISPPARAMS* params, UINT index, VARIANT** target, VARTYPE* held) {
    VARIANTARG* argument = nullptr;
    for (UINT i = 0; i < params->cNamedArgs; ++i) {
      if (params->rgdispidNamedArgs[i] == static_cast<DISPID>(index)) argument = &params->rgvarg[i];
    }
    const UINT positional = params->cArgs - params->cNamedArgs;
    if (!argument && index < positional) argument = &params->rgvarg[params->cArgs - 1 - index];
    if (!argument || argument->vt != (VT_BYREF | VT_VARIANT)) return;
    *target = argument->pvarVal;
    *held = argument->pvarVal->vt;
  }

  TYPEDESC variantType_{};
  TYPEATTR attributes_{};
  std::vector<ELEMDESC> propertyParams_, readParams_, localeParams_;
  std::vector<FUNCDESC> functions_;
};

OleString TextOf(const VARIANT& v) { return v.vt == VT_BSTR ? com::ToOleString(v.bstrVal) : OleString(); }

class DualDispatchTest : public LeakCheckedTest {
 protected:
  void SetUp() override {
    LeakCheckedTest::SetUp();
    info_ = new ScriptedTypeInfo();
    start_.vt = VT_DATE;
    start_.date = 46023.0;
    data_ = BstrValue(OLESTR("old data"));
    error_ = BstrValue(OLESTR("old error"));
    numItems_.vt = VT_I4;
    numItems_.lVal = 1;
  }
  void TearDown() override {
    EXPECT_EQ(info_->descriptionsOut, 0) << "every description taken was released";
    VariantClear(&data_);
    VariantClear(&error_);
    info_->Release();
    LeakCheckedTest::TearDown();
  }

  // Read(StartTime, NumItems, pData, pError) with the script host's shapes: every variable by
  // reference, the arguments in reverse order.
  HRESULT CallRead(VARIANT* data, VARIANT* error, EXCEPINFO* exception = nullptr) {
    VARIANTARG args[4] = {ByRefArgument(error), ByRefArgument(data), numItems_, ByRefArgument(&start_)};
    DISPPARAMS params = {args, nullptr, 4, 0};
    return InvokeFromTypeInfo(info_, kScriptedIid, nullptr, kRead, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                              nullptr, exception, nullptr);
  }

  ScriptedTypeInfo* info_ = nullptr;
  VARIANT start_{};
  VARIANT numItems_{};
  VARIANT data_{};
  VARIANT error_{};
};

TEST_F(DualDispatchTest, OutVariablesAreReplacedWhenTheCallSucceeds) {
  ASSERT_EQ(CallRead(&data_, &error_), S_OK);
  const auto& seen = info_->seen;
  ASSERT_TRUE(seen.called);
  EXPECT_NE(seen.data, &data_) << "the method got a VARIANT of its own";
  EXPECT_EQ(seen.dataHeld, VT_EMPTY);
  EXPECT_NE(seen.error, &error_);
  EXPECT_EQ(seen.errorHeld, VT_EMPTY);
  EXPECT_EQ(seen.startTime, &start_) << "an [in, out] parameter gets the caller's variable";
  EXPECT_EQ(seen.startTimeHeld, VT_DATE);
  // The old texts were released (the leak check proves it) and the results moved in.
  EXPECT_EQ(TextOf(data_), OLESTR("data"));
  EXPECT_EQ(TextOf(error_), OLESTR("error"));
}

TEST_F(DualDispatchTest, OutVariablesStayAsTheyWereWhenTheCallFails) {
  info_->invokeResult = DISP_E_EXCEPTION;
  EXPECT_EQ(CallRead(&data_, &error_), DISP_E_EXCEPTION);
  // What the method wrote before failing was cleared (the leak check proves it).
  EXPECT_EQ(TextOf(data_), OLESTR("old data"));
  EXPECT_EQ(TextOf(error_), OLESTR("old error"));
  EXPECT_EQ(start_.vt, VT_DATE);
}

TEST_F(DualDispatchTest, TheSameVariableForTwoOutputsKeepsTheLastResult) {
  ASSERT_EQ(CallRead(&data_, &data_), S_OK);
  EXPECT_EQ(TextOf(data_), OLESTR("error"));
}

TEST_F(DualDispatchTest, NamedAndLocaleParametersAreMatchedToTheirArguments) {
  // pError by name (DISPID 3), the other three by position.
  VARIANTARG args[4] = {ByRefArgument(&error_), ByRefArgument(&data_), numItems_, ByRefArgument(&start_)};
  DISPID named[1] = {3};
  DISPPARAMS params = {args, named, 4, 1};
  ASSERT_EQ(InvokeFromTypeInfo(info_, kScriptedIid, nullptr, kRead, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
  EXPECT_NE(info_->seen.error, &error_);
  EXPECT_EQ(TextOf(error_), OLESTR("error"));
  EXPECT_EQ(TextOf(data_), OLESTR("data"));

  // A locale parameter is not passed by the caller: its first argument is the [out] one.
  VARIANTARG one[1] = {ByRefArgument(&data_)};
  DISPPARAMS single = {one, nullptr, 1, 0};
  ASSERT_EQ(InvokeFromTypeInfo(info_, kScriptedIid, nullptr, kWithLocale, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &single, nullptr, nullptr, nullptr),
            S_OK);
  EXPECT_NE(info_->seen.data, &data_);
  ASSERT_EQ(data_.vt, VT_I4);
  EXPECT_EQ(data_.lVal, 0x409);
}

TEST_F(DualDispatchTest, OnlyACallersVariableIsAnOutput) {
  // An [out] VARIANT* given as a string variable: there is no VARIANT to put the result in.
  BSTR text = SysAllocString(OLESTR("by reference"));
  VARIANTARG others[4] = {ByRefArgument(&error_), ByRefArgument(&data_), numItems_, ByRefArgument(&start_)};
  others[2].vt = VT_BYREF | VT_BSTR;  // pData
  others[2].pbstrVal = &text;
  std::swap(others[1], others[2]);
  DISPPARAMS mixed = {others, nullptr, 4, 0};
  UINT argError = 99;
  EXPECT_EQ(InvokeFromTypeInfo(info_, kScriptedIid, nullptr, kRead, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &mixed,
                               nullptr, nullptr, &argError),
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argError, 1u);
  EXPECT_FALSE(info_->seen.called);
  EXPECT_EQ(TextOf(data_), OLESTR("old data"));
  EXPECT_EQ(com::ToOleString(text), OLESTR("by reference"));
  SysFreeString(text);
}

TEST_F(DualDispatchTest, ValuesForInOutParametersArePassedByReferenceToACopy) {
  BSTR text = SysAllocString(OLESTR("NOW-1D"));
  VARIANTARG args[4] = {ByRefArgument(&error_), ByRefArgument(&data_), numItems_, {}};
  VariantInit(&args[3]);
  args[3].vt = VT_BSTR;
  args[3].bstrVal = text;
  DISPPARAMS params = {args, nullptr, 4, 0};
  ASSERT_EQ(InvokeFromTypeInfo(info_, kScriptedIid, nullptr, kRead, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                               nullptr, nullptr, nullptr),
            S_OK);
  ASSERT_NE(info_->seen.startTime, nullptr);
  EXPECT_EQ(info_->seen.startTimeHeld, VT_BSTR) << "the member reads the value through a reference";
  EXPECT_EQ(args[3].vt, VT_BSTR);
  EXPECT_EQ(args[3].bstrVal, text) << "the caller's string stays the caller's";
  EXPECT_EQ(com::ToOleString(text), OLESTR("NOW-1D"));
  SysFreeString(text);  // the leak check proves the copy was freed
}

TEST_F(DualDispatchTest, CarelessCallersAreRefusedBeforeTheCall) {
  VARIANTARG args[1] = {ByRefArgument(&data_)};
  DISPID named[1] = {0};
  struct Row {
    const char* name;
    DISPPARAMS params;
    bool nullParams;
  };
  const Row rows[] = {
      {"no DISPPARAMS", {}, true},
      {"arguments without their array", {nullptr, nullptr, 1, 0}, false},
      {"named arguments without their DISPIDs", {args, nullptr, 1, 1}, false},
      {"more named arguments than arguments", {args, named, 1, 2}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DISPPARAMS params = row.params;
    EXPECT_EQ(InvokeFromTypeInfo(info_, kScriptedIid, nullptr, kRead, LOCALE_USER_DEFAULT, DISPATCH_METHOD, row.nullParams ? nullptr : &params,
                                 nullptr, nullptr, nullptr),
              E_INVALIDARG);
    EXPECT_FALSE(info_->seen.called);
  }
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  EXPECT_EQ(InvokeFromTypeInfo(info_, kScriptedIid, nullptr, kRead, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none,
                               nullptr, nullptr, nullptr),
            S_OK)
      << "no arguments need no array";

  LPOLESTR names[2] = {const_cast<LPOLESTR>(OLESTR("Read")), nullptr};
  DISPID ids[2] = {};
  EXPECT_EQ(com::CheckNamesArguments(nullptr, 1, ids), E_INVALIDARG);
  EXPECT_EQ(com::CheckNamesArguments(names, 1, nullptr), E_INVALIDARG);
  EXPECT_EQ(com::CheckNamesArguments(names, 2, ids), E_INVALIDARG) << "a null name";
  EXPECT_EQ(com::CheckNamesArguments(names, 1, ids), S_OK);
  EXPECT_EQ(com::CheckNamesArguments(nullptr, 0, nullptr), S_OK);
}

// A failing member's error object reaches EXCEPINFO; one left on the thread by an earlier call
// never does, and a success leaves none.
TEST_F(DualDispatchTest, AFailingMembersDescriptionReachesExcepinfo) {
  struct Row {
    const char* name;
    LPCOLESTR description;  // what the member leaves
    bool systemText;        // without one, the system's text for the code
  };
  const Row rows[] = {
      {"described by the member", OLESTR("not connected to a historian: call Connect first"), false},
      {"not described", nullptr, true},
  };
  WCHAR system[256] = {};
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                static_cast<DWORD>(E_FAIL), 0, system, 256, nullptr);
  while (length > 0 && (system[length - 1] == '\n' || system[length - 1] == '\r' || system[length - 1] == '.')) {
    system[--length] = 0;
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    com::ReportError(E_INVALIDARG, OLESTR("stale"));  // an earlier failure nobody took
    info_->invokeResult = E_FAIL;
    info_->failureDescription = row.description;
    EXCEPINFO exception{};
    EXPECT_EQ(CallRead(&data_, &error_, &exception), DISP_E_EXCEPTION);
    EXPECT_EQ(exception.scode, E_FAIL);
    EXPECT_EQ(com::ToOleString(exception.bstrSource), OLESTR("Quenvale.TarvixHDAAuto"));
    const OleString expected = row.systemText ? OleString(system) : OleString(row.description);
    EXPECT_EQ(com::ToOleString(exception.bstrDescription), expected);
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    com::ComPtr<IErrorInfo> left;
    EXPECT_EQ(GetErrorInfo(0, left.put()), S_FALSE) << "the error object went into EXCEPINFO";
  }

  com::ReportError(E_INVALIDARG, OLESTR("stale"));
  info_->invokeResult = S_OK;
  EXCEPINFO exception{};
  EXPECT_EQ(CallRead(&data_, &error_, &exception), S_OK);
  com::ComPtr<IErrorInfo> left;
  EXPECT_EQ(GetErrorInfo(0, left.put()), S_FALSE);

  // A caller without a record gets the member's code, and its description on the thread.
  info_->invokeResult = E_FAIL;
  info_->failureDescription = OLESTR("not connected to a historian: call Connect first");
  EXPECT_EQ(CallRead(&data_, &error_), E_FAIL);
  ASSERT_EQ(GetErrorInfo(0, left.put()), S_OK);
  com::UniqueBstr description;
  left->GetDescription(description.put());
  EXPECT_EQ(com::ToOleString(description.get()), OLESTR("not connected to a historian: call Connect first"));
}

// Arguments that do not fit the member's parameters are refused before it runs (Read takes
// StartTime, NumItems, pData and pError; the property of the same DISPID takes none).
TEST_F(DualDispatchTest, ArgumentsThatDoNotFitTheParametersRunNothing) {
  VARIANT result;
  VariantInit(&result);
  VARIANTARG four[5] = {ByRefArgument(&error_), ByRefArgument(&data_), numItems_, ByRefArgument(&start_), numItems_};
  VARIANTARG dangling = ByRefArgument(nullptr);
  VARIANT inner = ByRefArgument(&data_);
  VARIANTARG chained = ByRefArgument(&inner);
  VARIANTARG withDangling[4] = {ByRefArgument(&error_), ByRefArgument(&data_), numItems_, dangling};
  VARIANTARG withChain[4] = {ByRefArgument(&error_), ByRefArgument(&data_), numItems_, chained};
  VARIANTARG text[4] = {ByRefArgument(&error_), ByRefArgument(&data_), BstrValue(OLESTR("many")), ByRefArgument(&start_)};
  VARIANTARG byValue[4] = {ByRefArgument(&error_), numItems_, numItems_, ByRefArgument(&start_)};
  DISPID unknown[1] = {7};
  DISPID twice[2] = {3, 3};
  DISPID alsoPositional[1] = {0};
  DISPID lastTwo[2] = {3, 2};
  struct Row {
    const char* name;
    WORD flags;
    DISPPARAMS params;
    HRESULT expected;
    UINT argError;  // ~0u: not set
  };
  const Row rows[] = {
      {"five arguments for four", DISPATCH_METHOD, {four, nullptr, 5, 0}, DISP_E_BADPARAMCOUNT, ~0u},
      {"three arguments for four", DISPATCH_METHOD, {four, nullptr, 3, 0}, DISP_E_BADPARAMCOUNT, ~0u},
      {"an argument for a property", DISPATCH_PROPERTYGET, {four, nullptr, 1, 0}, DISP_E_BADPARAMCOUNT, ~0u},
      {"a name that is no parameter", DISPATCH_METHOD, {four, unknown, 4, 1}, DISP_E_PARAMNOTFOUND, 0},
      {"a name given twice", DISPATCH_METHOD, {four, twice, 4, 2}, DISP_E_PARAMNOTFOUND, 1},
      {"a name for a positional argument", DISPATCH_METHOD, {four, alsoPositional, 4, 1}, DISP_E_PARAMNOTFOUND, 0},
      {"a parameter missing among names", DISPATCH_METHOD, {four, lastTwo, 3, 2}, DISP_E_PARAMNOTOPTIONAL, ~0u},
      {"a reference without its target", DISPATCH_METHOD, {withDangling, nullptr, 4, 0}, E_INVALIDARG, 3},
      {"a reference to a reference", DISPATCH_METHOD, {withChain, nullptr, 4, 0}, E_INVALIDARG, 3},
      {"a count that is no number", DISPATCH_METHOD, {text, nullptr, 4, 0}, DISP_E_TYPEMISMATCH, 2},
      {"a value for an output", DISPATCH_METHOD, {byValue, nullptr, 4, 0}, DISP_E_TYPEMISMATCH, 1},
      {"a member of no such invoke kind", DISPATCH_PROPERTYPUT, {four, nullptr, 4, 0}, DISP_E_MEMBERNOTFOUND, ~0u},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DISPPARAMS params = row.params;
    UINT argError = ~0u;
    result.vt = VT_I4;  // what a careless caller leaves in its result
    EXPECT_EQ(InvokeFromTypeInfo(info_, kScriptedIid, nullptr, kRead, LOCALE_USER_DEFAULT, row.flags, &params,
                                 &result, nullptr, &argError),
              row.expected);
    EXPECT_EQ(argError, row.argError);
    EXPECT_FALSE(info_->seen.called);
    EXPECT_EQ(result.vt, VT_EMPTY);
  }
  VariantClear(&text[2]);
  EXPECT_EQ(TextOf(data_), OLESTR("old data"));
}

}  // namespace
}  // namespace tvx::test
