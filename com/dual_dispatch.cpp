#include "com/dual_dispatch.h"

#include <cstring>
#include <memory>
#include <new>

#include "com/critical_section.h"
#include "com/error_info.h"

namespace tvx::com {

namespace {

// A pure [out] VARIANT* parameter: out, not in, not the return value.
bool IsPureOutVariant(const ELEMDESC& element) noexcept {
  const USHORT flags = element.paramdesc.wParamFlags;
  if (!(flags & PARAMFLAG_FOUT) || (flags & (PARAMFLAG_FIN | PARAMFLAG_FRETVAL))) return false;
  return element.tdesc.vt == VT_PTR && element.tdesc.lptdesc && element.tdesc.lptdesc->vt == VT_VARIANT;
}

// A caller's variable passed by reference.
bool IsVariableReference(const VARIANTARG& argument) noexcept {
  return argument.vt == (VT_BYREF | VT_VARIANT) && argument.pvarVal != nullptr;
}

// The index in params.rgvarg of the argument given for parameter `index` (whose place among the
// parameters a caller passes is `position`), or -1 when the caller gave none. Positional
// arguments come last in rgvarg, in reverse order; named ones first, identified by the
// parameter's index.
LONG ArgumentFor(const DISPPARAMS& params, UINT index, UINT position) noexcept {
  const UINT positional = params.cArgs - params.cNamedArgs;
  if (position < positional) return static_cast<LONG>(params.cArgs - 1 - position);
  for (UINT i = 0; i < params.cNamedArgs; ++i) {
    if (params.rgdispidNamedArgs[i] == static_cast<DISPID>(index)) return static_cast<LONG>(i);
  }
  return -1;
}

// The pure [out] VARIANT* parameters of the members of one interface, read once from its type
// information: reading member descriptions can be slow and can make the runtime load and cache
// further type libraries (a dual interface's inherited ones), which belongs with the first call.
class OutParameterTable {
 public:
  // Null when out of memory or when the type information cannot be read.
  static OutParameterTable* Build(ITypeInfo* typeInfo) noexcept {
    TYPEATTR* attributes = nullptr;
    if (FAILED(typeInfo->GetTypeAttr(&attributes)) || !attributes) return nullptr;
    const UINT functions = attributes->cFuncs;
    typeInfo->ReleaseTypeAttr(attributes);
    auto* table = new (std::nothrow) OutParameterTable();
    if (!table) return nullptr;
    table->functions_ = new (std::nothrow) Function[functions > 0 ? functions : 1]();
    if (!table->functions_) {
      delete table;
      return nullptr;
    }
    for (UINT f = 0; f < functions; ++f) {
      FUNCDESC* function = nullptr;
      if (FAILED(typeInfo->GetFuncDesc(f, &function)) || !function) continue;
      Function& entry = table->functions_[table->functionCount_++];
      entry.memid = function->memid;
      entry.kinds = static_cast<WORD>(function->invkind);
      entry.count = 0;
      UINT position = 0;  // among the parameters a caller passes (not the lcid, not the result)
      for (UINT p = 0; p < static_cast<UINT>(function->cParams); ++p) {
        const ELEMDESC& element = function->lprgelemdescParam[p];
        if (element.paramdesc.wParamFlags & (PARAMFLAG_FRETVAL | PARAMFLAG_FLCID)) continue;
        if (IsPureOutVariant(element) && entry.count < kMaxOutputs) {
          entry.outputs[entry.count++] = Output{static_cast<USHORT>(p), static_cast<USHORT>(position)};
        }
        ++position;
      }
      typeInfo->ReleaseFuncDesc(function);
    }
    return table;
  }

  ~OutParameterTable() { delete[] functions_; }
  OutParameterTable(const OutParameterTable&) = delete;
  OutParameterTable& operator=(const OutParameterTable&) = delete;

  // Marks in `marks` (one flag per argument) the arguments that are a caller's variable given
  // for a pure [out] VARIANT* parameter of the first member `id` of the invoke kinds in `flags`.
  void Mark(DISPID id, WORD flags, const DISPPARAMS& params, bool* marks) const noexcept {
    for (UINT f = 0; f < functionCount_; ++f) {
      const Function& function = functions_[f];
      if (function.memid != id || !(function.kinds & flags)) continue;
      for (UINT o = 0; o < function.count; ++o) {
        const LONG argument = ArgumentFor(params, function.outputs[o].index, function.outputs[o].position);
        if (argument >= 0 && IsVariableReference(params.rgvarg[argument])) marks[argument] = true;
      }
      return;
    }
  }

 private:
  static constexpr UINT kMaxOutputs = 8;
  struct Output {
    USHORT index;     // among the member's parameters
    USHORT position;  // among those a caller passes
  };
  struct Function {
    MEMBERID memid = 0;
    WORD kinds = 0;
    UINT count = 0;
    Output outputs[kMaxOutputs] = {};
  };

  OutParameterTable() noexcept = default;

