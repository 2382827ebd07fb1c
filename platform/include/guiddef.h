// GUID type and DEFINE_GUID. Deliberately re-read on every inclusion (no include guard around
// DEFINE_GUID): with INITGUID defined, DEFINE_GUID defines the GUID instead of declaring it.
#include "platform/guid.h"

#undef DEFINE_GUID
#ifdef INITGUID
#define DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  EXTERN_C const GUID DECLSPEC_SELECTANY name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}
#else
#define DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) EXTERN_C const GUID name
#endif
