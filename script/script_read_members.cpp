// The members of the script-side read object and of the data objects its reads hand out.
#include "script/script_object.h"

namespace tvx::script {
namespace {

using R = IOPCHDA_SyncReadDisp;
using D = IOPCHDA_DataDisp;
using K = ParamKind;
constexpr MemberKind kGet = MemberKind::kGet;
constexpr MemberKind kMethod = MemberKind::kMethod;

// Each row gives name, DISPID, kind, parameters and the call. The call reads the frame by position
// in the row's parameter list, so adding or moving a parameter means renumbering the call. The
// last number of a kArray entry is the position of the parameter holding its element count:
// ServerHandle in ReadRaw says 5, and position 5 is NumItems.
const ScriptMember<R> kReadMembers[] = {
    {OLESTR("ReadRaw"), 0x60020000, kMethod,
     {{OLESTR("StartTime"), K::kInOutTime, VT_VARIANT},
      {OLESTR("EndTime"), K::kInOutTime, VT_VARIANT},
      {OLESTR("NumValues"), K::kIn, VT_I4},
      {OLESTR("Bounds"), K::kIn, VT_I4},
      {OLESTR("Annotations"), K::kIn, VT_I4},
      {OLESTR("NumItems"), K::kCount, VT_I4},
      {OLESTR("ServerHandle"), K::kArray, VT_I4, Wrap::kNone, 5},
      {OLESTR("pData"), K::kOut, VT_VARIANT, Wrap::kData},
      {OLESTR("pError"), K::kOut, VT_VARIANT}},
     [](R* r, Frame& f) {
       // The two times go by reference, so the values the read settles on can come back through
       // them. Bounds and Annotations are plain numbers here, not counts, so no array points at
       // them.
       return r->ReadRaw(f.Ref(0), f.Ref(1), f.Long(2), f.Long(3), f.Long(4), f.Long(5), f.Value(6), f.OutVariant(7),
                         f.OutVariant(8));
     }},
    {OLESTR("ReadProcessed"), 0x60020001, kMethod,
     {{OLESTR("StartTime"), K::kInOutTime, VT_VARIANT},
      {OLESTR("EndTime"), K::kInOutTime, VT_VARIANT},
      {OLESTR("ResampleInterval"), K::kTime, VT_VARIANT},
      {OLESTR("IncludeTimeStamps"), K::kIn, VT_I4},
      {OLESTR("NumItems"), K::kCount, VT_I4},
      {OLESTR("ServerHandle"), K::kArray, VT_I4, Wrap::kNone, 4},
      {OLESTR("Aggregate"), K::kArray, VT_I4, Wrap::kNone, 4},
      {OLESTR("pData"), K::kOut, VT_VARIANT, Wrap::kData},
      {OLESTR("pError"), K::kOut, VT_VARIANT}},
     [](R* r, Frame& f) {
       // ResampleInterval goes by value, unlike the two times before it. ServerHandle and
       // Aggregate both name position 4 as their count, so NumItems covers the two arrays
       // together.
       return r->ReadProcessed(f.Ref(0), f.Ref(1), f.Value(2), f.Long(3), f.Long(4), f.Value(5), f.Value(6),
                               f.OutVariant(7), f.OutVariant(8));
     }},
    {OLESTR("ReadAtTime"), 0x60020002, kMethod,
     {{OLESTR("Annotations"), K::kIn, VT_I4},
      {OLESTR("NumTimeStamps"), K::kCount, VT_I4},
      {OLESTR("TimeStamps"), K::kArray, VT_DATE, Wrap::kNone, 1},
      {OLESTR("NumItems"), K::kCount, VT_I4},
      {OLESTR("ServerHandle"), K::kArray, VT_I4, Wrap::kNone, 3},
      {OLESTR("pData"), K::kOut, VT_VARIANT, Wrap::kData},
      {OLESTR("pError"), K::kOut, VT_VARIANT}},
     [](R* r, Frame& f) {
       // This call has two independent counts: TimeStamps is measured by position 1 and
       // ServerHandle by position 3. Swapping those numbers would size each array by the other's
       // count.
       return r->ReadAtTime(f.Long(0), f.Long(1), f.Value(2), f.Long(3), f.Value(4), f.OutVariant(5), f.OutVariant(6));
     }},
    {OLESTR("ReadModified"), 0x60020003, kMethod,
     {{OLESTR("StartTime"), K::kInOutTime, VT_VARIANT},
      {OLESTR("EndTime"), K::kInOutTime, VT_VARIANT},
      {OLESTR("NumValues"), K::kIn, VT_I4},
      {OLESTR("NumItems"), K::kCount, VT_I4},
      {OLESTR("ServerHandle"), K::kArray, VT_I4, Wrap::kNone, 3},
      {OLESTR("pData"), K::kOut, VT_VARIANT, Wrap::kData},
      {OLESTR("pError"), K::kOut, VT_VARIANT}},
     [](R* r, Frame& f) {
       // Without Bounds and Annotations, everything from NumItems on sits two positions lower than
       // in ReadRaw: the count is at 3 instead of 5, and the outputs are at 5 and 6 instead of 7
       // and 8.
       return r->ReadModified(f.Ref(0), f.Ref(1), f.Long(2), f.Long(3), f.Value(4), f.OutVariant(5), f.OutVariant(6));
     }},
    {OLESTR("ReadAttribute"), 0x60020004, kMethod,
     {{OLESTR("StartTime"), K::kInOutTime, VT_VARIANT},
      {OLESTR("EndTime"), K::kInOutTime, VT_VARIANT},
      {OLESTR("ServerHandle"), K::kIn, VT_I4},
      {OLESTR("NumAttributes"), K::kCount, VT_I4},
      {OLESTR("AttributeIDs"), K::kArray, VT_I4, Wrap::kNone, 3},
      {OLESTR("pData"), K::kOut, VT_VARIANT, Wrap::kData},
      {OLESTR("pError"), K::kOut, VT_VARIANT}},
     [](R* r, Frame& f) {
       // ServerHandle is a single number here, read with Long, as one item is asked about per
       // call. The counted array is AttributeIDs, with its count at position 3.
       return r->ReadAttribute(f.Ref(0), f.Ref(1), f.Long(2), f.Long(3), f.Value(4), f.OutVariant(5), f.OutVariant(6));
     }},
};

// DISPIDs start at 0x60020000 again, as in the read table; they need to be unique only within one
// object's table. The kOut names are visible to scripts: a script that leaves the outputs of
// UnpackData out gets an object with properties pValues, pTimeStamps and pQualities, so renaming
// one here breaks such scripts.
const ScriptMember<D> kDataMembers[] = {
    {OLESTR("Count"), 0x60020000, kGet, {{OLESTR("Count"), K::kRetval, VT_I4}},
     [](D* d, Frame& f) { return d->get_Count(f.OutLong(0)); }},
    {OLESTR("Aggregate"), 0x60020001, kGet, {{OLESTR("Aggregate"), K::kRetval, VT_I4}},
     [](D* d, Frame& f) { return d->get_Aggregate(f.OutLong(0)); }},
    {OLESTR("Attribute"), 0x60020002, kGet, {{OLESTR("Attribute"), K::kRetval, VT_I4}},
     [](D* d, Frame& f) { return d->get_Attribute(f.OutLong(0)); }},
    {OLESTR("UnpackData"), 0x60020003, kMethod,
     {{OLESTR("pValues"), K::kOut, VT_VARIANT},
      {OLESTR("pTimeStamps"), K::kOut, VT_VARIANT},
      {OLESTR("pQualities"), K::kOut, VT_VARIANT}},
     [](D* d, Frame& f) { return d->UnpackData(f.OutVariant(0), f.OutVariant(1), f.OutVariant(2)); }},
    {OLESTR("UnpackAttribute"), 0x60020004, kMethod,
     {{OLESTR("pValues"), K::kOut, VT_VARIANT}, {OLESTR("pTimeStamps"), K::kOut, VT_VARIANT}},
     [](D* d, Frame& f) { return d->UnpackAttribute(f.OutVariant(0), f.OutVariant(1)); }},
    {OLESTR("UnpackAnnotation"), 0x60020005, kMethod,
     {{OLESTR("pAnnotations"), K::kOut, VT_VARIANT},
      {OLESTR("pTimeStamps"), K::kOut, VT_VARIANT},
      {OLESTR("pAnnotationTimes"), K::kOut, VT_VARIANT},
      {OLESTR("pUsers"), K::kOut, VT_VARIANT}},
     [](D* d, Frame& f) {
       // All four outputs have the same C++ type, so the compiler would accept them in a wrong
       // order; only the positions tie each name to its argument.
       return d->UnpackAnnotation(f.OutVariant(0), f.OutVariant(1), f.OutVariant(2), f.OutVariant(3));
     }},
    {OLESTR("ClientHandle"), 0x60020006, kGet, {{OLESTR("pClientHandle"), K::kRetval, VT_I4}},
     [](D* d, Frame& f) { return d->get_ClientHandle(f.OutLong(0)); }},
    {OLESTR("UnpackModification"), 0x60020007, kMethod,
     {{OLESTR("pTimeStamps"), K::kOut, VT_VARIANT},
      {OLESTR("pQualities"), K::kOut, VT_VARIANT},
      {OLESTR("pValues"), K::kOut, VT_VARIANT},
      {OLESTR("pModificationTimes"), K::kOut, VT_VARIANT},
      {OLESTR("pEditTypes"), K::kOut, VT_VARIANT},
      {OLESTR("pUsers"), K::kOut, VT_VARIANT}},
     [](D* d, Frame& f) {
       // The order differs from UnpackData: times come first and values third, where UnpackData
       // has values first. Code copied from one row to the other has to be renumbered.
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
