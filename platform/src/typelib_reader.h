// Reads the parts of a binary type library ("MSFT" format, as widl and MIDL write it) that
// registration needs.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <string>
#include <vector>

namespace tvx::platform::typelib {

struct TypeDescription {
  TYPEKIND kind = TKIND_ENUM;
  GUID guid{};  // GUID_NULL for a type without one
  WORD flags = 0;  // TYPEFLAGS
  WORD majorVersion = 0;
  WORD minorVersion = 0;
  std::u16string name;
  std::u16string docString;
  bool hasDocString = false;
  DWORD helpContext = 0;
};

struct LibraryDescription {
  TLIBATTR attributes{};
  std::u16string name;
  std::u16string docString;
  bool hasDocString = false;
  std::u16string helpFile;
  bool hasHelpFile = false;
  DWORD helpContext = 0;
  std::vector<TypeDescription> types;
};

// Whether the bytes start like a type library of this format.
bool LooksLikeTypeLibrary(const BYTE* data, size_t size) noexcept;

// TYPE_E_CANTLOADLIBRARY when the bytes are no type library of this format,
// TYPE_E_INVDATAREAD when they are a damaged one (an offset or length outside the data).
HRESULT ReadTypeLibrary(const BYTE* data, size_t size, LibraryDescription* library);

}  // namespace tvx::platform::typelib
