// Makes the DEFINE_GUIDs that follow define their GUIDs.
#ifndef INITGUID
#define INITGUID
#endif
#include <guiddef.h>
