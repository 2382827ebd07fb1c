// The random-Invoke driver: IDispatch::Invoke on every late-bound object of both DLLs with random
// DISPIDs (the members' and others), invoke flags, argument counts, named arguments and VARIANTs
// of every type (by value, by reference, arrays, arrays of arrays, objects, the object itself),
// the result, exception record and argument-error index given or not. Seeded, bounded and
// reproducible by seed; every batch runs in a child process, so that a crash or a hang is
// reported with the seed that makes it.
//
//   invoke_driver.exe <batches> <calls> [first seed] [jobs]
//       runs <batches> batches of <calls> calls per object kind, <jobs> processes at a time
//   invoke_driver.exe run <seed> <calls>
//       one batch in this process (what the children run; to reproduce a reported seed)
//
// The objects: TVXHDAAuto's server object, its four tear-offs, data objects of each fill, the
// browser, the item-ID collection, its enumerator, event records; the script objects over each of
// them and the script's outputs object; and a recording object behind the same IDispatch layer,
// whose members report that they ran. What every call must keep to:
//   - no crash and no hang (the parent's time limit);
//   - a failed call leaves the result VT_EMPTY;
//   - a call refused for its arguments runs nothing (the recording object);
//   - an object argument of a failed call keeps no reference;
//   - at the end of a batch, with everything released: no object of the DLLs alive, no task
//     memory, BSTR or SAFEARRAY left, every object argument back to its own reference.
// Each batch prints one line; the parent prints the figures (calls per object kind, time).
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "TVXHDAAuto.h"
#include "com/dual_dispatch.h"
#include "com/module_lock.h"
#include "com/object_base.h"
#include "com/owners.h"
#include "hardening/in_process_historian.h"
#include "script/script_object.h"
#include "server/server_object_factory.h"
#include "support/counted_object.h"
#include "support/malloc_spy.h"

namespace {

using tvx::com::ComPtr;
using tvx::test::InProcessHistorian;

// ---- What was found wrong --------------------------------------------------------------------

int g_violations = 0;
// TVX_INVOKE_TRACE=1: every call is printed with what it left alive (to narrow a seed down).
bool g_trace = false;

void Violation(const char* kind, DISPID id, WORD flags, UINT args, const char* what, HRESULT hr) {
  if (++g_violations <= 20) {
    std::printf("RULE BROKEN on %s: DISPID 0x%08lX flags %u with %u arguments: %s (0x%08lX)\n", kind,
                static_cast<unsigned long>(id), flags, args, what, static_cast<unsigned long>(hr));
  }
}

// ---- Objects handed to calls as arguments ----------------------------------------------------

// An object that only counts its references: what a call keeps of its arguments shows.
class Probe final : public IDispatch, public tvx::test::CountedObject {
 public:
  TVX_IUNKNOWN_METHODS
  HRESULT QueryInterfaceImpl(REFIID riid, void** ppv) noexcept {
    IDispatch* self = this;
    return tvx::com::QueryInterfaceFromTable(riid, ppv, {{&IID_IUnknown, self}, {&IID_IDispatch, self}});
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) noexcept override {
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) noexcept override { return DISP_E_BADINDEX; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) noexcept override {
    return DISP_E_UNKNOWNNAME;
  }
  // A value property, as some coercions ask for one.
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                                   UINT*) noexcept override {
    if (id != DISPID_VALUE || !result) return DISP_E_MEMBERNOTFOUND;
    VariantInit(result);
    result->vt = VT_I4;
    result->lVal = 1;
    return S_OK;
  }
};

// The recording object: the annotations interface behind the IDispatch layer of the product,
// whose members note that they ran, write their outputs and answer a chosen code.
class Recorder final : public tvx::com::DualDispatch<IOPCHDA_SyncAnnotationsDisp, IID_IOPCHDA_SyncAnnotationsDisp>,
                       public tvx::test::CountedObject {
 public:
  int ran = 0;
  HRESULT answer = S_OK;

  TVX_IUNKNOWN_METHODS
  HRESULT QueryInterfaceImpl(REFIID riid, void** ppv) noexcept {
    IOPCHDA_SyncAnnotationsDisp* self = this;
    return tvx::com::QueryInterfaceFromTable(
        riid, ppv, {{&IID_IUnknown, self}, {&IID_IDispatch, self}, {&IID_IOPCHDA_SyncAnnotationsDisp, self}});
  }
  HRESULT STDMETHODCALLTYPE get_Capabilities(LONG* capabilities) noexcept override {
    ++ran;
    *capabilities = 3;
    return answer;
  }
  HRESULT STDMETHODCALLTYPE Read(VARIANT* StartTime, VARIANT* EndTime, LONG, VARIANT, VARIANT* pData,
                                 VARIANT* pError) noexcept override {
    ++ran;
    if (!StartTime || !EndTime || !pData || !pError) return E_POINTER;
    Write(pData);
    Write(pError);
    return answer;
  }
  HRESULT STDMETHODCALLTYPE Insert(LONG, VARIANT, VARIANT, VARIANT, VARIANT* pError) noexcept override {
    ++ran;
    if (!pError) return E_POINTER;
    Write(pError);
    return answer;
  }

 private:
  // An [out] VARIANT is written without being read; on failure nothing is written.
  void Write(VARIANT* out) noexcept {
    if (FAILED(answer)) return;
    out->vt = VT_BSTR;
    out->bstrVal = SysAllocString(OLESTR("written"));
  }
};

// ---- Random values ---------------------------------------------------------------------------

class Random {
 public:
  explicit Random(uint64_t seed) : engine_(seed) {}
  uint32_t Below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(engine_() % n); }
  bool Chance(uint32_t percent) { return Below(100) < percent; }
  int32_t Any32() { return static_cast<int32_t>(engine_()); }
  double Double() {
    switch (Below(6)) {
      case 0: return 0.0;
      case 1: return 46083.0 + Below(2000) / 1000.0;  // around the demo history
      case 2: return -657434.0 - Below(1000);         // before the first DATE
      case 3: return 2958465.0 + Below(1000);         // after the last
      case 4: {
        uint64_t bits = engine_();
        double d;
        std::memcpy(&d, &bits, sizeof d);  // NaN, infinities, denormals included
        return d;
      }
      default: return static_cast<double>(Any32()) / 7.0;
    }
  }

 private:
  std::mt19937_64 engine_;
};

