// The class object of Quenvale.TarvixHDAScript.
#pragma once

#include <windows.h>
#include <ole2.h>

#include "com/simple_class_factory.h"

namespace tvx::script {

// A new script object over a new TVXHDAAuto server object (script_objects.cpp).
HRESULT CreateScriptServer(REFIID riid, void** ppv) noexcept;

using CScriptClassFactory = com::CSimpleClassFactory<&CreateScriptServer>;

}  // namespace tvx::script
