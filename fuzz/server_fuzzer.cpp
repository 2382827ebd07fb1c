// The server object and its sub-interfaces against an HDA server whose replies come from the
// input (FuzzedHdaServer), with a sequence of calls the input chooses: Connect, the status and
// item members, catalogues, locale and texts, every read, update, annotation and event-search
// method, the shutdown callback, Disconnect. Built twice:
//
//   hda_reply_fuzzer  plausible arguments, every reply from the input
//   method_fuzzer     every argument from the input (any VARIANT shape, any count), well-formed
//                     replies (the server gets no bytes)
//
// Every call must end with an HRESULT; a failing one leaves its outputs as they were (empty), a
// successful one hands out arrays of one dimension with lower bound 1; the result objects are
// unpacked; at the end of each input no task memory, object reference or server is left alive.
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#include <ocidl.h>

#include <cstring>
#include <new>

#include "TVXHDAAuto.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzzed_hda_server.h"
#include "server/server_object_factory.h"

namespace {

using tvx::fuzz::FuzzedHdaServer;
using tvx::fuzz::ReplySource;
using tvx::fuzz::ValueBuilder;

#if defined(TVX_FUZZ_ARGUMENTS)
// Chosen at build time, this switch decides which side of the calls gets the raw input. When true,
// arguments may have any shape and the server's replies draw on an empty provider; when false,
// arguments are plausible and the replies share the input bytes.
constexpr bool kHostileArguments = true;
#else
constexpr bool kHostileArguments = false;
#endif

const CLSID kFuzzedClass = {0x5d1e7a90, 0x3c41, 0x4f0b, {0x9a, 0x61, 0x2b, 0x7e, 0x0c, 0x55, 0x18, 0xd3}};
// The registry path in RegisterFuzzedClass spells this name out again. The two must stay
// identical, or Connect would look up a ProgID that has no CLSID behind it.
const OLECHAR kProgId[] = OLESTR("Tarvix.FuzzedHistorian");

// The class object of the fuzzed server: hands out the server of the current input.
FuzzedHdaServer* g_current = nullptr;

// A single static object serves the whole process, while the server behind it changes with each
// input through g_current. Nothing here allocates, so the factory adds nothing to the leak counts.
class FuzzedClassFactory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) return E_NOINTERFACE;
    *ppv = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  // No count is kept, so the returned values are constants and Release can never destroy the
  // static object. That is also why QueryInterface may hand out the pointer without calling
  // AddRef.
  ULONG STDMETHODCALLTYPE AddRef() noexcept override { return 2; }  // lives as long as the process
  ULONG STDMETHODCALLTYPE Release() noexcept override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) noexcept override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    // Outside an input g_current is null, so an activation at that time fails instead of reaching
    // a server that has already been released.
    if (!g_current) return E_FAIL;
    // Nothing is created here: repeated activations within one input all reach the same server
    // object. The caller's reference is the one QueryInterface provides, and the fuzzer keeps its
    // own until the end of the input.
    return g_current->QueryInterface(riid, ppv);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) noexcept override { return S_OK; }
};

FuzzedClassFactory g_factory;

// Makes the fuzzed server reachable by name in two steps: the class object is registered for
// in-process activation, then the ProgID's CLSID key gets the class identifier as text. The cookie
// is dropped because the class is never revoked; the factory lives as long as the process.
void RegisterFuzzedClass() {
  DWORD cookie = 0;
  TVX_FUZZ_CHECK(SUCCEEDED(CoRegisterClassObject(kFuzzedClass, &g_factory, CLSCTX_INPROC_SERVER,
                                                 REGCLS_MULTIPLEUSE, &cookie)));
  OLECHAR clsid[64] = {};
  TVX_FUZZ_CHECK(StringFromGUID2(kFuzzedClass, clsid, 64) > 0);
  HKEY key = nullptr;
  TVX_FUZZ_CHECK(RegCreateKeyExW(HKEY_CURRENT_USER, OLESTR("Software\\Classes\\Tarvix.FuzzedHistorian\\CLSID"), 0,
                                 nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) == ERROR_SUCCESS);
  // Registry sizes are in bytes and a REG_SZ value includes its terminator. A braced CLSID has 38
  // characters, so with two-byte characters the loop ends at 76 and 78 bytes are written.
  DWORD bytes = 0;
  while (clsid[bytes / sizeof(OLECHAR)]) bytes += sizeof(OLECHAR);
  TVX_FUZZ_CHECK(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(clsid),
                                bytes + sizeof(OLECHAR)) == ERROR_SUCCESS);
  RegCloseKey(key);
}

