// Connection points.
#pragma once

#include <oaidl.h>
#include "platform/interfaces_connection.h"
