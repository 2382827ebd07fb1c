#include "com/dual_dispatch.h"

#include <cstring>
#include <memory>
#include <new>

#include "com/dispatch_members.h"
#include "com/error_info.h"
#include "com/hresult_macros.h"

namespace tvx::com {

namespace {

bool IsVariableReference(const VARIANTARG& argument) noexcept {
  return argument.vt == (VT_BYREF | VT_VARIANT) && argument.pvarVal != nullptr;
}

// The value an argument gives: the caller's variable for a VT_BYREF|VT_VARIANT reference.
const VARIANTARG& ValueOf(const VARIANTARG& argument) noexcept {
  return IsVariableReference(argument) ? *argument.pvarVal : argument;
}

bool IsMissingMarker(const VARIANTARG& argument) noexcept {
  const VARIANTARG& value = ValueOf(argument);
  return value.vt == VT_ERROR && value.scode == DISP_E_PARAMNOTFOUND;
}

// One call's arguments as the type information is given them: the caller's descriptors (a
// shallow copy), with some replaced by values of the layer's own, which it frees at the end:
//   - a fresh empty VARIANT for a caller's variable given for an [out] VARIANT*, and a fresh
//     empty value of the output's type for one given for another [out] pointer, whose result
//     moves into the variable when the call succeeds (the type information would otherwise
//     hand the member the variable's old value to overwrite, or refuse an Empty variable after
//     copying the other arguments, and keep the copies);
//   - a copy of a value given directly for an [in, out] VARIANT*, passed by reference (the
//     type information would otherwise make a VARIANT of it that it frees, the caller's strings
//     included);
//   - a scalar coerced to its parameter's type;
//   - a reference to the caller's array for an [in] SAFEARRAY(x)*.
class CallArguments {
 public:
  explicit CallArguments(UINT count) noexcept : count_(count) {
    if (count <= kLocal) {
      arguments_ = localArguments_;
      owned_ = localOwned_;
      fresh_ = localFresh_;
      param_ = localParam_;
    } else {
      arguments_ = heapArguments_ = new (std::nothrow) VARIANTARG[count];
      owned_ = heapOwned_ = new (std::nothrow) VARIANT[count];
      fresh_ = heapFresh_ = new (std::nothrow) bool[count];
      param_ = heapParam_ = new (std::nothrow) UINT[count];
    }
    if (!ok()) return;
    for (UINT i = 0; i < count; ++i) {
      VariantInit(&owned_[i]);
      fresh_[i] = false;
      param_[i] = kNoParam;
    }
  }
  ~CallArguments() {
    if (owned_) {
      for (UINT i = 0; i < count_; ++i) VariantClear(&owned_[i]);
    }
    delete[] heapArguments_;
    delete[] heapOwned_;
    delete[] heapFresh_;
    delete[] heapParam_;
  }
  CallArguments(const CallArguments&) = delete;
  CallArguments& operator=(const CallArguments&) = delete;

  bool ok() const noexcept { return arguments_ && owned_ && fresh_ && param_; }

  // Which parameter each argument is given for, and whether the call is complete:
  //   DISP_E_BADPARAMCOUNT      more arguments than the member takes, or too few without names
  //   DISP_E_PARAMNOTFOUND      a name that is no parameter, or a parameter given twice
  //   DISP_E_PARAMNOTOPTIONAL   a parameter that must be given is not (with named arguments)
  // *argError is the index in rgvarg of the named argument at fault.
  HRESULT Match(const MemberInfo& member, const DISPPARAMS& params, UINT* argError) noexcept {
    const UINT positional = params.cArgs - params.cNamedArgs;
    if (!member.varargs && positional > member.count) return DISP_E_BADPARAMCOUNT;
    bool given[MemberInfo::kMaxParams] = {};
    for (UINT p = 0; p < positional && p < member.count; ++p) {
      param_[params.cArgs - 1 - p] = p;
      given[p] = true;
    }
    const bool put = (member.kinds & (INVOKE_PROPERTYPUT | INVOKE_PROPERTYPUTREF)) != 0;
    for (UINT i = 0; i < params.cNamedArgs; ++i) {
      const DISPID name = params.rgdispidNamedArgs[i];
      UINT p = kNoParam;
      if (name == DISPID_PROPERTYPUT && put && member.count > 0) {
        p = member.count - 1;  // a property's new value is its last parameter
      } else if (name >= 0 && static_cast<UINT>(name) < member.count) {
        p = static_cast<UINT>(name);
      }
      if (p == kNoParam || given[p]) {
        if (argError) *argError = i;
        return DISP_E_PARAMNOTFOUND;
      }
      param_[i] = p;
      given[p] = true;
    }
    const UINT required = member.Required();
    for (UINT p = 0; p < required; ++p) {
      if (!given[p]) return params.cNamedArgs == 0 ? DISP_E_BADPARAMCOUNT : DISP_E_PARAMNOTOPTIONAL;
    }
    return S_OK;
  }