// The arguments of one call: from the input (method_fuzzer), or plausible ones (hda_reply_fuzzer).
class Arguments {
 public:
  Arguments(FuzzedDataProvider& in, ValueBuilder& values) : in_(in), values_(values) {}

  // Zero is a deliberate part of the plausible range, so empty arrays are passed too. Callers draw
  // the count once and use the same value for the array and the count parameter, which lets the
  // result checks rely on it.
  LONG Count() { return kHostileArguments ? values_.Count() : in_.ConsumeIntegralInRange<LONG>(0, 4); }
  // Unlike the other helpers this one ignores the build switch: even the plausible build passes
  // any LONG, negative values included.
  LONG Number() { return in_.ConsumeIntegral<LONG>(); }
  // Callers pass the returned VARIANT on without clearing it. The ValueBuilder is destroyed before
  // the leak check at the end of the input, so anything it holds for these arrays has to be gone
  // by then.
  VARIANT Array(VARTYPE elementType, LONG count) {
    // Plausible: exactly the vector the method wants, its elements from the input.
    return values_.ArrayArgument(elementType, count, /*exact=*/!kHostileArguments);
  }
  VARIANT Time() {
    if (kHostileArguments) return values_.TimeArgument();
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_DATE;
    // Dates fall between 45000.0 and 45010.0 in steps of a hundredth of a day: a drawn 250 gives
    // 45002.5, noon of the third day. Start and end are drawn independently, so an end before its
    // start occurs as well.
    v.date = 45000.0 + in_.ConsumeIntegralInRange<int>(0, 1000) / 100.0;
    return v;
  }
  VARIANT Any() { return values_.Variant(2); }
  BSTR String() { return values_.String(); }

 private:
  FuzzedDataProvider& in_;
  ValueBuilder& values_;
};

// An [out] VARIANT that starts empty; afterwards it must still be empty if the call failed.
struct Out {
  // Out has a destructor that clears this VARIANT but still has the default copy, so it must be
  // passed by reference; a copy would clear the same contents twice.
  VARIANT v;
  Out() { VariantInit(&v); }
  ~Out() { VariantClear(&v); }
  // With this overload, &data passes the inner VARIANT straight to a COM method. It also means
  // that & never yields the address of the Out itself.
  VARIANT* operator&() { return &v; }
};

// A result array handed to a client: one dimension, lower bound 1, `count` elements of `vt`
// (count < 0: any number).
void CheckResultArray(const VARIANT& v, VARTYPE vt, LONG count) {
  // The comparison is exact, so a VT_BYREF flag or another element type fails. An empty result
  // must still be an array; VT_EMPTY is not accepted.
  TVX_FUZZ_CHECK(v.vt == (VT_ARRAY | vt));
  TVX_FUZZ_CHECK(v.parray != nullptr);
  TVX_FUZZ_CHECK(SafeArrayGetDim(v.parray) == 1);
  LONG lower = 0;
  LONG upper = 0;
  TVX_FUZZ_CHECK(SUCCEEDED(SafeArrayGetLBound(v.parray, 1, &lower)) && lower == 1);
  TVX_FUZZ_CHECK(SUCCEEDED(SafeArrayGetUBound(v.parray, 1, &upper)));
  // With the lower bound known to be 1, the upper bound equals the number of elements: three
  // elements give bounds 1 to 3, and none gives 1 to 0.
  if (count >= 0) TVX_FUZZ_CHECK(upper == count);
  // The type recorded in the array itself is checked besides the VARIANT's tag, because the two
  // are stored separately and could disagree.
  VARTYPE actual = VT_EMPTY;
  TVX_FUZZ_CHECK(SUCCEEDED(SafeArrayGetVartype(v.parray, &actual)) && actual == vt);
}

// Wraps a bare array so that the same checks apply to methods that return SAFEARRAY pointers. The
// VARIANT only borrows the array and is deliberately not cleared; the caller still has to destroy
// it.
void CheckSafeArray(SAFEARRAY* array, VARTYPE vt, LONG count) {
  VARIANT v;
  v.vt = static_cast<VARTYPE>(VT_ARRAY | vt);
  v.parray = array;
  CheckResultArray(v, vt, count);
}