// What a call's parameter is, for arguments of a plausible shape.
enum class Shape { kAny, kLong, kShort, kText, kVariant, kArray, kInOutVariant, kOutVariant, kOut };

struct Member {
  DISPID id;
  WORD kinds;
  std::vector<Shape> params;
  std::vector<VARTYPE> types;  // kArray: VT_ARRAY|x; kOut: what it points to
};

// The members of a dual interface as its type information describes them.
std::vector<Member> MembersOf(REFIID iid) {
  std::vector<Member> members;
  ComPtr<ITypeInfo> info;
  if (FAILED(tvx::com::GetInterfaceTypeInfo(iid, LOCALE_USER_DEFAULT, info.put()))) return members;
  TYPEATTR* attributes = nullptr;
  if (FAILED(info->GetTypeAttr(&attributes))) return members;
  const UINT count = attributes->cFuncs;
  info->ReleaseTypeAttr(attributes);
  for (UINT f = 0; f < count; ++f) {
    FUNCDESC* d = nullptr;
    if (FAILED(info->GetFuncDesc(f, &d))) continue;
    Member m{d->memid, static_cast<WORD>(d->invkind), {}, {}};
    for (SHORT p = 0; p < d->cParams; ++p) {
      const ELEMDESC& e = d->lprgelemdescParam[p];
      const USHORT flags = e.paramdesc.wParamFlags;
      if (flags & PARAMFLAG_FRETVAL) continue;
      Shape shape = Shape::kAny;
      VARTYPE type = e.tdesc.vt;
      if (e.tdesc.vt == VT_PTR && e.tdesc.lptdesc) {
        const TYPEDESC& target = *e.tdesc.lptdesc;
        type = target.vt;
        if (target.vt == VT_VARIANT) {
          shape = (flags & PARAMFLAG_FIN) ? Shape::kInOutVariant : Shape::kOutVariant;
        } else if (flags & PARAMFLAG_FOUT) {
          shape = Shape::kOut;
          if (target.vt == VT_SAFEARRAY && target.lptdesc) type = static_cast<VARTYPE>(VT_ARRAY | target.lptdesc->vt);
        } else if (target.vt == VT_SAFEARRAY && target.lptdesc) {
          shape = Shape::kArray;
          type = static_cast<VARTYPE>(VT_ARRAY | target.lptdesc->vt);
        }
      } else if (e.tdesc.vt == VT_I4) {
        shape = Shape::kLong;
      } else if (e.tdesc.vt == VT_I2) {
        shape = Shape::kShort;
      } else if (e.tdesc.vt == VT_BSTR) {
        shape = Shape::kText;
      } else if (e.tdesc.vt == VT_VARIANT) {
        shape = Shape::kVariant;
      }
      m.params.push_back(shape);
      m.types.push_back(type);
    }
    info->ReleaseFuncDesc(d);
    members.push_back(std::move(m));
  }
  return members;
}

// Everything one call's arguments own: cleared after the call, whatever the callee put there.
class CallStorage {
 public:
  CallStorage(Random& random, const std::vector<IDispatch*>& objects, const std::vector<LONG>& handles)
      : random_(random), objects_(objects), handles_(handles) {}
  ~CallStorage() {
    for (VARIANT& v : values_) VariantClear(&v);
    for (VARIANT& v : targets_) VariantClear(&v);
  }
  CallStorage(const CallStorage&) = delete;
  CallStorage& operator=(const CallStorage&) = delete;

  // A new argument (by value: owned here, in values_).
  VARIANT* Argument(Shape shape, VARTYPE type) {
    values_.emplace_back();
    VARIANT* v = &values_.back();
    VariantInit(v);
    if (shape == Shape::kAny || random_.Chance(25)) {
      Fill(v, 0);
      if (shape == Shape::kOut || shape == Shape::kOutVariant) EmptyTypedVariable(v);
      return v;
    }
    switch (shape) {
      case Shape::kLong:
      case Shape::kShort:
        Number(v, shape == Shape::kLong ? VT_I4 : VT_I2);
        break;
      case Shape::kText:
        Text(v);
        break;
      case Shape::kVariant:
        if (random_.Chance(50)) {
          Array(v, random_.Chance(50) ? VT_I4 : (random_.Chance(50) ? VT_DATE : VT_VARIANT), 0);
        } else {
          Fill(v, 0);
        }
        break;
      case Shape::kArray:
        Array(v, static_cast<VARTYPE>(type & ~VT_ARRAY), 0);
        if (random_.Chance(30)) Reference(v);
        break;
      case Shape::kInOutVariant:
        if (random_.Chance(50)) {
          v->vt = VT_DATE;
          v->date = random_.Double();
        } else {
          Text(v);
        }
        if (random_.Chance(60)) Reference(v);
        break;
      case Shape::kOutVariant:
      case Shape::kOut:
        // A variable that still holds an earlier value (a scalar or an array, not itself a
        // reference: a typed variable given for an output is written as COM's [out] rule says).
        if (random_.Chance(40)) Fill(v, 2);
        if (shape == Shape::kOut && random_.Chance(30)) {
          TypedReference(v, type);
        } else if (random_.Chance(85)) {
          Reference(v);
        }
        break;
      case Shape::kAny:
        break;
    }
    return v;
  }

 private:
  // Makes *v a VT_BYREF|VT_VARIANT reference to a variable (owned here) holding its value.
  void Reference(VARIANT* v) {
    targets_.push_back(*v);
    VariantInit(v);
    v->vt = VT_BYREF | VT_VARIANT;
    v->pvarVal = &targets_.back();
  }
  // A typed variable given for an output is written as COM's [out] rule says, without being
  // read or freed: one that held a string, an array or an object would lose it. So for an output
  // such a variable is given empty.
  void EmptyTypedVariable(VARIANT* v) {
    if (!(v->vt & VT_BYREF) || v->vt == (VT_BYREF | VT_VARIANT)) return;
    const VARTYPE vt = static_cast<VARTYPE>(v->vt & ~VT_BYREF);
    if (!(vt & VT_ARRAY) && vt != VT_BSTR && vt != VT_DISPATCH && vt != VT_UNKNOWN) return;
    for (auto target = targets_.rbegin(); target != targets_.rend(); ++target) {
      if (static_cast<void*>(&target->lVal) != v->byref) continue;
      VariantClear(&*target);
      std::memset(static_cast<void*>(&*target), 0, sizeof(VARIANT));
      target->vt = vt;  // a null string, array or object
      return;
    }
  }

