// The script object's error texts are built like TVXHDAAuto's (com/error_info.h).
#pragma once

#include "com/error_info.h"

namespace tvx::script {

using com::MessageText;

}  // namespace tvx::script