// Unpacks every result object of a data array (all four kinds are tried on each: the others
// must fail cleanly).
void UnpackData(const VARIANT& data) {
  LONG upper = 0;
  SafeArrayGetUBound(data.parray, 1, &upper);
  // Indices start at 1, which is valid only because the callers run CheckResultArray first.
  for (LONG k = 1; k <= upper; ++k) {
    IDispatch* element = nullptr;
    // SafeArrayGetElement adds a reference to the interface it copies out, so each non-null
    // element needs its own Release at the end of the loop body, apart from the one held by the
    // array. Null elements are accepted and skipped.
    TVX_FUZZ_CHECK(SUCCEEDED(SafeArrayGetElement(data.parray, &k, &element)));
    if (!element) continue;
    IOPCHDA_DataDisp* object = nullptr;
    if (SUCCEEDED(element->QueryInterface(IID_IOPCHDA_DataDisp, reinterpret_cast<void**>(&object)))) {
      LONG n = 0;
      object->get_Count(&n);
      object->get_Aggregate(&n);
      object->get_Attribute(&n);
      object->get_ClientHandle(&n);
      Out a, b, c, d, e, f;
      object->UnpackData(&a, &b, &c);
      Out g, h;
      object->UnpackAttribute(&g, &h);
      Out i, j, l, m;
      object->UnpackAnnotation(&i, &j, &l, &m);
      object->UnpackModification(&a, &b, &c, &d, &e, &f);  // a..c are filled already: must not leak
      object->Release();
    }
    element->Release();
  }
}

// Works like UnpackData but for event objects: the array must have passed CheckResultArray, and
// every element fetched is released again. Strings are freed only when their getter succeeded.
void UnpackEvents(const VARIANT& events) {
  LONG upper = 0;
  SafeArrayGetUBound(events.parray, 1, &upper);
  for (LONG k = 1; k <= upper; ++k) {
    IDispatch* element = nullptr;
    TVX_FUZZ_CHECK(SUCCEEDED(SafeArrayGetElement(events.parray, &k, &element)));
    if (!element) continue;
    ITVXHDA_EventDisp* event = nullptr;
    if (SUCCEEDED(element->QueryInterface(IID_ITVXHDA_EventDisp, reinterpret_cast<void**>(&event)))) {
      BSTR text = nullptr;
      if (SUCCEEDED(event->get_Source(&text))) SysFreeString(text);
      // The first string may just have been freed, so the pointer is reset before it is lent to
      // the next getter.
      text = nullptr;
      if (SUCCEEDED(event->get_Message(&text))) SysFreeString(text);
      DATE time = 0;
      event->get_Time(&time);
      Out attributes;
      event->get_OpcEventAttributeIDs(&attributes);
      event->Release();
    }
    element->Release();
  }
}

// The outputs of a sub-interface call with a data array and an error array.
void CheckDataCall(HRESULT hr, Out& data, Out& errors, LONG count) {
  // A failed call must not leave half a result: both outputs have to be untouched, even if only
  // one of them could be built.
  if (FAILED(hr)) {
    TVX_FUZZ_CHECK(data.v.vt == VT_EMPTY && errors.v.vt == VT_EMPTY);
    return;
  }
  // Success means exactly S_OK. S_FALSE, for instance, is not a failure code, so it passes the
  // test above and is rejected here.
  TVX_FUZZ_CHECK(hr == S_OK);
  CheckResultArray(errors.v, VT_I4, count);
  CheckResultArray(data.v, VT_DISPATCH, count);
  UnpackData(data.v);
}

// The counterpart of CheckDataCall for methods that return only an error array, with one VT_I4
// entry for each requested element.
void CheckErrorsCall(HRESULT hr, Out& errors, LONG count) {
  if (FAILED(hr)) {
    TVX_FUZZ_CHECK(errors.v.vt == VT_EMPTY);
    return;
  }
  TVX_FUZZ_CHECK(hr == S_OK);
  CheckResultArray(errors.v, VT_I4, count);
}

// Returns a reference that the caller must release, or null when the query fails. The callers
// treat null as nothing to do and leave before drawing any further input.
template <class Interface>
Interface* SubInterface(IOPCHDAAutoServer* server, REFIID iid) {
  Interface* p = nullptr;
  if (FAILED(server->QueryInterface(iid, reinterpret_cast<void**>(&p)))) return nullptr;
  return p;
}