  // The arguments as the type information gets them (see the class comment). Refused before
  // anything runs:
  //   E_INVALIDARG          a reference without its target, or to another reference
  //   DISP_E_TYPEMISMATCH   a value for an [out] parameter (there is nowhere to put the result),
  //                         an array of another type, a scalar that cannot be coerced
  //   the coercion's own failure (DISP_E_OVERFLOW, DISP_E_BADVARTYPE, E_OUTOFMEMORY, ...)
  HRESULT Prepare(const MemberInfo& member, const DISPPARAMS& params, LCID lcid, UINT* argError) noexcept {
    if (count_ > 0) std::memcpy(static_cast<void*>(arguments_), params.rgvarg, count_ * sizeof(VARIANTARG));
    for (UINT i = 0; i < count_; ++i) {
      const HRESULT hr = PrepareArgument(member, params.rgvarg[i], i, lcid);
      if (FAILED(hr)) {
        if (argError) *argError = i;
        return hr;
      }
    }
    forwarded_ = params;
    forwarded_.rgvarg = count_ > 0 ? arguments_ : params.rgvarg;
    return S_OK;
  }

  DISPPARAMS* forwarded() noexcept { return &forwarded_; }

  // After the call: the results in the fresh VARIANTs move into the caller's variables when it
  // succeeded, from the last argument in rgvarg to the first, i.e. positional ones in parameter
  // order (a variable given for two outputs ends up with the later parameter's result).
  void Deliver(const DISPPARAMS& params, HRESULT hr) noexcept {
    if (FAILED(hr)) return;
    for (UINT i = count_; i-- > 0;) {
      if (!fresh_[i]) continue;
      VARIANT* const variable = params.rgvarg[i].pvarVal;
      VariantClear(variable);
      std::memcpy(static_cast<void*>(variable), &owned_[i], sizeof(VARIANT));
      VariantInit(&owned_[i]);
    }
  }

 private:
  static constexpr UINT kLocal = 16;
  static constexpr UINT kNoParam = ~0u;

  HRESULT PrepareArgument(const MemberInfo& member, VARIANTARG& given, UINT i, LCID lcid) noexcept {
    VARIANTARG& argument = arguments_[i];
    if ((argument.vt & VT_BYREF) && !argument.byref) return E_INVALIDARG;
    if (argument.vt == (VT_BYREF | VT_VARIANT) && (argument.pvarVal->vt == (VT_BYREF | VT_VARIANT))) {
      return E_INVALIDARG;
    }
    if (param_[i] == kNoParam) return S_OK;  // a trailing argument of a member with varargs
    const ParamInfo& param = member.params[param_[i]];
    switch (param.shape) {
      case ParamShape::kOutVariant:
        if (!IsVariableReference(argument)) return DISP_E_TYPEMISMATCH;
        argument.pvarVal = &owned_[i];
        fresh_[i] = true;
        return S_OK;
      case ParamShape::kOut:
        if (IsVariableReference(argument)) {
          owned_[i].vt = param.vt;  // its zeroed value is the empty value of that type
          argument.vt = static_cast<VARTYPE>(VT_BYREF | param.vt);
          argument.byref = &owned_[i].lVal;  // every member of the union starts there
          fresh_[i] = true;
          return S_OK;
        }
        // A typed variable of exactly the output's type is written directly, as COM's [out]
        // rule says (what it held is the caller's to have released).
        return argument.vt == (VT_BYREF | param.vt) ? S_OK : DISP_E_TYPEMISMATCH;
      case ParamShape::kInOutVariant: {
        if (IsVariableReference(argument)) return S_OK;
        const HRESULT hr = VariantCopy(&owned_[i], &argument);
        if (FAILED(hr)) return hr;
        VariantInit(&argument);
        argument.vt = VT_BYREF | VT_VARIANT;
        argument.pvarVal = &owned_[i];
        return S_OK;
      }
      case ParamShape::kArray: {
        // Always by reference to the caller's array, which is only read: the type information
        // refuses an array given by value or in a variable only after copying other arguments,
        // and keeps those copies.
        VARIANTARG& value = IsVariableReference(argument) ? *argument.pvarVal : given;
        if (value.vt == (VT_BYREF | param.vt)) {
          argument.vt = value.vt;
          argument.pparray = value.pparray;
          return S_OK;
        }
        if (value.vt != param.vt) return DISP_E_TYPEMISMATCH;
        argument.vt = static_cast<VARTYPE>(VT_BYREF | param.vt);
        argument.pparray = &value.parray;
        return S_OK;
      }
      case ParamShape::kValue: {
        const VARIANTARG& value = ValueOf(argument);
        if (value.vt == param.vt) return S_OK;
        // An optional argument left out is the member's (or its caller's) to supply.
        if (param.optional && IsMissingMarker(argument)) return S_OK;
        HRESULT hr = VariantCopyInd(&owned_[i], const_cast<VARIANTARG*>(&value));
        if (SUCCEEDED(hr)) hr = VariantChangeTypeEx(&owned_[i], &owned_[i], lcid, 0, param.vt);
        if (FAILED(hr)) return hr;
        std::memcpy(static_cast<void*>(&argument), &owned_[i], sizeof(VARIANT));
        return S_OK;
      }
      case ParamShape::kVariant:
      case ParamShape::kOther:
        return S_OK;
    }
    return S_OK;
  }