  // Makes *v a typed reference (VT_BYREF|type) to a variable of that type, initially zero or empty.
  void TypedReference(VARIANT* v, VARTYPE type) {
    VariantClear(v);
    targets_.emplace_back();
    VARIANT& target = targets_.back();
    VariantInit(&target);
    target.vt = type;  // the zeroed union is a valid empty value of every type
    v->vt = static_cast<VARTYPE>(VT_BYREF | type);
    v->byref = &target.lVal;  // every member of the union starts at the same address
  }

  void Number(VARIANT* v, VARTYPE vt) {
    LONG value;
    switch (random_.Below(5)) {
      case 0: value = static_cast<LONG>(random_.Below(4)); break;
      case 1: value = handles_.empty() ? 1 : handles_[random_.Below(static_cast<uint32_t>(handles_.size()))]; break;
      case 2: value = -1; break;
      case 3: value = random_.Chance(50) ? 0x7FFFFFFF : static_cast<LONG>(0x80000000u); break;
      default: value = random_.Any32(); break;
    }
    v->vt = vt;
    if (vt == VT_I2) {
      v->iVal = static_cast<SHORT>(value);
    } else {
      v->lVal = value;
    }
  }

  void Text(VARIANT* v) {
    static const OLECHAR* const kTexts[] = {
        OLESTR(""), OLESTR("NOW"), OLESTR("NOW-1D"), OLESTR("NOW+1H"), OLESTR("YEAR-10Y"), OLESTR("Plant.Boiler.Temperature"),
        OLESTR("Plant.Tank1.Level"), OLESTR("Plant"), OLESTR("*"), OLESTR("?"), OLESTR("2026-03-01 10:00"), OLESTR("1e308"),
        OLESTR("-5"), OLESTR("Quenvale.TarvixHDAAuto"), OLESTR("\\\\"), OLESTR("\xD800")};
    v->vt = VT_BSTR;
    const uint32_t pick = random_.Below(static_cast<uint32_t>(sizeof kTexts / sizeof kTexts[0]) + 2);
    if (pick < sizeof kTexts / sizeof kTexts[0]) {
      v->bstrVal = SysAllocString(kTexts[pick]);
    } else if (pick == sizeof kTexts / sizeof kTexts[0]) {
      v->bstrVal = nullptr;  // a null BSTR is an empty text
    } else {
      // A long text: up to 100 000 characters.
      const UINT length = random_.Chance(90) ? random_.Below(300) : random_.Below(100001);
      v->bstrVal = SysAllocStringLen(nullptr, length);
      if (v->bstrVal) {
        for (UINT i = 0; i < length; ++i) v->bstrVal[i] = static_cast<OLECHAR>('A' + random_.Below(60));
      }
    }
  }

  void Object(VARIANT* v, VARTYPE vt) {
    v->vt = vt;
    IDispatch* object = random_.Chance(10) || objects_.empty()
                            ? nullptr
                            : objects_[random_.Below(static_cast<uint32_t>(objects_.size()))];
    if (object) object->AddRef();
    v->pdispVal = object;  // an IDispatch is an IUnknown
  }

  // A one-dimensional array of `element` values (or, rarely, two dimensions), with lower bound
  // 1 mostly, of up to a few elements (rarely 1000).
  void Array(VARIANT* v, VARTYPE element, int depth) {
    const ULONG length = random_.Chance(90) ? random_.Below(5) : (random_.Chance(50) ? 1000 : 0);
    LONG lower = random_.Chance(70) ? 1 : (random_.Chance(50) ? 0 : random_.Any32() % 1000);
    SAFEARRAY* array = nullptr;
    if (random_.Chance(5)) {
      SAFEARRAYBOUND bounds[2] = {{2, lower}, {length, 1}};
      array = SafeArrayCreate(element, 2, bounds);
    } else {
      array = SafeArrayCreateVector(element, lower, length);
    }
    if (!array) return;
    const ULONG elements = SafeArrayGetDim(array) == 2 ? 2 * length : length;
    void* data = nullptr;
    if (SUCCEEDED(SafeArrayAccessData(array, &data))) {
      for (ULONG i = 0; i < elements; ++i) {
        VARIANT value;
        VariantInit(&value);
        switch (element) {
          case VT_VARIANT: Fill(&static_cast<VARIANT*>(data)[i], depth + 1); continue;
          case VT_BSTR: Text(&value); static_cast<BSTR*>(data)[i] = value.bstrVal; continue;
          case VT_DISPATCH:
          case VT_UNKNOWN: Object(&value, element); static_cast<IDispatch**>(data)[i] = value.pdispVal; continue;
          case VT_I4: Number(&value, VT_I4); static_cast<LONG*>(data)[i] = value.lVal; continue;
          case VT_I2: Number(&value, VT_I2); static_cast<SHORT*>(data)[i] = value.iVal; continue;
          case VT_R8:
          case VT_DATE: static_cast<double*>(data)[i] = random_.Double(); continue;
          case VT_BOOL: static_cast<VARIANT_BOOL*>(data)[i] = random_.Chance(50) ? VARIANT_TRUE : VARIANT_FALSE; continue;
          case VT_UI1: static_cast<BYTE*>(data)[i] = static_cast<BYTE>(random_.Below(256)); continue;
          default: continue;
        }
      }
      SafeArrayUnaccessData(array);
    }
    v->vt = static_cast<VARTYPE>(VT_ARRAY | element);
    v->parray = array;
  }

