// The registration-script interpreter under any text: variable expansion, the parser, and the
// whole script run against the native in-memory registry in both modes. Every input must end
// with S_OK, the syntax-error code, a registry error or E_OUTOFMEMORY, leave no task memory
// behind, and never crash; the registry is put back to its fresh state after each input.
#include <windows.h>

#include <new>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "module/registrar.h"
#include "module/registration_script.h"
#include "platform/test_hooks.h"

namespace {

using tvx::registrar::kScriptSyntaxError;
using tvx::registrar::OleString;
using tvx::registrar::ScriptMode;
using tvx::registrar::ScriptRoot;
using tvx::registrar::ScriptVariable;

bool Documented(HRESULT hr) {
  return hr == S_OK || hr == kScriptSyntaxError || hr == E_OUTOFMEMORY ||
         HRESULT_FACILITY(hr) == FACILITY_WIN32;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tvx::fuzz::InitializeProcess();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const LONG live = tvx::fuzz::LiveAllocations();
  {
    const bool wide = in.ConsumeIntegralInRange<int>(0, 7) == 0;
    const std::string value = in.ConsumeRandomLengthString(24);
    const std::string bytes = in.ConsumeRemainingBytesAsString();
    // Mostly one character per byte (the scripts are ASCII); at times any UTF-16 units.
    OleString script;
    if (wide) {
      for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        script.push_back(static_cast<OLECHAR>(static_cast<unsigned char>(bytes[i]) |
                                              (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    } else {
      for (unsigned char c : bytes) script.push_back(static_cast<OLECHAR>(c));
    }
    OleString moduleValue;
    for (unsigned char c : value) moduleValue.push_back(static_cast<OLECHAR>(c ? c : 'x'));
    const ScriptVariable variables[] = {{OLESTR("MODULE"), moduleValue.c_str()},
                                        {OLESTR("NAME"), OLESTR("it's")}};

    try {
      OleString expanded;
      HRESULT hr = tvx::registrar::ExpandVariables(script.c_str(), variables, 2, &expanded);
      TVX_FUZZ_CHECK(hr == S_OK || hr == kScriptSyntaxError);
      if (SUCCEEDED(hr)) {
        std::vector<ScriptRoot> roots;
        hr = tvx::registrar::ParseScript(expanded, &roots);
        TVX_FUZZ_CHECK(hr == S_OK || hr == kScriptSyntaxError);
      }
    } catch (const std::bad_alloc&) {
    }

    // The whole interpreter: parsed scripts are written and removed again; a malformed one must
    // write nothing (checked by the unit tests; here only that nothing breaks).
    HRESULT hr = tvx::registrar::RunScript(script.c_str(), ScriptMode::kRegister, variables, 2);
    TVX_FUZZ_CHECK(Documented(hr));
    hr = tvx::registrar::RunScript(script.c_str(), ScriptMode::kUnregister, variables, 2);
    TVX_FUZZ_CHECK(Documented(hr));
    tvx::platform::hooks::ResetRegistry();
  }
  TVX_FUZZ_CHECK(tvx::fuzz::LiveAllocations() == live);
  return 0;
}
