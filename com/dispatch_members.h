// What the IDispatch layer knows of the members of a dual interface: for each member its DISPID,
// invoke kind and the parameters a caller passes, in the shapes the layer treats differently.
// Read from the interface's type information once, at its first call, and kept for the life of
// the process (like the type information itself): reading member descriptions can be slow and can
// make the runtime load further type libraries, which belongs with the first call.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

namespace tvx::com {

enum class ParamShape : BYTE {
  kValue,         // [in] scalar by value (vt): the argument is coerced to vt first
  kVariant,       // [in] VARIANT by value: the argument as the caller gave it
  kArray,         // [in] SAFEARRAY(x)* (vt is VT_ARRAY|x): the argument must hold exactly that
  kInOutVariant,  // [in, out] VARIANT*
  kOutVariant,    // [out] VARIANT*
  kOut,           // [out] pointer to a scalar or an array of them (vt: VT_I4, VT_ARRAY|VT_I4, ...)
  kOther,         // anything else, passed on as given
};

struct ParamInfo {
  ParamShape shape;
  VARTYPE vt;
  bool optional;  // [optional] or with a default value
};

struct MemberInfo {
  static constexpr UINT kMaxParams = 16;

  MEMBERID memid;
  WORD kinds;        // INVOKE_FUNC, INVOKE_PROPERTYGET, ... (the same values as DISPATCH_*)
  bool restricted;   // not for late-bound callers (the IUnknown and IDispatch members)
  bool varargs;      // takes any number of trailing arguments
  bool described;    // false when it has more parameters than kMaxParams: not checked
  UINT count;        // parameters a caller passes (not the locale, not the [out, retval] result)
  ParamInfo params[kMaxParams];

  // The parameters without which a call is incomplete: all before the trailing optional ones.
  UINT Required() const noexcept;
};

class MemberTable {
 public:
  // Null when out of memory or when the type information cannot be read.
  static MemberTable* Build(ITypeInfo* typeInfo) noexcept;
  ~MemberTable();
  MemberTable(const MemberTable&) = delete;
  MemberTable& operator=(const MemberTable&) = delete;

  // The member that a call of `id` with `flags` reaches, as the type information picks it (the
  // first of that DISPID whose invoke kind is among the flags); null when there is none.
  const MemberInfo* Find(DISPID id, WORD flags) const noexcept;

 private:
  MemberTable() noexcept = default;

  MemberInfo* members_ = nullptr;
  UINT count_ = 0;
};

// The table of interface `iid`, read from `typeInfo` the first time. A table that cannot be kept
// is handed to the caller to free (*owned); null when it cannot be read at all.
const MemberTable* MemberTableOf(REFIID iid, ITypeInfo* typeInfo, MemberTable** owned) noexcept;

}  // namespace tvx::com