  // Any value: scalars of every type, texts, objects, errors (the missing marker among them),
  // arrays (of VARIANTs holding arrays too), and references to any of these.
  void Fill(VARIANT* v, int depth) {
    static const VARTYPE kScalars[] = {VT_EMPTY, VT_NULL, VT_I2, VT_I4, VT_R4, VT_R8, VT_CY, VT_DATE, VT_BSTR,
                                       VT_DISPATCH, VT_ERROR, VT_BOOL, VT_UNKNOWN, VT_DECIMAL, VT_I1, VT_UI1,
                                       VT_UI2, VT_UI4, VT_I8, VT_UI8, VT_INT, VT_UINT};
    static const VARTYPE kElements[] = {VT_I4, VT_I2, VT_R8, VT_DATE, VT_BSTR, VT_VARIANT, VT_DISPATCH, VT_UI1,
                                        VT_BOOL};
    VariantInit(v);
    if (depth < 3 && random_.Chance(25)) {
      Array(v, kElements[random_.Below(sizeof kElements / sizeof kElements[0])], depth);
    } else {
      const VARTYPE vt = kScalars[random_.Below(sizeof kScalars / sizeof kScalars[0])];
      switch (vt) {
        case VT_BSTR: Text(v); break;
        case VT_DISPATCH:
        case VT_UNKNOWN: Object(v, vt); break;
        case VT_I2:
        case VT_I4: Number(v, vt); break;
        case VT_R4: v->vt = VT_R4; v->fltVal = static_cast<float>(random_.Double()); break;
        case VT_R8:
        case VT_DATE: v->vt = vt; v->dblVal = random_.Double(); break;
        case VT_ERROR: v->vt = VT_ERROR; v->scode = random_.Chance(70) ? DISP_E_PARAMNOTFOUND : random_.Any32(); break;
        case VT_BOOL: v->vt = VT_BOOL; v->boolVal = random_.Chance(50) ? VARIANT_TRUE : VARIANT_FALSE; break;
        case VT_DECIMAL:
          v->decVal.Lo64 = static_cast<ULONGLONG>(random_.Any32());
          v->decVal.scale = static_cast<BYTE>(random_.Below(29));
          v->vt = VT_DECIMAL;  // after the value: the DECIMAL overlaps the tag's neighbours
          break;
        default:
          v->vt = vt;
          v->llVal = (static_cast<LONGLONG>(random_.Any32()) << 32) | static_cast<ULONG>(random_.Any32());
          break;
      }
    }
    if (depth < 2 && random_.Chance(15)) {
      if (random_.Chance(60) || v->vt == VT_EMPTY || v->vt == VT_NULL) {
        Reference(v);
      } else {
        // A typed reference to a variable of the value's own type.
        targets_.push_back(*v);
        VARIANT& target = targets_.back();
        VariantInit(v);
        v->vt = static_cast<VARTYPE>(VT_BYREF | target.vt);
        v->byref = target.vt == VT_DECIMAL ? static_cast<void*>(&target.decVal) : static_cast<void*>(&target.lVal);
      }
    }
  }

  Random& random_;
  const std::vector<IDispatch*>& objects_;
  const std::vector<LONG>& handles_;
  std::deque<VARIANT> values_;   // stable addresses: arguments refer to them
  std::deque<VARIANT> targets_;  // what references point to
};

// ---- One kind of object ----------------------------------------------------------------------

struct Kind {
  const char* name;
  std::vector<IDispatch*> objects;  // AddRef-ed
  std::vector<Member> members;
  bool reconnects = false;          // Connect and Disconnect among its members
  IOPCHDAAutoServer* server = nullptr;
  Recorder* recorder = nullptr;
  long long calls = 0;
};

bool IsRefusal(HRESULT hr) {
  return hr == DISP_E_BADPARAMCOUNT || hr == DISP_E_PARAMNOTFOUND || hr == DISP_E_PARAMNOTOPTIONAL ||
         hr == DISP_E_TYPEMISMATCH || hr == DISP_E_MEMBERNOTFOUND || hr == DISP_E_BADVARTYPE ||
         hr == DISP_E_OVERFLOW || hr == E_INVALIDARG || hr == DISP_E_NONAMEDARGS || hr == DISP_E_UNKNOWNINTERFACE;
}

constexpr DATE kStart = 46083.0;  // inside the demo plant's history
constexpr DISPID kConnect = 0x60020011;
constexpr DISPID kDisconnect = 0x60020012;

// The objects of one batch, made through the vtables, and released again at its end.
class Objects {
 public:
  bool ok = false;
  std::vector<Kind> kinds;
  std::vector<IDispatch*> arguments;  // what object arguments are (AddRef-ed)
  std::vector<Probe*> probes;
  std::vector<LONG> handles;
  ComPtr<IEnumVARIANT> enumerator;

