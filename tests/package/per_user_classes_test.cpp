// Run by install_test.sh in a Wine prefix where the package was registered for the user alone
// (register.cmd /user): every class, the type library and the proxy/stub are found through the
// user's classes (HKEY_CURRENT_USER\Software\Classes) and their objects can be made. Wine 8 does
// not read a user's classes into HKEY_CLASSES_ROOT as Windows does, so the program follows the
// entries itself, as COM would: ProgID, CLSID, InprocServer32, DllGetClassObject.
//   per_user_classes_test registered | unregistered
#include <windows.h>
#include <ole2.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "TVXHDAAuto.h"
#include "opchda.h"

namespace {

using Text = std::basic_string<OLECHAR>;

int g_failures = 0;

void Check(bool condition, const char* what) {
  std::printf("%s: %s\n", condition ? "ok" : "FAILED CHECK", what);
  if (!condition) ++g_failures;
}

Text Wide(const char* text) { return Text(text, text + std::strlen(text)); }

Text GuidText(REFGUID guid) {
  OLECHAR text[40];
  return StringFromGUID2(guid, text, 40) ? Text(text) : Text();
}

// The default value of HKCU\Software\Classes\<path>; empty when missing.
Text UserClassesValue(const Text& path) {
  const Text full = Wide("Software\\Classes\\") + path;
  OLECHAR value[1024];
  DWORD bytes = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, full.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value, &bytes) !=
      ERROR_SUCCESS) {
    return Text();
  }
  return Text(value);
}

using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

// The class object of `clsidText` from the DLL its user entry names, asked for `iid`; for a class
// factory also an instance when `makeInstance`.
bool MakeClassObject(const Text& clsidText, REFIID iid, bool makeInstance = true) {
  CLSID clsid;
  if (FAILED(CLSIDFromString(clsidText.c_str(), &clsid))) return false;
  const Text path = UserClassesValue(Wide("CLSID\\") + clsidText + Wide("\\InprocServer32"));
  if (path.empty()) return false;
  HMODULE module = LoadLibraryW(path.c_str());
  if (!module) return false;
  auto getClassObject = reinterpret_cast<GetClassObjectFn>(
      reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
  IUnknown* object = nullptr;
  if (!getClassObject || FAILED(getClassObject(clsid, iid, reinterpret_cast<void**>(&object)))) return false;
  bool made = true;
  IClassFactory* factory = nullptr;
  if (makeInstance && IsEqualIID(iid, IID_IClassFactory) && SUCCEEDED(object->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&factory)))) {
    IUnknown* instance = nullptr;
    made = SUCCEEDED(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&instance)));
    if (instance) instance->Release();
    factory->Release();
  }
  object->Release();
  return made;
}

}  // namespace

int main(int argc, char** argv) {
  const bool registered = argc > 1 && std::strcmp(argv[1], "registered") == 0;
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // The script object makes its TVXHDAAuto object by ProgID through COM, which under Wine cannot
  // see the user's classes: of it, the class object is made.
  const struct {
    const char* progId;
    bool makeInstance;
  } classes[] = {{"Quenvale.TarvixHDAAuto", true}, {"Quenvale.TarvixHDASim", true}, {"Quenvale.TarvixHDAScript", false}};
  for (const auto& entry : classes) {
    const Text clsid = UserClassesValue(Wide(entry.progId) + Wide("\\CLSID"));
    std::string what = std::string(entry.progId) + (registered ? " made from the user's entries" : " gone from the user's classes");
    Check(registered ? MakeClassObject(clsid, IID_IClassFactory, entry.makeInstance) : clsid.empty(), what.c_str());
  }
  if (registered) {
    // The type library, and the proxy/stub of the historian's interfaces (IOPCHDA_Server).
    const Text library = UserClassesValue(Wide("TypeLib\\") + GuidText(LIBID_OPCHDAAutomation) + Wide("\\1.0\\0\\") +
                                          Wide(sizeof(void*) == 8 ? "win64" : "win32"));
    ITypeLib* typeLibrary = nullptr;
    Check(!library.empty() && SUCCEEDED(LoadTypeLib(library.c_str(), &typeLibrary)), "the type library among the user's classes");
    if (typeLibrary) typeLibrary->Release();
    const Text proxy = UserClassesValue(Wide("Interface\\") + GuidText(IID_IOPCHDA_Server) + Wide("\\ProxyStubClsid32"));
    Check(!proxy.empty() && MakeClassObject(proxy, IID_IPSFactoryBuffer), "the proxy/stub of IOPCHDA_Server from the user's entries");
  }
  CoUninitialize();
  std::printf(g_failures == 0 ? "RESULT: PASS\n" : "RESULT: FAIL\n");
  return g_failures == 0 ? 0 : 1;
}
