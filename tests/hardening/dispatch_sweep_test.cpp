// Every allocation failed behind IDispatch: each member of every script object (the script
// DLL's objects over the server object, its tear-offs, a data object, the browser, the item-ID
// collection and an event record) and each member of every dual interface through the
// IDispatch layer, called as VBScript calls them, with their first, second, ... allocation
// failing: task allocations natively, `new (std::nothrow)` in both builds (the dual interfaces'
// Invoke needs the type library's own, so their sweep means something under Wine). Every call
// answers (success, or a failure with its code in the exception record), leaves the result
// VT_EMPTY and the script's variables as they were when it fails, and leaves nothing behind.
//
// The number of allocation points each member reached is printed; it is not asserted.
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TVXHDAAuto.h"
#include "com/dual_dispatch.h"
#include "com/module_lock.h"
#include "com/owners.h"
#include "com/text.h"
#include "hardening/in_process_historian.h"
#include "script/script_object.h"
#include "support/allocation_sweep.h"
#include "support/leak_check.h"
#include "support/nothrow_new_failure.h"

namespace tvx::test {
namespace {

using com::ComPtr;

constexpr DATE kStart = 46083.0;  // inside the demo plant's history

std::string Narrow(LPCOLESTR text) {
  std::string narrow;
  for (; text && *text; ++text) narrow.push_back(static_cast<char>(*text));
  return narrow;
}

// The arguments of one call, as VBScript passes them: variables by reference (VT_BYREF|VT_VARIANT),
// arrays of VARIANTs from 0, numbers as doubles or longs. Owns everything.
class ScriptArguments {
 public:
  ScriptArguments() = default;
  ~ScriptArguments() {
    for (VARIANT& v : values_) VariantClear(&v);
    for (VARIANT& v : variables_) VariantClear(&v);
  }
  ScriptArguments(const ScriptArguments&) = delete;
  ScriptArguments& operator=(const ScriptArguments&) = delete;

  void Value(const VARIANT& v) { values_.push_back(v); }
  void Long(LONG n) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = n;
    Value(v);
  }
  void Text(const OLECHAR* text) { Value(BstrValue(text)); }
  // A variable holding `v` (an earlier value, for outputs), passed by reference.
  void Variable(const VARIANT& v) {
    variables_.push_back(v);
    VARIANT reference;
    VariantInit(&reference);
    reference.vt = VT_BYREF | VT_VARIANT;
    reference.pvarVal = &variables_.back();
    values_.push_back(reference);
  }
  // Array(...) of VARIANTs from 0, holding `count` copies of `element`.
  void Array(const VARIANT& element, ULONG count) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, count);
    for (LONG k = 0; array && k < static_cast<LONG>(count); ++k) SafeArrayPutElement(array, &k, const_cast<VARIANT*>(&element));
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_VARIANT;
    v.parray = array;
    Value(v);
  }

  // The DISPPARAMS (arguments reversed).
  DISPPARAMS* params(bool put) {
    reversed_.assign(values_.rbegin(), values_.rend());
    putName_ = DISPID_PROPERTYPUT;
    params_ = DISPPARAMS{reversed_.empty() ? nullptr : reversed_.data(), put ? &putName_ : nullptr,
                         static_cast<UINT>(reversed_.size()), put ? 1u : 0u};
    return &params_;
  }
  // True while every variable still holds what it was given (what a failed call must leave).
  bool VariablesHold(VARTYPE vt) const {
    for (const VARIANT& v : variables_) {
      if (v.vt != vt && v.vt != VT_DATE) return false;
    }
    return true;
  }

 private:
  std::deque<VARIANT> values_;
  std::deque<VARIANT> variables_;
  std::vector<VARIANTARG> reversed_;
  DISPID putName_ = DISPID_PROPERTYPUT;
  DISPPARAMS params_{};
};

