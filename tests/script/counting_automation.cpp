#include "counting_automation.h"

#include <algorithm>

namespace tvx::test {

size_t CallLog::CountOf(const std::string& name) const {
  return static_cast<size_t>(std::count(calls.begin(), calls.end(), name));
}

LONG Arg(LONG value) { return value; }
LONG Arg(SHORT value) { return value; }

LONG Arg(BSTR value) {
  if (!value || !*value) return -1;
  LONG n = 0;
  for (const OLECHAR* c = value; *c; ++c) {
    if (*c < '0' || *c > '9') return -1;
    n = n * 10 + (*c - '0');
  }
  return n;
}

namespace {

LONG Number(VARIANT* value) {
  if (value->vt == VT_ERROR) return -1;
  VARIANT number;
  VariantInit(&number);
  if (FAILED(VariantChangeType(&number, value, 0, VT_I4))) return -1;
  return number.lVal;
}

LONG FirstElement(SAFEARRAY* array) {
  VARTYPE vt = VT_EMPTY;
  LONG lower = 0;
  if (!array || FAILED(SafeArrayGetVartype(array, &vt)) || FAILED(SafeArrayGetLBound(array, 1, &lower))) return -1;
  VARIANT element;
  VariantInit(&element);
  if (vt == VT_VARIANT) {
    if (FAILED(SafeArrayGetElement(array, &lower, &element))) return -1;
  } else {
    if (FAILED(SafeArrayGetElement(array, &lower, &element.llVal))) return -1;
    element.vt = vt;
  }
  const LONG n = Number(&element);
  VariantClear(&element);
  return n;
}

}  // namespace

LONG Arg(const VARIANT& value) {
  if (value.vt & VT_ARRAY) return FirstElement(value.parray);
  VARIANT copy;
  VariantInit(&copy);
  if (FAILED(VariantCopy(&copy, const_cast<VARIANT*>(&value)))) return -1;
  const LONG n = Number(&copy);
  VariantClear(&copy);
  return n;
}

LONG Arg(const VARIANT* value) { return value ? Arg(*value) : -1; }
LONG Arg(SAFEARRAY** value) { return value ? FirstElement(*value) : -1; }

namespace {

// The shared part of every counting object.
template <class Interface>
class Counting : public Interface {
 public:
  Counting(CallLog* log, const IID& iid) : log_(log), iid_(iid) { ++log_->live; }
  virtual ~Counting() { --log_->live; }
  Counting(const Counting&) = delete;
  Counting& operator=(const Counting&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override {
    log_->calls.push_back("QueryInterface");
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, iid_)) {
      *ppv = static_cast<Interface*>(this);
      ++refs_;
      return S_OK;
    }
    return QuerySub(riid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() noexcept override {
    log_->calls.push_back("AddRef");
    return ++refs_;
  }
  ULONG STDMETHODCALLTYPE Release() noexcept override {
    log_->calls.push_back("Release");
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) noexcept override { return Unexpected("GetTypeInfoCount"); }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) noexcept override {
    return Unexpected("GetTypeInfo");
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) noexcept override {
    return Unexpected("GetIDsOfNames");
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) noexcept override {
    return Unexpected("Invoke");
  }

 protected:
  // Notes a member call; its failure when the log says so.
  HRESULT Enter(const char* name, std::initializer_list<LONG> inputs) {
    log_->calls.push_back(name);
    log_->inputs.emplace_back(inputs);
    return log_->fail;
  }
  virtual HRESULT QuerySub(REFIID, void**) { return E_NOINTERFACE; }

  CallLog* const log_;

