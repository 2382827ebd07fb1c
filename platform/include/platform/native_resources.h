// Native stand-in: how a module carries its resources.
//
// cmake/NativeResources.cmake generates, for each module that has resources, one source file
// that defines the table below and exports it under TVX_NATIVE_RESOURCE_TABLE_SYMBOL.
// FindResource looks the symbol up in the module itself (dlsym, checked to belong to that
// module), so every module answers only for its own resources.
#pragma once

#define TVX_NATIVE_RESOURCE_TABLE_SYMBOL "tvx_module_resource_table"
#define TVX_NATIVE_RESOURCE_TABLE_MAGIC 0x53455254u  // "TRES"

// One resource. The type and the name are each either a number (text null) or an upper-case
// text (number 0), as the resource compiler records them.
struct TvxNativeResource {
  const char16_t* typeText;
  unsigned typeId;
  const char16_t* nameText;
  unsigned nameId;
  const unsigned char* data;
  unsigned size;
};

struct TvxNativeResourceTable {
  unsigned magic;
  unsigned count;
  const TvxNativeResource* entries;
};
