// OLE Automation interfaces (IDispatch, ITypeInfo, ITypeLib, ITypeComp, IEnumVARIANT, the error
// information interfaces) and the type-information records.
#pragma once

#include <objidl.h>
#include "platform/automation_types.h"
#include "platform/typeinfo_types.h"
#include "platform/interfaces_automation.h"
#include "platform/error_info_api.h"
