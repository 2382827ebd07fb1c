// The member engine behind the script objects' Invoke, driven directly with a member of its own:
// counts taken from arrays, outputs into the script's variables or into an outputs object, and
// the error descriptions of refused arguments and failing members.
#include <gtest/gtest.h>

#include "com/owners.h"
#include "com/text.h"
#include "script/script_class_factory.h"
#include "script/script_invoke.h"
#include "support/allocation_sweep.h"
#include "support/leak_check.h"

namespace tvx::script {
namespace {

using com::OleString;
using com::UniqueVariant;

// Release(NumItems, ServerHandles, Errors): each error is the handle plus 100.
const ScriptParam kParams[] = {
    Count(OLESTR("NumItems")),
    ArrayOf(OLESTR("ServerHandles"), VT_I4, OLESTR("NumItems")),
    Out(OLESTR("Errors"), VT_ARRAY | VT_I4),
};
// The last number is the count of entries in kParams. Their order gives the indexes that Release
// uses on its frame: 0 for NumItems, 1 for ServerHandles and 2 for Errors.
const MemberDescription kReleaseMember{OLESTR("Release"), MemberKind::kMethod, kParams, 3};

struct Calls {
  int count = 0;
  HRESULT fail = S_OK;
  LPCOLESTR described = nullptr;  // the description TVXHDAAuto leaves with the failure
};

HRESULT Release(const void*, void* inner, Frame& frame) {
  // The engine passes the inner pointer through untyped. Each call in this fixture gives it the
  // address of calls_, so the cast fits.
  Calls* calls = static_cast<Calls*>(inner);
  ++calls->count;
  if (FAILED(calls->fail)) return calls->described ? com::ReportError(calls->fail, calls->described) : calls->fail;
  // The count is there even when the script left NumItems out, because kParams ties it to
  // ServerHandles: two handles give 2.
  const LONG n = frame.Long(0);
  SAFEARRAY* errors = SafeArrayCreateVector(VT_I4, 1, static_cast<ULONG>(n));
  if (!errors) return E_OUTOFMEMORY;
  for (LONG k = 1; k <= n; ++k) {
    LONG handle = 0;
    // One index serves both arrays because the frame holds the handles from 1, although the
    // script's array starts at 0. With handle 7 in element 1, the error written to element 1 is
    // 107.
    SafeArrayGetElement(frame.Value(1).parray, &k, &handle);
    LONG error = handle + 100;
    SafeArrayPutElement(errors, &k, &error);
  }
  *frame.OutArray(2) = errors;
  return S_OK;
}

// A VBScript array Array(h...) from 0.
UniqueVariant Handles(std::initializer_list<LONG> handles) {
  UniqueVariant v;
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(handles.size()));
  LONG k = 0;
  for (LONG h : handles) {
    VARIANT e;
    // The handles go in as doubles, so the engine has to convert them to the VT_I4 elements that
    // kParams asks for before Release can read them as LONGs.
    e.vt = VT_R8;
    e.dblVal = h;
    SafeArrayPutElement(array, &k, &e);
    ++k;
  }
  v.get()->vt = VT_ARRAY | VT_VARIANT;
  v.get()->parray = array;
  return v;
}

LONG Element(const VARIANT& array, LONG k) {
  UniqueVariant e;
  // This needs an array of VARIANTs, as the engine gives to scripts: SafeArrayGetElement then
  // fills a whole VARIANT. From an array of bare LONGs it would write a LONG over the type field
  // instead.
  SafeArrayGetElement(array.parray, &k, e.get());
  return e.get()->lVal;
}

class ScriptInvokeTest : public test::LeakCheckedTest {
 protected:
  // Arguments first to last; DISPPARAMS wants them in reverse.
  HRESULT Call(std::initializer_list<VARIANT> arguments, VARIANT* result, EXCEPINFO* exception) {
    // Room for eight arguments, which no test here exceeds. The copies are shallow: the callers
    // keep ownership of arrays and strings, so nothing is cleared after the call.
    VARIANT reversed[8];
    size_t n = arguments.size();
    size_t i = 0;
    // With three arguments, the first goes to index 2, the second to 1 and the third to 0.
    for (const VARIANT& a : arguments) reversed[n - 1 - i++] = a;
    DISPPARAMS params{reversed, nullptr, static_cast<UINT>(n), 0};
    return InvokeScriptMember(kReleaseMember, &Release, nullptr, &calls_, nullptr, &params, result, exception, nullptr);
  }
  static VARIANT Missing() {
    VARIANT v;
    v.vt = VT_ERROR;
    v.scode = DISP_E_PARAMNOTFOUND;
    return v;
  }
  static VARIANT ByRef(VARIANT* target) {
    VARIANT v;
    v.vt = VT_BYREF | VT_VARIANT;
    // Nothing is copied: the engine reads and writes the target itself, so the target must outlive
    // the call.
    v.pvarVal = target;
    return v;
  }
  Calls calls_;
};

TEST_F(ScriptInvokeTest, VariablesReceiveOutputsAndCountsComeFromArrays) {
  UniqueVariant handles = Handles({1, 2});
  UniqueVariant errors;
  errors.get()->vt = VT_BSTR;  // a variable that held something before is overwritten, not leaked
  errors.get()->bstrVal = SysAllocString(OLESTR("old"));
  VARIANT handlesRef = ByRef(handles.get());
  VARIANT errorsRef = ByRef(errors.get());
  UniqueVariant result;
  // NumItems is missing, so the count of 2 has to come from the handles.
  ASSERT_EQ(Call({Missing(), handlesRef, errorsRef}, result.get(), nullptr), S_OK);
  EXPECT_EQ(calls_.count, 1);
  // The output went into the script's variable, so there is no outputs object to return.
  EXPECT_EQ(result.get()->vt, VT_EMPTY);
  ASSERT_EQ(errors.get()->vt, VT_ARRAY | VT_VARIANT);
  EXPECT_EQ(Element(*errors.get(), 1), 101);
  EXPECT_EQ(Element(*errors.get(), 2), 102);
}

TEST_F(ScriptInvokeTest, LeftOutOutputsComeBackAsAnObject) {
  UniqueVariant handles = Handles({7});
  VARIANT count;
  count.vt = VT_I4;
  count.lVal = 1;
  UniqueVariant result;
  // Two arguments for three parameters: Errors, the last one, is left out, and its value has to
  // come back through the result.
  ASSERT_EQ(Call({count, *handles.get()}, result.get(), nullptr), S_OK);
  ASSERT_EQ(result.get()->vt, VT_DISPATCH);
  IDispatch* outputs = result.get()->pdispVal;
  LPOLESTR name = const_cast<LPOLESTR>(OLESTR("errors"));  // names are not case-sensitive
  DISPID id = DISPID_UNKNOWN;
  ASSERT_EQ(outputs->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  UniqueVariant errors;
  // A property get without arguments, the form a script's outputs.Errors takes.
  ASSERT_EQ(outputs->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, errors.get(), nullptr, nullptr), S_OK);
  ASSERT_EQ(errors.get()->vt, VT_ARRAY | VT_VARIANT);
  EXPECT_EQ(Element(*errors.get(), 1), 107);
}

TEST_F(ScriptInvokeTest, FailuresAreDescribed) {
  struct Row {
    const char* what;
    VARIANT count;
    UniqueVariant handles;
    HRESULT memberFails;
    HRESULT scode;
    const OLECHAR* description;
    int calls;
    LPCOLESTR described = nullptr;
  };
  VARIANT two;
  two.vt = VT_I4;
  two.lVal = 2;
  VARIANT negative = two;
  negative.lVal = -1;
  // The first two rows are refused while the arguments are read, so the member runs 0 times. In
  // the other two it runs once and fails, and the description starts with the member's name,
  // followed by the member's own text if it left one and by the code if not.
  Row rows[] = {
      {"a count above the array", two, Handles({1}), S_OK, E_INVALIDARG,
       OLESTR("ServerHandles has 1 elements, but its count is 2."), 0},
      {"a negative count", negative, Handles({1}), S_OK, E_INVALIDARG, OLESTR("NumItems must not be negative."), 0},
      {"the member fails", Missing(), Handles({1}), E_FAIL, E_FAIL, OLESTR("Release failed (0x80004005)."), 1},
      {"the member fails and says why", Missing(), Handles({1}), E_FAIL, E_FAIL,
       OLESTR("Release: not connected to a historian: call Connect first"), 1,
       OLESTR("not connected to a historian: call Connect first")},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.what);
    calls_ = Calls{0, row.memberFails, row.described};
    com::ReportError(E_FAIL, OLESTR("stale"));  // left by an earlier call: never passed on
    UniqueVariant errors;
    // Zeroed, so that the strings are null and can still be compared and freed if the call does
    // not fill them in.
    EXCEPINFO exception{};
    ASSERT_EQ(Call({row.count, *row.handles.get(), ByRef(errors.get())}, nullptr, &exception), DISP_E_EXCEPTION);
    EXPECT_EQ(exception.scode, row.scode);
    EXPECT_EQ(com::ToOleString(exception.bstrDescription), OleString(row.description));
    EXPECT_EQ(com::ToOleString(exception.bstrSource), OleString(OLESTR("Quenvale.TarvixHDAScript")));
    EXPECT_EQ(calls_.count, row.calls);
    EXPECT_EQ(errors.get()->vt, VT_EMPTY);  // a failing call writes no output
    // The strings in an EXCEPINFO belong to the caller, who has to free them.
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrSource);
    com::ComPtr<IErrorInfo> left;
    EXPECT_EQ(GetErrorInfo(0, left.put()), S_FALSE) << "the description went into EXCEPINFO";
  }
  // Without EXCEPINFO the HRESULT itself comes back.
  UniqueVariant handles = Handles({1});
  // The count is 2 for one handle, the same refusal as in the first row.
  EXPECT_EQ(Call({two, *handles.get()}, nullptr, nullptr), E_INVALIDARG);
}

