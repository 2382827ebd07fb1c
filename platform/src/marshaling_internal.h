// What class loading needs of the marshalling layer.
#pragma once

#include <objbase.h>

namespace tvx::platform {

// The process's Global Interface Table (what CoCreateInstance of CLSID_StdGlobalInterfaceTable
// hands out); its references are not counted.
IGlobalInterfaceTable* ProcessGlobalInterfaceTable();

}  // namespace tvx::platform
