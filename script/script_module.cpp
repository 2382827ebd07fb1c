// The entry points of TVXHDAScript.dll; its registration script is TVXHDAScript.rgs.
#include "TVXHDAScript.h"
#include "module/single_class_module.h"
#include "script/script_class_factory.h"

TVX_SINGLE_CLASS_MODULE(CLSID_TarvixHDAScript, tvx::script::CScriptClassFactory::Create, 101)
