/*
 * Translates an interface's type information into a compact table that calls are checked against.
 * MemberTableOf looks the interface up in a process-wide cache and on a miss has
 * MemberTable::Build read each function, with DescribeParameter sorting the parameters into
 * shapes. The cache is guarded by one lock and its entries are never replaced or removed, so a
 * cached table can be used after the lock is left.
 */
#include "com/dispatch_members.h"

#include <new>

#include "com/critical_section.h"

namespace tvx::com {
namespace {

bool IsPlainType(VARTYPE vt) noexcept {
  switch (vt) {
    case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_UI1: case VT_UI2: case VT_UI4: case VT_UI8:
    case VT_INT: case VT_UINT: case VT_R4: case VT_R8: case VT_CY: case VT_DATE: case VT_BSTR: case VT_BOOL:
    case VT_ERROR: case VT_DECIMAL:
      return true;
    default:
      return false;
  }
}

ParamInfo DescribeParameter(const ELEMDESC& element) noexcept {
  const USHORT flags = element.paramdesc.wParamFlags;
  const bool in = (flags & PARAMFLAG_FIN) != 0;
  const bool out = (flags & PARAMFLAG_FOUT) != 0;
  // The shape stays kOther unless a branch below recognises the type. An [in] VARIANT* stays
  // kOther too, although its vt is set.
  ParamInfo param{ParamShape::kOther, VT_EMPTY, (flags & (PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT)) != 0};
  const TYPEDESC& type = element.tdesc;
  if (type.vt == VT_PTR && type.lptdesc) {
    const TYPEDESC& target = *type.lptdesc;
    if (target.vt == VT_VARIANT) {
      param.vt = VT_VARIANT;
      if (out) param.shape = in ? ParamShape::kInOutVariant : ParamShape::kOutVariant;
    } else if (out) {
      // A typed output a caller's VARIANT variable can receive: a scalar or an array of them.
      VARTYPE vt = target.vt;
      // An [out] SAFEARRAY(long)* arrives as VT_PTR, VT_SAFEARRAY, VT_I4 and becomes
      // VT_ARRAY|VT_I4; masking VT_ARRAY off below then tests the element type alone.
      if (vt == VT_SAFEARRAY && target.lptdesc) vt = static_cast<VARTYPE>(VT_ARRAY | target.lptdesc->vt);
      // (A DECIMAL fills a VARIANT's tag too: such an output is passed on as given.)
      if (IsPlainType(static_cast<VARTYPE>(vt & ~VT_ARRAY)) && vt != VT_DECIMAL) {
        param.shape = ParamShape::kOut;
        param.vt = vt;
      }
    } else if (in && target.vt == VT_SAFEARRAY && target.lptdesc) {
      const VARTYPE element_vt = target.lptdesc->vt;
      // A VARTYPE alone does not identify these element types, so such arrays stay kOther.
      if (element_vt != VT_USERDEFINED && element_vt != VT_PTR && element_vt != VT_SAFEARRAY) {
        param.shape = ParamShape::kArray;
        param.vt = static_cast<VARTYPE>(VT_ARRAY | element_vt);
      }
    }
    return param;
  }
  if (out) return param;
  switch (type.vt) {
    case VT_VARIANT:
      param.shape = ParamShape::kVariant;
      param.vt = VT_VARIANT;
      break;
    default:
      if (IsPlainType(type.vt)) {
        param.shape = ParamShape::kValue;
        param.vt = type.vt;
      }
      break;
  }
  return param;
}

// The tables read so far, one per interface.
struct CachedTable {
  IID iid;
  const MemberTable* table;
};
constexpr size_t kTableCapacity = 16;
CriticalSection g_tablesLock;
CachedTable g_tables[kTableCapacity];
size_t g_tableCount = 0;

}  // namespace

UINT MemberInfo::Required() const noexcept {
  // Counts back from the end and stops at the first parameter that is not optional: for required,
  // optional, required, optional the result is 3, so the optional one in the middle counts.
  UINT required = count;
  while (required > 0 && params[required - 1].optional) --required;
  return required;
}

MemberTable* MemberTable::Build(ITypeInfo* typeInfo) noexcept {
  TYPEATTR* attributes = nullptr;
  if (FAILED(typeInfo->GetTypeAttr(&attributes)) || !attributes) return nullptr;
  const UINT functions = attributes->cFuncs;
  typeInfo->ReleaseTypeAttr(attributes);
  auto* table = new (std::nothrow) MemberTable();
  if (!table) return nullptr;
  table->members_ = new (std::nothrow) MemberInfo[functions > 0 ? functions : 1]();
  if (!table->members_) {
    delete table;
    return nullptr;
  }
  for (UINT f = 0; f < functions; ++f) {
    FUNCDESC* function = nullptr;
    if (FAILED(typeInfo->GetFuncDesc(f, &function)) || !function) continue;
    // count_ grows only once a description was obtained, so a function skipped above leaves no gap
    // in the table.
    MemberInfo& member = table->members_[table->count_++];
    member.memid = function->memid;
    member.kinds = static_cast<WORD>(function->invkind);
    member.restricted = (function->wFuncFlags & FUNCFLAG_FRESTRICTED) != 0;
    member.varargs = function->cParamsOpt == -1;
    member.described = true;
    member.count = 0;
    for (UINT p = 0; p < static_cast<UINT>(function->cParams); ++p) {
      const ELEMDESC& element = function->lprgelemdescParam[p];
      // Parameters the caller does not pass are left out, so indexes count passed ones only: ([in]
      // long, [lcid], [out, retval]) gives a count of 1.
      if (element.paramdesc.wParamFlags & (PARAMFLAG_FRETVAL | PARAMFLAG_FLCID)) continue;
      // Reached at the 17th passed parameter; InvokeChecked then refuses the member instead of
      // matching against a partial list.
      if (member.count == MemberInfo::kMaxParams) {
        member.described = false;
        break;
      }
      member.params[member.count++] = DescribeParameter(element);
    }
    typeInfo->ReleaseFuncDesc(function);
  }
  return table;
}

MemberTable::~MemberTable() { delete[] members_; }

const MemberInfo* MemberTable::Find(DISPID id, WORD flags) const noexcept {
  for (UINT m = 0; m < count_; ++m) {
    // A property's get and put share a DISPID and differ in kind. Flags 3 (method or property get)
    // match a getter of kind 2, but not a put of kind 4.
    if (members_[m].memid == id && (members_[m].kinds & flags)) return &members_[m];
  }
  return nullptr;
}

const MemberTable* MemberTableOf(REFIID iid, ITypeInfo* typeInfo, MemberTable** owned) noexcept {
  *owned = nullptr;
  // Held during Build as well, so threads making the first call together read the type information
  // once.
  ScopedLock hold(g_tablesLock);
  for (size_t i = 0; i < g_tableCount; ++i) {
    if (IsEqualIID(g_tables[i].iid, iid)) return g_tables[i].table;
  }
  MemberTable* table = MemberTable::Build(typeInfo);
  // Once 16 interfaces are cached, a further one is read again at each call and its table goes to
  // the caller to free. A failed Build is not remembered, so the next call tries again.
  if (table && g_tableCount < kTableCapacity) {
    g_tables[g_tableCount++] = CachedTable{iid, table};
  } else {
    *owned = table;
  }
  return table;
}

}  // namespace tvx::com
