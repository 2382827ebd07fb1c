// IUnknown and IClassFactory.
#pragma once

#include <wtypes.h>
#include "platform/interfaces_core.h"
