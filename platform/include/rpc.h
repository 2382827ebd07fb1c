// What widl's generated files expect from the RPC runtime header: the base types and GUIDs.
#pragma once

#include "platform/basetypes.h"
#include "platform/com_decl.h"
#include "platform/errors.h"
#include <guiddef.h>
