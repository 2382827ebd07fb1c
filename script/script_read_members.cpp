// The members of the script-side read object and of the data objects its reads hand out.
#include "script/script_object.h"

namespace tvx::script {
namespace {

using R = IOPCHDA_SyncReadDisp;
using D = IOPCHDA_DataDisp;
constexpr MemberKind kGet = MemberKind::kGet;
constexpr MemberKind kMethod = MemberKind::kMethod;

const ScriptMember<R> kReadMembers[] = {
    {OLESTR("ReadRaw"), 0x60020000, kMethod,
     {InOutTime(OLESTR("StartTime")),
      InOutTime(OLESTR("EndTime")),
      In(OLESTR("NumValues"), VT_I4),
      In(OLESTR("Bounds"), VT_I4),
      In(OLESTR("Annotations"), VT_I4),
      Count(OLESTR("NumItems")),
      ArrayOf(OLESTR("ServerHandle"), VT_I4, OLESTR("NumItems")),
      OutObjects(OLESTR("pData"), Wrap::kData),
      Out(OLESTR("pError"), VT_VARIANT)},
     [](R* r, Frame& f) {
       return r->ReadRaw(f.Ref(0), f.Ref(1), f.Long(2), f.Long(3), f.Long(4), f.Long(5), f.Value(6), f.OutVariant(7),
                         f.OutVariant(8));
     }},
    {OLESTR("ReadProcessed"), 0x60020001, kMethod,
     {InOutTime(OLESTR("StartTime")),
      InOutTime(OLESTR("EndTime")),
      Time(OLESTR("ResampleInterval")),
      In(OLESTR("IncludeTimeStamps"), VT_I4),
      Count(OLESTR("NumItems")),
      ArrayOf(OLESTR("ServerHandle"), VT_I4, OLESTR("NumItems")),
      ArrayOf(OLESTR("Aggregate"), VT_I4, OLESTR("NumItems")),
      OutObjects(OLESTR("pData"), Wrap::kData),
      Out(OLESTR("pError"), VT_VARIANT)},
     [](R* r, Frame& f) {
       return r->ReadProcessed(f.Ref(0), f.Ref(1), f.Value(2), f.Long(3), f.Long(4), f.Value(5), f.Value(6),
                               f.OutVariant(7), f.OutVariant(8));
     }},
    {OLESTR("ReadAtTime"), 0x60020002, kMethod,
     {In(OLESTR("Annotations"), VT_I4),
      Count(OLESTR("NumTimeStamps")),
      ArrayOf(OLESTR("TimeStamps"), VT_DATE, OLESTR("NumTimeStamps")),
      Count(OLESTR("NumItems")),
      ArrayOf(OLESTR("ServerHandle"), VT_I4, OLESTR("NumItems")),
      OutObjects(OLESTR("pData"), Wrap::kData),
      Out(OLESTR("pError"), VT_VARIANT)},
     [](R* r, Frame& f) {
       return r->ReadAtTime(f.Long(0), f.Long(1), f.Value(2), f.Long(3), f.Value(4), f.OutVariant(5), f.OutVariant(6));
     }},
    {OLESTR("ReadModified"), 0x60020003, kMethod,
     {InOutTime(OLESTR("StartTime")),
      InOutTime(OLESTR("EndTime")),
      In(OLESTR("NumValues"), VT_I4),
      Count(OLESTR("NumItems")),
      ArrayOf(OLESTR("ServerHandle"), VT_I4, OLESTR("NumItems")),
      OutObjects(OLESTR("pData"), Wrap::kData),
      Out(OLESTR("pError"), VT_VARIANT)},
     [](R* r, Frame& f) {
       return r->ReadModified(f.Ref(0), f.Ref(1), f.Long(2), f.Long(3), f.Value(4), f.OutVariant(5), f.OutVariant(6));
     }},
    {OLESTR("ReadAttribute"), 0x60020004, kMethod,
     {InOutTime(OLESTR("StartTime")),
      InOutTime(OLESTR("EndTime")),
      In(OLESTR("ServerHandle"), VT_I4),
      Count(OLESTR("NumAttributes")),
      ArrayOf(OLESTR("AttributeIDs"), VT_I4, OLESTR("NumAttributes")),
      OutObjects(OLESTR("pData"), Wrap::kData),
      Out(OLESTR("pError"), VT_VARIANT)},
     [](R* r, Frame& f) {
       return r->ReadAttribute(f.Ref(0), f.Ref(1), f.Long(2), f.Long(3), f.Value(4), f.OutVariant(5), f.OutVariant(6));
     }},
};

const ScriptMember<D> kDataMembers[] = {
    {OLESTR("Count"), 0x60020000, kGet, {Retval(OLESTR("Count"), VT_I4)},
     [](D* d, Frame& f) { return d->get_Count(f.OutLong(0)); }},
    {OLESTR("Aggregate"), 0x60020001, kGet, {Retval(OLESTR("Aggregate"), VT_I4)},
     [](D* d, Frame& f) { return d->get_Aggregate(f.OutLong(0)); }},
    {OLESTR("Attribute"), 0x60020002, kGet, {Retval(OLESTR("Attribute"), VT_I4)},
     [](D* d, Frame& f) { return d->get_Attribute(f.OutLong(0)); }},
    {OLESTR("UnpackData"), 0x60020003, kMethod,
     {Out(OLESTR("pValues"), VT_VARIANT),
      Out(OLESTR("pTimeStamps"), VT_VARIANT),
      Out(OLESTR("pQualities"), VT_VARIANT)},
     [](D* d, Frame& f) { return d->UnpackData(f.OutVariant(0), f.OutVariant(1), f.OutVariant(2)); }},
    {OLESTR("UnpackAttribute"), 0x60020004, kMethod,
     {Out(OLESTR("pValues"), VT_VARIANT), Out(OLESTR("pTimeStamps"), VT_VARIANT)},
     [](D* d, Frame& f) { return d->UnpackAttribute(f.OutVariant(0), f.OutVariant(1)); }},
    {OLESTR("UnpackAnnotation"), 0x60020005, kMethod,
     {Out(OLESTR("pAnnotations"), VT_VARIANT),
      Out(OLESTR("pTimeStamps"), VT_VARIANT),
      Out(OLESTR("pAnnotationTimes"), VT_VARIANT),
      Out(OLESTR("pUsers"), VT_VARIANT)},
     [](D* d, Frame& f) {
       return d->UnpackAnnotation(f.OutVariant(0), f.OutVariant(1), f.OutVariant(2), f.OutVariant(3));
     }},
    {OLESTR("ClientHandle"), 0x60020006, kGet, {Retval(OLESTR("pClientHandle"), VT_I4)},
     [](D* d, Frame& f) { return d->get_ClientHandle(f.OutLong(0)); }},
    {OLESTR("UnpackModification"), 0x60020007, kMethod,
     {Out(OLESTR("pTimeStamps"), VT_VARIANT),
      Out(OLESTR("pQualities"), VT_VARIANT),
      Out(OLESTR("pValues"), VT_VARIANT),
      Out(OLESTR("pModificationTimes"), VT_VARIANT),
      Out(OLESTR("pEditTypes"), VT_VARIANT),
      Out(OLESTR("pUsers"), VT_VARIANT)},
     [](D* d, Frame& f) {
       return d->UnpackModification(f.OutVariant(0), f.OutVariant(1), f.OutVariant(2), f.OutVariant(3),
                                    f.OutVariant(4), f.OutVariant(5));
     }},
};

}  // namespace

// The pointer is unnamed and not read; its type alone selects this overload, so a null pointer
// will do. The same holds for the data overload below.
MemberTable<IOPCHDA_SyncReadDisp> Members(IOPCHDA_SyncReadDisp*) noexcept { return TableOf(kReadMembers); }
MemberTable<IOPCHDA_DataDisp> Members(IOPCHDA_DataDisp*) noexcept { return TableOf(kDataMembers); }

}  // namespace tvx::script
