// The DLL's own source: the module library holds the code, and this hooks its DllMain up as the
// entry point where the platform needs that done explicitly.
#include "module/module_exports.h"
#include "platform/portable/dll_entry.h"

TVX_DLL_ENTRY_POINT(DllMain)
