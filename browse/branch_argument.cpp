#include "browse/branch_argument.h"

#include "com/hresult_macros.h"

namespace tvx::browse {

bool IsMissingArgument(const VARIANT& argument) noexcept {
  if (argument.vt == VT_ERROR) return argument.scode == DISP_E_PARAMNOTFOUND;
  if (argument.vt == (VT_BYREF | VT_ERROR)) {
    return argument.pscode && *argument.pscode == DISP_E_PARAMNOTFOUND;
  }
  if (argument.vt == (VT_BYREF | VT_VARIANT) && argument.pvarVal) {
    const VARIANT& target = *argument.pvarVal;
    return target.vt == VT_ERROR && target.scode == DISP_E_PARAMNOTFOUND;
  }
  return false;
}

HRESULT BranchArguments::Prepare(DISPPARAMS* params) noexcept {
  forward_ = params;
  if (!params || params->cNamedArgs > params->cArgs || params->cArgs >= kMaxArguments) return S_OK;
  if (params->cArgs > 0 && !params->rgvarg) return S_OK;
  if (params->cNamedArgs > 0 && !params->rgdispidNamedArgs) return S_OK;

  const UINT count = params->cArgs;
  const UINT named = params->cNamedArgs;
  const UINT positional = count - named;

  // Where Branch is among the caller's arguments: named ones come first, then the positional
  // ones in reverse order (the last parameter first).
  UINT slot = count;
  for (UINT i = 0; i < named; ++i) {
    if (params->rgdispidNamedArgs[i] == kBranchParameter) slot = i;
  }
  if (slot == count && positional > kBranchParameter) slot = count - 1 - kBranchParameter;
  if (slot < count && !IsMissingArgument(params->rgvarg[slot])) return S_OK;

  empty_.reset(SysAllocString(OLESTR("")));
  if (!empty_.get()) return E_OUTOFMEMORY;
  VARIANT branch;
  VariantInit(&branch);
  branch.vt = VT_BSTR;
  branch.bstrVal = empty_.get();  // owned by empty_, which outlives the forwarded call

  // A bitwise copy of the descriptors: the values still belong to the caller.
  for (UINT i = 0; i < count; ++i) arguments_[i] = params->rgvarg[i];
  for (UINT i = 0; i < named; ++i) names_[i] = params->rgdispidNamedArgs[i];
  rewritten_ = DISPPARAMS{arguments_, named > 0 ? names_ : nullptr, count, named};

  if (slot < count) {
    arguments_[slot] = branch;
  } else if (named == 0 && positional == kBranchParameter) {
    // BrowseDirection is the only argument: Branch becomes the last positional one, which comes
    // first in the array.
    arguments_[1] = arguments_[0];
    arguments_[0] = branch;
    rewritten_.cArgs = count + 1;
  } else {
    // Among named arguments (or with no argument to follow), Branch goes in by name.
    for (UINT i = count; i > 0; --i) arguments_[i] = arguments_[i - 1];
    for (UINT i = named; i > 0; --i) names_[i] = names_[i - 1];
    arguments_[0] = branch;
    names_[0] = kBranchParameter;
    rewritten_ = DISPPARAMS{arguments_, names_, count + 1, named + 1};
  }
  forward_ = &rewritten_;
  return S_OK;
}

}  // namespace tvx::browse