  UINT count_;
  DISPPARAMS forwarded_{};
  VARIANTARG localArguments_[kLocal];
  VARIANT localOwned_[kLocal];
  bool localFresh_[kLocal];
  UINT localParam_[kLocal];
  VARIANTARG* heapArguments_ = nullptr;
  VARIANT* heapOwned_ = nullptr;
  bool* heapFresh_ = nullptr;
  UINT* heapParam_ = nullptr;
  VARIANTARG* arguments_ = nullptr;
  VARIANT* owned_ = nullptr;
  bool* fresh_ = nullptr;
  UINT* param_ = nullptr;
};

}  // namespace

HRESULT CheckNamesArguments(LPOLESTR* names, UINT count, DISPID* ids) noexcept {
  if (count == 0) return S_OK;
  if (!names || !ids) return E_INVALIDARG;
  for (UINT i = 0; i < count; ++i) {
    if (!names[i]) return E_INVALIDARG;
  }
  return S_OK;
}

namespace {

HRESULT InvokeChecked(ITypeInfo* typeInfo, REFIID iid, void* instance, DISPID id, LCID lcid, WORD flags,
                      DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception, UINT* argError) noexcept {
  if (result) VariantInit(result);
  if (!typeInfo || !params) return E_INVALIDARG;
  if (params->cArgs > 0 && !params->rgvarg) return E_INVALIDARG;
  if (params->cNamedArgs > params->cArgs) return E_INVALIDARG;
  if (params->cNamedArgs > 0 && !params->rgdispidNamedArgs) return E_INVALIDARG;

  // Read on the first call, whatever its arguments.
  MemberTable* owned = nullptr;
  const MemberTable* const table = MemberTableOf(iid, typeInfo, &owned);
  const std::unique_ptr<MemberTable> uncached(owned);
  if (!table) return E_OUTOFMEMORY;
  const MemberInfo* const member = table->Find(id, flags);
  if (!member || member->restricted) return DISP_E_MEMBERNOTFOUND;
  if (!member->described) return DISP_E_BADPARAMCOUNT;

  CallArguments arguments(params->cArgs);
  if (!arguments.ok()) return E_OUTOFMEMORY;
  TVX_RETURN_IF_FAILED(arguments.Match(*member, *params, argError));
  TVX_RETURN_IF_FAILED(arguments.Prepare(*member, *params, lcid, argError));

  // The type information is asked for exactly the member checked (`exception` is never null
  // here: without a record it reports a failing member as DISP_E_EXCEPTION and loses the
  // member's code).
  const HRESULT hr = typeInfo->Invoke(instance, id, member->kinds, arguments.forwarded(), result, exception, argError);
  arguments.Deliver(*params, hr);
  // What the type information may leave in the result of a failed call (an empty string, a
  // typed zero) is not the caller's.
  if (FAILED(hr) && result) VariantClear(result);
  return hr;
}

}  // namespace

HRESULT InvokeFromTypeInfo(ITypeInfo* typeInfo, REFIID iid, void* instance, DISPID id, LCID lcid, WORD flags,
                           DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception, UINT* argError) noexcept {
  // A failure of this call is described afresh, whatever an earlier one left on the thread.
  ClearErrorInfo();
  // The type information is always given a record, so that a failing member's code is kept.
  EXCEPINFO own{};
  EXCEPINFO* const record = exception ? exception : &own;
  const HRESULT hr = InvokeChecked(typeInfo, iid, instance, id, lcid, flags, params, result, record, argError);
  if (hr != DISP_E_EXCEPTION) return hr;
  if (record->pfnDeferredFillIn) {
    record->pfnDeferredFillIn(record);
    record->pfnDeferredFillIn = nullptr;
  }
  const HRESULT code = record->scode != 0 ? record->scode : DISP_E_EXCEPTION;
  // The texts come from the error object the member left (the type information may have taken it
  // into the record already).
  FillExceptionFromErrorInfo(code, record, kAutomationSource);
  if (exception) return DISP_E_EXCEPTION;
  // A caller without a record gets the member's code, and finds its description on the thread.
  ReportError(code, own.bstrDescription, own.bstrSource ? own.bstrSource : kAutomationSource);
  SysFreeString(own.bstrSource);
  SysFreeString(own.bstrDescription);
  SysFreeString(own.bstrHelpFile);
  return code;
}

}  // namespace tvx::com
