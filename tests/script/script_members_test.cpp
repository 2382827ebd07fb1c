// Every member row of every script object, called through the object's IDispatch as a script
// calls it, against counting stand-ins for TVXHDAAuto's objects: the name resolves to the row's
// DISPID, the call reaches the TVXHDAAuto member of that name with each argument in its place,
// every output comes back, no time variable is written back, nothing is left alive, and the
// member costs one call into TVXHDAAuto.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "com/owners.h"
#include "com/text.h"
#include "counting_automation.h"
#include "script/script_object.h"
#include "support/leak_check.h"
#include "support/nothrow_new_failure.h"

namespace tvx::script {
namespace {

using com::UniqueVariant;
using test::CallLog;

std::string Narrow(LPCOLESTR text) {
  std::string narrow;
  for (; text && *text; ++text) narrow += static_cast<char>(*text);
  return narrow;
}

// The TVXHDAAuto member a row calls: its name, with get_/put_ for properties. The script's own
// sub-interface properties reach no member: they query the server object.
std::string InnerName(LPCOLESTR name, MemberKind kind) {
  const std::string plain = Narrow(name);
  if (plain == "SyncRead" || plain == "SyncUpdate" || plain == "SyncAnnotations" || plain == "EventSearch") {
    return "QueryInterface";
  }
  switch (kind) {
    case MemberKind::kGet: return "get_" + plain;
    case MemberKind::kPut: return "put_" + plain;
    case MemberKind::kMethod: break;
  }
  return plain;
}

// What a script passes for parameter p: a distinct number 100 + p in the form the parameter
// takes (a number, a text of digits, a date, a one-element VBScript array), an explicit count
// of 1, a variable for an output.
struct ScriptCall {
  std::vector<UniqueVariant> values;     // the script's values and variables, first parameter first
  std::vector<VARIANT> reversed;         // DISPPARAMS' arguments
  std::vector<LONG> expectedInputs;      // what the member should see, in its parameter order
  std::vector<size_t> outputs;           // indices of the [out] variables in `values`
  std::vector<size_t> times;             // indices of the [in, out] time variables in `values`
};

UniqueVariant Number(LONG n) {
  UniqueVariant v;
  v.get()->vt = VT_R8;
  v.get()->dblVal = n;
  return v;
}

UniqueVariant Digits(LONG n) {
  UniqueVariant v;
  v.get()->vt = VT_BSTR;
  const std::string digits = std::to_string(n);
  v.get()->bstrVal = SysAllocString(com::OleString(digits.begin(), digits.end()).c_str());
  return v;
}

UniqueVariant OneElementArray(VARTYPE elementType, LONG n) {
  UniqueVariant element = elementType == VT_BSTR ? Digits(n) : Number(n);
  UniqueVariant v;
  v.get()->vt = VT_ARRAY | VT_VARIANT;
  v.get()->parray = SafeArrayCreateVector(VT_VARIANT, 0, 1);
  LONG index = 0;
  SafeArrayPutElement(v.get()->parray, &index, element.get());
  return v;
}

ScriptCall Arguments(const ScriptParam* params, size_t count) {
  ScriptCall call;
  for (size_t p = 0; p < count; ++p) {
    const ScriptParam& param = params[p];
    const LONG n = 100 + static_cast<LONG>(p);
    switch (param.kind) {
      case ParamKind::kIn:
      case ParamKind::kOptional:
        call.values.push_back(param.vt == VT_BSTR ? Digits(n) : Number(n));
        call.expectedInputs.push_back(n);
        break;
      case ParamKind::kTime: {
        UniqueVariant time;
        time.get()->vt = VT_DATE;
        time.get()->date = n;
        call.values.push_back(std::move(time));
        call.expectedInputs.push_back(n);
        break;
      }
      case ParamKind::kInOutTime:
        // A script's variable holding a number, passed by reference: read as the DATE n.
        call.times.push_back(call.values.size());
        call.values.push_back(Number(n));
        call.expectedInputs.push_back(n);
        break;
      case ParamKind::kCount:
        call.values.push_back(Number(1));
        call.expectedInputs.push_back(1);
        break;
      case ParamKind::kArray:
        call.values.push_back(OneElementArray(param.vt, n));
        call.expectedInputs.push_back(n);
        break;
      case ParamKind::kOut:
        call.outputs.push_back(call.values.size());
        call.values.emplace_back();
        break;
      case ParamKind::kRetval:
        break;
    }
  }
  for (size_t i = call.values.size(); i-- > 0;) {
    VARIANT argument;
    if (std::find(call.outputs.begin(), call.outputs.end(), i) != call.outputs.end() ||
        std::find(call.times.begin(), call.times.end(), i) != call.times.end()) {
      argument.vt = VT_BYREF | VT_VARIANT;
      argument.pvarVal = call.values[i].get();
    } else {
      argument = *call.values[i].get();  // borrowed: `values` owns it
    }
    call.reversed.push_back(argument);
  }
  return call;
}

class ScriptMembersTest : public test::LeakCheckedTest {
 protected:
  void TearDown() override {
    EXPECT_EQ(log_.live, 0) << "objects of TVXHDAAuto left alive";
    LeakCheckedTest::TearDown();
  }

