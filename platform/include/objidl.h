// The core COM interfaces: IMalloc, the string and object enumerators (and IUnknown), IMarshal
// and the Global Interface Table.
#pragma once

#include <unknwn.h>
#include "platform/interfaces_core.h"
#include "platform/interfaces_marshal.h"
