/*
 * Releases the memory one reply record points to, with an overload per record type so that the
 * owner templates pick the right one by argument type. The helpers take the address of each
 * pointer and null it after freeing, so a second call on the same record finds nothing to free.
 */
#include "convert/hda_reply.h"

namespace tvx::convert {

namespace {

template <class T>
void FreeArray(T** array) noexcept {
  // Null is ignored by CoTaskMemFree. Only the block itself is freed, so elements that own memory
  // must be released first.
  CoTaskMemFree(*array);
  *array = nullptr;
}

void FreeVariants(VARIANT** values, DWORD count) noexcept {
  if (*values) {
    for (DWORD i = 0; i < count; ++i) VariantClear(&(*values)[i]);
  }
  FreeArray(values);
}

void FreeStrings(LPWSTR** strings, DWORD count) noexcept {
  // A null array is skipped whatever the count says, since the loop would index through it.
  if (*strings) {
    for (DWORD i = 0; i < count; ++i) CoTaskMemFree((*strings)[i]);
  }
  FreeArray(strings);
}

void FreeString(LPWSTR* text) noexcept {
  CoTaskMemFree(*text);
  *text = nullptr;
}

}  // namespace

void ClearHdaRecord(OPCHDA_ITEM* record) noexcept {
  FreeArray(&record->pftTimeStamps);
  FreeArray(&record->pwQualities);
  FreeVariants(&record->pvDataValues, record->dwCount);
  record->dwCount = 0;
}

void ClearHdaRecord(OPCHDA_ATTRIBUTE* record) noexcept {
  FreeArray(&record->ftTimeStamps);
  FreeVariants(&record->vAttributeValues, record->dwNumValues);
  record->dwNumValues = 0;
}

void ClearHdaRecord(OPCHDA_MODIFIEDITEM* record) noexcept {
  FreeArray(&record->pftTimeStamps);
  FreeArray(&record->pwQualities);
  FreeVariants(&record->pvDataValues, record->dwCount);
  FreeArray(&record->pftModificationTime);
  FreeArray(&record->pEditType);
  FreeStrings(&record->szUser, record->dwCount);
  // Zeroed last, because the VARIANT and user-string loops above both take their length from it.
  record->dwCount = 0;
}

void ClearHdaRecord(OPCHDA_ANNOTATION* record) noexcept {
  FreeArray(&record->ftTimeStamps);
  FreeStrings(&record->szAnnotation, record->dwNumValues);
  FreeArray(&record->ftAnnotationTime);
  FreeStrings(&record->szUser, record->dwNumValues);
  record->dwNumValues = 0;
}

void ClearHdaRecord(ONEVENTSTRUCT* record) noexcept {
  FreeString(&record->szSource);
  FreeString(&record->szMessage);
  FreeString(&record->szConditionName);
  FreeString(&record->szSubconditionName);
  FreeString(&record->szActorID);
  FreeVariants(&record->pEventAttributes, record->dwNumEventAttrs);
  record->dwNumEventAttrs = 0;
}

}  // namespace tvx::convert