  Function* functions_ = nullptr;
  UINT functionCount_ = 0;
};

// The tables read so far, one per interface, kept for the life of the process (like the type
// information they come from).
struct CachedTable {
  IID iid;
  const OutParameterTable* table;
};
constexpr size_t kTableCapacity = 16;
CriticalSection g_tablesLock;
CachedTable g_tables[kTableCapacity];
size_t g_tableCount = 0;

// The table of `iid`, read from `typeInfo` the first time. A table that cannot be read or kept
// is handed to the caller to free (*owned); null when it cannot be read at all.
const OutParameterTable* TableOf(REFIID iid, ITypeInfo* typeInfo, OutParameterTable** owned) noexcept {
  *owned = nullptr;
  ScopedLock hold(g_tablesLock);
  for (size_t i = 0; i < g_tableCount; ++i) {
    if (IsEqualIID(g_tables[i].iid, iid)) return g_tables[i].table;
  }
  OutParameterTable* table = OutParameterTable::Build(typeInfo);
  if (table && g_tableCount < kTableCapacity) {
    g_tables[g_tableCount++] = CachedTable{iid, table};
  } else {
    *owned = table;
  }
  return table;
}

// Storage for one call's substitute arguments: on the stack for the usual few, else allocated.
class SubstituteStorage {
 public:
  explicit SubstituteStorage(UINT count) noexcept {
    if (count <= kLocal) {
      arguments_ = localArguments_;
      fresh_ = localFresh_;
      marks_ = localMarks_;
    } else {
      arguments_ = heapArguments_ = new (std::nothrow) VARIANTARG[count];
      fresh_ = heapFresh_ = new (std::nothrow) VARIANT[count];
      marks_ = heapMarks_ = new (std::nothrow) bool[count];
    }
    if (ok()) {
      for (UINT i = 0; i < count; ++i) {
        VariantInit(&fresh_[i]);
        marks_[i] = false;
      }
    }
  }
  ~SubstituteStorage() {
    delete[] heapArguments_;
    delete[] heapFresh_;
    delete[] heapMarks_;
  }
  SubstituteStorage(const SubstituteStorage&) = delete;
  SubstituteStorage& operator=(const SubstituteStorage&) = delete;

  bool ok() const noexcept { return arguments_ && fresh_ && marks_; }
  VARIANTARG* arguments() const noexcept { return arguments_; }
  VARIANT* fresh() const noexcept { return fresh_; }
  bool* marks() const noexcept { return marks_; }

 private:
  static constexpr UINT kLocal = 16;
  VARIANTARG localArguments_[kLocal];
  VARIANT localFresh_[kLocal];
  bool localMarks_[kLocal];
  VARIANTARG* heapArguments_ = nullptr;
  VARIANT* heapFresh_ = nullptr;
  bool* heapMarks_ = nullptr;
  VARIANTARG* arguments_ = nullptr;
  VARIANT* fresh_ = nullptr;
  bool* marks_ = nullptr;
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

HRESULT InvokeWithFreshOutputs(ITypeInfo* typeInfo, REFIID iid, void* instance, DISPID id, WORD flags,
                               DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception, UINT* argError) noexcept {
  if (!typeInfo || !params) return E_INVALIDARG;
  if (params->cArgs > 0 && !params->rgvarg) return E_INVALIDARG;
  if (params->cNamedArgs > params->cArgs) return E_INVALIDARG;
  if (params->cNamedArgs > 0 && !params->rgdispidNamedArgs) return E_INVALIDARG;

  // Read on the first call, whatever its arguments.
  OutParameterTable* owned = nullptr;
  const OutParameterTable* const table = TableOf(iid, typeInfo, &owned);
  const std::unique_ptr<OutParameterTable> uncached(owned);

  // Only a caller's variable can need a substitute.
  bool anyVariable = false;
  for (UINT i = 0; i < params->cArgs && !anyVariable; ++i) anyVariable = IsVariableReference(params->rgvarg[i]);
  if (!anyVariable || !table) return typeInfo->Invoke(instance, id, flags, params, result, exception, argError);

  SubstituteStorage storage(params->cArgs);
  if (!storage.ok()) return E_OUTOFMEMORY;
  bool* const marks = storage.marks();
  table->Mark(id, flags, *params, marks);
  bool anyMarked = false;
  for (UINT i = 0; i < params->cArgs; ++i) anyMarked = anyMarked || marks[i];
  if (!anyMarked) return typeInfo->Invoke(instance, id, flags, params, result, exception, argError);

  // The caller's arguments as they are (a shallow copy: nothing is owned twice), but for the
  // marked ones, which point at fresh empty VARIANTs.
  VARIANTARG* const arguments = storage.arguments();
  VARIANT* const fresh = storage.fresh();
  std::memcpy(static_cast<void*>(arguments), params->rgvarg, params->cArgs * sizeof(VARIANTARG));
  for (UINT i = 0; i < params->cArgs; ++i) {
    if (marks[i]) arguments[i].pvarVal = &fresh[i];
  }
  DISPPARAMS substituted = *params;
  substituted.rgvarg = arguments;
  const HRESULT hr = typeInfo->Invoke(instance, id, flags, &substituted, result, exception, argError);

  // From the last argument in rgvarg to the first, i.e. positional ones in parameter order: a
  // variable given for two outputs ends up with the later parameter's result.
  for (UINT i = params->cArgs; i-- > 0;) {
    if (!marks[i]) continue;
    if (SUCCEEDED(hr)) {
      // What the variable held is released, then the result takes its place (ownership moves).
      VARIANT* const variable = params->rgvarg[i].pvarVal;
      VariantClear(variable);
      std::memcpy(static_cast<void*>(variable), &fresh[i], sizeof(VARIANT));
      VariantInit(&fresh[i]);
    } else {
      VariantClear(&fresh[i]);
    }
  }
  return hr;
}

}  // namespace

HRESULT InvokeFromTypeInfo(ITypeInfo* typeInfo, REFIID iid, void* instance, DISPID id, WORD flags,
                           DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception, UINT* argError) noexcept {
  // A failure of this call is described afresh, whatever an earlier one left on the thread.
  ClearErrorInfo();
  const HRESULT hr = InvokeWithFreshOutputs(typeInfo, iid, instance, id, flags, params, result, exception, argError);
  // The member failed and the type information reported it in EXCEPINFO: its texts come from the
  // member's error object.
  if (hr == DISP_E_EXCEPTION && exception) return FillExceptionFromErrorInfo(exception->scode, exception, kAutomationSource);
  return hr;
}

}  // namespace tvx::com
