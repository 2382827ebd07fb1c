// The parts of the interpreter that look at a loaded module: its path and its script resource.
#include <cstring>
#include <new>

#include "com/hresult_macros.h"
#include "module/registrar.h"

namespace tvx::registrar {
namespace {

HRESULT LastErrorAsHresult() noexcept {
  const DWORD error = GetLastError();
  return error == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(error);
}

// The script resource as text. ANSI text is converted from the ANSI code page; UTF-16 text starts
// with a byte-order mark. Text ends at the resource's end or at a zero character.
HRESULT LoadScriptText(HMODULE module, WORD resourceId, OleString* text) {
  HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(resourceId), OLESTR("REGISTRY"));
  if (!info) return LastErrorAsHresult();
  const DWORD size = SizeofResource(module, info);
  HGLOBAL handle = LoadResource(module, info);
  const BYTE* data = handle ? static_cast<const BYTE*>(LockResource(handle)) : nullptr;
  if (!data) return LastErrorAsHresult();

  text->clear();
  if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
    const size_t count = (size - 2) / sizeof(OLECHAR);
    text->resize(count);
    std::memcpy(&(*text)[0], data + 2, count * sizeof(OLECHAR));
  } else {
    DWORD length = 0;
    while (length < size && data[length] != 0) ++length;
    if (length == 0) return S_OK;
    const int wide = MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<LPCSTR>(data),
                                         static_cast<int>(length), nullptr, 0);
    if (wide <= 0) return LastErrorAsHresult();
    text->resize(static_cast<size_t>(wide));
    if (MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<LPCSTR>(data), static_cast<int>(length),
                            &(*text)[0], wide) != wide) {
      return LastErrorAsHresult();
    }
  }
  for (size_t i = 0; i < text->size(); ++i) {
    if ((*text)[i] == 0) {
      text->resize(i);
      break;
    }
  }
  return S_OK;
}

HRESULT GetModulePathImpl(HMODULE module, OleString* path) {
  OleString raw(MAX_PATH, OLECHAR(0));
  for (;;) {
    const DWORD capacity = static_cast<DWORD>(raw.size());
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetModuleFileNameW(module, &raw[0], capacity);
    if (length == 0) return LastErrorAsHresult();
    if (length < capacity) {
      raw.resize(length);
      break;
    }
    // Truncated: try again with more room.
    if (capacity >= 32768) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    raw.resize(static_cast<size_t>(capacity) * 2);
  }

  // The long form of the path: a module loaded through an 8.3 path reports that path.
  const DWORD needed = GetLongPathNameW(raw.c_str(), nullptr, 0);
  if (needed == 0) return LastErrorAsHresult();
  OleString longPath(needed, OLECHAR(0));
  const DWORD written = GetLongPathNameW(raw.c_str(), &longPath[0], needed);
  if (written == 0 || written >= needed) return LastErrorAsHresult();
  longPath.resize(written);
  *path = std::move(longPath);
  return S_OK;
}

}  // namespace

HRESULT GetModulePath(HMODULE module, OleString* path) noexcept {
  if (!path) return E_INVALIDARG;
  try {
    return GetModulePathImpl(module, path);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT RunModuleScript(HMODULE module, WORD resourceId, ScriptMode mode) noexcept {
  try {
    OleString script;
    TVX_RETURN_IF_FAILED(LoadScriptText(module, resourceId, &script));
    OleString modulePath;
    TVX_RETURN_IF_FAILED(GetModulePathImpl(module, &modulePath));
    const ScriptVariable variables[] = {{OLESTR("MODULE"), modulePath.c_str()}};
    return RunScript(script.c_str(), mode, variables, 1);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace tvx::registrar
