// The built type library TVXHDAAuto.tlb, read back through the system's type-library loader and
// compared with one table of what Automation clients are promised: every interface with its kind,
// flags, base and help string; every member with its DISPID, invoke kind, parameters, return type,
// help string and vtable slot; the enumerations; the coclass.
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <string>
#include <vector>

#include "TVXHDAAuto.h"
#include "com/owners.h"
#include "support/built_type_library.h"
#include "support/leak_check.h"

namespace {

using tvx::com::ComPtr;
using tvx::com::UniqueBstr;

// ---- The expected contents ----

constexpr USHORT kIn = PARAMFLAG_FIN;
// ExpectMembers compares the whole flag word for equality, so each combination here must list
// every bit the library sets on such a parameter, not just the telling one.
constexpr USHORT kOut = PARAMFLAG_FOUT;
constexpr USHORT kInOut = PARAMFLAG_FIN | PARAMFLAG_FOUT;
// A return value is an output as well, so both bits are expected. On the vtable side it stays in
// the parameter list, which is why the table lists it last and the function itself returns
// HRESULT.
constexpr USHORT kRetval = PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;
// An optional parameter without a default value: one that had a default would carry a further flag
// and fail the comparison. ExpectMembers also counts these to check cParamsOpt.
constexpr USHORT kOptional = PARAMFLAG_FIN | PARAMFLAG_FOPT;

// Mapped to the library's INVOKEKIND by InvokeKind. Put also switches off the parameter name
// checks in ExpectMembers.
enum class Kind { Method, Get, Put };

// The type is compared as text with what TypeText builds, so spelling, stars and the absence of
// spaces must match its output exactly.
struct Param {
  const char* name;
  const char* type;  // written as in IDL: "long", "SAFEARRAY(BSTR)*", "IOPCHDA_BrowserDisp**"
  USHORT flags;
};

// One row stands for one function of the type info, so a property that can be read and written
// takes two rows with the same name and DISPID, as LocaleID does.
struct Member {
  const char* name;
  // In most tables the DISPID is 0x60020000 plus the row's position. A put takes its get's number
  // but still uses up a position: LocaleID has 0x60020008 in rows 8 and 9, and GetItemAttributes
  // in row 10 has 0x6002000A.
  MEMBERID id;
  Kind kind;
  std::vector<Param> params;
  std::string help;  // empty for none
};

// What is promised of one interface. The tests look the type up by its IID and then check the
// name, so the order of the interfaces themselves does not matter.
struct Interface {
  const char* name;
  const IID* iid;
  // Selects the checks: a dual interface is examined on its dispatch and its vtable side, a
  // dispinterface has the dispatch side only.
  bool dual;  // dual interface; otherwise a dispinterface
  const char* help;
  // In vtable order. The position is used both as the function index in the type info and to
  // compute the slot offset, so a new member belongs where the IDL declares it.
  std::vector<Member> members;
};

// The parameters shared by the methods that take a time range, an item list and give data.
const Param kStartTime{"StartTime", "VARIANT*", kInOut};
// In and out, unlike the plain outputs below: the method receives the caller's own time and may
// write it back.
const Param kEndTime{"EndTime", "VARIANT*", kInOut};
const Param kNumItems{"NumItems", "long", kIn};
// The form for a list of handles. ReadAttribute works on a single item and therefore spells out
// its own ServerHandle of type long instead of using this one.
const Param kServerHandle{"ServerHandle", "VARIANT", kIn};
const Param kData{"pData", "VARIANT*", kOut};
const Param kError{"pError", "VARIANT*", kOut};

// Builds the row of a read-only event property. The help string follows from the name:
// EventProperty("Source", 1, "BSTR*") expects the help "property Source" and one return value
// named pVal of type BSTR*.
Member EventProperty(const char* name, MEMBERID id, const char* type) {
  return {name, id, Kind::Get, {{"pVal", type, kRetval}}, std::string("property ") + name};
}

// The table is built on the first call and shared by the tests after that. Names and help strings
// are compared character for character with the library, so a change of wording in the IDL needs
// the same change here.
const std::vector<Interface>& ExpectedInterfaces() {
  static const std::vector<Interface> interfaces = {
      {"IOPCHDAAutoServer", &IID_IOPCHDAAutoServer, true, "OPCHDAServer Object",
       {
           {"HistorianStatus", 0x60020000, Kind::Get, {{"pStatus", "long*", kRetval}},
            "Returns an OPC HDA Server Status"},
           {"HistorianStartTime", 0x60020001, Kind::Get, {{"pStartTime", "DATE*", kRetval}},
            "Time the HDA Server Started"},
           {"HistorianCurrentTime", 0x60020002, Kind::Get, {{"pCurrentTime", "DATE*", kRetval}}, "Current time of the HDA Server"},
           {"HistorianMajorVersion", 0x60020003, Kind::Get, {{"pMajorVersion", "short*", kRetval}}, "Major version of the HDA Server"},
           {"HistorianMinorVersion", 0x60020004, Kind::Get, {{"pMinorVersion", "short*", kRetval}}, "Minor version of the HDA Server"},
           {"HistorianBuildNumber", 0x60020005, Kind::Get, {{"pBuildNumber", "short*", kRetval}}, "Build number of the HDA Server"},
           {"HistorianStatusString", 0x60020006, Kind::Get, {{"pStatusString", "BSTR*", kRetval}},
            "Returns HDA server's status name"},
           {"HistorianVendorInfo", 0x60020007, Kind::Get, {{"pVendorInfo", "BSTR*", kRetval}},
            "HDA Server Vendor's name"},
           {"LocaleID", 0x60020008, Kind::Get, {{"LocaleID", "long*", kRetval}}, "Locale of the texts the HDA Server returns"},
           {"LocaleID", 0x60020008, Kind::Put, {{"LocaleID", "long", kIn}}, "Locale of the texts the HDA Server returns"},
           {"GetItemAttributes", 0x6002000A, Kind::Method,
            {{"NumAttrs", "long*", kOut},
             {"AttrID", "SAFEARRAY(long)*", kOut},
             {"AttrName", "SAFEARRAY(BSTR)*", kOut},
             {"AttrDesc", "SAFEARRAY(BSTR)*", kOut},
             {"AttrDataType", "SAFEARRAY(short)*", kOut}},
            "List the item attributes the HDA Server supports"},
           {"GetAggregates", 0x6002000B, Kind::Method,
            {{"NumAggrs", "long*", kOut},
             {"AggrID", "SAFEARRAY(long)*", kOut},
             {"AggrName", "SAFEARRAY(BSTR)*", kOut},
             {"AggrDesc", "SAFEARRAY(BSTR)*", kOut}},
            "List the aggregates the HDA Server supports"},
           {"GetItemHandles", 0x6002000C, Kind::Method,
            {kNumItems,
             {"ItemIDs", "SAFEARRAY(BSTR)*", kIn},
             {"ClientHandles", "SAFEARRAY(long)*", kIn},
             {"ServerHandles", "SAFEARRAY(long)*", kOut},
             {"Errors", "SAFEARRAY(long)*", kOut}},
            "Get server handles for item IDs"},
           {"ReleaseItemHandles", 0x6002000D, Kind::Method,
            {kNumItems, {"ServerHandles", "SAFEARRAY(long)*", kIn}, {"Errors", "SAFEARRAY(long)*", kOut}},
            "Release server handles"},
           {"ValidateItemHandles", 0x6002000E, Kind::Method,
            {kNumItems, {"ItemIDs", "SAFEARRAY(BSTR)*", kIn}, {"Errors", "SAFEARRAY(long)*", kOut}}, "Check that item IDs are known to the HDA Server"},
           {"CreateBrowser", 0x6002000F, Kind::Method,
            {{"NumFilters", "long", kIn},
             {"AttrID", "SAFEARRAY(long)*", kIn},
             {"Operator", "SAFEARRAY(short)*", kIn},
             {"Filter", "SAFEARRAY(VARIANT)*", kIn},
             {"pNameSpaceType", "short*", kOut},
             {"Errors", "SAFEARRAY(long)*", kOut},
             {"ppBrowser", "IOPCHDA_BrowserDisp**", kRetval}},
            "Create a new OPC HDA Browser Object"},
           {"GetErrorString", 0x60020010, Kind::Method,
            {{"ErrorCode", "long", kIn}, {"LocaleID", "VARIANT", kOptional}, {"ErrorString", "BSTR*", kRetval}},
            "Convert an error code to a descriptive string"},
           {"Connect", 0x60020011, Kind::Method,
            {{"ProgID", "BSTR", kIn}, {"Node", "VARIANT", kOptional}}, "Connect to a named OPC HDA Server"},
           {"Disconnect", 0x60020012, Kind::Method, {}, "End Connection with OPC HDA Server"},
           {"ClientName", 0x60020013, Kind::Put, {{"ClientName", "BSTR", kIn}}, "Name of this client, given to the HDA Server"},
           {"QueryAvailableLocaleIDs", 0x60020014, Kind::Method, {{"pLocaleID", "VARIANT*", kOut}},
            "Query available locale IDs"},
       }},
      {"IOPCHDA_BrowserDisp", &IID_IOPCHDA_BrowserDisp, true, "OPC HDA Browser",
       {
           {"GetEnum", 0x60020000, Kind::Method,
            {{"BrowseType", "short", kIn}, {"EnumString", "IDispatch**", kRetval}},
            "Get all of the branch names that match the filter"},
           {"ChangeBrowsePosition", 0x60020001, Kind::Method,
            {{"BrowseDirection", "short", kIn}, {"Branch", "BSTR", kOptional}},
            "Move up/down from the currrent possion"},
           {"GetItemID", 0x60020002, Kind::Method, {{"Node", "BSTR", kIn}, {"ItemID", "BSTR*", kRetval}},
            "Converts a leaf name to an ItemID"},
           {"BranchPosition", 0x60020003, Kind::Get, {{"pBranchPosition", "BSTR*", kRetval}}, "Current position in the namespace"},
       }},
      {"DIOPCHDAServerEvent", &DIID_DIOPCHDAServerEvent, false, "OPC HDA Server Event",
       {
           {"ServerShutDown", 1, Kind::Method, {{"ServerReason", "BSTR", kIn}}, "The HDA Server is shutting down"},
       }},
      {"IOPCHDA_EnumItemIDsDisp", &IID_IOPCHDA_EnumItemIDsDisp, true, "OPC HDA Enum Item IDs",
       {
           {"CurrentPosition", 0x60020000, Kind::Get, {{"CurrentPosition", "BSTR*", kRetval}},
            "Position in the Tree"},
           {"Count", 0x60020001, Kind::Get, {{"pCount", "long*", kRetval}}, "Number of items in the Collection"},
           {"_NewEnum", DISPID_NEWENUM, Kind::Get, {{"ppUnk", "IUnknown**", kRetval}}, "Enumerator of the item IDs"},
       }},
      {"IOPCHDA_SyncReadDisp", &IID_IOPCHDA_SyncReadDisp, true, "OPC HDA SyncRead",
       {
           {"ReadRaw", 0x60020000, Kind::Method,
            {kStartTime, kEndTime, {"NumValues", "long", kIn}, {"Bounds", "long", kIn},
             {"Annotations", "long", kIn}, kNumItems, kServerHandle, kData, kError},
            "Read historical raw data of specified time range"},
           {"ReadProcessed", 0x60020001, Kind::Method,
            {kStartTime, kEndTime, {"ResampleInterval", "VARIANT", kIn}, {"IncludeTimeStamps", "long", kIn},
             kNumItems, kServerHandle, {"Aggregate", "VARIANT", kIn}, kData, kError},
            "Read prcessed historical data of specified time range and interval"},
           {"ReadAtTime", 0x60020002, Kind::Method,
            {{"Annotations", "long", kIn}, {"NumTimeStamps", "long", kIn}, {"TimeStamps", "VARIANT", kIn},
             kNumItems, kServerHandle, kData, kError},
            "Read historical raw data of specified time"},
           {"ReadModified", 0x60020003, Kind::Method,
            {kStartTime, kEndTime, {"NumValues", "long", kIn}, kNumItems, kServerHandle, kData, kError},
            "Read historical modified data of specified time range"},
           {"ReadAttribute", 0x60020004, Kind::Method,
            {kStartTime, kEndTime, {"ServerHandle", "long", kIn}, {"NumAttributes", "long", kIn},
             {"AttributeIDs", "VARIANT", kIn}, kData, kError},
            "Read historical data attributes of specified time range"},
       }},
      {"IOPCHDA_DataDisp", &IID_IOPCHDA_DataDisp, true, "OPC HDA Data",
       {
           {"Count", 0x60020000, Kind::Get, {{"Count", "long*", kRetval}}, "Number of data"},
           {"Aggregate", 0x60020001, Kind::Get, {{"Aggregate", "long*", kRetval}}, "Aggregate ID"},
           {"Attribute", 0x60020002, Kind::Get, {{"Attribute", "long*", kRetval}}, "Attribute ID"},
           {"UnpackData", 0x60020003, Kind::Method,
            {{"pValues", "VARIANT*", kOut}, {"pTimeStamps", "VARIANT*", kOut}, {"pQualities", "VARIANT*", kOut}},
            "Uppack data"},
           {"UnpackAttribute", 0x60020004, Kind::Method,
            {{"pValues", "VARIANT*", kOut}, {"pTimeStamps", "VARIANT*", kOut}}, "Uppack attribute"},
           {"UnpackAnnotation", 0x60020005, Kind::Method,
            {{"pAnnotations", "VARIANT*", kOut},
             {"pTimeStamps", "VARIANT*", kOut},
             {"pAnnotationTimes", "VARIANT*", kOut},
             {"pUsers", "VARIANT*", kOut}},
            "Uppack annotation"},
           {"ClientHandle", 0x60020006, Kind::Get, {{"pClientHandle", "long*", kRetval}}, "Client handle"},
           {"UnpackModification", 0x60020007, Kind::Method,
            {{"pTimeStamps", "VARIANT*", kOut},
             {"pQualities", "VARIANT*", kOut},
             {"pValues", "VARIANT*", kOut},
             {"pModificationTimes", "VARIANT*", kOut},
             {"pEditTypes", "VARIANT*", kOut},
             {"pUsers", "VARIANT*", kOut}},
            "Uppack modification"},
       }},
      {"IOPCHDA_SyncUpdateDisp", &IID_IOPCHDA_SyncUpdateDisp, true, "OPC HDA SyncUpdate",
       {
           {"Capabilities", 0x60020000, Kind::Get, {{"pCapabilities", "long*", kRetval}}, "Capabilities"},
           {"Insert", 0x60020001, Kind::Method,
            {kNumItems, kServerHandle, {"TimeStamps", "VARIANT", kIn}, {"DataValues", "VARIANT", kIn},
             {"Qualities", "VARIANT", kIn}, kError},
            "Insert historical raw data of specified time"},
           {"Replace", 0x60020002, Kind::Method,
            {kNumItems, kServerHandle, {"TimeStamps", "VARIANT", kIn}, {"DataValues", "VARIANT", kIn},
             {"Qualities", "VARIANT", kIn}, kError},
            "Replace historical raw data of specified time"},
           {"InsertReplace", 0x60020003, Kind::Method,
            {kNumItems, kServerHandle, {"TimeStamps", "VARIANT", kIn}, {"DataValues", "VARIANT", kIn},
             {"Qualities", "VARIANT", kIn}, kError},
            "Insert or replace historical raw data of specified time"},
           {"DeleteRaw", 0x60020004, Kind::Method, {kStartTime, kEndTime, kNumItems, kServerHandle, kError},
            "Delete historical raw data of specified time range"},
           {"DeleteAtTime", 0x60020005, Kind::Method,
            {kNumItems, kServerHandle, {"TimeStamps", "VARIANT", kIn}, kError},
            "Delete historical raw data of specified time"},
       }},
      {"IOPCHDA_SyncAnnotationsDisp", &IID_IOPCHDA_SyncAnnotationsDisp, true, "OPC HDA SyncAnnotations",
       {
           {"Capabilities", 0x60020000, Kind::Get, {{"pCapabilities", "long*", kRetval}}, "Capabilities"},
           {"Read", 0x60020001, Kind::Method, {kStartTime, kEndTime, kNumItems, kServerHandle, kData, kError},
            "Read annotation data of specified time range"},
           {"Insert", 0x60020002, Kind::Method,
            {kNumItems, kServerHandle, {"TimeStamps", "VARIANT", kIn}, {"Annotation", "VARIANT", kIn}, kError},
            "Insert annotation data of specified time"},
       }},
      {"ITVXHDA_SyncReadDisp", &IID_ITVXHDA_SyncReadDisp, true, "TVXHDA SyncRead Interface",
       {
           {"SearchRead", 0x60020000, Kind::Method,
            {kStartTime, kEndTime, {"NumValues", "long", kIn}, {"NumFilters", "long", kIn},
             {"SearchID", "VARIANT", kIn}, {"SearchString", "VARIANT", kIn}, {"SearchCategory", "VARIANT", kIn},
             kError, {"pCount", "long*", kOut}, {"pEvent", "VARIANT*", kOut}},
            "Read historical event message of specified time range"},
       }},
      {"ITVXHDA_EventDisp", &IID_ITVXHDA_EventDisp, true, "TVXHDA Event Interface",
       {
           EventProperty("Source", 1, "BSTR*"),
           EventProperty("Time", 2, "DATE*"),
           EventProperty("Message", 3, "BSTR*"),
           EventProperty("EventCategory", 4, "long*"),
           EventProperty("Severity", 5, "long*"),
           EventProperty("OpcEventAttributeIDs", 6, "VARIANT*"),
           EventProperty("ConditionName", 7, "BSTR*"),
           EventProperty("SubConditionName", 8, "BSTR*"),
           EventProperty("ChangeActiveState", 9, "long*"),
           EventProperty("ChangeAckState", 10, "long*"),
           EventProperty("ChangeEnableState", 11, "long*"),
           EventProperty("ChangeQuality", 12, "long*"),
           EventProperty("ChangeServerity", 13, "long*"),
           EventProperty("ChangeSubCondition", 14, "long*"),
           EventProperty("ChangeMessage", 15, "long*"),
           EventProperty("ChangeAttribute", 16, "long*"),
           EventProperty("ConditionEnabled", 17, "long*"),
           EventProperty("ConditionAcknowledged", 18, "long*"),
           EventProperty("Quality", 19, "long*"),
           EventProperty("AckRequired", 20, "long*"),
           EventProperty("ActiveTime", 21, "DATE*"),
           EventProperty("Cookie", 22, "long*"),
           EventProperty("ActorID", 23, "BSTR*"),
           EventProperty("ConditionActive", 24, "long*"),
           EventProperty("FileTimeActive", 25, "BSTR*"),
       }},
  };
  return interfaces;
}

// The value is compared after conversion to VT_I4, hence LONG, whatever integer type the library
// stores.
struct EnumConstant {
  const char* name;
  LONG value;
};

// Carries no GUID, so the test finds the type by its name. The constants are matched by position
// and must stand in declaration order.
struct Enumeration {
  const char* name;
  std::vector<EnumConstant> constants;
};

const std::vector<Enumeration>& ExpectedEnumerations() {
  static const std::vector<Enumeration> enumerations = {
      {"OPCHDAStatus", {{"OPCHDAUp", 1}, {"OPCHDADown", 2}, {"OPCHDAIndeterminate", 3}}},
      {"OPCHDAOperator",
       {{"OPCEqual", 1}, {"OPCLess", 2}, {"OPCLessEqual", 3}, {"OPCGreater", 4}, {"OPCGreaterEqual", 5},
        {"OPCNotEqual", 6}}},
      {"OPCBrowseType", {{"OPCBranch", 1}, {"OPCLeaf", 2}, {"OPCFlat", 3}}},
      {"OPCNamespaceType", {{"OPCNSHierarchical", 1}, {"OPCNSFlat", 2}}},
      {"OPCBrowseDirection", {{"OPCBrowseUp", 1}, {"OPCBrowseDown", 2}, {"OPCBrowseTo", 3}}},
  };
  return enumerations;
}

// An interface the coclass lists, with the exact IMPLTYPEFLAG bits expected for it.
struct Implemented {
  const IID* iid;
  INT flags;
};

// The order counts, as each entry is compared with the implemented type of the same index. Two
// entries are marked default without conflict: one is the default interface that clients call, the
// other, being a source, the default one for events.
const std::vector<Implemented>& ExpectedCoclassInterfaces() {
  static const std::vector<Implemented> implemented = {
      {&IID_IOPCHDAAutoServer, IMPLTYPEFLAG_FDEFAULT},
      {&IID_IOPCHDA_SyncReadDisp, 0},
      {&IID_IOPCHDA_SyncUpdateDisp, 0},
      {&IID_IOPCHDA_SyncAnnotationsDisp, 0},
      {&IID_ITVXHDA_SyncReadDisp, 0},
      {&DIID_DIOPCHDAServerEvent, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE},
  };
  return implemented;
}

// ---- Reading the type library ----

// Owners of the descriptions a type info hands out.
void ReleaseDescription(ITypeInfo* info, TYPEATTR* attr) { info->ReleaseTypeAttr(attr); }
// The pointer type picks the overload, so a description always goes back through the release call
// that belongs to it. Description<T> compiles only for types that have such an overload.
void ReleaseDescription(ITypeInfo* info, FUNCDESC* desc) { info->ReleaseFuncDesc(desc); }
void ReleaseDescription(ITypeInfo* info, VARDESC* desc) { info->ReleaseVarDesc(desc); }

// Holds one description and gives it back to its type info when the scope ends, also when an
// ASSERT leaves the function early.
template <class T>
class Description {
 public:
  // The type info is borrowed, without a reference of its own. Declare the ComPtr that holds it
  // before the Description, so that the description is released first and the type info is still
  // alive then.
  explicit Description(ITypeInfo* info) : info_(info) {}
  // A copy would release the same description twice.
  Description(const Description&) = delete;
  Description& operator=(const Description&) = delete;
  // The pointer is still null when the getter failed or was not called, and then there is nothing
  // to give back.
  ~Description() {
    if (desc_) ReleaseDescription(info_, desc_);
  }
  // For one getter call per object: a second call would overwrite the pointer and the first
  // description would not be released.
  T** put() { return &desc_; }
  const T* operator->() const { return desc_; }
  explicit operator bool() const { return desc_ != nullptr; }