  // Calls every row of the script object over `inner` (adopted) and checks it as the file's
  // comment says. `session` is the server object the failures are explained by.
  template <class Interface>
  void CheckEveryRow(Interface* inner) {
    com::ComPtr<Interface> owned;
    owned.reset(inner);
    com::ComPtr<IOPCHDAAutoServer> session;
    session.reset(test::NewCountingServer(&log_));
    com::ComPtr<IDispatch> object;
    ASSERT_EQ(CScriptObject<Interface>::Create(owned.get(), session.get(), object.put()), S_OK);
    const MemberTable<Interface> table = Members(static_cast<Interface*>(nullptr));
    for (size_t r = 0; r < table.count; ++r) {
      const ScriptMember<Interface>& row = table.members[r];
      const std::string reached = InnerName(row.name, row.kind);
      SCOPED_TRACE(Narrow(row.name) + (row.kind == MemberKind::kPut ? " (put)" : ""));

      LPOLESTR name = const_cast<LPOLESTR>(row.name);
      DISPID id = DISPID_UNKNOWN;
      ASSERT_EQ(object->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id), S_OK);
      EXPECT_EQ(id, row.id);

      ScriptCall call = Arguments(row.params.begin(), row.params.size());
      DISPID put = DISPID_PROPERTYPUT;
      DISPPARAMS params{call.reversed.data(), row.kind == MemberKind::kPut ? &put : nullptr,
                        static_cast<UINT>(call.reversed.size()), row.kind == MemberKind::kPut ? 1u : 0u};
      const WORD flags = row.kind == MemberKind::kPut   ? DISPATCH_PROPERTYPUT
                         : row.kind == MemberKind::kGet ? DISPATCH_PROPERTYGET | DISPATCH_METHOD
                                                        : DISPATCH_METHOD;
      UniqueVariant result;
      log_.Clear();
      ASSERT_EQ(object->Invoke(row.id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result.get(), nullptr, nullptr),
                S_OK);
      const std::vector<std::string> calls = log_.calls;
      ASSERT_FALSE(calls.empty());
      EXPECT_EQ(calls.front(), reached) << "the member reached";
      if (reached != "QueryInterface") {
        ASSERT_EQ(log_.inputs.size(), 1u);
        EXPECT_EQ(log_.inputs.front(), call.expectedInputs) << "the inputs, each in its place";
      }
      std::string sequence;
      for (const std::string& c : calls) sequence += c + " ";
      EXPECT_EQ(calls.size(), 1u) << "calls into TVXHDAAuto: " << sequence;

      for (size_t out : call.outputs) EXPECT_NE(call.values[out].get()->vt, VT_EMPTY) << "output " << out;
      for (size_t time : call.times) {
        EXPECT_EQ(call.values[time].get()->vt, VT_R8) << "a time variable is never written back";
        EXPECT_EQ(call.values[time].get()->dblVal, 100.0 + static_cast<double>(time));
      }
      const bool retval = row.params.size() > 0 && row.params.end()[-1].kind == ParamKind::kRetval;
      EXPECT_EQ(result.get()->vt != VT_EMPTY, retval) << "the result";
    }
  }

