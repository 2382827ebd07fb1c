// HRESULT and Win32 error codes.
#pragma once

#include "platform/errors.h"
