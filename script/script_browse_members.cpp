// The members of the script-side browser and of the item-ID collections it hands out.
#include "script/script_object.h"

namespace tvx::script {
namespace {

using B = IOPCHDA_BrowserDisp;
using C = IOPCHDA_EnumItemIDsDisp;
// CScriptObject::Invoke sets only kPut apart, so a kGet or kMethod row answers both
// DISPATCH_METHOD and DISPATCH_PROPERTYGET.
constexpr MemberKind kGet = MemberKind::kGet;
constexpr MemberKind kMethod = MemberKind::kMethod;

const ScriptMember<B> kBrowserMembers[] = {
    {OLESTR("GetEnum"), 0x60020000, kMethod,
     {In(OLESTR("BrowseType"), VT_I2), RetvalObject(OLESTR("EnumString"), Wrap::kItemIDs, ObjectForm::kDispatch)},
     [](B* b, Frame& f) { return b->GetEnum(f.Short(0), f.OutDispatch(1)); }},
    {OLESTR("ChangeBrowsePosition"), 0x60020001, kMethod,
     {In(OLESTR("BrowseDirection"), VT_I2), Optional(OLESTR("Branch"), VT_BSTR)},
     [](B* b, Frame& f) { return b->ChangeBrowsePosition(f.Short(0), f.Bstr(1)); }},
    {OLESTR("GetItemID"), 0x60020002, kMethod,
     {In(OLESTR("Node"), VT_BSTR), Retval(OLESTR("ItemID"), VT_BSTR)},
     [](B* b, Frame& f) { return b->GetItemID(f.Bstr(0), f.OutBstr(1)); }},
    {OLESTR("BranchPosition"), 0x60020003, kGet, {Retval(OLESTR("pBranchPosition"), VT_BSTR)},
     [](B* b, Frame& f) { return b->get_BranchPosition(f.OutBstr(0)); }},
};

// The collection's enumerator hands out texts, which scripts read as they are: it is passed on.
const ScriptMember<C> kItemIDsMembers[] = {
    {OLESTR("CurrentPosition"), 0x60020000, kGet, {Retval(OLESTR("CurrentPosition"), VT_BSTR)},
     [](C* c, Frame& f) { return c->get_CurrentPosition(f.OutBstr(0)); }},
    {OLESTR("Count"), 0x60020001, kGet, {Retval(OLESTR("pCount"), VT_I4)},
     [](C* c, Frame& f) { return c->get_Count(f.OutLong(0)); }},
    {OLESTR("_NewEnum"), DISPID_NEWENUM, kGet, {Retval(OLESTR("ppUnk"), VT_UNKNOWN)},
     [](C* c, Frame& f) { return c->get__NewEnum(f.OutUnknown(0)); }},
};

}  // namespace

// CScriptObject calls this with a null pointer, so the parameter must stay unread.
MemberTable<IOPCHDA_BrowserDisp> Members(IOPCHDA_BrowserDisp*) noexcept { return TableOf(kBrowserMembers); }
// _NewEnum has to keep DISPID_NEWENUM, the ID by which For Each asks a collection for its
// enumerator without looking up a name.
MemberTable<IOPCHDA_EnumItemIDsDisp> Members(IOPCHDA_EnumItemIDsDisp*) noexcept { return TableOf(kItemIDsMembers); }

}  // namespace tvx::script