// Draws the time range and item count first, then lets the input pick one of five read methods.
// These draws define how input bytes map to calls, so reordering them changes what stored inputs
// do. Once the provider is exhausted it returns the lowest value of a range, which selects
// ReadRaw.
void CallRead(IOPCHDAAutoServer* server, FuzzedDataProvider& in, Arguments& args) {
  IOPCHDA_SyncReadDisp* read = SubInterface<IOPCHDA_SyncReadDisp>(server, IID_IOPCHDA_SyncReadDisp);
  if (!read) return;
  VARIANT start = args.Time();
  VARIANT end = args.Time();
  const LONG count = args.Count();
  Out data, errors;
  HRESULT hr = E_FAIL;
  switch (in.ConsumeIntegralInRange<int>(0, 4)) {
    case 0:
      hr = read->ReadRaw(&start, &end, args.Number(), args.Number(), args.Number(), count,
                         args.Array(VT_I4, count), &data, &errors);
      CheckDataCall(hr, data, errors, count);
      break;
    case 1:
      hr = read->ReadProcessed(&start, &end, kHostileArguments ? args.Any() : args.Time(), args.Number(), count,
                               args.Array(VT_I4, count), args.Array(VT_I4, count), &data, &errors);
      CheckDataCall(hr, data, errors, count);
      break;
    case 2: {
      // Two independent counts are in play: this one sizes the timestamp array, the other the
      // handle array. Results are per item, so three times and two items must give data and error
      // arrays of two elements each.
      const LONG times = args.Count();
      hr = read->ReadAtTime(args.Number(), times, args.Array(VT_DATE, times), count, args.Array(VT_I4, count),
                            &data, &errors);
      CheckDataCall(hr, data, errors, count);
      break;
    }
    case 3:
      hr = read->ReadModified(&start, &end, args.Number(), count, args.Array(VT_I4, count), &data, &errors);
      CheckDataCall(hr, data, errors, count);
      break;
    default:
      hr = read->ReadAttribute(&start, &end, args.Number(), count, args.Array(VT_I4, count), &data, &errors);
      CheckDataCall(hr, data, errors, count);
      break;
  }
  // Time arguments are [in, out] but never written back.
  read->Release();
}

// Arrays passed to one method share a single count, so a successful call must report exactly that
// many errors. The capabilities query is only made, not judged, since it has no array output.
void CallUpdate(IOPCHDAAutoServer* server, FuzzedDataProvider& in, Arguments& args) {
  IOPCHDA_SyncUpdateDisp* update = SubInterface<IOPCHDA_SyncUpdateDisp>(server, IID_IOPCHDA_SyncUpdateDisp);
  if (!update) return;
  const LONG count = args.Count();
  Out errors;
  HRESULT hr = E_FAIL;
  switch (in.ConsumeIntegralInRange<int>(0, 5)) {
    case 0: {
      LONG capabilities = 0;
      update->get_Capabilities(&capabilities);
      break;
    }
    case 1:
      hr = update->Insert(count, args.Array(VT_I4, count), args.Array(VT_DATE, count), args.Array(VT_VARIANT, count),
                          args.Array(VT_I4, count), &errors);
      CheckErrorsCall(hr, errors, count);
      break;
    case 2:
      hr = update->Replace(count, args.Array(VT_I4, count), args.Array(VT_DATE, count),
                           args.Array(VT_VARIANT, count), args.Array(VT_I4, count), &errors);
      CheckErrorsCall(hr, errors, count);
      break;
    case 3:
      hr = update->InsertReplace(count, args.Array(VT_I4, count), args.Array(VT_DATE, count),
                                 args.Array(VT_VARIANT, count), args.Array(VT_I4, count), &errors);
      CheckErrorsCall(hr, errors, count);
      break;
    case 4: {
      VARIANT start = args.Time();
      VARIANT end = args.Time();
      hr = update->DeleteRaw(&start, &end, count, args.Array(VT_I4, count), &errors);
      CheckErrorsCall(hr, errors, count);
      break;
    }
    default:
      hr = update->DeleteAtTime(count, args.Array(VT_I4, count), args.Array(VT_DATE, count), &errors);
      CheckErrorsCall(hr, errors, count);
      break;
  }
  update->Release();
}