 private:
  HRESULT Unexpected(const char* name) {
    log_->calls.push_back(name);
    return E_NOTIMPL;
  }
  const IID& iid_;
  ULONG refs_ = 1;
};

#define TVX_ENTER(name, ...)                                           \
  do {                                                                 \
    const HRESULT tvx_fail_ = Enter(name, {__VA_ARGS__});              \
    if (FAILED(tvx_fail_)) return tvx_fail_;                           \
  } while (0)

// Outputs: one element each, of the type the type library declares.
void Put(LONG* out) { *out = 7; }
void Put(SHORT* out) { *out = 7; }
void Put(DATE* out) { *out = 46143.5; }
void Put(BSTR* out) { *out = SysAllocString(OLESTR("7")); }

SAFEARRAY* OneElement(VARTYPE vt) {
  SAFEARRAY* array = SafeArrayCreateVector(vt, 1, 1);
  LONG index = 1;
  if (vt == VT_BSTR) {
    BSTR text = SysAllocString(OLESTR("7"));
    SafeArrayPutElement(array, &index, text);
    SysFreeString(text);
  } else {
    LONGLONG seven = 7;
    SafeArrayPutElement(array, &index, &seven);
  }
  return array;
}
void PutArray(SAFEARRAY** out, VARTYPE vt) { *out = OneElement(vt); }
void PutLongs(VARIANT* out) {
  out->vt = VT_ARRAY | VT_I4;
  out->parray = OneElement(VT_I4);
}
// One object, its reference moved into the array (no call on it).
void PutObjects(VARIANT* out, IDispatch* object) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_DISPATCH, 1, 1);
  IDispatch** elements = nullptr;
  SafeArrayAccessData(array, reinterpret_cast<void**>(&elements));
  elements[0] = object;
  SafeArrayUnaccessData(array);
  out->vt = VT_ARRAY | VT_DISPATCH;
  out->parray = array;
}

