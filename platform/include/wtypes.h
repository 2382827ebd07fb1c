// The base types of COM and OLE Automation: BSTR, VARIANT, SAFEARRAY, CY, DECIMAL, GUIDs.
#pragma once

#include "platform/basetypes.h"
#include "platform/com_decl.h"
#include "platform/errors.h"
#include <guiddef.h>
#include "platform/idl_types.h"
#include "platform/automation_types.h"
