// The Branch argument of ChangeBrowsePosition through IDispatch. The type library declares it an
// optional BSTR; when a late-bound caller leaves it out, the type information's Invoke would
// hand the method the missing-argument code in the string pointer's place. BranchArguments
// rewrites the call's arguments first, so that a Branch that is left out arrives as an empty
// string: omitted at the end of the positional arguments, not named among named ones, or passed
// explicitly as the missing marker (VT_ERROR with DISP_E_PARAMNOTFOUND, directly or through a
// VT_BYREF|VT_VARIANT reference).
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include "com/owners.h"

namespace tvx::browse {

class BranchArguments {
 public:
  // The position of BrowseDirection and Branch in the member's parameter list.
  static constexpr DISPID kBranchParameter = 1;

  BranchArguments() noexcept = default;
  BranchArguments(const BranchArguments&) = delete;
  BranchArguments& operator=(const BranchArguments&) = delete;

  // Looks at the caller's arguments; `params` may be null. E_OUTOFMEMORY when the empty string
  // cannot be made. The caller's arguments are never changed: what is rewritten is a copy of
  // their descriptors (the values themselves stay the caller's).
  HRESULT Prepare(DISPPARAMS* params) noexcept;

  // What to forward: the caller's own arguments when nothing needed rewriting.
  DISPPARAMS* params() noexcept { return forward_; }

 private:
  // A call with more arguments than the member has is passed on as it is, for the IDispatch
  // layer to refuse (so is any other call whose arguments do not fit the parameters).
  static constexpr UINT kMaxArguments = 3;

  DISPPARAMS* forward_ = nullptr;
  DISPPARAMS rewritten_{};
  VARIANT arguments_[kMaxArguments]{};
  DISPID names_[kMaxArguments]{};
  com::UniqueBstr empty_;
};

// True for the marker an Automation caller sends for an argument it leaves out.
bool IsMissingArgument(const VARIANT& argument) noexcept;

}  // namespace tvx::browse