class CData final : public Counting<IOPCHDA_DataDisp> {
 public:
  explicit CData(CallLog* log) : Counting(log, IID_IOPCHDA_DataDisp) {}
  HRESULT STDMETHODCALLTYPE get_Count(LONG* p) noexcept override { TVX_ENTER("get_Count"); Put(p); return S_OK; }
  HRESULT STDMETHODCALLTYPE get_Aggregate(LONG* p) noexcept override { TVX_ENTER("get_Aggregate"); Put(p); return S_OK; }
  HRESULT STDMETHODCALLTYPE get_Attribute(LONG* p) noexcept override { TVX_ENTER("get_Attribute"); Put(p); return S_OK; }
  HRESULT STDMETHODCALLTYPE UnpackData(VARIANT* v, VARIANT* t, VARIANT* q) noexcept override {
    TVX_ENTER("UnpackData");
    PutLongs(v); PutLongs(t); PutLongs(q);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE UnpackAttribute(VARIANT* v, VARIANT* t) noexcept override {
    TVX_ENTER("UnpackAttribute");
    PutLongs(v); PutLongs(t);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE UnpackAnnotation(VARIANT* a, VARIANT* t, VARIANT* at, VARIANT* u) noexcept override {
    TVX_ENTER("UnpackAnnotation");
    PutLongs(a); PutLongs(t); PutLongs(at); PutLongs(u);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ClientHandle(LONG* p) noexcept override {
    TVX_ENTER("get_ClientHandle"); Put(p); return S_OK;
  }
  HRESULT STDMETHODCALLTYPE UnpackModification(VARIANT* t, VARIANT* q, VARIANT* v, VARIANT* m, VARIANT* e,
                                               VARIANT* u) noexcept override {
    TVX_ENTER("UnpackModification");
    PutLongs(t); PutLongs(q); PutLongs(v); PutLongs(m); PutLongs(e); PutLongs(u);
    return S_OK;
  }
};

class CEvent final : public Counting<ITVXHDA_EventDisp> {
 public:
  explicit CEvent(CallLog* log) : Counting(log, IID_ITVXHDA_EventDisp) {}
#define TVX_EVENT_PROPERTY(name, type) \
  HRESULT STDMETHODCALLTYPE get_##name(type* p) noexcept override { TVX_ENTER("get_" #name); Put(p); return S_OK; }
  TVX_EVENT_PROPERTY(Source, BSTR)
  TVX_EVENT_PROPERTY(Time, DATE)
  TVX_EVENT_PROPERTY(Message, BSTR)
  TVX_EVENT_PROPERTY(EventCategory, LONG)
  TVX_EVENT_PROPERTY(Severity, LONG)
  HRESULT STDMETHODCALLTYPE get_OpcEventAttributeIDs(VARIANT* p) noexcept override {
    TVX_ENTER("get_OpcEventAttributeIDs"); PutLongs(p); return S_OK;
  }
  TVX_EVENT_PROPERTY(ConditionName, BSTR)
  TVX_EVENT_PROPERTY(SubConditionName, BSTR)
  TVX_EVENT_PROPERTY(ChangeActiveState, LONG)
  TVX_EVENT_PROPERTY(ChangeAckState, LONG)
  TVX_EVENT_PROPERTY(ChangeEnableState, LONG)
  TVX_EVENT_PROPERTY(ChangeQuality, LONG)
  TVX_EVENT_PROPERTY(ChangeServerity, LONG)
  TVX_EVENT_PROPERTY(ChangeSubCondition, LONG)
  TVX_EVENT_PROPERTY(ChangeMessage, LONG)
  TVX_EVENT_PROPERTY(ChangeAttribute, LONG)
  TVX_EVENT_PROPERTY(ConditionEnabled, LONG)
  TVX_EVENT_PROPERTY(ConditionAcknowledged, LONG)
  TVX_EVENT_PROPERTY(Quality, LONG)
  TVX_EVENT_PROPERTY(AckRequired, LONG)
  TVX_EVENT_PROPERTY(ActiveTime, DATE)
  TVX_EVENT_PROPERTY(Cookie, LONG)
  TVX_EVENT_PROPERTY(ActorID, BSTR)
  TVX_EVENT_PROPERTY(ConditionActive, LONG)
  TVX_EVENT_PROPERTY(FileTimeActive, BSTR)
#undef TVX_EVENT_PROPERTY
};

class CItemIDs final : public Counting<IOPCHDA_EnumItemIDsDisp> {
 public:
  explicit CItemIDs(CallLog* log) : Counting(log, IID_IOPCHDA_EnumItemIDsDisp) {}
  HRESULT STDMETHODCALLTYPE get_CurrentPosition(BSTR* p) noexcept override {
    TVX_ENTER("get_CurrentPosition"); Put(p); return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Count(LONG* p) noexcept override { TVX_ENTER("get_Count"); Put(p); return S_OK; }
  HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown** p) noexcept override {
    TVX_ENTER("get__NewEnum");
    *p = new CItemIDs(log_);  // any object: the script hands the enumerator on as it is
    return S_OK;
  }
};

class CBrowser final : public Counting<IOPCHDA_BrowserDisp> {
 public:
  explicit CBrowser(CallLog* log) : Counting(log, IID_IOPCHDA_BrowserDisp) {}
  HRESULT STDMETHODCALLTYPE GetEnum(SHORT type, IDispatch** p) noexcept override {
    TVX_ENTER("GetEnum", Arg(type));
    *p = new CItemIDs(log_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ChangeBrowsePosition(SHORT direction, BSTR branch) noexcept override {
    TVX_ENTER("ChangeBrowsePosition", Arg(direction), Arg(branch));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetItemID(BSTR node, BSTR* p) noexcept override {
    TVX_ENTER("GetItemID", Arg(node)); Put(p); return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BranchPosition(BSTR* p) noexcept override {
    TVX_ENTER("get_BranchPosition"); Put(p); return S_OK;
  }
};

class CSyncRead final : public Counting<IOPCHDA_SyncReadDisp> {
 public:
  explicit CSyncRead(CallLog* log) : Counting(log, IID_IOPCHDA_SyncReadDisp) {}
  HRESULT STDMETHODCALLTYPE ReadRaw(VARIANT* s, VARIANT* e, LONG nv, LONG b, LONG a, LONG n, VARIANT h, VARIANT* d,
                                    VARIANT* err) noexcept override {
    TVX_ENTER("ReadRaw", Arg(s), Arg(e), Arg(nv), Arg(b), Arg(a), Arg(n), Arg(h));
    return Data(d, err);
  }
  HRESULT STDMETHODCALLTYPE ReadProcessed(VARIANT* s, VARIANT* e, VARIANT r, LONG ts, LONG n, VARIANT h, VARIANT ag,
                                          VARIANT* d, VARIANT* err) noexcept override {
    TVX_ENTER("ReadProcessed", Arg(s), Arg(e), Arg(r), Arg(ts), Arg(n), Arg(h), Arg(ag));
    return Data(d, err);
  }
  HRESULT STDMETHODCALLTYPE ReadAtTime(LONG a, LONG nt, VARIANT t, LONG n, VARIANT h, VARIANT* d,
                                       VARIANT* err) noexcept override {
    TVX_ENTER("ReadAtTime", Arg(a), Arg(nt), Arg(t), Arg(n), Arg(h));
    return Data(d, err);
  }
  HRESULT STDMETHODCALLTYPE ReadModified(VARIANT* s, VARIANT* e, LONG nv, LONG n, VARIANT h, VARIANT* d,
                                         VARIANT* err) noexcept override {
    TVX_ENTER("ReadModified", Arg(s), Arg(e), Arg(nv), Arg(n), Arg(h));
    return Data(d, err);
  }
  HRESULT STDMETHODCALLTYPE ReadAttribute(VARIANT* s, VARIANT* e, LONG h, LONG n, VARIANT ids, VARIANT* d,
                                          VARIANT* err) noexcept override {
    TVX_ENTER("ReadAttribute", Arg(s), Arg(e), Arg(h), Arg(n), Arg(ids));
    return Data(d, err);
  }

 private:
  HRESULT Data(VARIANT* d, VARIANT* err) {
    PutObjects(d, new CData(log_));
    PutLongs(err);
    return S_OK;
  }
};

class CSyncUpdate final : public Counting<IOPCHDA_SyncUpdateDisp> {
 public:
  explicit CSyncUpdate(CallLog* log) : Counting(log, IID_IOPCHDA_SyncUpdateDisp) {}
  HRESULT STDMETHODCALLTYPE get_Capabilities(LONG* p) noexcept override {
    TVX_ENTER("get_Capabilities"); Put(p); return S_OK;
  }
#define TVX_WRITE_MEMBER(name)                                                                         \
  HRESULT STDMETHODCALLTYPE name(LONG n, VARIANT h, VARIANT t, VARIANT v, VARIANT q, VARIANT* err) noexcept \
      override {                                                                                       \
    TVX_ENTER(#name, Arg(n), Arg(h), Arg(t), Arg(v), Arg(q));                                          \
    PutLongs(err);                                                                                     \
    return S_OK;                                                                                       \
  }
  TVX_WRITE_MEMBER(Insert)
  TVX_WRITE_MEMBER(Replace)
  TVX_WRITE_MEMBER(InsertReplace)
#undef TVX_WRITE_MEMBER
  HRESULT STDMETHODCALLTYPE DeleteRaw(VARIANT* s, VARIANT* e, LONG n, VARIANT h, VARIANT* err) noexcept override {
    TVX_ENTER("DeleteRaw", Arg(s), Arg(e), Arg(n), Arg(h));
    PutLongs(err);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DeleteAtTime(LONG n, VARIANT h, VARIANT t, VARIANT* err) noexcept override {
    TVX_ENTER("DeleteAtTime", Arg(n), Arg(h), Arg(t));
    PutLongs(err);
    return S_OK;
  }
};

class CSyncAnnotations final : public Counting<IOPCHDA_SyncAnnotationsDisp> {
 public:
  explicit CSyncAnnotations(CallLog* log) : Counting(log, IID_IOPCHDA_SyncAnnotationsDisp) {}
  HRESULT STDMETHODCALLTYPE get_Capabilities(LONG* p) noexcept override {
    TVX_ENTER("get_Capabilities"); Put(p); return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Read(VARIANT* s, VARIANT* e, LONG n, VARIANT h, VARIANT* d, VARIANT* err) noexcept override {
    TVX_ENTER("Read", Arg(s), Arg(e), Arg(n), Arg(h));
    PutObjects(d, new CData(log_));
    PutLongs(err);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Insert(LONG n, VARIANT h, VARIANT t, VARIANT a, VARIANT* err) noexcept override {
    TVX_ENTER("Insert", Arg(n), Arg(h), Arg(t), Arg(a));
    PutLongs(err);
    return S_OK;
  }
};

class CEventSearch final : public Counting<ITVXHDA_SyncReadDisp> {
 public:
  explicit CEventSearch(CallLog* log) : Counting(log, IID_ITVXHDA_SyncReadDisp) {}
  HRESULT STDMETHODCALLTYPE SearchRead(VARIANT* s, VARIANT* e, LONG nv, LONG n, VARIANT id, VARIANT text,
                                       VARIANT category, VARIANT* err, LONG* count, VARIANT* events) noexcept override {
    TVX_ENTER("SearchRead", Arg(s), Arg(e), Arg(nv), Arg(n), Arg(id), Arg(text), Arg(category));
    PutLongs(err);
    Put(count);
    PutObjects(events, new CEvent(log_));
    return S_OK;
  }
};

class CServer final : public Counting<IOPCHDAAutoServer> {
 public:
  explicit CServer(CallLog* log) : Counting(log, IID_IOPCHDAAutoServer) {}
#define TVX_SERVER_PROPERTY(name, type) \
  HRESULT STDMETHODCALLTYPE get_##name(type* p) noexcept override { TVX_ENTER("get_" #name); Put(p); return S_OK; }
  TVX_SERVER_PROPERTY(HistorianStatus, LONG)
  TVX_SERVER_PROPERTY(HistorianStartTime, DATE)
  TVX_SERVER_PROPERTY(HistorianCurrentTime, DATE)
  TVX_SERVER_PROPERTY(HistorianMajorVersion, SHORT)
  TVX_SERVER_PROPERTY(HistorianMinorVersion, SHORT)
  TVX_SERVER_PROPERTY(HistorianBuildNumber, SHORT)
  TVX_SERVER_PROPERTY(HistorianStatusString, BSTR)
  TVX_SERVER_PROPERTY(HistorianVendorInfo, BSTR)
  TVX_SERVER_PROPERTY(LocaleID, LONG)
#undef TVX_SERVER_PROPERTY
  HRESULT STDMETHODCALLTYPE put_LocaleID(LONG id) noexcept override {
    TVX_ENTER("put_LocaleID", Arg(id));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetItemAttributes(LONG* n, SAFEARRAY** id, SAFEARRAY** name, SAFEARRAY** desc,
                                              SAFEARRAY** type) noexcept override {
    TVX_ENTER("GetItemAttributes");
    Put(n);
    PutArray(id, VT_I4);
    PutArray(name, VT_BSTR);
    PutArray(desc, VT_BSTR);
    PutArray(type, VT_I2);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetAggregates(LONG* n, SAFEARRAY** id, SAFEARRAY** name, SAFEARRAY** desc) noexcept
      override {
    TVX_ENTER("GetAggregates");
    Put(n);
    PutArray(id, VT_I4);
    PutArray(name, VT_BSTR);
    PutArray(desc, VT_BSTR);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetItemHandles(LONG n, SAFEARRAY** ids, SAFEARRAY** clients, SAFEARRAY** handles,
                                           SAFEARRAY** errors) noexcept override {
    TVX_ENTER("GetItemHandles", Arg(n), Arg(ids), Arg(clients));
    PutArray(handles, VT_I4);
    PutArray(errors, VT_I4);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReleaseItemHandles(LONG n, SAFEARRAY** handles, SAFEARRAY** errors) noexcept override {
    TVX_ENTER("ReleaseItemHandles", Arg(n), Arg(handles));
    PutArray(errors, VT_I4);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ValidateItemHandles(LONG n, SAFEARRAY** ids, SAFEARRAY** errors) noexcept override {
    TVX_ENTER("ValidateItemHandles", Arg(n), Arg(ids));
    PutArray(errors, VT_I4);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateBrowser(LONG n, SAFEARRAY** attr, SAFEARRAY** op, SAFEARRAY** filter,
                                          SHORT* type, SAFEARRAY** errors, IOPCHDA_BrowserDisp** browser) noexcept
      override {
    TVX_ENTER("CreateBrowser", Arg(n), Arg(attr), Arg(op), Arg(filter));
    Put(type);
    PutArray(errors, VT_I4);
    *browser = new CBrowser(log_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetErrorString(LONG code, VARIANT locale, BSTR* text) noexcept override {
    TVX_ENTER("GetErrorString", Arg(code), Arg(locale));
    Put(text);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Connect(BSTR progId, VARIANT node) noexcept override {
    TVX_ENTER("Connect", Arg(progId), Arg(node));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Disconnect() noexcept override {
    TVX_ENTER("Disconnect");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ClientName(BSTR name) noexcept override {
    TVX_ENTER("put_ClientName", Arg(name));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryAvailableLocaleIDs(VARIANT* ids) noexcept override {
    TVX_ENTER("QueryAvailableLocaleIDs");
    PutLongs(ids);
    return S_OK;
  }

 private:
  // The sub-interfaces are new objects of their own, as TVXHDAAuto's tear-offs are.
  HRESULT QuerySub(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IOPCHDA_SyncReadDisp)) {
      *ppv = static_cast<IOPCHDA_SyncReadDisp*>(new CSyncRead(log_));
    } else if (IsEqualIID(riid, IID_IOPCHDA_SyncUpdateDisp)) {
      *ppv = static_cast<IOPCHDA_SyncUpdateDisp*>(new CSyncUpdate(log_));
    } else if (IsEqualIID(riid, IID_IOPCHDA_SyncAnnotationsDisp)) {
      *ppv = static_cast<IOPCHDA_SyncAnnotationsDisp*>(new CSyncAnnotations(log_));
    } else if (IsEqualIID(riid, IID_ITVXHDA_SyncReadDisp)) {
      *ppv = static_cast<ITVXHDA_SyncReadDisp*>(new CEventSearch(log_));
    } else {
      return E_NOINTERFACE;
    }
    return S_OK;
  }
};

#undef TVX_ENTER

}  // namespace

IOPCHDAAutoServer* NewCountingServer(CallLog* log) { return new CServer(log); }
IOPCHDA_SyncReadDisp* NewCountingSyncRead(CallLog* log) { return new CSyncRead(log); }
IOPCHDA_SyncUpdateDisp* NewCountingSyncUpdate(CallLog* log) { return new CSyncUpdate(log); }
IOPCHDA_SyncAnnotationsDisp* NewCountingSyncAnnotations(CallLog* log) { return new CSyncAnnotations(log); }
ITVXHDA_SyncReadDisp* NewCountingEventSearch(CallLog* log) { return new CEventSearch(log); }
IOPCHDA_DataDisp* NewCountingData(CallLog* log) { return new CData(log); }
ITVXHDA_EventDisp* NewCountingEvent(CallLog* log) { return new CEvent(log); }
IOPCHDA_BrowserDisp* NewCountingBrowser(CallLog* log) { return new CBrowser(log); }
IOPCHDA_EnumItemIDsDisp* NewCountingItemIDs(CallLog* log) { return new CItemIDs(log); }

}  // namespace tvx::test