 private:
  ITypeInfo* info_;
  T* desc_ = nullptr;
};

// The type library's names are ASCII; anything else shows as '?'.
std::string Narrow(const OLECHAR* text) {
  // A null text, which is how a missing help string arrives, gives an empty string and so equals
  // an empty help in the table.
  std::string out;
  for (; text && *text; ++text) out += (*text < 0x80) ? static_cast<char>(*text) : '?';
  return out;
}

// The opposite of Narrow for names from the table, which are ASCII; here the text must not be
// null. The result is a string of its own because GetIDsOfNames takes pointers to writable
// characters.
std::basic_string<OLECHAR> Widen(const char* text) {
  std::basic_string<OLECHAR> out;
  for (; *text; ++text) out += static_cast<OLECHAR>(*text);
  return out;
}

// MEMBERID_NIL asks for the name of the type itself, another id for that member's name. A failed
// lookup gives "?", which is no name in the tables, so it shows up as a mismatch in the caller's
// comparison.
std::string TypeName(ITypeInfo* info, MEMBERID id) {
  UniqueBstr name;
  if (FAILED(info->GetDocumentation(id, name.put(), nullptr, nullptr, nullptr))) return "?";
  return Narrow(name.get());
}

// Works like TypeName for the help string. An absent help string is not a failure: it comes back
// as an empty text, while "?" means the lookup itself failed.
std::string HelpString(ITypeInfo* info, MEMBERID id) {
  UniqueBstr help;
  if (FAILED(info->GetDocumentation(id, nullptr, help.put(), nullptr, nullptr))) return "?";
  return Narrow(help.get());
}

// A parameter or return type written as in IDL.
std::string TypeText(ITypeInfo* info, const TYPEDESC& type) {
  // Works from the outside in and appends on the way back. A pointer to a SAFEARRAY of BSTR first
  // meets VT_PTR, then VT_SAFEARRAY, then VT_BSTR, and yields "SAFEARRAY(BSTR)*".
  switch (type.vt) {
    case VT_PTR:
      return TypeText(info, *type.lptdesc) + "*";
    case VT_SAFEARRAY:
      return "SAFEARRAY(" + TypeText(info, *type.lptdesc) + ")";
    // A named type, such as another interface, is held as a reference that has meaning only within
    // this type info; that is why info is passed down the recursion. Two VT_PTR levels around it
    // give "IOPCHDA_BrowserDisp**".
    case VT_USERDEFINED: {
      ComPtr<ITypeInfo> referenced;
      if (FAILED(info->GetRefTypeInfo(type.hreftype, referenced.put()))) return "?";
      return TypeName(referenced.get(), MEMBERID_NIL);
    }
    case VT_I4: return "long";
    case VT_I2: return "short";
    case VT_INT: return "int";
    case VT_BSTR: return "BSTR";
    case VT_DATE: return "DATE";
    case VT_VARIANT: return "VARIANT";
    // VT_DISPATCH and VT_UNKNOWN already stand for an interface pointer, so the star belongs to
    // the name here. An output of that type adds one VT_PTR and reads "IDispatch**".
    case VT_DISPATCH: return "IDispatch*";
    case VT_UNKNOWN: return "IUnknown*";
    // This and void are expected as return types: HRESULT for the members of a dual interface,
    // void for those of the dispinterface.
    case VT_HRESULT: return "HRESULT";
    case VT_VOID: return "void";
    // A type without a name here shows its number, such as "vt5" for VT_R8, so the failed
    // comparison tells what the library contains.
    default: return "vt" + std::to_string(type.vt);
  }
}

// Returned by value: the GUID lies inside the TYPEATTR, which is released as this function ends.
// IID_NULL after a failure equals none of the IIDs the tests expect.
IID TypeGuid(ITypeInfo* info) {
  Description<TYPEATTR> attr(info);
  if (FAILED(info->GetTypeAttr(attr.put()))) return IID_NULL;
  return attr->guid;
}

// The type info of the interface that implemented-type `index` of `info` refers to.
HRESULT ImplementedType(ITypeInfo* info, UINT index, ITypeInfo** out) {
  // Two steps: the index gives a reference, the reference gives the type info. Index 0 is the base
  // of an interface; -1 cast to UINT asks a dual interface for its other side. When the first step
  // fails, *out is not written.
  HREFTYPE ref = 0;
  const HRESULT hr = info->GetRefTypeOfImplType(index, &ref);
  if (FAILED(hr)) return hr;
  return info->GetRefTypeInfo(ref, out);
}

// The switch names each Kind and has no default, so a compiler can warn when a new one is added.
// Method leaves the switch for the common return at the end.
INVOKEKIND InvokeKind(Kind kind) {
  switch (kind) {
    case Kind::Get: return INVOKE_PROPERTYGET;
    case Kind::Put: return INVOKE_PROPERTYPUT;
    case Kind::Method: break;
  }
  return INVOKE_FUNC;
}

// Loads the library afresh for each test and lets go of it before the leak check, so that a
// description or type info that a test forgets is noticed.
class TypeLibraryTest : public tvx::test::LeakCheckedTest {
 protected:
  void SetUp() override {
    LeakCheckedTest::SetUp();
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so the tests can use
    // library_ without checking it.
    ASSERT_HRESULT_SUCCEEDED(tvx::test::LoadBuiltTypeLibrary(library_.put()))
        << "TVXHDAAuto.tlb beside the test program";
  }