void CallAnnotations(IOPCHDAAutoServer* server, FuzzedDataProvider& in, Arguments& args) {
  IOPCHDA_SyncAnnotationsDisp* annotations =
      SubInterface<IOPCHDA_SyncAnnotationsDisp>(server, IID_IOPCHDA_SyncAnnotationsDisp);
  if (!annotations) return;
  // Drawn ahead of the method choice, so the count uses up input even when only the capabilities
  // are read.
  const LONG count = args.Count();
  switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0: {
      LONG capabilities = 0;
      annotations->get_Capabilities(&capabilities);
      break;
    }
    case 1: {
      VARIANT start = args.Time();
      VARIANT end = args.Time();
      Out data, errors;
      const HRESULT hr = annotations->Read(&start, &end, count, args.Array(VT_I4, count), &data, &errors);
      CheckDataCall(hr, data, errors, count);
      break;
    }
    default: {
      Out errors;
      const HRESULT hr = annotations->Insert(count, args.Array(VT_I4, count), args.Array(VT_DATE, count),
                                             args.Array(VT_BSTR, count), &errors);
      CheckErrorsCall(hr, errors, count);
      break;
    }
  }
  annotations->Release();
}

void CallSearch(IOPCHDAAutoServer* server, Arguments& args) {
  ITVXHDA_SyncReadDisp* search = SubInterface<ITVXHDA_SyncReadDisp>(server, IID_ITVXHDA_SyncReadDisp);
  if (!search) return;
  VARIANT start = args.Time();
  VARIANT end = args.Time();
  const LONG filters = args.Count();
  Out errors, events;
  // An arbitrary start value that no genuine count would have. If the call fails it must still be
  // there, which shows that the count output was not written.
  LONG count = -7;
  const HRESULT hr = search->SearchRead(&start, &end, args.Number(), filters, args.Array(VT_I4, filters),
                                        args.Array(VT_VARIANT, filters), args.Array(VT_I4, filters), &errors,
                                        &count, &events);
  if (FAILED(hr)) {
    TVX_FUZZ_CHECK(errors.v.vt == VT_EMPTY && events.v.vt == VT_EMPTY && count == -7);
  } else {
    // The two arrays have different lengths: errors answer the filters that were passed in, while
    // events match the count the method returned.
    CheckResultArray(errors.v, VT_I4, filters);
    CheckResultArray(events.v, VT_DISPATCH, count);
    UnpackEvents(events.v);
  }
  search->Release();
}

// The browser's members, the item-ID collection it hands out and that collection's enumerator.
void UseBrowser(IOPCHDA_BrowserDisp* browser, FuzzedDataProvider& in, Arguments& args) {
  // At most four operations run on one browser, so a move made by ChangeBrowsePosition can
  // influence the enumerations and item IDs that follow it.
  for (int step = 0; step < 4 && in.remaining_bytes() > 0; ++step) {
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
      case 0: {
        IDispatch* collection = nullptr;
        // Hostile numbers are cut down to 16 bits by the cast, so 65537 arrives as 1 and valid
        // types remain reachable alongside invalid ones.
        const short type = static_cast<short>(kHostileArguments ? args.Number() : in.ConsumeIntegralInRange<int>(1, 3));
        const HRESULT hr = browser->GetEnum(type, &collection);
        if (FAILED(hr)) TVX_FUZZ_CHECK(!collection);
        if (!collection) break;
        IOPCHDA_EnumItemIDsDisp* ids = nullptr;
        if (SUCCEEDED(collection->QueryInterface(IID_IOPCHDA_EnumItemIDsDisp, reinterpret_cast<void**>(&ids)))) {
          LONG count = -1;
          if (SUCCEEDED(ids->get_Count(&count))) TVX_FUZZ_CHECK(count >= 0);
          BSTR position = nullptr;
          if (SUCCEEDED(ids->get_CurrentPosition(&position))) SysFreeString(position);
          IUnknown* unknown = nullptr;
          if (SUCCEEDED(ids->get__NewEnum(&unknown)) && unknown) {
            IEnumVARIANT* items = nullptr;
            if (SUCCEEDED(unknown->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&items)))) {
              // The four slots cover the largest request drawn below. They are initialised before
              // Next and all cleared afterwards, whatever it returned, so slots that were never
              // filled are harmless to clear.
              VARIANT slots[4];
              for (VARIANT& slot : slots) VariantInit(&slot);
              ULONG fetched = 0;
              const ULONG want = in.ConsumeIntegralInRange<ULONG>(0, 4);
              const HRESULT next = items->Next(want, slots, &fetched);
              // Fetching fewer than requested is fine, and S_FALSE counts as success here; only a
              // reported number above the request is an error.
              if (SUCCEEDED(next)) TVX_FUZZ_CHECK(fetched <= want);
              for (VARIANT& slot : slots) VariantClear(&slot);
              items->Skip(in.ConsumeIntegralInRange<ULONG>(0, 8));
              items->Reset();
              IEnumVARIANT* clone = nullptr;
              if (SUCCEEDED(items->Clone(&clone)) && clone) clone->Release();
              items->Release();
            }
            unknown->Release();
          }
          ids->Release();
        }
        collection->Release();
        break;
      }
      case 1:
        browser->ChangeBrowsePosition(static_cast<short>(kHostileArguments ? args.Number() : in.ConsumeIntegralInRange<int>(1, 3)),
                                      args.String());
        break;
      case 2: {
        BSTR id = nullptr;
        const HRESULT hr = browser->GetItemID(args.String(), &id);
        if (FAILED(hr)) TVX_FUZZ_CHECK(!id);
        // Freeing a null BSTR does nothing, so the failure path needs no branch of its own.
        SysFreeString(id);
        break;
      }
      default: {
        BSTR position = nullptr;
        const HRESULT hr = browser->get_BranchPosition(&position);
        if (FAILED(hr)) TVX_FUZZ_CHECK(!position);
        SysFreeString(position);
        break;
      }
    }
  }
}