// Arguments a script gives for one parameter of a script member; `handles` are valid handles.
void ArgumentFor(const script::ScriptParam& param, LONG handle, ScriptArguments* args) {
  using script::ParamKind;
  VARIANT element;
  VariantInit(&element);
  switch (param.kind) {
    case ParamKind::kIn:
    case ParamKind::kOptional:
      if (param.vt == VT_BSTR) {
        args->Text(OLESTR("Plant.Boiler.Temperature"));
      } else if (param.vt == VT_VARIANT) {
        element.vt = VT_R8;
        element.dblVal = handle;
        args->Array(element, 1);
      } else {
        args->Long(param.vt == VT_I2 ? 1 : handle);
      }
      break;
    case ParamKind::kTime:
    case ParamKind::kInOutTime:
      args->Variable(DateArgument(param.kind == ParamKind::kTime ? kStart + 0.5 : kStart));
      break;
    case ParamKind::kCount:
      args->Long(1);
      break;
    case ParamKind::kArray:
      switch (param.vt) {
        case VT_BSTR: element = BstrValue(OLESTR("Plant.Boiler.Temperature")); break;
        case VT_DATE: element = DateArgument(kStart + 0.25); break;
        case VT_I2: element.vt = VT_I2; element.iVal = 1; break;
        default: element.vt = VT_R8; element.dblVal = handle; break;
      }
      args->Array(element, 1);
      VariantClear(&element);
      break;
    case ParamKind::kOut:
      args->Variable(BstrValue(OLESTR("earlier")));
      break;
    case ParamKind::kRetval:
      break;
  }
}

class DispatchSweepTest : public LeakCheckedTest, protected ConnectedServer {
 protected:
  void SetUp() override {
    // Once per process: what the first late-bound calls load for good (the type information,
    // the member descriptions) is not the sweep's.
    static bool warm = false;
    if (!warm) {
      warm = true;
      Build();
      if (HasFatalFailure()) return;
      WarmUp();
      Release();
    }
    LeakCheckedTest::SetUp();
    moduleLocks_ = com::ModuleLockCount();
    Build();
  }
  void TearDown() override {
    Release();
    EXPECT_EQ(com::ModuleLockCount(), moduleLocks_) << "objects left alive";
    LeakCheckedTest::TearDown();
  }

  void Build() {
    ConnectServer();
    if (HasFatalFailure()) return;
    const std::vector<LONG> handles = DemoItemHandles(server_.get());
    ASSERT_FALSE(handles.empty());
    handle_ = handles[0];
    FetchObjects();
  }
  void Release() {
    data_.reset();
    event_.reset();
    collection_.reset();
    browser_.reset();
    ReleaseServer();
  }

  // Every member of every dual interface called once.
  void WarmUp() {
    const AllocationHook none{[] { return LONG{0}; }, [](LONG) {}};
    SweepDualInterfaces(none);
  }

  void FetchObjects() {
    Owned start(DateArgument(kStart)), end(DateArgument(kStart + 1)), handles(Vector<LONG>(VT_I4, {handle_}));
    Owned data, errors;
    ASSERT_EQ(read_->ReadRaw(&start.v, &end.v, 3, 0, 0, 1, handles.v, &data.v, &errors.v), S_OK);
    LONG k = 1;
    ComPtr<IDispatch> element;
    ASSERT_EQ(SafeArrayGetElement(data.v.parray, &k, element.put()), S_OK);
    ASSERT_EQ(element.As(IID_IOPCHDA_DataDisp, &data_), S_OK);

    Owned from(DateArgument(kStart - 1)), to(DateArgument(kStart + 7)), ids(Vector<LONG>(VT_I4, {3}));
    VARIANT severity;
    VariantInit(&severity);
    severity.vt = VT_I4;
    severity.lVal = 1;
    Owned values(Vector<VARIANT>(VT_VARIANT, {severity})), categories(Vector<LONG>(VT_I4, {0}));
    Owned searchErrors, events;
    LONG count = 0;
    ASSERT_TRUE(SUCCEEDED(search_->SearchRead(&from.v, &to.v, 1, 1, ids.v, values.v, categories.v, &searchErrors.v,
                                              &count, &events.v)));
    ASSERT_EQ(SafeArrayGetElement(events.v.parray, &k, element.put()), S_OK);
    ASSERT_EQ(element.As(IID_ITVXHDA_EventDisp, &event_), S_OK);

    ASSERT_EQ(CreateUnfilteredBrowser(server_.get(), browser_.put()), S_OK);
    ComPtr<IDispatch> names;
    ASSERT_TRUE(SUCCEEDED(browser_->GetEnum(OPCFlat, names.put())));
    ASSERT_EQ(names.As(IID_IOPCHDA_EnumItemIDsDisp, &collection_), S_OK);
  }

