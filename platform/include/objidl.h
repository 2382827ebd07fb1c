// The core COM interfaces: IMalloc and the string and object enumerators (and IUnknown).
#pragma once

#include <unknwn.h>
#include "platform/interfaces_core.h"