// The server object's own members.
void CallMember(IOPCHDAAutoServer* server, FuzzedDataProvider& in, Arguments& args) {
  // One group of members is run per call, chosen from thirteen values; 12 falls to the default,
  // which connects again.
  switch (in.ConsumeIntegralInRange<int>(0, 12)) {
    case 0: {
      LONG status = 0;
      server->get_HistorianStatus(&status);
      DATE date = 0;
      server->get_HistorianStartTime(&date);
      server->get_HistorianCurrentTime(&date);
      short version = 0;
      server->get_HistorianMajorVersion(&version);
      BSTR text = nullptr;
      if (SUCCEEDED(server->get_HistorianStatusString(&text))) SysFreeString(text);
      text = nullptr;
      if (SUCCEEDED(server->get_HistorianVendorInfo(&text))) SysFreeString(text);
      break;
    }
    case 1: {
      LONG count = 0;
      SAFEARRAY *ids = nullptr, *names = nullptr, *descriptions = nullptr, *types = nullptr;
      const HRESULT hr = server->GetItemAttributes(&count, &ids, &names, &descriptions, &types);
      if (FAILED(hr)) {
        TVX_FUZZ_CHECK(!ids && !names && !descriptions && !types);
      } else {
        CheckSafeArray(ids, VT_I4, count);
        CheckSafeArray(names, VT_BSTR, count);
        CheckSafeArray(descriptions, VT_BSTR, count);
        CheckSafeArray(types, VT_I2, count);
      }
      // SafeArrayDestroy accepts null, so this one line serves both success and failure. The
      // arrays belong to the caller and would otherwise show up in the final allocation count.
      SafeArrayDestroy(ids), SafeArrayDestroy(names), SafeArrayDestroy(descriptions), SafeArrayDestroy(types);
      break;
    }
    case 2: {
      LONG count = 0;
      SAFEARRAY *ids = nullptr, *names = nullptr, *descriptions = nullptr;
      const HRESULT hr = server->GetAggregates(&count, &ids, &names, &descriptions);
      if (FAILED(hr)) {
        TVX_FUZZ_CHECK(!ids && !names && !descriptions);
      } else {
        CheckSafeArray(ids, VT_I4, count);
        CheckSafeArray(names, VT_BSTR, count);
        CheckSafeArray(descriptions, VT_BSTR, count);
      }
      SafeArrayDestroy(ids), SafeArrayDestroy(names), SafeArrayDestroy(descriptions);
      break;
    }
    case 3: {
      const LONG count = args.Count();
      VARIANT itemIds = args.Array(VT_BSTR, count);
      VARIANT clients = args.Array(VT_I4, count);
      // This method takes bare arrays, so the array is borrowed from the VARIANT. A non-array has
      // no parray, and with VT_BYREF the union holds a pointer to an array pointer instead; both
      // become null. VT_ARRAY | VT_BSTR passes, the same type with VT_BYREF does not.
      SAFEARRAY* ids = (itemIds.vt & VT_ARRAY) && !(itemIds.vt & VT_BYREF) ? itemIds.parray : nullptr;
      SAFEARRAY* handles = (clients.vt & VT_ARRAY) && !(clients.vt & VT_BYREF) ? clients.parray : nullptr;
      SAFEARRAY *servers = nullptr, *errors = nullptr;
      const HRESULT hr = server->GetItemHandles(count, &ids, &handles, &servers, &errors);
      if (FAILED(hr)) {
        TVX_FUZZ_CHECK(!servers && !errors);
      } else {
        CheckSafeArray(servers, VT_I4, count);
        CheckSafeArray(errors, VT_I4, count);
      }
      SafeArrayDestroy(servers), SafeArrayDestroy(errors);
      break;
    }
    case 4: {
      const LONG count = args.Count();
      VARIANT handles = args.Array(VT_I4, count);
      SAFEARRAY* in_handles = (handles.vt & VT_ARRAY) && !(handles.vt & VT_BYREF) ? handles.parray : nullptr;
      SAFEARRAY* errors = nullptr;
      const HRESULT hr = server->ReleaseItemHandles(count, &in_handles, &errors);
      if (FAILED(hr)) TVX_FUZZ_CHECK(!errors);
      else CheckSafeArray(errors, VT_I4, count);
      SafeArrayDestroy(errors);
      break;
    }
    case 5: {
      const LONG count = args.Count();
      VARIANT itemIds = args.Array(VT_BSTR, count);
      SAFEARRAY* ids = (itemIds.vt & VT_ARRAY) && !(itemIds.vt & VT_BYREF) ? itemIds.parray : nullptr;
      SAFEARRAY* errors = nullptr;
      const HRESULT hr = server->ValidateItemHandles(count, &ids, &errors);
      if (FAILED(hr)) TVX_FUZZ_CHECK(!errors);
      else CheckSafeArray(errors, VT_I4, count);
      SafeArrayDestroy(errors);
      break;
    }
    case 6: {
      LONG locale = 0;
      server->get_LocaleID(&locale);
      server->put_LocaleID(args.Number());
      break;
    }
    case 7: {
      BSTR text = nullptr;
      // The value-initialised VARIANT is all zero, which is VT_EMPTY, so the plausible build
      // passes an empty argument.
      const HRESULT hr = server->GetErrorString(args.Number(), kHostileArguments ? args.Any() : VARIANT{}, &text);
      if (FAILED(hr)) TVX_FUZZ_CHECK(!text);
      SysFreeString(text);
      break;
    }
    case 8: server->put_ClientName(args.String()); break;
    case 9: {
      Out locales;
      const HRESULT hr = server->QueryAvailableLocaleIDs(&locales);
      if (FAILED(hr)) TVX_FUZZ_CHECK(locales.v.vt == VT_EMPTY);
      break;
    }
    case 10: {
      const LONG count = args.Count();
      VARIANT attrIds = args.Array(VT_I4, count);
      VARIANT operators = args.Array(VT_I2, count);
      VARIANT filters = args.Array(VT_VARIANT, count);
      // Applies the same rule as the handle calls above: only an array held by value is taken out,
      // anything else turns into null.
      auto plain = [](const VARIANT& v) {
        return (v.vt & VT_ARRAY) && !(v.vt & VT_BYREF) ? v.parray : nullptr;
      };
      SAFEARRAY *a = plain(attrIds), *o = plain(operators), *f = plain(filters), *errors = nullptr;
      short namespaceType = 0;
      IOPCHDA_BrowserDisp* browser = nullptr;
      const HRESULT hr = server->CreateBrowser(count, &a, &o, &f, &namespaceType, &errors, &browser);
      if (FAILED(hr)) TVX_FUZZ_CHECK(!errors && !browser);
      SafeArrayDestroy(errors);
      if (browser) {
        // The browser is used while the server may be in any state, and it is released before the
        // next step, so it never outlives this call.
        UseBrowser(browser, in, args);
        browser->Release();
      }
      break;
    }
    case 11: {
      IConnectionPointContainer* container = nullptr;
      if (SUCCEEDED(server->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)))) {
        IConnectionPoint* point = nullptr;
        if (SUCCEEDED(container->FindConnectionPoint(DIID_DIOPCHDAServerEvent, &point))) {
          tvx::fuzz::CountedObject* sink = tvx::fuzz::CountedObject::Create();
          DWORD cookie = 0;
          // The coin is tossed only after a successful Advise. When it says no, the sink stays
          // connected and the server has to drop it during teardown, which the CountedObject check
          // at the end of the input verifies.
          if (sink && SUCCEEDED(point->Advise(sink, &cookie)) && in.ConsumeBool()) point->Unadvise(cookie);
          if (sink) sink->Release();
          point->Release();
        }
        container->Release();
      }
      break;
    }
    default: {
      VARIANT node;
      VariantInit(&node);
      // VT_ERROR with DISP_E_PARAMNOTFOUND is how Automation marks an omitted optional argument.
      // This Connect can arrive while the server is still connected or after a Disconnect step.
      node.vt = VT_ERROR;
      node.scode = DISP_E_PARAMNOTFOUND;
      BSTR name = SysAllocString(kProgId);
      server->Connect(name, kHostileArguments && in.ConsumeBool() ? args.Any() : node);
      SysFreeString(name);
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tvx::fuzz::InitializeProcess();
  // COM has to be initialised before the class object can be registered, so this call must stay
  // ahead of RegisterFuzzedClass.
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  RegisterFuzzedClass();
  return 0;
}

