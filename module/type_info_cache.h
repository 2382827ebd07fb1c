// Type information of the module's type library, loaded through the registry on first use and
// kept per interface until process detach (tvx::com::GetInterfaceTypeInfo, com/dual_dispatch.h).
#pragma once

namespace tvx::module {

// Releases every cached type information. For process detach only: it takes no lock.
void FreeTypeInfoCache() noexcept;

}  // namespace tvx::module