  void TearDown() override {
    // Must come before the base class's TearDown: a library still held there would count as
    // leaked.
    library_.reset();
    LeakCheckedTest::TearDown();
  }

  // Uses EXPECT because an ASSERT needs a function returning void. The failure is recorded here,
  // and the caller has to check the pointer before using it. For a dual interface the result is
  // the dispatch side.
  ComPtr<ITypeInfo> TypeInfoOf(REFGUID guid) {
    ComPtr<ITypeInfo> info;
    EXPECT_HRESULT_SUCCEEDED(library_->GetTypeInfoOfGuid(guid, info.put()));
    return info;
  }

  // Compares the members of `info`, function by function in vtable order, with the table.
  void ExpectMembers(ITypeInfo* info, const Interface& expected);

  ComPtr<ITypeLib> library_;
};

TEST_F(TypeLibraryTest, LibraryNameVersionLocaleAndHelp) {
  // A library description is released by the library, not by a type info, so Description cannot
  // own it. The checks up to ReleaseTLibAttr are EXPECTs, because an ASSERT that failed in between
  // would skip the release.
  TLIBATTR* attr = nullptr;
  ASSERT_HRESULT_SUCCEEDED(library_->GetLibAttr(&attr));
  EXPECT_TRUE(IsEqualGUID(attr->guid, LIBID_OPCHDAAutomation));
  EXPECT_EQ(attr->wMajorVerNum, 1);
  EXPECT_EQ(attr->wMinorVerNum, 0);
  EXPECT_EQ(attr->lcid, 0x0409u);
  // The library is built for the same pointer size as the test program: SYS_WIN64 with 8-byte
  // pointers, otherwise SYS_WIN32.
  EXPECT_EQ(attr->syskind, sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32);
  library_->ReleaseTLibAttr(attr);

  UniqueBstr name;
  UniqueBstr help;
  // Index -1 stands for the library itself; indexes from 0 on are its types.
  ASSERT_HRESULT_SUCCEEDED(library_->GetDocumentation(-1, name.put(), help.put(), nullptr, nullptr));
  EXPECT_EQ(Narrow(name.get()), "OPCHDAAutomation");
  EXPECT_EQ(Narrow(help.get()), "Quenvale Tarvix HDA Automation 1.0 Type Library");

  // Ten interfaces, five enumerations and the coclass, nothing else.
  EXPECT_EQ(library_->GetTypeInfoCount(), 16u);
}

// Looks at each interface from the dispatch side first and, if it is dual, crosses over to the
// vtable side and checks that too.
TEST_F(TypeLibraryTest, InterfacesHaveTheirKindFlagsBaseAndHelp) {
  for (const Interface& expected : ExpectedInterfaces()) {
    SCOPED_TRACE(expected.name);
    ComPtr<ITypeInfo> dispatch = TypeInfoOf(*expected.iid);
    // Stops the whole test, not just this interface, as the code below would use a null pointer.
    ASSERT_TRUE(dispatch);
    EXPECT_EQ(TypeName(dispatch.get(), MEMBERID_NIL), expected.name);
    EXPECT_EQ(HelpString(dispatch.get(), MEMBERID_NIL), expected.help);

    Description<TYPEATTR> attr(dispatch.get());
    ASSERT_HRESULT_SUCCEEDED(dispatch->GetTypeAttr(attr.put()));
    // Either way, what a late-bound client sees is a dispatch type whose base is IDispatch.
    EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
    EXPECT_EQ(attr->cImplTypes, 1);
    ComPtr<ITypeInfo> base;
    ASSERT_HRESULT_SUCCEEDED(ImplementedType(dispatch.get(), 0, base.put()));
    EXPECT_TRUE(IsEqualIID(TypeGuid(base.get()), IID_IDispatch));

    ComPtr<ITypeInfo> vtable;
    // The result is kept rather than asserted, since both outcomes are right: success for a dual
    // interface, failure for a dispinterface. The branches below decide which one is expected.
    const HRESULT vtableFound = ImplementedType(dispatch.get(), static_cast<UINT>(-1), vtable.put());
    if (!expected.dual) {
      EXPECT_EQ(attr->wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION), 0);
      EXPECT_NE(attr->wTypeFlags & TYPEFLAG_FDISPATCHABLE, 0);
      EXPECT_HRESULT_FAILED(vtableFound) << "a dispinterface has no vtable side";
      // The checks after this point need a vtable side.
      continue;
    }
    // The dispatch side of a dual interface is flagged dual and dispatchable; oleautomation is
    // reported on its vtable side only.
    EXPECT_NE(attr->wTypeFlags & TYPEFLAG_FDUAL, 0);
    EXPECT_NE(attr->wTypeFlags & TYPEFLAG_FDISPATCHABLE, 0);

    // The vtable side: the same interface, derived from IDispatch itself.
    ASSERT_HRESULT_SUCCEEDED(vtableFound);
    Description<TYPEATTR> vtableAttr(vtable.get());
    ASSERT_HRESULT_SUCCEEDED(vtable->GetTypeAttr(vtableAttr.put()));
    EXPECT_EQ(vtableAttr->typekind, TKIND_INTERFACE);
    // Both sides carry the same IID, so a lookup by GUID cannot tell them apart; the vtable side
    // is reached through the dispatch side only.
    EXPECT_TRUE(IsEqualIID(vtableAttr->guid, *expected.iid));
    EXPECT_NE(vtableAttr->wTypeFlags & TYPEFLAG_FDUAL, 0);
    EXPECT_NE(vtableAttr->wTypeFlags & TYPEFLAG_FOLEAUTOMATION, 0);
    EXPECT_EQ(vtableAttr->cImplTypes, 1);
    ComPtr<ITypeInfo> vtableBase;
    ASSERT_HRESULT_SUCCEEDED(ImplementedType(vtable.get(), 0, vtableBase.put()));
    EXPECT_TRUE(IsEqualIID(TypeGuid(vtableBase.get()), IID_IDispatch));
  }
}

