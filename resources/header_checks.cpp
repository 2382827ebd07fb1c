// The server object implements interfaces of both generated headers, so they must compile
// together. The enumeration values are what clients pass and the HDA server receives unchanged.
#include <windows.h>
#include <ole2.h>

#include "TVXHDAAuto.h"
#include "opchda.h"

static_assert(OPCHDAUp == 1 && OPCHDADown == 2 && OPCHDAIndeterminate == 3, "OPCHDAStatus");
static_assert(OPCEqual == 1 && OPCLess == 2 && OPCLessEqual == 3 && OPCGreater == 4 &&
                  OPCGreaterEqual == 5 && OPCNotEqual == 6,
              "OPCHDAOperator");
static_assert(OPCBranch == 1 && OPCLeaf == 2 && OPCFlat == 3, "OPCBrowseType");
static_assert(OPCNSHierarchical == 1 && OPCNSFlat == 2, "OPCNamespaceType");
static_assert(OPCBrowseUp == 1 && OPCBrowseDown == 2 && OPCBrowseTo == 3, "OPCBrowseDirection");
