// The sample historian's version: reported by GetHistorianStatus and written into the DLL's
// version block (this header is read by the resource compiler too, so it holds macros only).
#pragma once

#define TVX_SIM_VERSION_MAJOR 1
#define TVX_SIM_VERSION_MINOR 0
#define TVX_SIM_BUILD_NUMBER 1
#define TVX_SIM_VERSION_STRING "1, 0, 0, 1"