// Expects the type info that declares the members directly: the vtable side of a dual interface,
// or the dispinterface itself. A failed ASSERT leaves this helper only, so the calling test goes
// on with the next interface.
void TypeLibraryTest::ExpectMembers(ITypeInfo* info, const Interface& expected) {
  Description<TYPEATTR> attr(info);
  ASSERT_HRESULT_SUCCEEDED(info->GetTypeAttr(attr.put()));
  // Checked before the loop, so that every index below names an existing function.
  ASSERT_EQ(attr->cFuncs, expected.members.size()) << "no member missing, none added";

  for (UINT index = 0; index < expected.members.size(); ++index) {
    const Member& member = expected.members[index];
    SCOPED_TRACE(member.name);
    Description<FUNCDESC> func(info);
    ASSERT_HRESULT_SUCCEEDED(info->GetFuncDesc(index, func.put()));

    EXPECT_EQ(func->memid, member.id);
    EXPECT_EQ(func->invkind, InvokeKind(member.kind));
    if (expected.dual) {
      // Slot order: the members follow the three IUnknown and four IDispatch slots.
      EXPECT_EQ(func->funckind, FUNC_PUREVIRTUAL);
      // The first member of a dual interface sits in slot 7: offset 56 with 8-byte pointers, 28
      // with 4-byte ones. GetItemAttributes, at index 10, has slot 17 and thus offset 136 or 68.
      EXPECT_EQ(func->oVft, static_cast<SHORT>((7 + index) * sizeof(void*)));
      EXPECT_EQ(TypeText(info, func->elemdescFunc.tdesc), "HRESULT");
    } else {
      // A dispinterface member is reached through Invoke alone, so there is no slot offset to
      // compare.
      EXPECT_EQ(func->funckind, FUNC_DISPATCH);
      EXPECT_EQ(TypeText(info, func->elemdescFunc.tdesc), "void");
    }
    // GetErrorString, for example, has one optional parameter among three, so the library must
    // report 1.
    SHORT optional = 0;
    for (const Param& param : member.params) optional += (param.flags & PARAMFLAG_FOPT) ? 1 : 0;
    EXPECT_EQ(func->cParamsOpt, optional);

    // Names and help by DISPID. A property put shares its DISPID with the get before it (the lookup
    // finds the get, which has the same help string), and the value parameter of a put has no
    // name in a type library.
    const bool paramsNamed = member.kind != Kind::Put;
    // ReadRaw has nine parameters and so ten names, its own being the first. For a put only the
    // member's name is required.
    const UINT wanted = paramsNamed ? static_cast<UINT>(member.params.size()) + 1 : 1;
    // Room for the member's name and one per parameter; GetNames writes no more than the size it
    // is given and reports the number in found.
    std::vector<BSTR> names(member.params.size() + 1, nullptr);
    UINT found = 0;
    ASSERT_HRESULT_SUCCEEDED(
        info->GetNames(func->memid, names.data(), static_cast<UINT>(names.size()), &found));
    // The caller owns the strings GetNames returns. They get their owners before the next ASSERT,
    // which could otherwise leave the function with them unfreed.
    std::vector<UniqueBstr> ownedNames;
    for (UINT i = 0; i < found; ++i) ownedNames.emplace_back(names[i]);
    // Only a lower bound here, because the lookup for a put lands on the get, whose parameter name
    // may be returned as well. It also guarantees that index 0, and p + 1 for named parameters,
    // exist below.
    ASSERT_GE(found, wanted) << "the member's name and one per parameter";
    if (paramsNamed) {
      EXPECT_EQ(found, wanted);
    }
    EXPECT_EQ(Narrow(ownedNames[0].get()), member.name);
    EXPECT_EQ(HelpString(info, func->memid), member.help);

    // Must hold before the loop, which reads lprgelemdescParam up to the table's count.
    ASSERT_EQ(func->cParams, static_cast<SHORT>(member.params.size()));
    for (UINT p = 0; p < member.params.size(); ++p) {
      const Param& param = member.params[p];
      SCOPED_TRACE(param.name);
      // Refers to memory of the FUNCDESC, valid while func lives, that is until the end of this
      // member's pass.
      const ELEMDESC& element = func->lprgelemdescParam[p];
      if (paramsNamed) {
        // Shifted by one, as the first name is the member's own.
        EXPECT_EQ(Narrow(ownedNames[p + 1].get()), param.name);
      }
      EXPECT_EQ(TypeText(info, element.tdesc), param.type);
      EXPECT_EQ(element.paramdesc.wParamFlags, param.flags) << "no default values";
    }
  }
}