  Objects() : historian_(new InProcessHistorian()) {
    if (!historian_->ok()) return;
    if (FAILED(CreateServerObject(IID_IOPCHDAAutoServer, server_.put_void())) ||
        FAILED(historian_->Connect(server_.get())) ||
        FAILED(CreateServerObject(IID_IOPCHDAAutoServer, scriptServer_.put_void())) ||
        FAILED(historian_->Connect(scriptServer_.get())))
      return;
    handles = tvx::test::DemoItemHandles(server_.get());
    ComPtr<IOPCHDA_SyncReadDisp> read;
    ComPtr<IOPCHDA_SyncUpdateDisp> update;
    ComPtr<IOPCHDA_SyncAnnotationsDisp> annotations;
    ComPtr<ITVXHDA_SyncReadDisp> search;
    if (FAILED(server_.As(IID_IOPCHDA_SyncReadDisp, &read)) || FAILED(server_.As(IID_IOPCHDA_SyncUpdateDisp, &update)) ||
        FAILED(server_.As(IID_IOPCHDA_SyncAnnotationsDisp, &annotations)) ||
        FAILED(server_.As(IID_ITVXHDA_SyncReadDisp, &search)))
      return;

    std::vector<IDispatch*> data = ReadData(read.get(), annotations.get());
    std::vector<IDispatch*> events = SearchEvents(search.get());
    ComPtr<IOPCHDA_BrowserDisp> browser;
    ComPtr<IDispatch> collection;
    MakeBrowser(&browser, &collection);

    Add("server", IID_IOPCHDAAutoServer, {server_.get()}, server_.get());
    Add("read", IID_IOPCHDA_SyncReadDisp, {read.get()});
    Add("update", IID_IOPCHDA_SyncUpdateDisp, {update.get()});
    Add("annotations", IID_IOPCHDA_SyncAnnotationsDisp, {annotations.get()});
    Add("event search", IID_ITVXHDA_SyncReadDisp, {search.get()});
    Add("data", IID_IOPCHDA_DataDisp, data);
    Add("browser", IID_IOPCHDA_BrowserDisp, {browser.get()});
    Add("item IDs", IID_IOPCHDA_EnumItemIDsDisp, {collection.get()});
    Add("event", IID_ITVXHDA_EventDisp, events);

    // The script objects over a server object of their own, and over the objects above.
    AddScript<IOPCHDAAutoServer>("script server", IID_IOPCHDAAutoServer, {scriptServer_.get()}, scriptServer_.get());
    ComPtr<IOPCHDA_SyncReadDisp> scriptRead;
    ComPtr<IOPCHDA_SyncUpdateDisp> scriptUpdate;
    ComPtr<IOPCHDA_SyncAnnotationsDisp> scriptAnnotations;
    ComPtr<ITVXHDA_SyncReadDisp> scriptSearch;
    scriptServer_.As(IID_IOPCHDA_SyncReadDisp, &scriptRead);
    scriptServer_.As(IID_IOPCHDA_SyncUpdateDisp, &scriptUpdate);
    scriptServer_.As(IID_IOPCHDA_SyncAnnotationsDisp, &scriptAnnotations);
    scriptServer_.As(IID_ITVXHDA_SyncReadDisp, &scriptSearch);
    AddScript<IOPCHDA_SyncReadDisp>("script read", IID_IOPCHDA_SyncReadDisp, {scriptRead.get()});
    AddScript<IOPCHDA_SyncUpdateDisp>("script update", IID_IOPCHDA_SyncUpdateDisp, {scriptUpdate.get()});
    AddScript<IOPCHDA_SyncAnnotationsDisp>("script annotations", IID_IOPCHDA_SyncAnnotationsDisp,
                                           {scriptAnnotations.get()});
    AddScript<ITVXHDA_SyncReadDisp>("script event search", IID_ITVXHDA_SyncReadDisp, {scriptSearch.get()});
    AddScript<IOPCHDA_DataDisp>("script data", IID_IOPCHDA_DataDisp, data);
    AddScript<IOPCHDA_BrowserDisp>("script browser", IID_IOPCHDA_BrowserDisp, {browser.get()});
    AddScript<IOPCHDA_EnumItemIDsDisp>("script item IDs", IID_IOPCHDA_EnumItemIDsDisp, {collection.get()});
    AddScript<ITVXHDA_EventDisp>("script event", IID_ITVXHDA_EventDisp, events);
    AddOutputs();

    auto* recorder = new Recorder();
    Add("recorder", IID_IOPCHDA_SyncAnnotationsDisp, {recorder});
    kinds.back().recorder = recorder;
    recorder->Release();  // the kind holds it

    for (IDispatch* object : data) object->Release();
    for (IDispatch* object : events) object->Release();
    if (collection) {
      ComPtr<IOPCHDA_EnumItemIDsDisp> typed;
      ComPtr<IUnknown> unknown;
      if (SUCCEEDED(collection.As(IID_IOPCHDA_EnumItemIDsDisp, &typed)) && SUCCEEDED(typed->get__NewEnum(unknown.put())) &&
          unknown) {
        unknown.As(IID_IEnumVARIANT, &enumerator);
      }
    }

    for (int i = 0; i < 3; ++i) probes.push_back(new Probe());
    for (Probe* probe : probes) arguments.push_back(probe);
    // The objects themselves as arguments too (to each other and to themselves).
    for (const Kind& kind : kinds) {
      if (!kind.objects.empty()) arguments.push_back(kind.objects[0]);
    }
    for (IDispatch* object : arguments) object->AddRef();
    for (Probe* probe : probes) probe->Release();  // `arguments` holds them now
    ok = true;
  }

  ~Objects() {
    enumerator.reset();
    for (IDispatch* object : arguments) object->Release();
    for (Kind& kind : kinds) {
      for (IDispatch* object : kind.objects) object->Release();
    }
    if (server_) server_->Disconnect();
    if (scriptServer_) scriptServer_->Disconnect();
    server_.reset();
    scriptServer_.reset();
    delete historian_;
  }
  Objects(const Objects&) = delete;
  Objects& operator=(const Objects&) = delete;

  void Reconnect(IOPCHDAAutoServer* server) { historian_->Connect(server); }

  // References that the probes hold beyond the driver's own one.
  LONG ProbeReferences() const {
    LONG total = 0;
    for (Probe* probe : probes) total += probe->References();
    return total;
  }

 private:
  void Add(const char* name, REFIID iid, std::vector<IDispatch*> objects, IOPCHDAAutoServer* server = nullptr) {
    Kind kind{name, {}, MembersOf(iid)};
    for (IDispatch* object : objects) {
      if (!object) continue;
      object->AddRef();
      kind.objects.push_back(object);
    }
    kind.reconnects = server != nullptr;
    kind.server = server;
    kinds.push_back(std::move(kind));
  }

  template <class Interface>
  void AddScript(const char* name, REFIID iid, std::vector<IDispatch*> inners, IOPCHDAAutoServer* server = nullptr) {
    std::vector<IDispatch*> wrapped;
    for (IDispatch* inner : inners) {
      ComPtr<Interface> typed;
      IDispatch* script = nullptr;
      if (inner && SUCCEEDED(inner->QueryInterface(iid, typed.put_void())) &&
          SUCCEEDED(tvx::script::CScriptObject<Interface>::Create(typed.get(), scriptServer_.get(), &script))) {
        wrapped.push_back(script);
      }
    }
    Add(name, iid, wrapped, server);
    for (IDispatch* script : wrapped) script->Release();
  }