  CallLog log_;
};

TEST_F(ScriptMembersTest, EveryRowReachesItsMemberWithItsArgumentsInOneCall) {
  CheckEveryRow(test::NewCountingServer(&log_));
  CheckEveryRow(test::NewCountingSyncRead(&log_));
  CheckEveryRow(test::NewCountingData(&log_));
  CheckEveryRow(test::NewCountingSyncUpdate(&log_));
  CheckEveryRow(test::NewCountingSyncAnnotations(&log_));
  CheckEveryRow(test::NewCountingEventSearch(&log_));
  CheckEveryRow(test::NewCountingEvent(&log_));
  CheckEveryRow(test::NewCountingBrowser(&log_));
  CheckEveryRow(test::NewCountingItemIDs(&log_));
}

// Malformed calls to a script object's IDispatch are refused before anything reaches TVXHDAAuto.
TEST_F(ScriptMembersTest, MalformedCallsReachNothing) {
  com::ComPtr<IOPCHDAAutoServer> server;
  server.reset(test::NewCountingServer(&log_));
  com::ComPtr<IDispatch> object;
  ASSERT_EQ(CScriptObject<IOPCHDAAutoServer>::Create(server.get(), server.get(), object.put()), S_OK);
  constexpr DISPID kValidate = 0x6002000E;
  constexpr DISPID kLocale = 0x60020008;
  UniqueVariant ids = OneElementArray(VT_BSTR, 1);
  VARIANT args[4] = {*ids.get(), *ids.get(), *ids.get(), *ids.get()};
  DISPID named[2] = {7, DISPID_PROPERTYPUT};
  DISPPARAMS noArray{nullptr, nullptr, 1, 0};
  DISPPARAMS moreNamedThanArguments{args, named, 1, 2};
  DISPPARAMS namedWithoutIds{args, nullptr, 2, 1};
  DISPPARAMS namedArgument{args, named, 2, 1};
  DISPPARAMS tooMany{args, nullptr, 4, 0};
  DISPPARAMS putWithTwo{args, named + 1, 2, 1};
  DISPPARAMS putNamedOther{args, named, 1, 1};
  struct Row {
    const char* what;
    DISPID id;
    WORD flags;
    DISPPARAMS* params;
    HRESULT hr;
  };
  const Row rows[] = {
      {"no DISPPARAMS", kValidate, DISPATCH_METHOD, nullptr, E_INVALIDARG},
      {"arguments without their array", kValidate, DISPATCH_METHOD, &noArray, E_INVALIDARG},
      {"more named arguments than arguments", kValidate, DISPATCH_METHOD, &moreNamedThanArguments, E_INVALIDARG},
      {"named arguments without their DISPIDs", kValidate, DISPATCH_METHOD, &namedWithoutIds, E_INVALIDARG},
      {"a named argument", kValidate, DISPATCH_METHOD, &namedArgument, DISP_E_PARAMNOTFOUND},
      {"more arguments than parameters", kValidate, DISPATCH_METHOD, &tooMany, DISP_E_BADPARAMCOUNT},
      {"a put of two values", kLocale, DISPATCH_PROPERTYPUT, &putWithTwo, DISP_E_BADPARAMCOUNT},
      {"a put by another name", kLocale, DISPATCH_PROPERTYPUT, &putNamedOther, DISP_E_PARAMNOTFOUND},
      {"no such member", 0x12345, DISPATCH_METHOD, &tooMany, DISP_E_MEMBERNOTFOUND},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    log_.Clear();
    UniqueVariant result;
    EXPECT_EQ(object->Invoke(row.id, IID_NULL, 0, row.flags, row.params, result.get(), nullptr, nullptr), row.hr);
    EXPECT_TRUE(log_.calls.empty());
    EXPECT_EQ(result.get()->vt, VT_EMPTY);
  }
  log_.Clear();
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  EXPECT_EQ(object->Invoke(kValidate, IID_IDispatch, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
            DISP_E_UNKNOWNINTERFACE);
  LPOLESTR nullName = nullptr;
  DISPID id = 0;
  EXPECT_EQ(object->GetIDsOfNames(IID_NULL, &nullName, 1, 0, &id), E_INVALIDARG);
  EXPECT_EQ(object->GetIDsOfNames(IID_NULL, nullptr, 1, 0, &id), E_INVALIDARG);
  EXPECT_EQ(object->GetTypeInfoCount(nullptr), E_INVALIDARG);
  EXPECT_TRUE(log_.calls.empty());
}

// Calls `name` on `object` with `arguments` (first to last) as a script does; the result in
// *result.
HRESULT CallByName(IDispatch* object, LPCOLESTR name, std::vector<VARIANT> arguments, VARIANT* result,
                   EXCEPINFO* exception = nullptr) {
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  DISPID id = DISPID_UNKNOWN;
  const HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return hr;
  std::reverse(arguments.begin(), arguments.end());
  DISPPARAMS params{arguments.data(), nullptr, static_cast<UINT>(arguments.size()), 0};
  return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &params, result,
                        exception, nullptr);
}

VARIANT Value(LONG n) {
  VARIANT v;
  v.vt = VT_I4;
  v.lVal = n;
  return v;
}

// The first element of a script array, borrowed.
IDispatch* FirstObject(const VARIANT& array) {
  VARIANT* elements = static_cast<VARIANT*>(array.parray->pvData);
  return elements[0].pdispVal;
}

// A data object handed out in a read's array costs nothing until it is used: its first member
// queries it for its interface, later members are one call each, and releasing it gives back
// what it holds.
TEST_F(ScriptMembersTest, AnObjectInAResultIsQueriedAtItsFirstUse) {
  com::ComPtr<IDispatch> read;
  {
    com::ComPtr<IOPCHDA_SyncReadDisp> inner;
    inner.reset(test::NewCountingSyncRead(&log_));
    ASSERT_EQ(CScriptObject<IOPCHDA_SyncReadDisp>::Create(inner.get(), nullptr, read.put()), S_OK);
  }
  VARIANT date;
  date.vt = VT_DATE;
  date.date = 46143.0;
  UniqueVariant handles = OneElementArray(VT_I4, 5);
  UniqueVariant outputs;
  log_.Clear();
  ASSERT_EQ(CallByName(read.get(), OLESTR("ReadRaw"), {date, date, Value(0), Value(0), Value(0), Value(1),
                                                       *handles.get()}, outputs.get()),
            S_OK);
  EXPECT_EQ(log_.calls, (std::vector<std::string>{"ReadRaw"}));

  UniqueVariant data;
  LPOLESTR name = const_cast<LPOLESTR>(OLESTR("pData"));
  DISPID id = 0;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  ASSERT_EQ(outputs.get()->pdispVal->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
  ASSERT_EQ(outputs.get()->pdispVal->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, data.get(), nullptr,
                                            nullptr),
            S_OK);
  outputs.reset();
  IDispatch* const object = FirstObject(*data.get());
  for (const std::vector<std::string>& expected :
       {std::vector<std::string>{"QueryInterface", "UnpackData"}, std::vector<std::string>{"UnpackData"}}) {
    UniqueVariant unpacked;
    log_.Clear();
    ASSERT_EQ(CallByName(object, OLESTR("UnpackData"), {}, unpacked.get()), S_OK);
    EXPECT_EQ(log_.calls, expected);
  }
  log_.Clear();
  data.reset();
  EXPECT_EQ(log_.calls, (std::vector<std::string>{"Release", "Release"})) << "its IDispatch and its interface";

  // An object that does not answer the interface its member needs: the member fails, described.
  com::ComPtr<IDispatch> wrong;
  ASSERT_EQ(WrapObject(Wrap::kData, ObjectForm::kDispatch, nullptr, test::NewCountingEvent(&log_), wrong.put()),
            S_OK);
  UniqueVariant nothing;
  EXCEPINFO exception{};
  EXPECT_EQ(CallByName(wrong.get(), OLESTR("Count"), {}, nothing.get(), &exception), DISP_E_EXCEPTION);
  EXPECT_EQ(exception.scode, E_NOINTERFACE);
  EXPECT_EQ(com::ToOleString(exception.bstrDescription), com::OleString(OLESTR("Count failed (0x80004002).")));
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrSource);
}

