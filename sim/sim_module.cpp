// The sample historian's DLL entry points; its registration script is TVXHDASim.rgs.
#include "TVXHDASim.h"
#include "module/single_class_module.h"
#include "sim/sim_class_factory.h"

TVX_SINGLE_CLASS_MODULE(CLSID_TVXHDASim, tvx::sim::CTVXHDASimClassFactory::Create, 101)