// Read(StartTime, EndTime, pError).
const ScriptParam kTimeParams[] = {
    InOutTime(OLESTR("StartTime")),
    InOutTime(OLESTR("EndTime")),
    Out(OLESTR("pError"), VT_VARIANT),
};
const MemberDescription kReadTimesMember{OLESTR("Read"), MemberKind::kMethod, kTimeParams, 3};

HRESULT ReadTimes(const void*, void* inner, Frame& frame) {
  Calls* calls = static_cast<Calls*>(inner);
  ++calls->count;
  // The output is written straight into the frame; the engine carries it to the script's variable
  // or to the outputs object.
  frame.OutVariant(2)->vt = VT_I4;
  frame.OutVariant(2)->lVal = 0;
  return S_OK;
}

// A script's time variables keep what the script put there, whatever form the call took.
TEST_F(ScriptInvokeTest, TimeVariablesAreNeverWrittenBack) {
  UniqueVariant start;
  start.get()->vt = VT_BSTR;
  // Text and a double, neither of them a DATE, so writing the converted time back would change the
  // type as well as the value.
  start.get()->bstrVal = SysAllocString(OLESTR("4/30/2026 11:00:00 PM"));
  UniqueVariant end;
  end.get()->vt = VT_R8;
  end.get()->dblVal = 46143.5;
  DATE typed = 46143.25;  // a VB variable declared As Date, passed by reference
  VARIANT typedRef;
  typedRef.vt = VT_BYREF | VT_DATE;
  typedRef.pdate = &typed;
  UniqueVariant error;
  for (bool withOutput : {true, false}) {
    SCOPED_TRACE(withOutput ? "outputs into variables" : "outputs as an object");
    VARIANT arguments[3] = {ByRef(error.get()), typedRef, ByRef(start.get())};  // reverse order
    // Without the output the array is entered one element later. This skips pError, which comes
    // first in reverse order, and leaves EndTime and StartTime as the two arguments.
    DISPPARAMS params{withOutput ? arguments : arguments + 1, nullptr, withOutput ? 3u : 2u, 0};
    VARIANT startRef = ByRef(start.get());
    VARIANT endRef = ByRef(end.get());
    if (!withOutput) {
      // The params point into this array, so the change takes effect although they are already set
      // up. The second pass sends the variable holding a double as EndTime, where the first sends
      // the typed DATE.
      arguments[1] = endRef;
      arguments[2] = startRef;
    }
    UniqueVariant result;
    calls_ = Calls{};
    ASSERT_EQ(InvokeScriptMember(kReadTimesMember, &ReadTimes, nullptr, &calls_, nullptr, &params, result.get(), nullptr,
                                 nullptr),
              S_OK);
    EXPECT_EQ(calls_.count, 1);
    ASSERT_EQ(start.get()->vt, VT_BSTR);
    EXPECT_EQ(com::ToOleString(start.get()->bstrVal), OleString(OLESTR("4/30/2026 11:00:00 PM")));
    ASSERT_EQ(end.get()->vt, VT_R8);
    EXPECT_EQ(end.get()->dblVal, 46143.5);
    EXPECT_EQ(typed, 46143.25);
    if (withOutput) {
      EXPECT_EQ(error.get()->vt, VT_I4);
    } else {
      ASSERT_EQ(result.get()->vt, VT_DISPATCH);
      for (LPCOLESTR name : {OLESTR("StartTime"), OLESTR("EndTime")}) {
        LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
        DISPID id = 0;
        // The times are passed in and out, yet they are not offered as outputs either: the object
        // does not know their names.
        EXPECT_EQ(result.get()->pdispVal->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
      }
    }
  }
}

// DISPPARAMS that do not fit the member are refused before anything is read or run, by the
// member engine and by the outputs object alike.
TEST_F(ScriptInvokeTest, MalformedDispParamsRunNothing) {
  UniqueVariant handles = Handles({7});
  UniqueVariant outputs;
  // A valid call comes first to get an outputs object, which then receives the same malformed
  // params as the member engine in each row.
  ASSERT_EQ(Call({Missing(), *handles.get()}, outputs.get(), nullptr), S_OK);
  ASSERT_EQ(outputs.get()->vt, VT_DISPATCH);
  IDispatch* const object = outputs.get()->pdispVal;
  LPOLESTR name = const_cast<LPOLESTR>(OLESTR("Errors"));
  DISPID errorsId = DISPID_UNKNOWN;
  ASSERT_EQ(object->GetIDsOfNames(IID_NULL, &name, 1, 0, &errorsId), S_OK);

  // Arguments are in reverse order, so the handles in element 0 are the last one. The VARIANT is a
  // shallow copy, and handles still owns the array.
  VARIANT args[4] = {*handles.get(), Missing(), Missing(), Missing()};
  DISPID named[2] = {1, DISPID_PROPERTYPUT};
  struct Row {
    const char* what;
    DISPPARAMS* params;
    HRESULT member;   // the member engine
    HRESULT outputs;  // the outputs object's property get
  };
  DISPPARAMS noArray{nullptr, nullptr, 1, 0};
  DISPPARAMS moreNamedThanArguments{args, named, 1, 2};
  DISPPARAMS namedWithoutIds{args, nullptr, 2, 1};
  DISPPARAMS namedArgument{args, named, 2, 1};
  DISPPARAMS tooMany{args, nullptr, 4, 0};
  // Starting at the second element makes the lone argument a missing NumItems, with the rest left
  // out. That is a call the member accepts, while a property get takes no arguments at all.
  DISPPARAMS oneArgument{args + 1, nullptr, 1, 0};
  Row rows[] = {
      {"no DISPPARAMS", nullptr, E_INVALIDARG, E_INVALIDARG},
      {"arguments without their array", &noArray, E_INVALIDARG, E_INVALIDARG},
      {"more named arguments than arguments", &moreNamedThanArguments, E_INVALIDARG, E_INVALIDARG},
      {"named arguments without their DISPIDs", &namedWithoutIds, E_INVALIDARG, E_INVALIDARG},
      {"a named argument", &namedArgument, DISP_E_PARAMNOTFOUND, DISP_E_PARAMNOTFOUND},
      {"more arguments than parameters", &tooMany, DISP_E_BADPARAMCOUNT, DISP_E_BADPARAMCOUNT},
      {"an argument to a property", &oneArgument, S_OK, DISP_E_BADPARAMCOUNT},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    calls_ = Calls{};
    UniqueVariant result;
    // No row can produce this number, so a 0 below must have been written by the engine.
    UINT argError = 99;
    EXPECT_EQ(InvokeScriptMember(kReleaseMember, &Release, nullptr, &calls_, nullptr, row.params, result.get(), nullptr,
                                 &argError),
              row.member);
    EXPECT_EQ(calls_.count, row.member == S_OK ? 1 : 0);
    if (row.member == DISP_E_PARAMNOTFOUND) {
      // Named arguments stand at the front of the argument array, so the one refused here has
      // index 0.
      EXPECT_EQ(argError, 0u);
    }
    UniqueVariant value;
    EXPECT_EQ(object->Invoke(errorsId, IID_NULL, 0, DISPATCH_PROPERTYGET, row.params, value.get(), nullptr, nullptr),
              row.outputs);
    // A refused property get leaves the caller's value Empty.
    EXPECT_EQ(value.get()->vt, VT_EMPTY);
  }
}

TEST_F(ScriptInvokeTest, CallLeaksNothingWhenAllocationsFail) {
  TVX_REQUIRE_NATIVE_HOOKS();
  UniqueVariant handles = Handles({1, 2, 3});
  UniqueVariant result;
  test::SweepAllocations([&] { return Call({Missing(), *handles.get()}, result.get(), nullptr); },
                         [&](HRESULT hr) {
                           EXPECT_TRUE(hr == S_OK || hr == E_OUTOFMEMORY) << std::hex << hr;
                           // Errors is left out of the call, so success gives an outputs object. A
                           // failure must not leave one behind, even if memory ran out while it
                           // was being built.
                           EXPECT_EQ(result.get()->vt, hr == S_OK ? VT_DISPATCH : VT_EMPTY);
                           result.reset();
                         });
}

// Without TVXHDAAuto registered the script object cannot be made, and says which DLL is missing.
TEST_F(ScriptInvokeTest, WithoutTVXHDAAutoTheMissingDllIsNamed) {
  CLSID registered{};
  if (SUCCEEDED(CLSIDFromProgID(OLESTR("Quenvale.TarvixHDAAuto"), &registered))) {
    GTEST_SKIP() << "TVXHDAAuto is registered in this process's registry";
  }
  com::ComPtr<IDispatch> object;
  // The failure code itself is left open; what counts is that no object comes out and that the
  // error object read below explains why.
  EXPECT_TRUE(FAILED(CreateScriptServer(IID_IDispatch, object.put_void())));
  EXPECT_FALSE(object);
  com::ComPtr<IErrorInfo> info;
  ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
  com::UniqueBstr source, description;
  info->GetSource(source.put());
  info->GetDescription(description.put());
  EXPECT_EQ(com::ToOleString(source.get()), OleString(OLESTR("Quenvale.TarvixHDAScript")));
  EXPECT_EQ(com::ToOleString(description.get()),
            OleString(OLESTR("TVXHDAAuto.dll, which Quenvale.TarvixHDAScript needs, is not registered on this machine "
                             "(no class under the ProgID 'Quenvale.TarvixHDAAuto'): register it with regsvr32 "
                             "TVXHDAAuto.dll")));
}

}  // namespace
}  // namespace tvx::script
