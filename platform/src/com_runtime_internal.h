// What other parts of the platform layer may ask of the apartment bookkeeping.
#pragma once

namespace tvx::platform {

// True while CoInitialize(Ex) is in force on the calling thread.
bool IsComInitializedOnThisThread();

}  // namespace tvx::platform
