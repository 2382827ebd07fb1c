// The members of Quenvale.TarvixHDAScript: those of the server object's default interface, under
// its names, DISPIDs and parameter orders, plus the four sub-interfaces as properties.
#include "script/script_object.h"

namespace tvx::script {
namespace {

using S = IOPCHDAAutoServer;
using K = ParamKind;
// The kind matters beside the name: LocaleID has two rows with one name and one DISPID, and only
// kGet or kPut tells them apart.
constexpr MemberKind kGet = MemberKind::kGet;
constexpr MemberKind kPut = MemberKind::kPut;
constexpr MemberKind kMethod = MemberKind::kMethod;

// DISPIDs of the sub-interface properties, beside the server's own.
constexpr DISPID kSyncReadId = 0x60030000;
// The 0x6003 block keeps these clear of the server's own DISPIDs, which run up to 0x60020014, so a
// member added to that block does not collide with them.
constexpr DISPID kSyncUpdateId = 0x60030001;
constexpr DISPID kSyncAnnotationsId = 0x60030002;
// EventSearch is served by ITVXHDA_SyncReadDisp, which is easily confused with the
// IOPCHDA_SyncReadDisp behind SyncRead; the two differ only in prefix.
constexpr DISPID kEventSearchId = 0x60030003;

// Gets a sub-interface by querying the server, and leaves the pointer, with the reference the
// query added, in the frame's output slot. The slot is typed IDispatch and the cast hides the real
// type, so `iid` has to name an interface derived from IDispatch. A failed query becomes the
// result of the property get.
template <class Sub>
HRESULT QuerySub(S* server, REFIID iid, Frame& frame, size_t slot) {
  return server->QueryInterface(iid, reinterpret_cast<void**>(frame.OutDispatch(slot)));
}

// The calls address parameters by position, counted from 0 in the row's own list. An optional
// parameter keeps its position when left out: GetErrorString writes its text to position 2 whether
// or not a LocaleID was given. DISPIDs are not row numbers: LocaleID uses 0x60020008 twice and
// 0x60020009 does not occur, so an id cannot be worked out from a row's place in the table.
const ScriptMember<S> kServerMembers[] = {
    {OLESTR("HistorianStatus"), 0x60020000, kGet, {{OLESTR("pStatus"), K::kRetval, VT_I4}},
     [](S* s, Frame& f) { return s->get_HistorianStatus(f.OutLong(0)); }},
    {OLESTR("HistorianStartTime"), 0x60020001, kGet, {{OLESTR("pStartTime"), K::kRetval, VT_DATE}},
     [](S* s, Frame& f) { return s->get_HistorianStartTime(f.OutDate(0)); }},
    {OLESTR("HistorianCurrentTime"), 0x60020002, kGet, {{OLESTR("pCurrentTime"), K::kRetval, VT_DATE}},
     [](S* s, Frame& f) { return s->get_HistorianCurrentTime(f.OutDate(0)); }},
    {OLESTR("HistorianMajorVersion"), 0x60020003, kGet, {{OLESTR("pMajorVersion"), K::kRetval, VT_I2}},
     [](S* s, Frame& f) { return s->get_HistorianMajorVersion(f.OutShort(0)); }},
    {OLESTR("HistorianMinorVersion"), 0x60020004, kGet, {{OLESTR("pMinorVersion"), K::kRetval, VT_I2}},
     [](S* s, Frame& f) { return s->get_HistorianMinorVersion(f.OutShort(0)); }},
    {OLESTR("HistorianBuildNumber"), 0x60020005, kGet, {{OLESTR("pBuildNumber"), K::kRetval, VT_I2}},
     [](S* s, Frame& f) { return s->get_HistorianBuildNumber(f.OutShort(0)); }},
    {OLESTR("HistorianStatusString"), 0x60020006, kGet, {{OLESTR("pStatusString"), K::kRetval, VT_BSTR}},
     [](S* s, Frame& f) { return s->get_HistorianStatusString(f.OutBstr(0)); }},
    {OLESTR("HistorianVendorInfo"), 0x60020007, kGet, {{OLESTR("pVendorInfo"), K::kRetval, VT_BSTR}},
     [](S* s, Frame& f) { return s->get_HistorianVendorInfo(f.OutBstr(0)); }},
    {OLESTR("LocaleID"), 0x60020008, kGet, {{OLESTR("LocaleID"), K::kRetval, VT_I4}},
     [](S* s, Frame& f) { return s->get_LocaleID(f.OutLong(0)); }},
    {OLESTR("LocaleID"), 0x60020008, kPut, {{OLESTR("LocaleID"), K::kIn, VT_I4}},
     [](S* s, Frame& f) { return s->put_LocaleID(f.Long(0)); }},
    {OLESTR("GetItemAttributes"), 0x6002000A, kMethod,
     {{OLESTR("NumAttrs"), K::kOut, VT_I4},
      {OLESTR("AttrID"), K::kOut, VT_ARRAY | VT_I4},
      {OLESTR("AttrName"), K::kOut, VT_ARRAY | VT_BSTR},
      {OLESTR("AttrDesc"), K::kOut, VT_ARRAY | VT_BSTR},
      {OLESTR("AttrDataType"), K::kOut, VT_ARRAY | VT_I2}},
     [](S* s, Frame& f) {
       // Everything here is an output, so a script may call it without arguments and read
       // NumAttrs, AttrID and the rest from the returned object. The typed arrays the server fills
       // in, such as VT_ARRAY | VT_BSTR, are opaque to scripts and have to pass through
       // ToScriptValue before a script can index them.
       return s->GetItemAttributes(f.OutLong(0), f.OutArray(1), f.OutArray(2), f.OutArray(3), f.OutArray(4));
     }},
    {OLESTR("GetAggregates"), 0x6002000B, kMethod,
     {{OLESTR("NumAggrs"), K::kOut, VT_I4},
      {OLESTR("AggrID"), K::kOut, VT_ARRAY | VT_I4},
      {OLESTR("AggrName"), K::kOut, VT_ARRAY | VT_BSTR},
      {OLESTR("AggrDesc"), K::kOut, VT_ARRAY | VT_BSTR}},
     [](S* s, Frame& f) { return s->GetAggregates(f.OutLong(0), f.OutArray(1), f.OutArray(2), f.OutArray(3)); }},
    {OLESTR("GetItemHandles"), 0x6002000C, kMethod,
     {{OLESTR("NumItems"), K::kCount, VT_I4},
      {OLESTR("ItemIDs"), K::kArray, VT_BSTR, Wrap::kNone, 0},
      {OLESTR("ClientHandles"), K::kArray, VT_I4, Wrap::kNone, 0},
      {OLESTR("ServerHandles"), K::kOut, VT_ARRAY | VT_I4},
      {OLESTR("Errors"), K::kOut, VT_ARRAY | VT_I4}},
     [](S* s, Frame& f) {
       // The server's own methods take their input arrays through Array, where the read and update
       // objects use Value, so a row moved between the tables needs its accessors changed. ItemIDs
       // and ClientHandles both name position 0, so the one NumItems measures the two arrays.
       return s->GetItemHandles(f.Long(0), f.Array(1), f.Array(2), f.OutArray(3), f.OutArray(4));
     }},
    {OLESTR("ReleaseItemHandles"), 0x6002000D, kMethod,
     {{OLESTR("NumItems"), K::kCount, VT_I4},
      {OLESTR("ServerHandles"), K::kArray, VT_I4, Wrap::kNone, 0},
      {OLESTR("Errors"), K::kOut, VT_ARRAY | VT_I4}},
     [](S* s, Frame& f) { return s->ReleaseItemHandles(f.Long(0), f.Array(1), f.OutArray(2)); }},
    {OLESTR("ValidateItemHandles"), 0x6002000E, kMethod,
     {{OLESTR("NumItems"), K::kCount, VT_I4},
      {OLESTR("ItemIDs"), K::kArray, VT_BSTR, Wrap::kNone, 0},
      {OLESTR("Errors"), K::kOut, VT_ARRAY | VT_I4}},
     [](S* s, Frame& f) { return s->ValidateItemHandles(f.Long(0), f.Array(1), f.OutArray(2)); }},
    {OLESTR("CreateBrowser"), 0x6002000F, kMethod,
     {{OLESTR("NumFilters"), K::kCount, VT_I4},
      {OLESTR("AttrID"), K::kArray, VT_I4, Wrap::kNone, 0},
      {OLESTR("Operator"), K::kArray, VT_I2, Wrap::kNone, 0},
      {OLESTR("Filter"), K::kArray, VT_VARIANT, Wrap::kNone, 0},
      {OLESTR("pNameSpaceType"), K::kOut, VT_I2},
      {OLESTR("Errors"), K::kOut, VT_ARRAY | VT_I4},
      {OLESTR("ppBrowser"), K::kRetval, VT_DISPATCH, Wrap::kBrowser}},
     [](S* s, Frame& f) {
       // The slot holds an IDispatch pointer while the method wants a browser pointer. The cast
       // works because the browser interface derives from IDispatch, so the pointer written can be
       // used as either. Wrap::kBrowser then has the slot's object queried for IOPCHDA_BrowserDisp
       // and replaced by its script-side object.
       IOPCHDA_BrowserDisp** browser = reinterpret_cast<IOPCHDA_BrowserDisp**>(f.OutDispatch(6));
       // The browser is last in the list and is the return value; the name space type and the
       // errors at positions 4 and 5 are ordinary outputs beside it.
       return s->CreateBrowser(f.Long(0), f.Array(1), f.Array(2), f.Array(3), f.OutShort(4), f.OutArray(5), browser);
     }},
    {OLESTR("GetErrorString"), 0x60020010, kMethod,
     {{OLESTR("ErrorCode"), K::kIn, VT_I4},
      {OLESTR("LocaleID"), K::kOptional, VT_VARIANT},
      {OLESTR("ErrorString"), K::kRetval, VT_BSTR}},
     [](S* s, Frame& f) { return s->GetErrorString(f.Long(0), f.Value(1), f.OutBstr(2)); }},
    {OLESTR("Connect"), 0x60020011, kMethod,
     {{OLESTR("ProgID"), K::kIn, VT_BSTR}, {OLESTR("Node"), K::kOptional, VT_VARIANT}},
     [](S* s, Frame& f) { return s->Connect(f.Bstr(0), f.Value(1)); }},
    {OLESTR("Disconnect"), 0x60020012, kMethod, {}, [](S* s, Frame&) { return s->Disconnect(); }},
    {OLESTR("ClientName"), 0x60020013, kPut, {{OLESTR("ClientName"), K::kIn, VT_BSTR}},
     [](S* s, Frame& f) { return s->put_ClientName(f.Bstr(0)); }},
    {OLESTR("QueryAvailableLocaleIDs"), 0x60020014, kMethod, {{OLESTR("pLocaleID"), K::kOut, VT_VARIANT}},
     [](S* s, Frame& f) { return s->QueryAvailableLocaleIDs(f.OutVariant(0)); }},
    {OLESTR("SyncRead"), kSyncReadId, kGet, {{OLESTR("SyncRead"), K::kRetval, VT_DISPATCH, Wrap::kSyncRead}},
     [](S* s, Frame& f) { return QuerySub<IOPCHDA_SyncReadDisp>(s, IID_IOPCHDA_SyncReadDisp, f, 0); }},
    {OLESTR("SyncUpdate"), kSyncUpdateId, kGet,
     {{OLESTR("SyncUpdate"), K::kRetval, VT_DISPATCH, Wrap::kSyncUpdate}},
     [](S* s, Frame& f) { return QuerySub<IOPCHDA_SyncUpdateDisp>(s, IID_IOPCHDA_SyncUpdateDisp, f, 0); }},
    {OLESTR("SyncAnnotations"), kSyncAnnotationsId, kGet,
     {{OLESTR("SyncAnnotations"), K::kRetval, VT_DISPATCH, Wrap::kSyncAnnotations}},
     [](S* s, Frame& f) {
       // The interface queried here and the row's Wrap kind must agree. WrapObject queries the
       // slot's object again for the interface that belongs to the kind, so a row with the wrong
       // kind would fail or hand the script a different set of members.
       return QuerySub<IOPCHDA_SyncAnnotationsDisp>(s, IID_IOPCHDA_SyncAnnotationsDisp, f, 0);
     }},
    {OLESTR("EventSearch"), kEventSearchId, kGet,
     {{OLESTR("EventSearch"), K::kRetval, VT_DISPATCH, Wrap::kEventSearch}},
     [](S* s, Frame& f) { return QuerySub<ITVXHDA_SyncReadDisp>(s, IID_ITVXHDA_SyncReadDisp, f, 0); }},
};

}  // namespace

// Selected by the interface type alone, with the pointer left unread. This is the table for the
// CScriptObject<IOPCHDAAutoServer> that CreateScriptServer makes.
MemberTable<IOPCHDAAutoServer> Members(IOPCHDAAutoServer*) noexcept { return TableOf(kServerMembers); }

}  // namespace tvx::script
