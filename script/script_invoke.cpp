#include "script/script_invoke.h"

#include "com/hresult_macros.h"
#include "com/owners.h"
#include "script/script_arguments.h"
#include "script/script_outputs.h"
#include "script/script_results.h"

namespace tvx::script {
namespace {

constexpr LPCOLESTR kSource = OLESTR("Quenvale.TarvixHDAScript");

OLECHAR Lower(OLECHAR c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<OLECHAR>(c - 'A' + 'a') : c; }

// A time declared [in, out] is an input only: the script's variable keeps what the script put
// there, its type and its value.
bool IsOutput(ParamKind kind) noexcept { return kind == ParamKind::kOut || kind == ParamKind::kRetval; }

// Whether the script's argument can receive an output of type vt: a Variant variable, or a typed
// variable of exactly that type.
bool CanReceive(const VARIANT& argument, VARTYPE vt) noexcept {
  // This is the one form that suits a VT_VARIANT output, as the typed list below does not contain
  // that type.
  if (argument.vt == (VT_BYREF | VT_VARIANT)) return argument.pvarVal != nullptr;
  if ((argument.vt & VT_BYREF) == 0 || !argument.byref) return false;
  const VARTYPE target = argument.vt & ~VT_BYREF;
  // An exact match is required because Deliver copies a union member without converting: a VT_I4
  // output fits VT_BYREF|VT_I4 but not VT_BYREF|VT_R8.
  return target == vt && (vt == VT_I4 || vt == VT_I2 || vt == VT_BSTR || vt == VT_DATE);
}

// Moves *value into the script's variable (see CanReceive), freeing what the variable held.
void Deliver(const VARIANT& argument, VARIANT* value) noexcept {
  if (argument.vt == (VT_BYREF | VT_VARIANT)) {
    VARIANT* target = argument.pvarVal;
    // A variable that refers to another variable is written at the end of the chain.
    while (target->vt == (VT_BYREF | VT_VARIANT) && target->pvarVal) target = target->pvarVal;
    // The old content has to be released before the plain struct copy below overwrites its
    // pointers.
    VariantClear(target);
    *target = *value;
    // The variable now owns any string, array or object, so the source is emptied to keep its
    // owner from freeing it a second time.
    VariantInit(value);
    return;
  }
  switch (argument.vt & ~VT_BYREF) {
    case VT_I4: *argument.plVal = value->lVal; break;
    case VT_I2: *argument.piVal = value->iVal; break;
    case VT_DATE: *argument.pdate = value->date; break;
    case VT_BSTR:
      // The variable owned its old string, and a null one is fine for SysFreeString.
      SysFreeString(*argument.pbstrVal);
      *argument.pbstrVal = value->bstrVal;
      VariantInit(value);
      return;
    default: break;
  }
  VariantClear(value);
}

struct WrapContext {
  Wrap kind;
  ObjectForm form;
  ScriptSession* session;
};

HRESULT WrapThunk(const void* context, IDispatch* inner, IDispatch** out) noexcept {
  const auto* wrap = static_cast<const WrapContext*>(context);
  return WrapObject(wrap->kind, wrap->form, wrap->session, inner, out);
}

// The index of the parameter named `name`; paramCount when there is none.
size_t ParamIndex(const MemberDescription& description, LPCOLESTR name) noexcept {
  for (size_t p = 0; p < description.paramCount; ++p) {
    if (NamesEqual(description.params[p].name, name)) return p;
  }
  return description.paramCount;
}

HRESULT Refuse(const ArgumentProblem& problem, EXCEPINFO* exception) noexcept {
  return ReportFailure(problem.hr, problem.text, exception);
}

}  // namespace

bool NamesEqual(LPCOLESTR a, LPCOLESTR b) noexcept {
  // A null name matches nothing, not even another null.
  if (!a || !b) return false;
  for (; *a && *b; ++a, ++b) {
    if (Lower(*a) != Lower(*b)) return false;
  }
  // At least one name has ended here, and they are equal only if both have: "Count" against
  // "Counter" compares 0 with 'e'.
  return *a == *b;
}

HRESULT ReportFailure(HRESULT hr, const MessageText& text, EXCEPINFO* exception) noexcept {
  com::ReportError(hr, text, kSource);
  if (!exception) return hr;
  // The description travels in EXCEPINFO; the thread keeps no copy of it.
  com::ClearErrorInfo();
  exception->wCode = 0;
  exception->wReserved = 0;
  exception->bstrSource = SysAllocString(kSource);
  exception->bstrDescription = SysAllocString(text.get());
  exception->bstrHelpFile = nullptr;
  exception->dwHelpContext = 0;
  exception->pvReserved = nullptr;
  exception->pfnDeferredFillIn = nullptr;
  exception->scode = hr;
  return DISP_E_EXCEPTION;
}

void DescribeServerFailure(IOPCHDAAutoServer* session, LPCOLESTR member, HRESULT hr, MessageText* text) noexcept {
  text->Clear();
  com::UniqueBstr description;
  // TVXHDAAuto's own description of the failure, when the call left one.
  com::ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.put()) == S_OK && info && SUCCEEDED(info->GetDescription(description.put())) &&
      description.length() > 0) {
    text->Append(member).Append(OLESTR(": ")).AppendBstr(description.get());
    return;
  }
  description.reset();
  if (session) {
    VARIANT locale;
    VariantInit(&locale);
    locale.vt = VT_ERROR;
    locale.scode = DISP_E_PARAMNOTFOUND;
    if (FAILED(session->GetErrorString(hr, locale, description.put()))) description.reset();
  }
  // The server's text without the line end that message tables add.
  UINT length = description.length();
  while (length > 0 && (description.get()[length - 1] == '\n' || description.get()[length - 1] == '\r' ||
                        description.get()[length - 1] == ' ')) {
    description.get()[--length] = 0;
  }
  if (length > 0) {
    text->Append(member).Append(OLESTR(": ")).AppendBstr(description.get());
  } else {
    text->Append(member).Append(OLESTR(" failed (")).AppendCode(hr).Append(OLESTR(")."));
  }
}