  // Sweeps every member of the script object over `inner` with `hook`'s allocations failing.
  template <class Interface>
  void SweepScriptObject(const char* kind, Interface* inner, const AllocationHook& hook) {
    ComPtr<IDispatch> object;
    ASSERT_EQ(script::CScriptObject<Interface>::Create(inner, server_.get(), object.put()), S_OK);
    const script::MemberTable<Interface> table = script::Members(static_cast<Interface*>(nullptr));
    for (size_t m = 0; m < table.count; ++m) {
      const script::ScriptMember<Interface>& member = table.members[m];
      // Connect and Disconnect change the session under the other members: swept elsewhere.
      if (member.id == 0x60020011 || member.id == 0x60020012) continue;
      const bool put = member.kind == script::MemberKind::kPut;
      const WORD flags = put ? DISPATCH_PROPERTYPUT
                             : (member.kind == script::MemberKind::kGet ? DISPATCH_PROPERTYGET : DISPATCH_METHOD);
      const int points = SweepAllocations(
          hook,
          [&] {
            ScriptArguments args;
            for (const script::ScriptParam& param : member.params) ArgumentFor(param, handle_, &args);
            VARIANT result;
            VariantInit(&result);
            EXCEPINFO exception{};
            const HRESULT hr = object->Invoke(member.id, IID_NULL, LOCALE_USER_DEFAULT, flags, args.params(put), &result,
                                              &exception, nullptr);
            if (FAILED(hr)) {
              EXPECT_EQ(result.vt, VT_EMPTY) << "a failed call left a result";
              EXPECT_TRUE(args.VariablesHold(VT_BSTR)) << "a failed call wrote the script's variables";
            }
            VariantClear(&result);
            const HRESULT code = hr == DISP_E_EXCEPTION ? exception.scode : hr;
            SysFreeString(exception.bstrSource);
            SysFreeString(exception.bstrDescription);
            SysFreeString(exception.bstrHelpFile);
            return code;
          },
          [&](HRESULT hr) {
            EXPECT_TRUE(SUCCEEDED(hr) || hr == E_OUTOFMEMORY || hr == E_FAIL || hr == E_INVALIDARG ||
                        hr == DISP_E_TYPEMISMATCH || hr == static_cast<HRESULT>(0xC0040007) /* OPC_E_INVALIDHANDLE */ ||
                        HRESULT_FACILITY(hr) == FACILITY_ITF)
                << kind << "." << Narrow(member.name) << ": 0x" << std::hex << hr;
          });
      std::printf("  %s.%s: %d\n", kind, Narrow(member.name).c_str(), points - 1);
    }
  }

