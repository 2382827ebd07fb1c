// The members of Quenvale.TarvixHDAScript: those of the server object's default interface, under
// its names, DISPIDs and parameter orders, plus the four sub-interfaces as properties.
#include "script/script_object.h"

namespace tvx::script {
namespace {

using S = IOPCHDAAutoServer;
constexpr MemberKind kGet = MemberKind::kGet;
// LocaleID can be read and set, so it has two rows with the same DISPID, 0x60020008, told apart by
// kind alone. ClientName has just a kPut row and cannot be read.
constexpr MemberKind kPut = MemberKind::kPut;
constexpr MemberKind kMethod = MemberKind::kMethod;

// DISPIDs of the sub-interface properties, beside the server's own.
constexpr DISPID kSyncReadId = 0x60030000;
// The server's own ids run from 0x60020000 to 0x60020014, so a block starting at 0x60030000 cannot
// meet them. Two members sharing an id would make a call by DISPID ambiguous.
constexpr DISPID kSyncUpdateId = 0x60030001;
constexpr DISPID kSyncAnnotationsId = 0x60030002;
// Scripts say EventSearch, but the interface behind it is ITVXHDA_SyncReadDisp, one prefix away
// from the IOPCHDA_SyncReadDisp behind SyncRead. Swapping the two IIDs would still compile and
// hand out the wrong object.
constexpr DISPID kEventSearchId = 0x60030003;

// Asks the server object itself for the sub-interface. COPCHDAServer answers with a new tear-off
// per request, so two reads of SyncRead give two objects over one server. A failed query becomes
// the result of the property read.
template <class Sub>
HRESULT QuerySub(S* server, REFIID iid, Frame& frame, size_t slot) {
  // QueryInterface stores the pointer with its reference already added, so no AddRef follows. The
  // cast hides the type from the compiler: iid must name an interface derived from IDispatch, or
  // later calls through the slot would use the wrong vtable.
  return server->QueryInterface(iid, reinterpret_cast<void**>(frame.OutDispatch(slot)));
}

// A row's lambda addresses its parameters by their position in the row's list, from 0 and with the
// return value counted. In GetErrorString, ErrorCode is 0, LocaleID 1 and ErrorString 2. Inserting
// or moving a parameter therefore means renumbering the lambda, and the accessor must fit the
// declared type, as OutShort fits VT_I2.
const ScriptMember<S> kServerMembers[] = {
    {OLESTR("HistorianStatus"), 0x60020000, kGet, {Retval(OLESTR("pStatus"), VT_I4)},
     [](S* s, Frame& f) { return s->get_HistorianStatus(f.OutLong(0)); }},
    {OLESTR("HistorianStartTime"), 0x60020001, kGet, {Retval(OLESTR("pStartTime"), VT_DATE)},
     [](S* s, Frame& f) { return s->get_HistorianStartTime(f.OutDate(0)); }},
    {OLESTR("HistorianCurrentTime"), 0x60020002, kGet, {Retval(OLESTR("pCurrentTime"), VT_DATE)},
     [](S* s, Frame& f) { return s->get_HistorianCurrentTime(f.OutDate(0)); }},
    {OLESTR("HistorianMajorVersion"), 0x60020003, kGet, {Retval(OLESTR("pMajorVersion"), VT_I2)},
     [](S* s, Frame& f) { return s->get_HistorianMajorVersion(f.OutShort(0)); }},
    {OLESTR("HistorianMinorVersion"), 0x60020004, kGet, {Retval(OLESTR("pMinorVersion"), VT_I2)},
     [](S* s, Frame& f) { return s->get_HistorianMinorVersion(f.OutShort(0)); }},
    {OLESTR("HistorianBuildNumber"), 0x60020005, kGet, {Retval(OLESTR("pBuildNumber"), VT_I2)},
     [](S* s, Frame& f) { return s->get_HistorianBuildNumber(f.OutShort(0)); }},
    {OLESTR("HistorianStatusString"), 0x60020006, kGet, {Retval(OLESTR("pStatusString"), VT_BSTR)},
     [](S* s, Frame& f) { return s->get_HistorianStatusString(f.OutBstr(0)); }},
    {OLESTR("HistorianVendorInfo"), 0x60020007, kGet, {Retval(OLESTR("pVendorInfo"), VT_BSTR)},
     [](S* s, Frame& f) { return s->get_HistorianVendorInfo(f.OutBstr(0)); }},
    {OLESTR("LocaleID"), 0x60020008, kGet, {Retval(OLESTR("LocaleID"), VT_I4)},
     [](S* s, Frame& f) { return s->get_LocaleID(f.OutLong(0)); }},
    {OLESTR("LocaleID"), 0x60020008, kPut, {In(OLESTR("LocaleID"), VT_I4)},
     [](S* s, Frame& f) { return s->put_LocaleID(f.Long(0)); }},
    {OLESTR("GetItemAttributes"), 0x6002000A, kMethod,
     {Out(OLESTR("NumAttrs"), VT_I4),
      Out(OLESTR("AttrID"), VT_ARRAY | VT_I4),
      Out(OLESTR("AttrName"), VT_ARRAY | VT_BSTR),
      Out(OLESTR("AttrDesc"), VT_ARRAY | VT_BSTR),
      Out(OLESTR("AttrDataType"), VT_ARRAY | VT_I2)},
     [](S* s, Frame& f) {
       // The element types in this row are those of the arrays the server fills, not what the
       // script receives: AttrID arrives here as an array of VT_I4 and reaches the script as an
       // array of VARIANTs.
       return s->GetItemAttributes(f.OutLong(0), f.OutArray(1), f.OutArray(2), f.OutArray(3), f.OutArray(4));
     }},
    {OLESTR("GetAggregates"), 0x6002000B, kMethod,
     {Out(OLESTR("NumAggrs"), VT_I4),
      Out(OLESTR("AggrID"), VT_ARRAY | VT_I4),
      Out(OLESTR("AggrName"), VT_ARRAY | VT_BSTR),
      Out(OLESTR("AggrDesc"), VT_ARRAY | VT_BSTR)},
     [](S* s, Frame& f) { return s->GetAggregates(f.OutLong(0), f.OutArray(1), f.OutArray(2), f.OutArray(3)); }},
    {OLESTR("GetItemHandles"), 0x6002000C, kMethod,
     {Count(OLESTR("NumItems")),
      ArrayOf(OLESTR("ItemIDs"), VT_BSTR, OLESTR("NumItems")),
      ArrayOf(OLESTR("ClientHandles"), VT_I4, OLESTR("NumItems")),
      Out(OLESTR("ServerHandles"), VT_ARRAY | VT_I4),
      Out(OLESTR("Errors"), VT_ARRAY | VT_I4)},
     [](S* s, Frame& f) {
       // The dual interface takes even its input arrays as SAFEARRAY**, hence Array rather than
       // Value. Each ArrayOf names its count parameter by text, so renaming NumItems in Count
       // alone would break that link.
       return s->GetItemHandles(f.Long(0), f.Array(1), f.Array(2), f.OutArray(3), f.OutArray(4));
     }},
    {OLESTR("ReleaseItemHandles"), 0x6002000D, kMethod,
     {Count(OLESTR("NumItems")),
      ArrayOf(OLESTR("ServerHandles"), VT_I4, OLESTR("NumItems")),
      Out(OLESTR("Errors"), VT_ARRAY | VT_I4)},
     [](S* s, Frame& f) { return s->ReleaseItemHandles(f.Long(0), f.Array(1), f.OutArray(2)); }},
    {OLESTR("ValidateItemHandles"), 0x6002000E, kMethod,
     {Count(OLESTR("NumItems")),
      ArrayOf(OLESTR("ItemIDs"), VT_BSTR, OLESTR("NumItems")),
      Out(OLESTR("Errors"), VT_ARRAY | VT_I4)},
     [](S* s, Frame& f) { return s->ValidateItemHandles(f.Long(0), f.Array(1), f.OutArray(2)); }},
    {OLESTR("CreateBrowser"), 0x6002000F, kMethod,
     {Count(OLESTR("NumFilters")),
      ArrayOf(OLESTR("AttrID"), VT_I4, OLESTR("NumFilters")),
      ArrayOf(OLESTR("Operator"), VT_I2, OLESTR("NumFilters")),
      ArrayOf(OLESTR("Filter"), VT_VARIANT, OLESTR("NumFilters")),
      Out(OLESTR("pNameSpaceType"), VT_I2),
      Out(OLESTR("Errors"), VT_ARRAY | VT_I4),
      RetvalObject(OLESTR("ppBrowser"), Wrap::kBrowser, ObjectForm::kTyped)},
     [](S* s, Frame& f) {
       // CreateBrowser wants a slot of its own interface type, while the frame offers a dispatch
       // slot. The cast adjusts nothing, so it relies on the browser interface having IDispatch as
       // its leading base.
       IOPCHDA_BrowserDisp** browser = reinterpret_cast<IOPCHDA_BrowserDisp**>(f.OutDispatch(6));
       return s->CreateBrowser(f.Long(0), f.Array(1), f.Array(2), f.Array(3), f.OutShort(4), f.OutArray(5), browser);
     }},
    {OLESTR("GetErrorString"), 0x60020010, kMethod,
     {In(OLESTR("ErrorCode"), VT_I4),
      Optional(OLESTR("LocaleID"), VT_VARIANT),
      Retval(OLESTR("ErrorString"), VT_BSTR)},
     [](S* s, Frame& f) { return s->GetErrorString(f.Long(0), f.Value(1), f.OutBstr(2)); }},
    {OLESTR("Connect"), 0x60020011, kMethod,
     {In(OLESTR("ProgID"), VT_BSTR), Optional(OLESTR("Node"), VT_VARIANT)},
     [](S* s, Frame& f) { return s->Connect(f.Bstr(0), f.Value(1)); }},
    {OLESTR("Disconnect"), 0x60020012, kMethod, {}, [](S* s, Frame&) { return s->Disconnect(); }},
    {OLESTR("ClientName"), 0x60020013, kPut, {In(OLESTR("ClientName"), VT_BSTR)},
     [](S* s, Frame& f) { return s->put_ClientName(f.Bstr(0)); }},
    {OLESTR("QueryAvailableLocaleIDs"), 0x60020014, kMethod, {Out(OLESTR("pLocaleID"), VT_VARIANT)},
     [](S* s, Frame& f) { return s->QueryAvailableLocaleIDs(f.OutVariant(0)); }},
    {OLESTR("SyncRead"), kSyncReadId, kGet, {RetvalObject(OLESTR("SyncRead"), Wrap::kSyncRead, ObjectForm::kTyped)},
     [](S* s, Frame& f) { return QuerySub<IOPCHDA_SyncReadDisp>(s, IID_IOPCHDA_SyncReadDisp, f, 0); }},
    {OLESTR("SyncUpdate"), kSyncUpdateId, kGet,
     {RetvalObject(OLESTR("SyncUpdate"), Wrap::kSyncUpdate, ObjectForm::kTyped)},
     [](S* s, Frame& f) { return QuerySub<IOPCHDA_SyncUpdateDisp>(s, IID_IOPCHDA_SyncUpdateDisp, f, 0); }},
    {OLESTR("SyncAnnotations"), kSyncAnnotationsId, kGet,
     {RetvalObject(OLESTR("SyncAnnotations"), Wrap::kSyncAnnotations, ObjectForm::kTyped)},
     [](S* s, Frame& f) {
       return QuerySub<IOPCHDA_SyncAnnotationsDisp>(s, IID_IOPCHDA_SyncAnnotationsDisp, f, 0);
     }},
    {OLESTR("EventSearch"), kEventSearchId, kGet,
     {RetvalObject(OLESTR("EventSearch"), Wrap::kEventSearch, ObjectForm::kTyped)},
     [](S* s, Frame& f) { return QuerySub<ITVXHDA_SyncReadDisp>(s, IID_ITVXHDA_SyncReadDisp, f, 0); }},
};

}  // namespace

// The unnamed pointer is never read; its type alone selects this overload. The function stands
// outside the unnamed namespace so that other files can link to it, while the table stays private.
MemberTable<IOPCHDAAutoServer> Members(IOPCHDAAutoServer*) noexcept { return TableOf(kServerMembers); }

}  // namespace tvx::script