// Hands ExpectMembers the side of each interface on which its own members start at index 0.
TEST_F(TypeLibraryTest, MembersMatchInSlotOrder) {
  for (const Interface& expected : ExpectedInterfaces()) {
    SCOPED_TRACE(expected.name);
    ComPtr<ITypeInfo> dispatch = TypeInfoOf(*expected.iid);
    ASSERT_TRUE(dispatch);
    if (!expected.dual) {
      ExpectMembers(dispatch.get(), expected);
      continue;
    }
    ComPtr<ITypeInfo> vtable;
    // The dispatch side of a dual interface also lists the members inherited from IUnknown and
    // IDispatch, so neither the count nor the positions would fit the table there.
    ASSERT_HRESULT_SUCCEEDED(ImplementedType(dispatch.get(), static_cast<UINT>(-1), vtable.put()));
    ExpectMembers(vtable.get(), expected);
  }
}

// Asks for each DISPID by name, as a script host does before it calls Invoke. A property with two
// rows is looked up twice and must give the same number both times.
TEST_F(TypeLibraryTest, LateBoundNamesGiveTheDispids) {
  for (const Interface& expected : ExpectedInterfaces()) {
    SCOPED_TRACE(expected.name);
    ComPtr<ITypeInfo> dispatch = TypeInfoOf(*expected.iid);
    ASSERT_TRUE(dispatch);
    for (const Member& member : expected.members) {
      std::basic_string<OLECHAR> name = Widen(member.name);
      LPOLESTR names[] = {&name[0]};
      // No member in the table has DISPID 0, so a lookup that leaves this value untouched cannot
      // pass the comparison.
      MEMBERID id = 0;
      EXPECT_HRESULT_SUCCEEDED(dispatch->GetIDsOfNames(names, 1, &id)) << member.name;
      EXPECT_EQ(id, member.id) << member.name;
    }
  }
}