  // The object a script member gives when the script leaves its outputs out.
  void AddOutputs() {
    IDispatch* script = kinds.back().objects.empty() ? nullptr : nullptr;
    for (const Kind& kind : kinds) {
      if (std::strcmp(kind.name, "script server") == 0 && !kind.objects.empty()) script = kind.objects[0];
    }
    std::vector<IDispatch*> outputs;
    if (script) {
      DISPID id = 0x6002000A;  // GetItemAttributes
      DISPPARAMS none = {nullptr, nullptr, 0, 0};
      VARIANT result;
      VariantInit(&result);
      if (SUCCEEDED(script->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, &result, nullptr,
                                   nullptr)) &&
          result.vt == VT_DISPATCH && result.pdispVal) {
        outputs.push_back(result.pdispVal);
        result.pdispVal->AddRef();
      }
      VariantClear(&result);
    }
    Kind kind{"script outputs", {}, {}};
    for (IDispatch* object : outputs) kind.objects.push_back(object);  // adopts
    for (DISPID id = 1; id <= 6; ++id) kind.members.push_back(Member{id, INVOKE_PROPERTYGET, {}, {}});
    kinds.push_back(std::move(kind));
  }

  VARIANT HandleArray() const {
    VARIANT v;
    VariantInit(&v);
    SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 1, static_cast<ULONG>(handles.size()));
    for (LONG k = 1; array && k <= static_cast<LONG>(handles.size()); ++k) {
      SafeArrayPutElement(array, &k, const_cast<LONG*>(&handles[k - 1]));
    }
    v.vt = VT_ARRAY | VT_I4;
    v.parray = array;
    return v;
  }

  static void Collect(const VARIANT& array, std::vector<IDispatch*>* out) {
    if (array.vt != (VT_ARRAY | VT_DISPATCH) || !array.parray) return;
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(array.parray, 1, &lower);
    SafeArrayGetUBound(array.parray, 1, &upper);
    for (LONG k = lower; k <= upper; ++k) {
      IDispatch* element = nullptr;
      if (SUCCEEDED(SafeArrayGetElement(array.parray, &k, &element)) && element) out->push_back(element);
    }
  }

  // Data objects of each fill: raw values, attributes, modifications, annotations.
  std::vector<IDispatch*> ReadData(IOPCHDA_SyncReadDisp* read, IOPCHDA_SyncAnnotationsDisp* annotations) {
    std::vector<IDispatch*> data;
    const LONG n = static_cast<LONG>(handles.size());
    tvx::test::Owned start(tvx::test::DateArgument(kStart)), end(tvx::test::DateArgument(kStart + 2)), items(HandleArray());
    tvx::test::Owned raw, rawErrors, modified, modifiedErrors, attributes, attributeErrors, notes, noteErrors;
    if (SUCCEEDED(read->ReadRaw(&start.v, &end.v, 5, 0, 0, n, items.v, &raw.v, &rawErrors.v))) Collect(raw.v, &data);
    if (SUCCEEDED(read->ReadModified(&start.v, &end.v, 5, n, items.v, &modified.v, &modifiedErrors.v))) {
      Collect(modified.v, &data);
    }
    tvx::test::Owned ids(tvx::test::Vector<LONG>(VT_I4, {1, 2, 3}));
    if (n > 0 && SUCCEEDED(read->ReadAttribute(&start.v, &end.v, handles[0], 3, ids.v, &attributes.v,
                                                &attributeErrors.v))) {
      Collect(attributes.v, &data);
    }
    if (SUCCEEDED(annotations->Read(&start.v, &end.v, n, items.v, &notes.v, &noteErrors.v))) Collect(notes.v, &data);
    return data;
  }

  std::vector<IDispatch*> SearchEvents(ITVXHDA_SyncReadDisp* search) {
    std::vector<IDispatch*> events;
    tvx::test::Owned start(tvx::test::DateArgument(kStart - 1)), end(tvx::test::DateArgument(kStart + 7)), ids(tvx::test::Vector<LONG>(VT_I4, {3}));
    VARIANT severity;
    VariantInit(&severity);
    severity.vt = VT_I4;
    severity.lVal = 1;
    tvx::test::Owned values(tvx::test::Vector<VARIANT>(VT_VARIANT, {severity}));
    tvx::test::Owned categories(tvx::test::Vector<LONG>(VT_I4, {0}));
    tvx::test::Owned errors, found;
    LONG count = 0;
    if (SUCCEEDED(search->SearchRead(&start.v, &end.v, 3, 1, ids.v, values.v, categories.v, &errors.v, &count,
                                     &found.v))) {
      Collect(found.v, &events);
    }
    return events;
  }

  void MakeBrowser(ComPtr<IOPCHDA_BrowserDisp>* browser, ComPtr<IDispatch>* collection) {
    SAFEARRAY* a = SafeArrayCreateVector(VT_I4, 1, 0);
    SAFEARRAY* o = SafeArrayCreateVector(VT_I2, 1, 0);
    SAFEARRAY* f = SafeArrayCreateVector(VT_VARIANT, 1, 0);
    SAFEARRAY* errors = nullptr;
    short type = 0;
    if (SUCCEEDED(server_->CreateBrowser(0, &a, &o, &f, &type, &errors, browser->put())) && *browser) {
      (*browser)->GetEnum(OPCFlat, collection->put());
    }
    SafeArrayDestroy(a);
    SafeArrayDestroy(o);
    SafeArrayDestroy(f);
    SafeArrayDestroy(errors);
  }

  InProcessHistorian* historian_;
  ComPtr<IOPCHDAAutoServer> server_;
  ComPtr<IOPCHDAAutoServer> scriptServer_;
};

const WORD kFlags[] = {DISPATCH_METHOD, DISPATCH_PROPERTYGET, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                       DISPATCH_PROPERTYPUT, DISPATCH_PROPERTYPUTREF, DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF, 0,
                       0xFFFF};
const DISPID kOtherIds[] = {DISPID_VALUE, DISPID_NEWENUM, DISPID_UNKNOWN, DISPID_PROPERTYPUT, 0x60000000,
                            0x60000001, 0x60000002, 0x60010000, 0x60010001, 0x60010002, 0x60010003, 0x60020015, 0x60030000, 0x60030001, 0x60030002,
                            0x60030003, 1, 26};

