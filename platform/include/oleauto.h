// OLE Automation runtime: BSTR, VARIANT and SAFEARRAY functions.
#pragma once

#include <oaidl.h>
#include "platform/oleauto_api.h"
#include "platform/typelib_api.h"
