#include "module/self_registration.h"

#include <ole2.h>
#include <oleauto.h>

#include <new>

#include "com/hresult_macros.h"
#include "com/owners.h"
#include "com/registry_key.h"
#include "module/registrar.h"

namespace tvx::module {
namespace {

using registrar::OleString;

bool IsSeparator(OLECHAR c) noexcept { return c == '\\' || c == '/'; }

// Position just after the last path separator (0 when there is none).
size_t FileNameStart(const OleString& path) noexcept {
  for (size_t i = path.size(); i > 0; --i) {
    if (IsSeparator(path[i - 1])) return i;
  }
  return 0;
}

// The path with its file name's extension replaced by ".tlb", or ".tlb" appended when the file
// name has no dot.
OleString TypeLibraryFileBeside(const OleString& modulePath) {
  const size_t nameStart = FileNameStart(modulePath);
  size_t dot = OleString::npos;
  for (size_t i = nameStart; i < modulePath.size(); ++i) {
    if (modulePath[i] == '.') dot = i;
  }
  OleString path = modulePath.substr(0, dot);
  path += OLESTR(".tlb");
  return path;
}

// The directory part of a path, without the final separator.
OleString DirectoryOf(const OleString& path) {
  const size_t nameStart = FileNameStart(path);
  return path.substr(0, nameStart > 0 ? nameStart - 1 : 0);
}

// The library registers under its own locale. Wine's type-library marshaller, which carries the
// dual interfaces across apartments (to a single-threaded client such as VBA or VB6), looks the
// library up under the neutral locale only: the path is entered there too.
HRESULT RegisterNeutralLocale(ITypeLib* library, const OleString& path) {
  TLIBATTR* attributes = nullptr;
  TVX_RETURN_IF_FAILED(library->GetLibAttr(&attributes));
  OLECHAR libraryId[40] = {};
  StringFromGUID2(attributes->guid, libraryId, 40);
  const bool win64 = attributes->syskind == SYS_WIN64;
  library->ReleaseTLibAttr(attributes);
  OleString key = OLESTR("TypeLib\\");
  key += libraryId;
  key += OLESTR("\\1.0\\0\\");
  key += win64 ? OLESTR("win64") : OLESTR("win32");
  com::RegistryKey entry;
  LONG status = RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, entry.put(),
                                nullptr);
  if (status == ERROR_SUCCESS) {
    status = RegSetValueExW(entry.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                            static_cast<DWORD>((path.size() + 1) * sizeof(OLECHAR)));
  }
  return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(status));
}

HRESULT RegisterTypeLibrary(HMODULE module) {
  OleString path;
  TVX_RETURN_IF_FAILED(registrar::GetModulePath(module, &path));
  com::ComPtr<ITypeLib> library;
  // Loaded without registering: registration below names the path and the help directory.
  HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, library.put());
  if (FAILED(hr)) {
    path = TypeLibraryFileBeside(path);
    hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, library.put());
    if (FAILED(hr)) return hr;
  }
  OleString helpDirectory = DirectoryOf(path);
  TVX_RETURN_IF_FAILED(RegisterTypeLib(library.get(), &path[0], &helpDirectory[0]));
  return RegisterNeutralLocale(library.get(), path);
}

}  // namespace

HRESULT RegisterModule(HMODULE module, WORD scriptId) noexcept {
  TVX_RETURN_IF_FAILED(registrar::RunModuleScript(module, scriptId, registrar::ScriptMode::kRegister));
  // The class registers no component categories.
  try {
    return RegisterTypeLibrary(module);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT UnregisterModule(HMODULE module, WORD scriptId) noexcept {
  // Whatever could not be removed stays; unregistration reports success regardless.
  (void)registrar::RunModuleScript(module, scriptId, registrar::ScriptMode::kUnregister);
  return S_OK;
}

}  // namespace tvx::module
