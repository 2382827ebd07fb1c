// COM runtime: task allocator, apartments, security, GUID text.
#pragma once

#include <rpc.h>
#include <rpcndr.h>
#include <wtypes.h>
#include <unknwn.h>
#include <objidl.h>
#include "platform/com_api.h"
#include "platform/class_loading_api.h"