TEST_F(TypeLibraryTest, EnumerationsHaveTheirValues) {
  for (const Enumeration& expected : ExpectedEnumerations()) {
    SCOPED_TRACE(expected.name);
    ComPtr<ITypeInfo> info;
    // Goes through the types by index until one has the wanted name; a set info ends the loop. If
    // none matches, info stays null and the ASSERT after the loop reports it.
    for (UINT i = 0; i < library_->GetTypeInfoCount() && !info; ++i) {
      UniqueBstr name;
      ASSERT_HRESULT_SUCCEEDED(library_->GetDocumentation(static_cast<INT>(i), name.put(), nullptr, nullptr,
                                                          nullptr));
      if (Narrow(name.get()) == expected.name) {
        ASSERT_HRESULT_SUCCEEDED(library_->GetTypeInfo(i, info.put()));
      }
    }
    ASSERT_TRUE(info) << "no such type";

    Description<TYPEATTR> attr(info.get());
    ASSERT_HRESULT_SUCCEEDED(info->GetTypeAttr(attr.put()));
    EXPECT_EQ(attr->typekind, TKIND_ENUM);
    // Rules out additional constants as well as missing ones, and keeps the index in the loop
    // within range.
    ASSERT_EQ(attr->cVars, expected.constants.size());
    for (UINT i = 0; i < expected.constants.size(); ++i) {
      const EnumConstant& constant = expected.constants[i];
      Description<VARDESC> var(info.get());
      ASSERT_HRESULT_SUCCEEDED(info->GetVarDesc(i, var.put()));
      // For a constant, the description's union holds a pointer to its value, lpvarValue, which is
      // read below.
      EXPECT_EQ(var->varkind, VAR_CONST);
      EXPECT_EQ(TypeName(info.get(), var->memid), constant.name);
      VARIANT value;
      VariantInit(&value);
      // Converts into a separate VARIANT, since the original belongs to the VARDESC. V_I4 may then
      // be read whatever integer type the constant had.
      ASSERT_HRESULT_SUCCEEDED(VariantChangeType(&value, var->lpvarValue, 0, VT_I4));
      EXPECT_EQ(V_I4(&value), constant.value) << constant.name;
      VariantClear(&value);
    }
  }
}