// Runs one input from creation to teardown. The inner block exists so that the builders and other
// locals are destroyed before the counts are compared; anything that allocates should be declared
// inside it, after the baseline has been read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const LONG live = tvx::fuzz::LiveAllocations();
  {
    FuzzedDataProvider none(nullptr, 0);
    // In the reply build, the server's answers and the choice of calls read from the same
    // provider, so the bytes one reply uses up shift everything drawn after it.
    ReplySource replies(kHostileArguments ? &none : &in);
    ValueBuilder values(in);
    Arguments args(in, values);
    // The server must be in place before Connect, because the class factory hands out whatever
    // g_current points to.
    g_current = FuzzedHdaServer::Create(&replies);
    TVX_FUZZ_CHECK(g_current != nullptr);

    IOPCHDAAutoServer* server = nullptr;
    TVX_FUZZ_CHECK(SUCCEEDED(CreateServerObject(IID_IOPCHDAAutoServer, reinterpret_cast<void**>(&server))));
    BSTR name = SysAllocString(kProgId);
    VARIANT node;
    VariantInit(&node);
    node.vt = VT_ERROR;
    node.scode = DISP_E_PARAMNOTFOUND;
    // The result is ignored on purpose: with replies from the input the connection may fail, and
    // the steps below must also hold on an unconnected server.
    server->Connect(name, node);
    SysFreeString(name);

    tvx::fuzz::AllocationFailure failure(in);
    for (int step = 0; step < 8 && in.remaining_bytes() > 0; ++step) {
      // Armed only from the second step on, so creation, the first Connect and the first step run
      // without it. An input that ends earlier never arms it.
      if (step == 1) failure.Arm();
      switch (in.ConsumeIntegralInRange<int>(0, 7)) {
        // Two of the eight values lead here, so reads are picked twice as often as each other kind
        // of step.
        case 0: case 1: CallRead(server, in, args); break;
        case 2: CallUpdate(server, in, args); break;
        case 3: CallAnnotations(server, in, args); break;
        case 4: CallSearch(server, args); break;
        case 5: g_current->FireShutdown(); break;
        // The loop goes on after this, so later steps also exercise a disconnected server.
        case 6: server->Disconnect(); break;
        default: CallMember(server, in, args); break;
      }
    }
    // Teardown must run undisturbed, so the failure is switched off before the last Disconnect.
    failure.Disarm();
    server->Disconnect();
    server->Release();
    // This gives up the fuzzer's own reference, after the server object has dropped its
    // connection. Clearing the pointer then makes the factory refuse activations until the next
    // input.
    g_current->Release();
    g_current = nullptr;
  }
  TVX_FUZZ_CHECK(FuzzedHdaServer::Live() == 0);
  TVX_FUZZ_CHECK(tvx::fuzz::CountedObject::Live() == 0);
  // Compared with the count taken at entry and not with zero, so memory the process already held
  // does not count as a leak.
  TVX_FUZZ_CHECK(tvx::fuzz::LiveAllocations() == live);
  return 0;
}
