// The members of the script-side event search object and of the event records it hands out.
#include "script/script_object.h"

namespace tvx::script {
namespace {

using E = ITVXHDA_SyncReadDisp;
using V = ITVXHDA_EventDisp;
constexpr MemberKind kGet = MemberKind::kGet;
constexpr MemberKind kMethod = MemberKind::kMethod;

const ScriptMember<E> kSearchMembers[] = {
    {OLESTR("SearchRead"), 0x60020000, kMethod,
     {InOutTime(OLESTR("StartTime")),
      InOutTime(OLESTR("EndTime")),
      In(OLESTR("NumValues"), VT_I4),
      Count(OLESTR("NumFilters")),
      ArrayOf(OLESTR("SearchID"), VT_I4, OLESTR("NumFilters")),
      ArrayOf(OLESTR("SearchString"), VT_VARIANT, OLESTR("NumFilters")),
      ArrayOf(OLESTR("SearchCategory"), VT_I4, OLESTR("NumFilters")),
      Out(OLESTR("pError"), VT_VARIANT),
      Out(OLESTR("pCount"), VT_I4),
      OutObjects(OLESTR("pEvent"), Wrap::kEvent)},
     [](E* e, Frame& f) {
       return e->SearchRead(f.Ref(0), f.Ref(1), f.Long(2), f.Long(3), f.Value(4), f.Value(5), f.Value(6),
                            f.OutVariant(7), f.OutLong(8), f.OutVariant(9));
     }},
};

#define TVX_EVENT_LONG(name, id) \
  {OLESTR(#name), id, kGet, {Retval(OLESTR("pVal"), VT_I4)}, [](V* v, Frame& f) { return v->get_##name(f.OutLong(0)); }}
#define TVX_EVENT_TEXT(name, id) \
  {OLESTR(#name), id, kGet, {Retval(OLESTR("pVal"), VT_BSTR)}, [](V* v, Frame& f) { return v->get_##name(f.OutBstr(0)); }}
#define TVX_EVENT_DATE(name, id) \
  {OLESTR(#name), id, kGet, {Retval(OLESTR("pVal"), VT_DATE)}, [](V* v, Frame& f) { return v->get_##name(f.OutDate(0)); }}

const ScriptMember<V> kEventMembers[] = {
    TVX_EVENT_TEXT(Source, 1),
    TVX_EVENT_DATE(Time, 2),
    TVX_EVENT_TEXT(Message, 3),
    TVX_EVENT_LONG(EventCategory, 4),
    TVX_EVENT_LONG(Severity, 5),
    {OLESTR("OpcEventAttributeIDs"), 6, kGet, {Retval(OLESTR("pVal"), VT_VARIANT)},
     [](V* v, Frame& f) { return v->get_OpcEventAttributeIDs(f.OutVariant(0)); }},
    TVX_EVENT_TEXT(ConditionName, 7),
    TVX_EVENT_TEXT(SubConditionName, 8),
    TVX_EVENT_LONG(ChangeActiveState, 9),
    TVX_EVENT_LONG(ChangeAckState, 10),
    TVX_EVENT_LONG(ChangeEnableState, 11),
    TVX_EVENT_LONG(ChangeQuality, 12),
    TVX_EVENT_LONG(ChangeServerity, 13),
    TVX_EVENT_LONG(ChangeSubCondition, 14),
    TVX_EVENT_LONG(ChangeMessage, 15),
    TVX_EVENT_LONG(ChangeAttribute, 16),
    TVX_EVENT_LONG(ConditionEnabled, 17),
    TVX_EVENT_LONG(ConditionAcknowledged, 18),
    TVX_EVENT_LONG(Quality, 19),
    TVX_EVENT_LONG(AckRequired, 20),
    TVX_EVENT_DATE(ActiveTime, 21),
    TVX_EVENT_LONG(Cookie, 22),
    TVX_EVENT_TEXT(ActorID, 23),
    TVX_EVENT_LONG(ConditionActive, 24),
    TVX_EVENT_TEXT(FileTimeActive, 25),
};

#undef TVX_EVENT_LONG
#undef TVX_EVENT_TEXT
#undef TVX_EVENT_DATE

}  // namespace

MemberTable<ITVXHDA_SyncReadDisp> Members(ITVXHDA_SyncReadDisp*) noexcept { return TableOf(kSearchMembers); }
MemberTable<ITVXHDA_EventDisp> Members(ITVXHDA_EventDisp*) noexcept { return TableOf(kEventMembers); }

}  // namespace tvx::script
