// The sample historian's attribute and aggregate catalogues, as GetItemAttributes and
// GetAggregates hand them out and as the reads check their IDs against.
#pragma once

#include <windows.h>

namespace tvx::sim {

struct AttributeEntry {
  DWORD id;           // tvx::hda::OPCHDA_DATA_TYPE ..
  LPCOLESTR name;
  LPCOLESTR description;
  VARTYPE dataType;   // type of the attribute's values
};

struct AggregateEntry {
  DWORD id;           // tvx::hda::OPCHDA_INTERPOLATIVE ..
  LPCOLESTR name;
  LPCOLESTR description;
};

extern const AttributeEntry kAttributeCatalogue[];
extern const size_t kAttributeCount;
extern const AggregateEntry kAggregateCatalogue[];
extern const size_t kAggregateCount;

// The entry with this ID, or null.
const AttributeEntry* FindAttribute(DWORD id) noexcept;

}  // namespace tvx::sim