HRESULT CheckDispParams(const DISPPARAMS* params) noexcept {
  TVX_RETURN_HR_IF(E_INVALIDARG, !params || (params->cArgs > 0 && !params->rgvarg));
  TVX_RETURN_HR_IF(E_INVALIDARG, params->cNamedArgs > params->cArgs ||
                                     (params->cNamedArgs > 0 && !params->rgdispidNamedArgs));
  return S_OK;
}

HRESULT CheckNoNamedArguments(const DISPPARAMS& params, UINT* argError) noexcept {
  if (params.cNamedArgs == 0) return S_OK;
  // Named arguments come first in rgvarg; none of them names a parameter here.
  if (argError) *argError = 0;
  return DISP_E_PARAMNOTFOUND;
}

HRESULT InvokeScriptMember(const MemberDescription& description, CallThunk thunk, const void* member, void* target,
                           ScriptSession* session, DISPPARAMS* params, VARIANT* result,
                           EXCEPINFO* exception, UINT* argError) noexcept {
  TVX_RETURN_IF_FAILED(CheckDispParams(params));
  TVX_RETURN_HR_IF(E_UNEXPECTED, description.paramCount > Frame::kMaxParams);
  // A failure of this call is described afresh, whatever an earlier one left on the thread.
  com::ClearErrorInfo();

  // The script's arguments, first parameter first (DISPPARAMS holds them in reverse order).
  const VARIANT* arguments[Frame::kMaxParams] = {};
  size_t inputs = 0;
  for (size_t p = 0; p < description.paramCount; ++p) {
    if (description.params[p].kind != ParamKind::kRetval) ++inputs;
  }
  if (description.kind == MemberKind::kPut) {
    // The value is the one named argument DISPID_PROPERTYPUT.
    if (params->cNamedArgs > 1 || (params->cNamedArgs == 1 && params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)) {
      if (argError) *argError = 0;
      return DISP_E_PARAMNOTFOUND;
    }
    TVX_RETURN_HR_IF(DISP_E_BADPARAMCOUNT, params->cArgs != 1);
    TVX_RETURN_HR_IF(DISP_E_PARAMNOTOPTIONAL, params->cNamedArgs != 1);
    arguments[0] = &params->rgvarg[0];
  } else {
    TVX_RETURN_IF_FAILED(CheckNoNamedArguments(*params, argError));
    if (params->cArgs > inputs) {
      MessageText text;
      text.Append(description.name).Append(OLESTR(" takes at most ")).AppendNumber(static_cast<LONGLONG>(inputs))
          .Append(OLESTR(" arguments."));
      return ReportFailure(DISP_E_BADPARAMCOUNT, text, exception);
    }
    for (size_t p = 0; p < params->cArgs; ++p) arguments[p] = &params->rgvarg[params->cArgs - 1 - p];
  }

  Frame frame;
  ArgumentProblem problem;
  bool asObject = false;  // an [out] parameter was left out: the outputs come back as an object

  // Counts first: an array is read for as many elements as its count says.
  for (size_t p = 0; p < description.paramCount; ++p) {
    const ScriptParam& param = description.params[p];
    if (param.kind != ParamKind::kCount) continue;
    VARIANT& slot = frame.slot(p);
    if (!IsNoValue(arguments[p])) {
      if (FAILED(ReadScalar(arguments[p], VT_I4, param.name, &slot, &problem))) return Refuse(problem, exception);
      if (slot.lVal < 0) {
        problem.hr = E_INVALIDARG;
        problem.text.Append(param.name).Append(OLESTR(" must not be negative."));
        return Refuse(problem, exception);
      }
      continue;
    }
    LONG length = 0;
    for (size_t q = 0; q < description.paramCount; ++q) {
      if (description.params[q].kind == ParamKind::kArray && NamesEqual(description.params[q].count, param.name)) {
        if (FAILED(ScriptArrayLength(arguments[q], description.params[q].name, &length, &problem))) {
          return Refuse(problem, exception);
        }
        break;
      }
    }
    slot.vt = VT_I4;
    slot.lVal = length;
  }

  for (size_t p = 0; p < description.paramCount; ++p) {
    const ScriptParam& param = description.params[p];
    const VARIANT* argument = arguments[p];
    VARIANT& slot = frame.slot(p);
    HRESULT hr = S_OK;
    switch (param.kind) {
      case ParamKind::kIn:
        hr = ReadScalar(argument, param.vt, param.name, &slot, &problem);
        break;
      case ParamKind::kOptional:
        if (!IsMissing(argument)) {
          hr = ReadScalar(argument, param.vt, param.name, &slot, &problem);
        } else if (param.vt == VT_BSTR) {
          // An optional text left out is the empty text.
          slot.bstrVal = SysAllocString(OLESTR(""));
          slot.vt = VT_BSTR;
          if (!slot.bstrVal) {
            problem.hr = E_OUTOFMEMORY;
            problem.text.Append(description.name).Append(OLESTR(": out of memory."));
            hr = E_OUTOFMEMORY;
          }
        } else {
          slot.vt = VT_ERROR;
          slot.scode = DISP_E_PARAMNOTFOUND;
        }
        break;
      case ParamKind::kTime:
      case ParamKind::kInOutTime:
        hr = ReadTime(argument, param.name, &slot, &problem);
        break;
      case ParamKind::kCount:
        break;
      case ParamKind::kArray: {
        const size_t count = ParamIndex(description, param.count);
        TVX_RETURN_HR_IF(E_UNEXPECTED, count >= description.paramCount);
        com::UniqueSafeArray array;
        hr = ReadScriptArray(argument, param.vt, frame.slot(count).lVal, param.name, &array, &problem);
        if (SUCCEEDED(hr)) {
          slot.vt = VT_ARRAY | param.vt;
          slot.parray = array.release();
        }
        break;
      }
      case ParamKind::kOut:
        if (IsMissing(argument)) {
          asObject = true;
        } else if (!CanReceive(*argument, param.vt)) {
          problem.hr = DISP_E_TYPEMISMATCH;
          problem.text.Append(param.name).Append(OLESTR(" must be a variable, to receive a value."));
          hr = problem.hr;
        }
        break;
      case ParamKind::kRetval:
        break;
    }
    if (FAILED(hr)) return Refuse(problem, exception);
  }

  // The call. The typed outputs' slots get their vt now that they hold values.
  const HRESULT status = thunk(member, target, frame);
  if (FAILED(status)) {
    MessageText text;
    DescribeServerFailure(session ? session->server() : nullptr, description.name, status, &text);
    return ReportFailure(status, text, exception);
  }
  for (size_t p = 0; p < description.paramCount; ++p) {
    const ScriptParam& param = description.params[p];
    if ((param.kind == ParamKind::kOut || param.kind == ParamKind::kRetval) && param.vt != VT_VARIANT) {
      frame.slot(p).vt = param.vt;
    }
  }

  // Every output in script form before anything is handed out.
  com::UniqueVariant outputs[Frame::kMaxParams];
  for (size_t p = 0; p < description.paramCount; ++p) {
    const ScriptParam& param = description.params[p];
    if (!IsOutput(param.kind)) continue;
    const WrapContext context{param.wrap, param.form, session};
    const ObjectWrapper wrapper{&WrapThunk, &context};
    // The member's output is moved, not copied: handing it on makes no call into TVXHDAAuto.
    const HRESULT hr = ToScriptValue(&frame.slot(p), param.wrap == Wrap::kNone ? nullptr : &wrapper, outputs[p].get());
    if (FAILED(hr)) {
      MessageText text;
      text.Append(description.name).Append(OLESTR(": its result ")).Append(param.name)
          .Append(OLESTR(" could not be made (")).AppendCode(hr).Append(OLESTR(")."));
      return ReportFailure(hr, text, exception);
    }
  }
  com::ComPtr<CScriptOutputs> object;
  if (asObject) {
    // The owner's reference is the object's first: it was born with none.
    object = com::ComPtr<CScriptOutputs>::Copy(CScriptOutputs::Create());
    if (!object) {
      MessageText text;
      text.Append(description.name).Append(OLESTR(": out of memory."));
      return ReportFailure(E_OUTOFMEMORY, text, exception);
    }
  }

  // Nothing can fail from here on.
  for (size_t p = 0; p < description.paramCount; ++p) {
    const ScriptParam& param = description.params[p];
    if (!IsOutput(param.kind)) continue;
    const VARIANT* argument = arguments[p];
    const bool given = param.kind != ParamKind::kRetval && !IsMissing(argument) && CanReceive(*argument, param.vt);
    if (object) {
      com::UniqueVariant copy;
      if (given && SUCCEEDED(VariantCopy(copy.get(), outputs[p].get()))) Deliver(*argument, copy.get());
      object->Add(param.name, outputs[p].get());
    } else if (param.kind == ParamKind::kRetval) {
      if (result) *result = outputs[p].release();
    } else if (given) {
      Deliver(*argument, outputs[p].get());
    }
  }
  if (object && result) {
    result->vt = VT_DISPATCH;
    result->pdispVal = object.release();
  }
  return S_OK;
}

}  // namespace tvx::script