// One random Invoke on one object of `kind`.
void CallOnce(Random& random, Objects& objects, Kind& kind) {
  IDispatch* const target = kind.objects[random.Below(static_cast<uint32_t>(kind.objects.size()))];
  const Member* member = nullptr;
  DISPID id;
  if (!kind.members.empty() && random.Chance(75)) {
    member = &kind.members[random.Below(static_cast<uint32_t>(kind.members.size()))];
    id = member->id;
  } else if (random.Chance(60)) {
    id = kOtherIds[random.Below(sizeof kOtherIds / sizeof kOtherIds[0])];
  } else {
    id = random.Any32();
  }
  WORD flags = kFlags[random.Below(sizeof kFlags / sizeof kFlags[0])];
  if (member && random.Chance(70)) flags = member->kinds;  // the member's own invoke kind
  const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;

  UINT count = random.Below(6);
  if (member) {
    const UINT params = static_cast<UINT>(member->params.size());
    count = random.Chance(70) ? params : random.Below(params + 4);
    if (random.Chance(5)) count = 10 + random.Below(20);  // far too many
  }
  UINT named = 0;
  if (put && count > 0 && random.Chance(80)) named = 1;
  if (count > 0 && random.Chance(10)) named = random.Below(count + 1);

  const LONG probesBefore = objects.ProbeReferences();
  const LONG locksBefore = tvx::com::ModuleLockCount();
  const LONG liveBefore = tvx::test::MallocSpyLiveBlocks();
  if (kind.recorder) {
    static const HRESULT kAnswers[] = {S_OK, S_FALSE, E_FAIL, static_cast<HRESULT>(0x80041234)};
    kind.recorder->answer = kAnswers[random.Below(4)];
    kind.recorder->ran = 0;
  }
  HRESULT hr = S_OK;
  VARIANT result;
  VariantInit(&result);
  {
    CallStorage storage(random, objects.arguments, objects.handles);
    // Arguments in parameter order; rgvarg holds them reversed, named ones first.
    std::vector<VARIANTARG> args(count);
    std::vector<DISPID> names(named);
    for (UINT p = 0; p < count; ++p) {
      const bool fits = member && p < member->params.size();
      VARIANT* value = storage.Argument(fits ? member->params[p] : Shape::kAny, fits ? member->types[p] : static_cast<VARTYPE>(VT_EMPTY));
      args[count - 1 - p] = *value;
    }
    for (UINT i = 0; i < named; ++i) {
      if (put && i == 0) {
        names[i] = DISPID_PROPERTYPUT;
      } else if (random.Chance(70) && member && !member->params.empty()) {
        names[i] = static_cast<DISPID>(random.Below(static_cast<uint32_t>(member->params.size())));
      } else {
        names[i] = random.Chance(50) ? static_cast<DISPID>(random.Below(20)) - 5 : random.Any32();
      }
    }
    DISPPARAMS params{count > 0 ? args.data() : nullptr, named > 0 ? names.data() : nullptr, count, named};
    EXCEPINFO exception{};
    UINT argError = 0;
    const bool withResult = random.Chance(85);
    const bool withException = random.Chance(50);
    hr = target->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, withResult ? &result : nullptr,
                        withException ? &exception : nullptr, random.Chance(50) ? &argError : nullptr);
    if (FAILED(hr) && result.vt != VT_EMPTY) Violation(kind.name, id, flags, count, "a failed call left a result", hr);
    if (hr == DISP_E_EXCEPTION && !withException) {
      Violation(kind.name, id, flags, count, "DISP_E_EXCEPTION without an exception record", hr);
    }
    if (withException) {
      if (exception.pfnDeferredFillIn) exception.pfnDeferredFillIn(&exception);
      SysFreeString(exception.bstrSource);
      SysFreeString(exception.bstrDescription);
      SysFreeString(exception.bstrHelpFile);
    }
    if (g_trace) {
      std::printf("  arguments (last first):");
      for (const VARIANTARG& a : args) {
        std::printf(" %04X", a.vt);
        if (a.vt == (VT_BYREF | VT_VARIANT) && a.pvarVal) std::printf("->%04X", a.pvarVal->vt);
      }
      std::printf("\n");
    }
    if (kind.recorder && IsRefusal(hr) && kind.recorder->ran) {
      Violation(kind.name, id, flags, count, "a refused call ran the member", hr);
    }
  }
  VariantClear(&result);
  if (FAILED(hr) && objects.ProbeReferences() != probesBefore) {
    Violation(kind.name, id, flags, count, "a failed call kept a reference on an object argument", hr);
  }
  if (g_trace) {
    std::printf("%s: DISPID 0x%08lX flags 0x%X, %u arguments (%u named): 0x%08lX; objects %+ld, blocks %+ld\n",
                kind.name, static_cast<unsigned long>(id), flags, count, named, static_cast<unsigned long>(hr),
                static_cast<long>(tvx::com::ModuleLockCount() - locksBefore),
                static_cast<long>(tvx::test::MallocSpyLiveBlocks() - liveBefore));
  }
  if (kind.reconnects && (id == kConnect || id == kDisconnect)) objects.Reconnect(kind.server);
  ++kind.calls;
}

// IEnumVARIANT has no IDispatch: its members with random counts instead.
void EnumerateOnce(Random& random, IEnumVARIANT* enumerator) {
  switch (random.Below(4)) {
    case 0: {
      static const ULONG kCounts[] = {0, 1, 2, 7, 64};
      const ULONG celt = kCounts[random.Below(5)];
      VARIANT elements[64];
      for (VARIANT& v : elements) VariantInit(&v);
      ULONG fetched = 0;
      const HRESULT hr = enumerator->Next(celt, elements, (celt == 1 && random.Chance(50)) ? nullptr : &fetched);
      for (ULONG i = 0; i < 64; ++i) {
        if (FAILED(hr) && elements[i].vt != VT_EMPTY) Violation("enumerator", 0, 0, celt, "a failed Next handed out", hr);
        VariantClear(&elements[i]);
      }
      break;
    }
    case 1:
      enumerator->Skip(random.Chance(50) ? random.Below(5) : static_cast<ULONG>(random.Any32()));
      break;
    case 2:
      enumerator->Reset();
      break;
    default: {
      IEnumVARIANT* clone = nullptr;
      if (SUCCEEDED(enumerator->Clone(&clone)) && clone) clone->Release();
      break;
    }
  }
}