// A failing member costs its call and the server object's text for the code, and hands out
// nothing.
TEST_F(ScriptMembersTest, AFailingMemberAsksTheServerForItsText) {
  com::ComPtr<IOPCHDAAutoServer> server;
  server.reset(test::NewCountingServer(&log_));
  com::ComPtr<IDispatch> object;
  ASSERT_EQ(CScriptObject<IOPCHDAAutoServer>::Create(server.get(), server.get(), object.put()), S_OK);
  UniqueVariant ids = OneElementArray(VT_BSTR, 1);
  UniqueVariant errors;
  VARIANT errorsRef;
  errorsRef.vt = VT_BYREF | VT_VARIANT;
  errorsRef.pvarVal = errors.get();
  log_.Clear();
  log_.fail = E_FAIL;
  UniqueVariant result;
  EXCEPINFO exception{};
  EXPECT_EQ(CallByName(object.get(), OLESTR("ValidateItemHandles"), {Value(1), *ids.get(), errorsRef}, result.get(),
                       &exception),
            DISP_E_EXCEPTION);
  log_.fail = S_OK;
  EXPECT_EQ(log_.calls, (std::vector<std::string>{"ValidateItemHandles", "GetErrorString"}));
  EXPECT_EQ(exception.scode, E_FAIL);
  EXPECT_EQ(errors.get()->vt, VT_EMPTY);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrSource);
}