  // Sweeps every member of `object`'s dual interface `iid` through IDispatch, each parameter a
  // VBScript variable holding a plausible value (a handle, a time, an array of VARIANTs).
  void SweepDualInterface(const char* kind, IDispatch* object, REFIID iid, const AllocationHook& hook) {
    ComPtr<ITypeInfo> info;
    if (FAILED(com::GetInterfaceTypeInfo(iid, LOCALE_USER_DEFAULT, info.put()))) {
      // No type information (natively): Invoke refuses before it allocates anything.
      DISPPARAMS none{nullptr, nullptr, 0, 0};
      VARIANT result;
      VariantInit(&result);
      EXPECT_TRUE(FAILED(object->Invoke(0x60020000, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, &result,
                                        nullptr, nullptr)));
      EXPECT_EQ(result.vt, VT_EMPTY);
      return;
    }
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
    const UINT functions = attributes->cFuncs;
    info->ReleaseTypeAttr(attributes);
    for (UINT f = 0; f < functions; ++f) {
      FUNCDESC* d = nullptr;
      ASSERT_EQ(info->GetFuncDesc(f, &d), S_OK);
      const DISPID id = d->memid;
      const WORD kinds = static_cast<WORD>(d->invkind);
      const bool restricted = (d->wFuncFlags & FUNCFLAG_FRESTRICTED) != 0;
      std::vector<VARTYPE> types;
      for (SHORT p = 0; p < d->cParams; ++p) {
        const TYPEDESC& t = d->lprgelemdescParam[p].tdesc;
        types.push_back(t.vt == VT_PTR && t.lptdesc ? static_cast<VARTYPE>(VT_BYREF | t.lptdesc->vt) : t.vt);
      }
      info->ReleaseFuncDesc(d);
      if (restricted || id == 0x60020011 || id == 0x60020012) continue;
      const bool put = (kinds & (INVOKE_PROPERTYPUT | INVOKE_PROPERTYPUTREF)) != 0;
      const int points = SweepAllocations(
          hook,
          [&] {
            ScriptArguments args;
            for (VARTYPE vt : types) {
              if (vt == VT_I4 || vt == VT_I2) {
                args.Long(vt == VT_I2 ? 1 : handle_);
              } else if (vt == VT_BSTR) {
                args.Text(OLESTR("Plant.Boiler.Temperature"));
              } else if (vt == (VT_BYREF | VT_VARIANT) || (vt & VT_BYREF)) {
                args.Variable(DateArgument(kStart));
              } else {
                args.Value(Vector<LONG>(VT_I4, {handle_}));
              }
            }
            VARIANT result;
            VariantInit(&result);
            const HRESULT hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, kinds, args.params(put), &result,
                                              nullptr, nullptr);
            if (FAILED(hr)) {
              EXPECT_EQ(result.vt, VT_EMPTY) << "a failed call left a result";
            }
            VariantClear(&result);
            return hr;
          },
          [&](HRESULT hr) {
            EXPECT_NE(hr, DISP_E_EXCEPTION) << "the member's code is returned as it is";
            EXPECT_TRUE(SUCCEEDED(hr) || hr == E_OUTOFMEMORY || hr == E_FAIL || hr == E_INVALIDARG ||
                        hr == DISP_E_TYPEMISMATCH || HRESULT_FACILITY(hr) == FACILITY_ITF)
                << kind << " DISPID 0x" << std::hex << id << ": 0x" << hr;
          });
      std::printf("  %s 0x%08lX: %d\n", kind, static_cast<unsigned long>(id), points - 1);
    }
  }

  void SweepDualInterfaces(const AllocationHook& hook) {
    SweepDualInterface("server", server_.get(), IID_IOPCHDAAutoServer, hook);
    SweepDualInterface("read", read_.get(), IID_IOPCHDA_SyncReadDisp, hook);
    SweepDualInterface("update", update_.get(), IID_IOPCHDA_SyncUpdateDisp, hook);
    SweepDualInterface("annotations", annotations_.get(), IID_IOPCHDA_SyncAnnotationsDisp, hook);
    SweepDualInterface("event search", search_.get(), IID_ITVXHDA_SyncReadDisp, hook);
    SweepDualInterface("data", data_.get(), IID_IOPCHDA_DataDisp, hook);
    SweepDualInterface("browser", browser_.get(), IID_IOPCHDA_BrowserDisp, hook);
    SweepDualInterface("item IDs", collection_.get(), IID_IOPCHDA_EnumItemIDsDisp, hook);
    SweepDualInterface("event", event_.get(), IID_ITVXHDA_EventDisp, hook);
  }

  void SweepEveryScriptObject(const AllocationHook& hook) {
    SweepScriptObject<IOPCHDAAutoServer>("script server", server_.get(), hook);
    SweepScriptObject<IOPCHDA_SyncReadDisp>("script read", read_.get(), hook);
    SweepScriptObject<IOPCHDA_SyncUpdateDisp>("script update", update_.get(), hook);
    SweepScriptObject<IOPCHDA_SyncAnnotationsDisp>("script annotations", annotations_.get(), hook);
    SweepScriptObject<ITVXHDA_SyncReadDisp>("script event search", search_.get(), hook);
    SweepScriptObject<IOPCHDA_DataDisp>("script data", data_.get(), hook);
    SweepScriptObject<IOPCHDA_BrowserDisp>("script browser", browser_.get(), hook);
    SweepScriptObject<IOPCHDA_EnumItemIDsDisp>("script item IDs", collection_.get(), hook);
    SweepScriptObject<ITVXHDA_EventDisp>("script event", event_.get(), hook);
  }

  ComPtr<IOPCHDA_DataDisp> data_;
  ComPtr<ITVXHDA_EventDisp> event_;
  ComPtr<IOPCHDA_BrowserDisp> browser_;
  ComPtr<IOPCHDA_EnumItemIDsDisp> collection_;
  LONG handle_ = 0;
  LONG moduleLocks_ = 0;
};

TEST_F(DispatchSweepTest, ScriptObjectsWithTaskAllocationsFailing) {
  TVX_REQUIRE_NATIVE_HOOKS();
  SweepEveryScriptObject(kTaskAllocations);
}

TEST_F(DispatchSweepTest, ScriptObjectsWithObjectAllocationsFailing) {
  SweepEveryScriptObject(kNothrowNewAllocations);
}

TEST_F(DispatchSweepTest, DualInterfacesThroughIDispatch) {
  SweepDualInterfaces(kNothrowNewAllocations);
  if (CanInjectAllocationFailures()) SweepDualInterfaces(kTaskAllocations);
  // GetIDsOfNames and GetTypeInfo take nothing that an allocation failure could leave behind.
  SweepAllocations(kNothrowNewAllocations, [&] {
    LPOLESTR names[] = {const_cast<LPOLESTR>(OLESTR("ReadRaw")), const_cast<LPOLESTR>(OLESTR("pData"))};
    DISPID ids[2] = {};
    return read_->GetIDsOfNames(IID_NULL, names, 2, LOCALE_USER_DEFAULT, ids);
  }, [](HRESULT) {});
}

}  // namespace
}  // namespace tvx::test