// One batch in this process; 0 when every rule held.
int RunBatch(uint64_t seed, long long calls) {
  if (!tvx::test::InstallMallocSpy()) return 2;
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 2;
  const auto started = std::chrono::steady_clock::now();
  size_t kinds = 0;
  {
    // A first set of objects fills what stays for the process (type information, the demo
    // history); what the batch leaves is measured from then on.
    { Objects warm; }
    const LONG liveBefore = tvx::test::MallocSpyLiveBlocks();
    const LONG locksBefore = tvx::com::ModuleLockCount();
    {
      Objects objects;
      if (!objects.ok) {
        std::printf("batch %" PRIu64 ": the objects cannot be made\n", seed);
        return 2;
      }
      Random random(seed);
      for (Kind& kind : objects.kinds) {
        if (kind.objects.empty()) std::printf("batch %" PRIu64 ": no object of kind %s\n", seed, kind.name);
      }
      for (long long i = 0; i < calls; ++i) {
        for (Kind& kind : objects.kinds) {
          if (!kind.objects.empty()) CallOnce(random, objects, kind);
        }
        if (objects.enumerator) EnumerateOnce(random, objects.enumerator.get());
      }
      kinds = objects.kinds.size() + (objects.enumerator ? 1 : 0);
      for (Probe* probe : objects.probes) {
        if (probe->References() != 1) Violation("probe", 0, 0, 0, "an object argument kept a reference", S_OK);
      }
    }
    const LONG locks = tvx::com::ModuleLockCount() - locksBefore;
    const LONG live = tvx::test::MallocSpyLiveBlocks() - liveBefore;
    if (locks != 0) Violation("batch", 0, 0, 0, "objects of the DLLs left alive", static_cast<HRESULT>(locks));
    if (live != 0) Violation("batch", 0, 0, 0, "task memory, BSTRs or SAFEARRAYs left", static_cast<HRESULT>(live));
  }
  CoUninitialize();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("batch %" PRIu64 ": %lld calls on each of %zu object kinds in %.1f s, %d rule(s) broken\n", seed,
              calls, kinds, seconds, g_violations);
  std::fflush(stdout);
  return g_violations == 0 ? 0 : 1;
}

// ---- The parent: batches in child processes --------------------------------------------------

struct Child {
  uint64_t seed;
  PROCESS_INFORMATION process;
  std::chrono::steady_clock::time_point started;
};

constexpr double kBatchTimeLimit = 600.0;  // seconds: a batch that takes longer hangs

int RunBatches(long long batches, long long calls, uint64_t firstSeed, long long jobs) {
  OLECHAR program[MAX_PATH] = {};
  if (GetModuleFileNameW(nullptr, program, MAX_PATH) == 0) return 2;
  const auto started = std::chrono::steady_clock::now();
  std::vector<Child> running;
  std::vector<std::string> failures;
  long long passed = 0;
  uint64_t next = firstSeed;
  const uint64_t end = firstSeed + static_cast<uint64_t>(batches);
  while (next < end || !running.empty()) {
    while (next < end && static_cast<long long>(running.size()) < jobs) {
      std::wstring line = L"invoke_driver.exe run " + std::to_wstring(next) + L" " + std::to_wstring(calls);
      STARTUPINFOW startup{};
      startup.cb = sizeof startup;
      Child child{next, {}, std::chrono::steady_clock::now()};
      if (!CreateProcessW(reinterpret_cast<LPCWSTR>(program), &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                          &startup, &child.process)) {
        std::printf("cannot start the batch of seed %" PRIu64 "\n", next);
        return 2;
      }
      running.push_back(child);
      ++next;
    }
    for (size_t i = 0; i < running.size();) {
      Child& child = running[i];
      const double age = std::chrono::duration<double>(std::chrono::steady_clock::now() - child.started).count();
      DWORD waited = WaitForSingleObject(child.process.hProcess, i == 0 ? 200 : 0);
      if (waited == WAIT_TIMEOUT && age < kBatchTimeLimit) {
        ++i;
        continue;
      }
      DWORD code = 0;
      if (waited == WAIT_TIMEOUT) {
        TerminateProcess(child.process.hProcess, 3);
        WaitForSingleObject(child.process.hProcess, INFINITE);
        failures.push_back("seed " + std::to_string(child.seed) + ": hung (stopped after the time limit)");
      } else {
        GetExitCodeProcess(child.process.hProcess, &code);
        if (code == 0) {
          ++passed;
        } else if (code == 1) {
          failures.push_back("seed " + std::to_string(child.seed) + ": rules broken");
        } else {
          char text[64];
          std::snprintf(text, sizeof text, ": crashed or failed (exit code 0x%08lX)", static_cast<unsigned long>(code));
          failures.push_back("seed " + std::to_string(child.seed) + text);
        }
      }
      CloseHandle(child.process.hThread);
      CloseHandle(child.process.hProcess);
      running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("invoke driver: seeds %" PRIu64 "..%" PRIu64 ", %lld batches of %lld calls per object kind, %lld "
              "passed: %lld calls per object kind in %.1f s\n",
              firstSeed, end - 1, batches, calls, passed, passed * calls, seconds);
  for (const std::string& failure : failures) std::printf("FAILED %s\n", failure.c_str());
  if (failures.empty()) std::printf("invoke driver: no crash, hang, leak or broken rule\n");
  return failures.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const char* trace = std::getenv("TVX_INVOKE_TRACE");
  g_trace = trace && std::strcmp(trace, "1") == 0;
  if (argc >= 4 && std::strcmp(argv[1], "run") == 0) {
    return RunBatch(std::strtoull(argv[2], nullptr, 10), std::atoll(argv[3]));
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: invoke_driver <batches> <calls> [first seed] [jobs]\n"
                         "       invoke_driver run <seed> <calls>\n");
    return 2;
  }
  const long long batches = std::atoll(argv[1]);
  const long long calls = std::atoll(argv[2]);
  const uint64_t firstSeed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
  const long long jobs = argc > 4 ? std::atoll(argv[4]) : 4;
  return RunBatches(batches, calls, firstSeed, jobs > 0 ? jobs : 1);
}
