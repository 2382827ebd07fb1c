// Native stand-in for the Windows SDK's master header: base types, errors, kernel services
// (synchronisation, text conversion, time, registry) and, as on Windows unless
// WIN32_LEAN_AND_MEAN is defined, the COM and OLE Automation headers.
#pragma once

#include "platform/basetypes.h"
#include "platform/com_decl.h"
#include "platform/errors.h"
#include <guiddef.h>
#include "platform/environment_api.h"
#include "platform/locale_ids.h"
#include "platform/message_api.h"
#include "platform/module_api.h"
#include "platform/registry_api.h"
#include "platform/string_api.h"
#include "platform/sync_api.h"
#include "platform/time_api.h"
#include <rpc.h>

#if !defined(WIN32_LEAN_AND_MEAN) || defined(INC_OLE2)
#include <ole2.h>
#endif