// The coclass is what clients create by name; its list tells them which interfaces to expect and
// which one delivers events.
TEST_F(TypeLibraryTest, CoclassListsItsInterfacesAndEventSource) {
  ComPtr<ITypeInfo> coclass = TypeInfoOf(CLSID_OPCHDAServer);
  ASSERT_TRUE(coclass);
  EXPECT_EQ(TypeName(coclass.get(), MEMBERID_NIL), "OPCHDAServer");
  EXPECT_EQ(HelpString(coclass.get(), MEMBERID_NIL), "Quenvale Tarvix HDA Automation Server");

  Description<TYPEATTR> attr(coclass.get());
  ASSERT_HRESULT_SUCCEEDED(coclass->GetTypeAttr(attr.put()));
  EXPECT_EQ(attr->typekind, TKIND_COCLASS);
  // Without this flag, clients such as VB would not offer the class for creation with New.
  EXPECT_NE(attr->wTypeFlags & TYPEFLAG_FCANCREATE, 0);

  const std::vector<Implemented>& expected = ExpectedCoclassInterfaces();
  // The sizes must agree before the loop pairs both lists by index.
  ASSERT_EQ(attr->cImplTypes, expected.size());
  for (UINT i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    ComPtr<ITypeInfo> implemented;
    ASSERT_HRESULT_SUCCEEDED(ImplementedType(coclass.get(), i, implemented.put()));
    // Compares by IID, so the event dispinterface is checked in the same way as the dual
    // interfaces.
    EXPECT_TRUE(IsEqualIID(TypeGuid(implemented.get()), *expected[i].iid));
    // Starts at a value that no entry of the table has, as 0 is itself an expected result.
    INT flags = -1;
    ASSERT_HRESULT_SUCCEEDED(coclass->GetImplTypeFlags(i, &flags));
    // Exact equality: an interface that gained a further flag, such as restricted, would fail as
    // well.
    EXPECT_EQ(flags, expected[i].flags);
  }
}

}  // namespace