// The objects a read's outputs are handed out in: with any one of them failing to be made, the
// call fails with E_OUTOFMEMORY, hands out nothing and keeps no object of TVXHDAAuto alive.
TEST_F(ScriptMembersTest, ReadOutputsFailCleanlyAtEveryObjectAllocation) {
  com::ComPtr<IDispatch> read;
  {
    com::ComPtr<IOPCHDA_SyncReadDisp> inner;
    inner.reset(test::NewCountingSyncRead(&log_));
    ASSERT_EQ(CScriptObject<IOPCHDA_SyncReadDisp>::Create(inner.get(), nullptr, read.put()), S_OK);
  }
  const LONG alive = log_.live;
  VARIANT date;
  date.vt = VT_DATE;
  date.date = 46143.0;
  UniqueVariant handles = OneElementArray(VT_I4, 5);
  UniqueVariant result;
  const int calls = test::SweepAllocations(
      test::kNothrowNewAllocations,
      [&] {
        return CallByName(read.get(), OLESTR("ReadRaw"),
                          {date, date, Value(0), Value(0), Value(0), Value(1), *handles.get()}, result.get());
      },
      [&](HRESULT hr) {
        EXPECT_TRUE(hr == S_OK || hr == E_OUTOFMEMORY) << std::hex << hr;
        EXPECT_EQ(result.get()->vt, hr == S_OK ? VT_DISPATCH : VT_EMPTY);
        result.reset();
        EXPECT_EQ(log_.live, alive) << "the data object is released with what failed";
      });
  EXPECT_GE(calls, 3) << "the data object's wrapper and the outputs object each failed once";
}

}  // namespace
}  // namespace tvx::script
