// The members of the script-side update and annotation objects.
#include "script/script_object.h"

namespace tvx::script {
namespace {

using U = IOPCHDA_SyncUpdateDisp;
using A = IOPCHDA_SyncAnnotationsDisp;
constexpr MemberKind kGet = MemberKind::kGet;
constexpr MemberKind kMethod = MemberKind::kMethod;

// Insert, Replace and InsertReplace share their parameters.
#define TVX_SCRIPT_WRITE_PARAMS                                                \
  {Count(OLESTR("NumItems")),                                                  \
   ArrayOf(OLESTR("ServerHandle"), VT_I4, OLESTR("NumItems")),                 \
   ArrayOf(OLESTR("TimeStamps"), VT_DATE, OLESTR("NumItems")),                 \
   ArrayOf(OLESTR("DataValues"), VT_VARIANT, OLESTR("NumItems")),              \
   ArrayOf(OLESTR("Qualities"), VT_I4, OLESTR("NumItems")),                    \
   Out(OLESTR("pError"), VT_VARIANT)}

// DISPIDs count from 0x60020000 again, because an id has meaning only within one object's table.
// Unlike the server's own methods, these take their arrays inside VARIANTs, so the lambdas pass
// Value and not Array, and the errors come back through OutVariant.
const ScriptMember<U> kUpdateMembers[] = {
    {OLESTR("Capabilities"), 0x60020000, kGet, {Retval(OLESTR("pCapabilities"), VT_I4)},
     [](U* u, Frame& f) { return u->get_Capabilities(f.OutLong(0)); }},
    {OLESTR("Insert"), 0x60020001, kMethod, TVX_SCRIPT_WRITE_PARAMS,
     [](U* u, Frame& f) { return u->Insert(f.Long(0), f.Value(1), f.Value(2), f.Value(3), f.Value(4), f.OutVariant(5)); }},
    {OLESTR("Replace"), 0x60020002, kMethod, TVX_SCRIPT_WRITE_PARAMS,
     [](U* u, Frame& f) { return u->Replace(f.Long(0), f.Value(1), f.Value(2), f.Value(3), f.Value(4), f.OutVariant(5)); }},
    {OLESTR("InsertReplace"), 0x60020003, kMethod, TVX_SCRIPT_WRITE_PARAMS,
     [](U* u, Frame& f) {
       // Slots follow TVX_SCRIPT_WRITE_PARAMS: 0 the count, 1 handles, 2 times, 3 values, 4
       // qualities, 5 errors. Insert, Replace and InsertReplace all rely on this order, so a
       // change to the macro must be carried into three lambdas. DeleteRaw differs: its two times
       // come first, which moves the count to slot 2.
       return u->InsertReplace(f.Long(0), f.Value(1), f.Value(2), f.Value(3), f.Value(4), f.OutVariant(5));
     }},
    {OLESTR("DeleteRaw"), 0x60020004, kMethod,
     {InOutTime(OLESTR("StartTime")),
      InOutTime(OLESTR("EndTime")),
      Count(OLESTR("NumItems")),
      ArrayOf(OLESTR("ServerHandle"), VT_I4, OLESTR("NumItems")),
      Out(OLESTR("pError"), VT_VARIANT)},
     [](U* u, Frame& f) { return u->DeleteRaw(f.Ref(0), f.Ref(1), f.Long(2), f.Value(3), f.OutVariant(4)); }},
    {OLESTR("DeleteAtTime"), 0x60020005, kMethod,
     {Count(OLESTR("NumItems")),
      ArrayOf(OLESTR("ServerHandle"), VT_I4, OLESTR("NumItems")),
      ArrayOf(OLESTR("TimeStamps"), VT_DATE, OLESTR("NumItems")),
      Out(OLESTR("pError"), VT_VARIANT)},
     [](U* u, Frame& f) { return u->DeleteAtTime(f.Long(0), f.Value(1), f.Value(2), f.OutVariant(3)); }},
};

#undef TVX_SCRIPT_WRITE_PARAMS

// Read passes its times with Ref, not Value, because they are in/out parameters and the callee
// needs the caller's VARIANT to write to. Its pData is declared with OutObjects and Wrap::kData,
// which marks the content as objects to be wrapped; a plain Out, as for pError, would carry no
// such mark.
const ScriptMember<A> kAnnotationMembers[] = {
    {OLESTR("Capabilities"), 0x60020000, kGet, {Retval(OLESTR("pCapabilities"), VT_I4)},
     [](A* a, Frame& f) { return a->get_Capabilities(f.OutLong(0)); }},
    {OLESTR("Read"), 0x60020001, kMethod,
     {InOutTime(OLESTR("StartTime")),
      InOutTime(OLESTR("EndTime")),
      Count(OLESTR("NumItems")),
      ArrayOf(OLESTR("ServerHandle"), VT_I4, OLESTR("NumItems")),
      OutObjects(OLESTR("pData"), Wrap::kData),
      Out(OLESTR("pError"), VT_VARIANT)},
     [](A* a, Frame& f) { return a->Read(f.Ref(0), f.Ref(1), f.Long(2), f.Value(3), f.OutVariant(4), f.OutVariant(5)); }},
    {OLESTR("Insert"), 0x60020002, kMethod,
     {Count(OLESTR("NumItems")),
      ArrayOf(OLESTR("ServerHandle"), VT_I4, OLESTR("NumItems")),
      ArrayOf(OLESTR("TimeStamps"), VT_DATE, OLESTR("NumItems")),
      ArrayOf(OLESTR("Annotation"), VT_BSTR, OLESTR("NumItems")),
      Out(OLESTR("pError"), VT_VARIANT)},
     [](A* a, Frame& f) { return a->Insert(f.Long(0), f.Value(1), f.Value(2), f.Value(3), f.OutVariant(4)); }},
};

}  // namespace

// Overloads differ just in the pointer type, so the interface a caller names picks the table; the
// pointer's value is not used.
MemberTable<IOPCHDA_SyncUpdateDisp> Members(IOPCHDA_SyncUpdateDisp*) noexcept { return TableOf(kUpdateMembers); }
MemberTable<IOPCHDA_SyncAnnotationsDisp> Members(IOPCHDA_SyncAnnotationsDisp*) noexcept {
  // Both tables contain Capabilities and Insert, but Insert is 0x60020002 here and 0x60020001 for
  // updates, so ids cannot be carried from one object to the other.
  return TableOf(kAnnotationMembers);
}

}  // namespace tvx::script
