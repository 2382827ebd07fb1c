// The class object of the sample historian: makes CTVXHDASimServer sessions.
#pragma once

#include "com/simple_class_factory.h"
#include "sim/sim_server.h"

namespace tvx::sim {

using CTVXHDASimClassFactory = com::CSimpleClassFactory<&CTVXHDASimServer::Create>;

}  // namespace tvx::sim
