#include "module/self_registration.h"

#include <ole2.h>
#include <oleauto.h>

#include <new>

#include "com/hresult_macros.h"
#include "com/owners.h"
#include "com/registry_key.h"
#include "module/per_user_registration.h"
#include "module/registrar.h"

#if defined(_WIN32)
// Declared by oleauto.h of the Windows SDK (Windows Vista SP1 on), not by mingw-w64's.
EXTERN_C HRESULT WINAPI RegisterTypeLibForUser(ITypeLib* library, OLECHAR* fullPath, OLECHAR* helpDirectory);
#endif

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

// The key under which a locale-neutral lookup finds the library:
// TypeLib\{LIBID}\<major>.<minor>\0\<win32|win64>.
HRESULT NeutralLocaleKey(const TLIBATTR& attributes, OleString* key) {
  OLECHAR guid[40];
  if (StringFromGUID2(attributes.guid, guid, 40) == 0) return E_UNEXPECTED;
  const OLECHAR* const platform = attributes.syskind == SYS_WIN64 ? OLESTR("win64") : OLESTR("win32");
  static const OLECHAR kHex[] = OLESTR("0123456789abcdef");
  auto hex = [&](WORD value) {
    OleString text;
    do {
      text.insert(text.begin(), kHex[value & 0xF]);
      value = static_cast<WORD>(value >> 4);
    } while (value != 0);
    return text;
  };
  *key = OleString(OLESTR("TypeLib\\")) + guid + OLESTR("\\") + hex(attributes.wMajorVerNum) + OLESTR(".") +
         hex(attributes.wMinorVerNum) + OLESTR("\\0\\") + platform;
  return S_OK;
}

// RegisterTypeLib writes the library under its own locale (0x0409) only. COM's type-library
// marshaller, which carries every dual-interface call into or out of a single-threaded
// apartment, may look the library up under locale 0 alone; the same file is registered there
// too, so that VBA, VB6 and C++ clients in an STA reach the object through its vtables.
HRESULT RegisterUnderNeutralLocale(ITypeLib* library, const OleString& path) {
  TLIBATTR* attributes = nullptr;
  TVX_RETURN_IF_FAILED(library->GetLibAttr(&attributes));
  const TLIBATTR copy = *attributes;
  library->ReleaseTLibAttr(attributes);
  if (copy.lcid == 0) return S_OK;  // already where a neutral lookup looks
  OleString key;
  TVX_RETURN_IF_FAILED(NeutralLocaleKey(copy, &key));
  com::RegistryKey created;
  LSTATUS status = RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                                   created.put(), nullptr);
  if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
  status = RegSetValueExW(created.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                          static_cast<DWORD>((path.size() + 1) * sizeof(OLECHAR)));
  return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status);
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
  if (registrar::RegisteringForUser()) {
    TVX_RETURN_IF_FAILED(RegisterTypeLibForUser(library.get(), &path[0], &helpDirectory[0]));
  } else {
    TVX_RETURN_IF_FAILED(RegisterTypeLib(library.get(), &path[0], &helpDirectory[0]));
  }
  return RegisterUnderNeutralLocale(library.get(), path);
}

// The type-library calls take paths of fewer than MAX_PATH characters: a module whose path (or
// that of the .tlb beside it) is longer is refused before anything is written.
HRESULT CheckModulePathLength(HMODULE module) {
  OleString path;
  TVX_RETURN_IF_FAILED(registrar::GetModulePath(module, &path));
  if (path.size() >= MAX_PATH || TypeLibraryFileBeside(path).size() >= MAX_PATH) {
    return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  }
  return S_OK;
}

}  // namespace

HRESULT RegisterModule(HMODULE module, WORD scriptId) noexcept {
  try {
    TVX_RETURN_IF_FAILED(CheckModulePathLength(module));
    TVX_RETURN_IF_FAILED(registrar::RunModuleScript(module, scriptId, registrar::ScriptMode::kRegister));
    // The class registers no component categories.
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
