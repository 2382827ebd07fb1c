// Compile-time checks that the records of opchda.h have the layout the HDA server uses: the
// 32-bit layout (16-byte OPCHDA_TIME, 72-byte ONEVENTSTRUCT, ...) in the 32-bit build and the
// natural x64 layout in the 64-bit builds, native ones included. Nothing here runs.
#include <windows.h>
#include <ole2.h>

#include <cstddef>
#include <type_traits>

#include "opchda.h"

namespace {

// Being constants, these two let both layout sections compile in every build while only the one
// matching the pointer size can fail.
constexpr bool kIs32 = sizeof(void*) == 4;
constexpr bool kIs64 = sizeof(void*) == 8;

// With some other pointer size both layout macros below would hold trivially and no
// pointer-dependent offset would be checked, so such a build stops here.
static_assert(kIs32 || kIs64, "the records are laid out for 4- and 8-byte pointers only");

// ---- Independent of the pointer size ----

// The scalar types the records and methods are made of.
static_assert(sizeof(OPCHANDLE) == 4 && std::is_unsigned_v<OPCHANDLE>, "OPCHANDLE is a DWORD");
static_assert(sizeof(BOOL) == 4, "BOOL is 32-bit");
static_assert(sizeof(WORD) == 2 && sizeof(DWORD) == 4, "WORD and DWORD");
static_assert(sizeof(HRESULT) == 4 && sizeof(LCID) == 4 && sizeof(VARTYPE) == 2, "codes and VARTYPE");
// With 4-byte alignment a FILETIME can follow a DWORD or BOOL without padding, and an array of
// them has a stride of 8 bytes.
static_assert(sizeof(FILETIME) == 8 && alignof(FILETIME) == 4, "FILETIME is two DWORDs, 4-aligned");

// Element types of the arrays inside the records.
static_assert(std::is_same_v<decltype(OPCHDA_ITEM::pftTimeStamps), FILETIME*>, "item timestamps");
// Sizes and offsets cannot catch a wrong element type, since these data pointers are equally
// large; the stride would change unnoticed. WORD elements step by 2 bytes and cannot hold
// high-word bits such as OPCHDA_RAW (0x00040000).
static_assert(std::is_same_v<decltype(OPCHDA_ITEM::pwQualities), WORD*>, "read qualities are 16-bit");
static_assert(std::is_same_v<decltype(OPCHDA_ITEM::pvDataValues), VARIANT*>, "item values");
static_assert(std::is_same_v<decltype(OPCHDA_ATTRIBUTE::ftTimeStamps), FILETIME*>, "attribute timestamps");
static_assert(std::is_same_v<decltype(OPCHDA_ATTRIBUTE::vAttributeValues), VARIANT*>, "attribute values");
static_assert(std::is_same_v<decltype(OPCHDA_MODIFIEDITEM::pwQualities), WORD*>, "modified qualities");
// A DWORD steps by 4 bytes where the qualities beside it step by 2, so the two arrays cannot be
// walked with one element type.
static_assert(std::is_same_v<decltype(OPCHDA_MODIFIEDITEM::pEditType), DWORD*>, "edit types are 32-bit");
static_assert(std::is_same_v<decltype(OPCHDA_MODIFIEDITEM::szUser), LPWSTR*>, "user names");
static_assert(std::is_same_v<decltype(OPCHDA_ANNOTATION::szAnnotation), LPWSTR*>, "annotation texts");
static_assert(std::is_same_v<decltype(ONEVENTSTRUCT::pEventAttributes), VARIANT*>, "event attributes");

// The fields before the first pointer sit where they do for every pointer size.
static_assert(offsetof(OPCHDA_TIME, bString) == 0, "OPCHDA_TIME.bString");
// Three DWORDs end at byte 12, which is a multiple of 4 but not of 8. The first pointer therefore
// follows directly in the 32-bit layout and after 4 bytes of padding in x64.
static_assert(offsetof(OPCHDA_ITEM, hClient) == 0 && offsetof(OPCHDA_ITEM, haAggregate) == 4 &&
                  offsetof(OPCHDA_ITEM, dwCount) == 8,
              "OPCHDA_ITEM leading fields");
static_assert(offsetof(OPCHDA_ATTRIBUTE, hClient) == 0 && offsetof(OPCHDA_ATTRIBUTE, dwNumValues) == 4 &&
                  offsetof(OPCHDA_ATTRIBUTE, dwAttributeID) == 8,
              "OPCHDA_ATTRIBUTE leading fields");
// Two DWORDs end at byte 8, aligned for either pointer size, so the first pointer sits at 8 in
// both layouts.
static_assert(offsetof(OPCHDA_MODIFIEDITEM, hClient) == 0 && offsetof(OPCHDA_MODIFIEDITEM, dwCount) == 4,
              "OPCHDA_MODIFIEDITEM leading fields");
static_assert(offsetof(OPCHDA_ANNOTATION, hClient) == 0 && offsetof(OPCHDA_ANNOTATION, dwNumValues) == 4,
              "OPCHDA_ANNOTATION leading fields");
// The two WORDs share the first 4 bytes; szSource then starts at 4 with 4-byte pointers and at 8
// with 8-byte ones.
static_assert(offsetof(ONEVENTSTRUCT, wChangeMask) == 0 && offsetof(ONEVENTSTRUCT, wNewState) == 2,
              "ONEVENTSTRUCT leading fields");

// ---- The 32-bit layout ----

#define TVX_LAYOUT32(cond) static_assert(!kIs32 || (cond), "32-bit layout: " #cond)

// In a build with 8-byte pointers !kIs32 is true, so these lines still have to compile but cannot
// fail. Here 4 bytes of bString, a 4-byte pointer and an 8-byte FILETIME make 16.
TVX_LAYOUT32(sizeof(OPCHDA_TIME) == 16);
TVX_LAYOUT32(offsetof(OPCHDA_TIME, szTime) == 4);
TVX_LAYOUT32(offsetof(OPCHDA_TIME, ftTime) == 8);

// Three DWORDs and three pointers: 12 + 3 * 4 = 24, without padding.
TVX_LAYOUT32(sizeof(OPCHDA_ITEM) == 24);
TVX_LAYOUT32(offsetof(OPCHDA_ITEM, pftTimeStamps) == 12);
TVX_LAYOUT32(offsetof(OPCHDA_ITEM, pwQualities) == 16);
TVX_LAYOUT32(offsetof(OPCHDA_ITEM, pvDataValues) == 20);

TVX_LAYOUT32(sizeof(OPCHDA_ATTRIBUTE) == 20);
TVX_LAYOUT32(offsetof(OPCHDA_ATTRIBUTE, ftTimeStamps) == 12);
TVX_LAYOUT32(offsetof(OPCHDA_ATTRIBUTE, vAttributeValues) == 16);

// Two DWORDs and six pointers: 8 + 6 * 4 = 32.
TVX_LAYOUT32(sizeof(OPCHDA_MODIFIEDITEM) == 32);
TVX_LAYOUT32(offsetof(OPCHDA_MODIFIEDITEM, pftTimeStamps) == 8);
TVX_LAYOUT32(offsetof(OPCHDA_MODIFIEDITEM, pwQualities) == 12);
TVX_LAYOUT32(offsetof(OPCHDA_MODIFIEDITEM, pvDataValues) == 16);
TVX_LAYOUT32(offsetof(OPCHDA_MODIFIEDITEM, pftModificationTime) == 20);
TVX_LAYOUT32(offsetof(OPCHDA_MODIFIEDITEM, pEditType) == 24);
TVX_LAYOUT32(offsetof(OPCHDA_MODIFIEDITEM, szUser) == 28);

TVX_LAYOUT32(sizeof(OPCHDA_ANNOTATION) == 24);
TVX_LAYOUT32(offsetof(OPCHDA_ANNOTATION, ftTimeStamps) == 8);
TVX_LAYOUT32(offsetof(OPCHDA_ANNOTATION, szAnnotation) == 12);
TVX_LAYOUT32(offsetof(OPCHDA_ANNOTATION, ftAnnotationTime) == 16);
TVX_LAYOUT32(offsetof(OPCHDA_ANNOTATION, szUser) == 20);

// The last pointer starts at 68 and ends the record at 72, so an array of events has no gaps.
TVX_LAYOUT32(sizeof(ONEVENTSTRUCT) == 72);
TVX_LAYOUT32(offsetof(ONEVENTSTRUCT, szSource) == 4);
TVX_LAYOUT32(offsetof(ONEVENTSTRUCT, ftTime) == 8);
TVX_LAYOUT32(offsetof(ONEVENTSTRUCT, szMessage) == 16);
TVX_LAYOUT32(offsetof(ONEVENTSTRUCT, dwEventType) == 20);
TVX_LAYOUT32(offsetof(ONEVENTSTRUCT, dwEventCategory) == 24);
TVX_LAYOUT32(offsetof(ONEVENTSTRUCT, dwSeverity) == 28);
TVX_LAYOUT32(offsetof(ONEVENTSTRUCT, szConditionName) == 32);
TVX_LAYOUT32(offsetof(ONEVENTSTRUCT, szSubconditionName) == 36);
// The two WORDs at 40 and 42 fill one 4-byte slot, which puts the BOOL at 44 without hidden
// padding.
TVX_LAYOUT32(offsetof(ONEVENTSTRUCT, wQuality) == 40);
TVX_LAYOUT32(offsetof(ONEVENTSTRUCT, wReserved) == 42);
TVX_LAYOUT32(offsetof(ONEVENTSTRUCT, bAckRequired) == 44);
// The FILETIME takes bytes 48 to 55, so dwCookie follows at 56.
TVX_LAYOUT32(offsetof(ONEVENTSTRUCT, ftActiveTime) == 48);
TVX_LAYOUT32(offsetof(ONEVENTSTRUCT, dwCookie) == 56);
TVX_LAYOUT32(offsetof(ONEVENTSTRUCT, dwNumEventAttrs) == 60);
TVX_LAYOUT32(offsetof(ONEVENTSTRUCT, pEventAttributes) == 64);
TVX_LAYOUT32(offsetof(ONEVENTSTRUCT, szActorID) == 68);

#undef TVX_LAYOUT32

// ---- The x64 layout (natural alignment, 8-byte pointers) ----

#define TVX_LAYOUT64(cond) static_assert(!kIs64 || (cond), "x64 layout: " #cond)

// The 4-byte bString is followed by 4 bytes of padding so that szTime is 8-aligned; 8 + 8 + 8
// gives 24.
TVX_LAYOUT64(sizeof(OPCHDA_TIME) == 24);
TVX_LAYOUT64(offsetof(OPCHDA_TIME, szTime) == 8);
TVX_LAYOUT64(offsetof(OPCHDA_TIME, ftTime) == 16);

// The leading DWORDs end at 12 and are padded to 16, then three pointers give 16 + 3 * 8 = 40.
TVX_LAYOUT64(sizeof(OPCHDA_ITEM) == 40);
TVX_LAYOUT64(offsetof(OPCHDA_ITEM, pftTimeStamps) == 16);
TVX_LAYOUT64(offsetof(OPCHDA_ITEM, pwQualities) == 24);
TVX_LAYOUT64(offsetof(OPCHDA_ITEM, pvDataValues) == 32);

TVX_LAYOUT64(sizeof(OPCHDA_ATTRIBUTE) == 32);
TVX_LAYOUT64(offsetof(OPCHDA_ATTRIBUTE, ftTimeStamps) == 16);
TVX_LAYOUT64(offsetof(OPCHDA_ATTRIBUTE, vAttributeValues) == 24);

// Checking the first and last pointer is enough: the 40 bytes from 8 to 48 hold exactly the five
// pointers before szUser, and 48 + 8 = 56.
TVX_LAYOUT64(sizeof(OPCHDA_MODIFIEDITEM) == 56);
TVX_LAYOUT64(offsetof(OPCHDA_MODIFIEDITEM, pftTimeStamps) == 8);
TVX_LAYOUT64(offsetof(OPCHDA_MODIFIEDITEM, szUser) == 48);

// Two DWORDs and four pointers: 8 + 4 * 8 = 40.
TVX_LAYOUT64(sizeof(OPCHDA_ANNOTATION) == 40);
TVX_LAYOUT64(offsetof(OPCHDA_ANNOTATION, ftTimeStamps) == 8);
TVX_LAYOUT64(offsetof(OPCHDA_ANNOTATION, szUser) == 32);

TVX_LAYOUT64(sizeof(ONEVENTSTRUCT) == 104);
TVX_LAYOUT64(offsetof(ONEVENTSTRUCT, szSource) == 8);
TVX_LAYOUT64(offsetof(ONEVENTSTRUCT, ftTime) == 16);
TVX_LAYOUT64(offsetof(ONEVENTSTRUCT, szMessage) == 24);
// Three DWORDs from 32 end at 44, so 4 bytes of padding precede szConditionName at 48.
TVX_LAYOUT64(offsetof(ONEVENTSTRUCT, dwEventType) == 32);
TVX_LAYOUT64(offsetof(ONEVENTSTRUCT, szConditionName) == 48);
TVX_LAYOUT64(offsetof(ONEVENTSTRUCT, wQuality) == 64);
TVX_LAYOUT64(offsetof(ONEVENTSTRUCT, bAckRequired) == 68);
TVX_LAYOUT64(offsetof(ONEVENTSTRUCT, ftActiveTime) == 72);
// ftActiveTime ends at 80 and dwCookie takes 80 to 83. This count then ends at 88, already aligned
// for the pointer that follows.
TVX_LAYOUT64(offsetof(ONEVENTSTRUCT, dwNumEventAttrs) == 84);
TVX_LAYOUT64(offsetof(ONEVENTSTRUCT, pEventAttributes) == 88);
TVX_LAYOUT64(offsetof(ONEVENTSTRUCT, szActorID) == 96);

#undef TVX_LAYOUT64

}  // namespace
