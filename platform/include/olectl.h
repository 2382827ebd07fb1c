// Connection points and the error codes of self-registering components.
#pragma once

#include <ole2.h>
#include <ocidl.h>
#include "platform/errors.h"
