// Class identifiers of the COM runtime's own objects.
#pragma once

#include "platform/guid.h"

// The process's Global Interface Table (CoCreateInstance, CLSCTX_INPROC_SERVER).
EXTERN_C const CLSID CLSID_StdGlobalInterfaceTable;
// The unmarshal class that the free-threaded marshaler names for a pointer kept in the process.
EXTERN_C const CLSID CLSID_InProcFreeMarshaler;
