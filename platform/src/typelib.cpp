// Native type libraries: loading (from a file or a module's TYPELIB resource), the ITypeLib that
// describes what was read, and registration under HKEY_CLASSES_ROOT\TypeLib and \Interface.
#include <windows.h>
#include <oleauto.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "system_internal.h"
#include "typelib_reader.h"

using tvx::platform::system::EqualNoCase;
using tvx::platform::system::ReadClassesString;
using tvx::platform::system::WideString;
using tvx::platform::system::WideToUtf8;
using tvx::platform::typelib::LibraryDescription;
using tvx::platform::typelib::TypeDescription;

namespace {

// The Automation marshalers: for interfaces described as OLE-automation compatible (dual ones
// included), and for pure dispinterfaces.
constexpr const char16_t* kAutomationMarshaler = u"{00020424-0000-0000-C000-000000000046}";
constexpr const char16_t* kDispatchMarshaler = u"{00020420-0000-0000-C000-000000000046}";

// COM object that owns one parsed LibraryDescription and answers ITypeLib queries from it. The
// description is not modified after construction, so the reference count is the only state that
// changes.
class NativeTypeLib final : public ITypeLib {
 public:
  explicit NativeTypeLib(LibraryDescription library) : library_(std::move(library)) {}

  // Gives Register and UnRegisterTypeLib the full description, which the ITypeLib methods expose
  // only in part. The reference is valid only while the caller holds a reference to the object.
  const LibraryDescription& library() const { return library_; }

  // The output is cleared before the interface check, so a refused request leaves null rather than
  // an old pointer. On success the caller owns the reference added here.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_ITypeLib)) return E_NOINTERFACE;
    AddRef();
    *ppv = static_cast<ITypeLib*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() noexcept override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() noexcept override {
    // The result is kept in a local because the member no longer exists once the object has
    // deleted itself. Comparing this one decremented value also means that exactly one thread sees
    // zero.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  UINT STDMETHODCALLTYPE GetTypeInfoCount() noexcept override { return static_cast<UINT>(library_.types.size()); }

  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, ITypeInfo** ppTInfo) noexcept override {
    if (!ppTInfo) return E_INVALIDARG;
    *ppTInfo = nullptr;
    return index < library_.types.size() ? E_NOTIMPL : TYPE_E_ELEMENTNOTFOUND;
  }

  HRESULT STDMETHODCALLTYPE GetTypeInfoType(UINT index, TYPEKIND* pTKind) noexcept override {
    if (!pTKind) return E_INVALIDARG;
    if (index >= library_.types.size()) return TYPE_E_ELEMENTNOTFOUND;
    *pTKind = library_.types[index].kind;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTinfo) noexcept override {
    if (!ppTinfo) return E_INVALIDARG;
    *ppTinfo = nullptr;
    for (const TypeDescription& type : library_.types) {
      // A null GUID is reported as not found even if a type in the library carries it, because it
      // identifies no type.
      if (IsEqualGUID(type.guid, guid) && !IsEqualGUID(guid, GUID_NULL)) return E_NOTIMPL;
    }
    return TYPE_E_ELEMENTNOTFOUND;
  }

  // The attributes live in task memory until ReleaseTLibAttr.
  HRESULT STDMETHODCALLTYPE GetLibAttr(TLIBATTR** ppTLibAttr) noexcept override {
    if (!ppTLibAttr) return E_INVALIDARG;
    *ppTLibAttr = nullptr;
    auto* attributes = static_cast<TLIBATTR*>(CoTaskMemAlloc(sizeof(TLIBATTR)));
    if (!attributes) return E_OUTOFMEMORY;
    *attributes = library_.attributes;
    *ppTLibAttr = attributes;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetTypeComp(ITypeComp** ppTComp) noexcept override {
    if (ppTComp) *ppTComp = nullptr;
    return E_NOTIMPL;
  }

  // index -1 describes the library itself. Absent texts come back as null strings.
  HRESULT STDMETHODCALLTYPE GetDocumentation(INT index, BSTR* pBstrName, BSTR* pBstrDocString,
                                             DWORD* pdwHelpContext, BSTR* pBstrHelpFile) noexcept override {
    // The texts are first chosen as pointers into library_, where null means absent. Strings are
    // allocated only afterwards, and only for the outputs the caller asked for.
    const WideString* name = nullptr;
    const WideString* doc = nullptr;
    DWORD helpContext = 0;
    if (index == -1) {
      name = &library_.name;
      doc = library_.hasDocString ? &library_.docString : nullptr;
      helpContext = library_.helpContext;
    } else if (index >= 0 && static_cast<size_t>(index) < library_.types.size()) {
      const TypeDescription& type = library_.types[static_cast<size_t>(index)];
      name = &type.name;
      doc = type.hasDocString ? &type.docString : nullptr;
      helpContext = type.helpContext;
    } else {
      return TYPE_E_ELEMENTNOTFOUND;
    }
    // The help file belongs to the library, so a type's documentation returns the same one as
    // index -1.
    const WideString* helpFile = library_.hasHelpFile ? &library_.helpFile : nullptr;
    // New strings collect here and reach the caller only once all of them exist. A failed
    // allocation therefore leaves the caller's variables untouched.
    BSTR names[3] = {nullptr, nullptr, nullptr};
    const WideString* sources[3] = {name, doc, helpFile};
    BSTR* targets[3] = {pBstrName, pBstrDocString, pBstrHelpFile};
    for (int i = 0; i < 3; ++i) {
      if (!targets[i] || !sources[i]) continue;
      names[i] = SysAllocStringLen(sources[i]->c_str(), static_cast<UINT>(sources[i]->size()));
      if (!names[i]) {
        // Entries not yet allocated are still null, which SysFreeString accepts, so the whole
        // array can be freed whichever allocation failed.
        for (BSTR allocated : names) SysFreeString(allocated);
        return E_OUTOFMEMORY;
      }
    }
    for (int i = 0; i < 3; ++i) {
      // A requested text that the library lacks is written as null here, so the caller's variable
      // does not keep its old content.
      if (targets[i]) *targets[i] = names[i];
    }
    if (pdwHelpContext) *pdwHelpContext = helpContext;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE IsName(LPOLESTR, ULONG, BOOL* pfName) noexcept override {
    if (pfName) *pfName = FALSE;
    return E_NOTIMPL;
  }

  HRESULT STDMETHODCALLTYPE FindName(LPOLESTR, ULONG, ITypeInfo**, MEMBERID*, USHORT* pcFound) noexcept override {
    if (pcFound) *pcFound = 0;
    return E_NOTIMPL;
  }

  void STDMETHODCALLTYPE ReleaseTLibAttr(TLIBATTR* pTLibAttr) noexcept override { CoTaskMemFree(pTLibAttr); }

 private:
  // Private, so the object cannot live on the stack or be deleted from outside; Release is the one
  // place that destroys it.
  ~NativeTypeLib() = default;

  LibraryDescription library_;
  // Starts at one: the creator already holds a reference. Load passes it to its caller, which must
  // either hand it on, as LoadTypeLibEx does, or call Release.
  std::atomic<ULONG> references_{1};
};

// True only for a regular file, following symbolic links; an empty path or a directory gives
// false.
bool FileExists(const WideString& path) {
  struct stat st;
  return !path.empty() && stat(WideToUtf8(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Up to `limit` bytes from the start of the file.
bool ReadFile(const WideString& path, size_t limit, std::vector<BYTE>* bytes) {
  // Opening in binary mode and seeking to the end gives the size, which is then capped by the
  // limit. The vector is resized to that count, so earlier contents do not survive. An empty file
  // succeeds with an empty vector, while a read that comes up short sets the stream's fail state
  // and returns false.
  std::ifstream file(WideToUtf8(path), std::ios::binary);
  if (!file) return false;
  file.seekg(0, std::ios::end);
  const std::streamoff size = file.tellg();
  if (size < 0) return false;
  file.seekg(0, std::ios::beg);
  bytes->resize(std::min<size_t>(static_cast<size_t>(size), limit));
  if (!bytes->empty()) file.read(reinterpret_cast<char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
  return static_cast<bool>(file);
}

// Checks the four-byte ELF signature. Shorter input, including an empty file, is simply not ELF.
bool IsElf(const std::vector<BYTE>& bytes) {
  return bytes.size() >= 4 && bytes[0] == 0x7F && bytes[1] == 'E' && bytes[2] == 'L' && bytes[3] == 'F';
}

// The file a library path names, and the resource number for a module ("path\<n>": n; else 1).
bool SplitLibraryPath(const WideString& text, WideString* file, WORD* resource) {
  *resource = 1;
  // The whole text is tried as a file first, so a file whose own name ends in a backslash and
  // digits wins over the reading as module plus resource number.
  if (FileExists(text)) {
    *file = text;
    return true;
  }
  const size_t slash = text.rfind(u'\\');
  // At least one and at most five characters may follow the backslash. Five digits reach 99999 at
  // most, so the sum below cannot overflow before it is checked against 0xFFFF. For "mod.so\12"
  // the distance from the backslash to the end is 3, and the loop yields 1, then 12.
  if (slash == WideString::npos || slash + 1 == text.size() || text.size() - slash > 6) return false;
  unsigned number = 0;
  for (size_t i = slash + 1; i < text.size(); ++i) {
    if (text[i] < u'0' || text[i] > u'9') return false;
    number = number * 10 + static_cast<unsigned>(text[i] - u'0');
  }
  // Resource numbers run from 1 to 65535, and the part before the backslash must itself be an
  // existing file. Until all of this holds, the file output stays unwritten.
  if (number == 0 || number > 0xFFFF || !FileExists(text.substr(0, slash))) return false;
  *file = text.substr(0, slash);
  *resource = static_cast<WORD>(number);
  return true;
}

// The TYPELIB resource of a module, copied out. A module already loaded (the program itself
// included) is read where it is; any other is loaded for the time of the call.
HRESULT ReadTypeLibraryResource(const WideString& modulePath, WORD resource, std::vector<BYTE>* bytes) {
  HMODULE module = LoadLibraryW(modulePath.c_str());
  // Only a successful LoadLibraryW adds a reference that has to be given back. GetModuleHandleW
  // adds none, so calling FreeLibrary after that fallback would drop a reference held by other
  // code.
  const bool loadedHere = module != nullptr;
  if (!module) module = GetModuleHandleW(modulePath.c_str());
  if (!module) return TYPE_E_CANTLOADLIBRARY;
  HRESULT hr = TYPE_E_CANTLOADLIBRARY;
  if (HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(resource), u"TYPELIB")) {
    const DWORD size = SizeofResource(module, info);
    HGLOBAL handle = LoadResource(module, info);
    const BYTE* data = handle ? static_cast<const BYTE*>(LockResource(handle)) : nullptr;
    if (data) {
      // The resource data lies inside the module's image, which may be unmapped by the FreeLibrary
      // below, so the bytes have to be copied before that call.
      bytes->assign(data, data + size);
      hr = S_OK;
    }
  }
  if (loadedHere) FreeLibrary(module);
  return hr;
}

// Turns a path into a library object in three steps: split off the resource number, obtain the raw
// type library bytes, and parse them. On success the caller owns the single reference.
// std::bad_alloc from the strings and vectors passes through, so callers need a handler for it.
HRESULT Load(LPCOLESTR szFile, NativeTypeLib** library) {
  WideString file;
  WORD resource = 1;
  if (!SplitLibraryPath(szFile, &file, &resource)) return TYPE_E_CANTLOADLIBRARY;
  std::vector<BYTE> bytes;
  // Four bytes are enough to recognise a module, which avoids reading a large binary whole. Any
  // other file is read again in full, with a limit of the largest size_t, and treated as a bare
  // type library.
  if (!ReadFile(file, 4, &bytes)) return TYPE_E_CANTLOADLIBRARY;
  if (!IsElf(bytes) && !ReadFile(file, static_cast<size_t>(-1), &bytes)) return TYPE_E_CANTLOADLIBRARY;
  if (IsElf(bytes)) {
    // The resource bytes replace the four signature bytes in the same vector, so the parser below
    // gets its input from one place in both cases.
    const HRESULT hr = ReadTypeLibraryResource(file, resource, &bytes);
    if (FAILED(hr)) return hr;
  }
  LibraryDescription description;
  const HRESULT hr = tvx::platform::typelib::ReadTypeLibrary(bytes.data(), bytes.size(), &description);
  if (FAILED(hr)) return hr;
  *library = new (std::nothrow) NativeTypeLib(std::move(description));
  return *library ? S_OK : E_OUTOFMEMORY;
}

// Lower-case digits without prefix or leading zeros, the spelling used in version and locale key
// names: 0x0409 becomes "409" and 0 becomes "0". Eight digits and the terminator fit the buffer.
WideString Hex(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof(text), "%x", static_cast<unsigned>(value));
  return WideString(text, text + std::char_traits<char>::length(text));
}

WideString Decimal(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof(text), "%u", static_cast<unsigned>(value));
  return WideString(text, text + std::char_traits<char>::length(text));
}

WideString GuidText(REFGUID guid) {
  OLECHAR text[39];  // the braced form and its terminator
  StringFromGUID2(guid, text, 39);
  return WideString(text);
}

// Both halves are hexadecimal, so version 1.10 in decimal gives the key name "1.a". ParseVersion
// reads the same form back.
WideString VersionText(WORD major, WORD minor) { return Hex(major) + u"." + Hex(minor); }

// Maps a platform kind to the key name under the locale key. An unlisted kind gives null, which
// must be checked before it is joined to a string; Register and UnRegisterTypeLib do so before
// they touch the registry.
const char16_t* SysKindKey(SYSKIND kind) {
  switch (kind) {
    case SYS_WIN16:
      return u"win16";
    case SYS_WIN32:
      return u"win32";
    case SYS_MAC:
      return u"mac";
    case SYS_WIN64:
      return u"win64";
  }
  return nullptr;
}

// Sets the unnamed value (or the named one) of HKEY_CLASSES_ROOT\<path>, creating the key.
LONG SetClassesString(const WideString& path, const char16_t* valueName, const WideString& text) {
  HKEY key = nullptr;
  LONG status = RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return status;
  // The registry counts REG_SZ data in bytes including the terminator, so a three-character text
  // is stored as (3 + 1) * 2 = 8 bytes.
  status = RegSetValueExW(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
  RegCloseKey(key);
  return status;
}

bool KeyExists(const WideString& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// A key that cannot be opened also counts as 0. Where an absent key must be told apart from an
// empty one, KeyExists has to be asked as well.
DWORD SubkeyCount(const WideString& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  DWORD count = 0;
  RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr);
  RegCloseKey(key);
  return count;
}

// Collects the names into a vector before returning, so callers can open or delete keys without
// disturbing a running enumeration. A key that cannot be opened gives an empty list.
std::vector<WideString> Subkeys(const WideString& path) {
  std::vector<WideString> names;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
  for (DWORD i = 0;; ++i) {
    WCHAR name[256];
    // Set again on each pass, because RegEnumKeyExW takes the buffer size in this variable and
    // overwrites it with the length of the name.
    DWORD length = 256;
    if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, length);
  }
  RegCloseKey(key);
  return names;
}

// Decides which types get an Interface key: dispinterfaces, and plain interfaces marked dual or
// OLE-automation compatible. Register and UnRegisterTypeLib share this test, so removal looks at
// the same set that registration wrote.
bool RegistersInterface(const TypeDescription& type) {
  if (IsEqualGUID(type.guid, GUID_NULL)) return false;
  if (type.kind == TKIND_DISPATCH) return true;
  return type.kind == TKIND_INTERFACE && (type.flags & (TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDUAL)) != 0;
}

const char16_t* MarshalerOf(const TypeDescription& type) {
  // A dual interface described as TKIND_DISPATCH still gets the automation marshaler, since the
  // dual flag shows that it also has a vtable part.
  return (type.kind == TKIND_DISPATCH && !(type.flags & TYPEFLAG_FDUAL)) ? kDispatchMarshaler : kAutomationMarshaler;
}

HRESULT FromStatus(LONG status) {
  return status == ERROR_SUCCESS ? S_OK : TYPE_E_REGISTRYACCESS;
}

// Accepts both separators: "/opt/a/x.tlb" gives "/opt/a". A bare file name gives an empty string.
WideString DirectoryOf(const WideString& path) {
  const size_t separator = path.find_last_of(u"\\/");
  return separator == WideString::npos ? WideString() : path.substr(0, separator);
}

// Writes the version, locale and platform keys first, then one Interface key for each eligible
// type. Each step runs only while hr is a success, so the first failure stops the work and is
// returned; keys written up to then stay in place.
HRESULT Register(const LibraryDescription& library, const WideString& path, const WideString* helpDirectory) {
  const TLIBATTR& attributes = library.attributes;
  const WideString libid = GuidText(attributes.guid);
  const WideString versionText = VersionText(attributes.wMajorVerNum, attributes.wMinorVerNum);
  const WideString versionKey = u"TypeLib\\" + libid + u"\\" + versionText;
  const char16_t* kindKey = SysKindKey(attributes.syskind);
  // Checked before the first write, so an unknown platform kind leaves the registry unchanged.
  if (!kindKey) return TYPE_E_REGISTRYACCESS;

  const WideString& title = library.hasDocString ? library.docString : library.name;
  HRESULT hr = FromStatus(SetClassesString(versionKey, nullptr, title));
  if (SUCCEEDED(hr)) {
    hr = FromStatus(SetClassesString(versionKey + u"\\" + Hex(attributes.lcid) + u"\\" + kindKey, nullptr, path));
  }
  if (SUCCEEDED(hr)) hr = FromStatus(SetClassesString(versionKey + u"\\FLAGS", nullptr, Decimal(attributes.wLibFlags)));
  // Without a help directory of its own a registration keeps the one already written.
  WideString existing;
  // A null pointer means that no directory was given, whereas a pointer to an empty string is a
  // given value and is written. With neither a given nor a stored directory, the library's own
  // directory is used.
  const bool keepHelpDirectory = !helpDirectory && ReadClassesString(versionKey + u"\\HELPDIR", &existing);
  if (SUCCEEDED(hr) && !keepHelpDirectory) {
    hr = FromStatus(SetClassesString(versionKey + u"\\HELPDIR", nullptr, helpDirectory ? *helpDirectory : DirectoryOf(path)));
  }
  for (const TypeDescription& type : library.types) {
    if (FAILED(hr)) break;
    if (!RegistersInterface(type)) continue;
    const WideString key = u"Interface\\" + GuidText(type.guid);
    hr = FromStatus(SetClassesString(key, nullptr, type.name));
    if (SUCCEEDED(hr)) hr = FromStatus(SetClassesString(key + u"\\ProxyStubClsid", nullptr, MarshalerOf(type)));
    if (SUCCEEDED(hr)) hr = FromStatus(SetClassesString(key + u"\\ProxyStubClsid32", nullptr, MarshalerOf(type)));
    // This entry names the owning library. UnRegisterTypeLib compares it with its own id before it
    // deletes the interface key.
    if (SUCCEEDED(hr)) hr = FromStatus(SetClassesString(key + u"\\TypeLib", nullptr, libid));
    if (SUCCEEDED(hr)) hr = FromStatus(SetClassesString(key + u"\\TypeLib", u"Version", versionText));
  }
  return hr;
}

// Parses "<major>.<minor>" in hexadecimal.
bool ParseVersion(const WideString& text, WORD* major, WORD* minor) {
  const size_t dot = text.find(u'.');
  if (dot == WideString::npos || dot == 0 || dot + 1 == text.size()) return false;
  DWORD parts[2] = {0, 0};
  size_t start[2] = {0, dot + 1};
  size_t end[2] = {dot, text.size()};
  for (int p = 0; p < 2; ++p) {
    // Four hexadecimal digits are the most a WORD can hold, so the casts below lose nothing. For
    // "1.a" the parts become 1 and 10. A second dot, as in "1.2.3", falls into the minor part and
    // is rejected as a non-digit.
    if (end[p] - start[p] > 4) return false;
    for (size_t i = start[p]; i < end[p]; ++i) {
      const char16_t c = text[i];
      DWORD digit = 0;
      if (c >= u'0' && c <= u'9') {
        digit = c - u'0';
      } else if (c >= u'a' && c <= u'f') {
        digit = c - u'a' + 10;
      } else if (c >= u'A' && c <= u'F') {
        digit = c - u'A' + 10;
      } else {
        return false;
      }
      parts[p] = parts[p] * 16 + digit;
    }
  }
  *major = static_cast<WORD>(parts[0]);
  *minor = static_cast<WORD>(parts[1]);
  return true;
}

// Takes the pointer size of this build as its platform, so a 64-bit process looks for win64
// entries first.
SYSKIND OwnSysKind() { return sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32; }

// Finds the file path for a library in two stages: first the best version, then the locale and
// platform within it. The version is not reconsidered, so if the chosen one has no matching path
// the search fails even when a lower minor version has one.
HRESULT FindRegisteredPath(REFGUID guid, WORD major, WORD minor, LCID lcid, WideString* path) {
  const WideString libraryKey = u"TypeLib\\" + GuidText(guid);
  bool found = false;
  WORD bestMinor = 0;
  WideString bestVersion;
  for (const WideString& name : Subkeys(libraryKey)) {
    WORD keyMajor = 0;
    WORD keyMinor = 0;
    // The major version must match exactly and the minor must be at least the one requested. With
    // 1.2 requested and keys 1.1, 1.3, 1.a and 2.0 present, 1.3 and 1.a qualify and 1.a wins,
    // since it is compared as the number 10.
    if (!ParseVersion(name, &keyMajor, &keyMinor) || keyMajor != major || keyMinor < minor) continue;
    if (!found || keyMinor > bestMinor) {
      found = true;
      bestMinor = keyMinor;
      // Keeps the key name as it was found rather than rebuilding it, so a name with leading zeros
      // or upper-case digits still opens.
      bestVersion = name;
    }
  }
  if (!found) return TYPE_E_LIBNOTREGISTERED;
  // Goes from specific to general: the exact locale, its primary language, then neutral. For 0x409
  // the mask 0x3FF leaves 9, so the keys tried are "409", "9" and "0".
  const LCID locales[3] = {lcid, static_cast<LCID>(lcid & 0x3FF), 0};
  const SYSKIND kinds[2] = {OwnSysKind(), OwnSysKind() == SYS_WIN64 ? SYS_WIN32 : SYS_WIN64};
  // Locale is the outer loop, so an exact locale for the other platform is preferred to a neutral
  // one for this platform.
  for (LCID locale : locales) {
    for (SYSKIND kind : kinds) {
      const WideString key = libraryKey + u"\\" + bestVersion + u"\\" + Hex(locale) + u"\\" + SysKindKey(kind);
      if (ReadClassesString(key, path)) return S_OK;
    }
  }
  return TYPE_E_LIBNOTREGISTERED;
}

void DeleteClassesTree(const WideString& path) { RegDeleteTreeW(HKEY_CLASSES_ROOT, path.c_str()); }

}  // namespace

HRESULT STDAPICALLTYPE LoadTypeLib(LPCOLESTR szFile, ITypeLib** pptlib) {
  // REGKIND_DEFAULT loads without registering here, because LoadTypeLibEx writes to the registry
  // only for REGKIND_REGISTER.
  return LoadTypeLibEx(szFile, REGKIND_DEFAULT, pptlib);
}

HRESULT STDAPICALLTYPE LoadTypeLibEx(LPCOLESTR szFile, REGKIND regkind, ITypeLib** pptlib) {
  if (!szFile || !pptlib) return E_INVALIDARG;
  *pptlib = nullptr;
  NativeTypeLib* library = nullptr;
  HRESULT hr = S_OK;
  // Running out of memory in the strings and vectors is turned into a result code, so that
  // std::bad_alloc does not leave through the C-style API.
  try {
    hr = Load(szFile, &library);
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  }
  if (FAILED(hr)) return hr;
  if (regkind == REGKIND_REGISTER) {
    // RegisterTypeLib takes a writable string, so it gets a copy instead of the caller's constant
    // text.
    WideString path(szFile);
    hr = RegisterTypeLib(library, &path[0], nullptr);
    if (FAILED(hr)) {
      // Gives up the only reference, which destroys the library. The caller's pointer is still
      // null at this point, because it is set only after registration has succeeded.
      library->Release();
      return hr;
    }
  }
  *pptlib = library;
  return S_OK;
}

HRESULT STDAPICALLTYPE RegisterTypeLib(ITypeLib* ptlib, LPOLESTR szFullPath, LPOLESTR szHelpDir) {
  if (!ptlib || !szFullPath) return E_INVALIDARG;
  // Registration needs the parsed description, which ITypeLib does not offer, so only objects of
  // this implementation are accepted.
  auto* library = dynamic_cast<NativeTypeLib*>(ptlib);
  if (!library) return E_NOTIMPL;
  try {
    const WideString path(szFullPath);
    const WideString helpDirectory = szHelpDir ? WideString(szHelpDir) : WideString();
    // Passing null instead of the empty string tells Register that no help directory was given,
    // which lets it keep a stored one.
    return Register(library->library(), path, szHelpDir ? &helpDirectory : nullptr);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT STDAPICALLTYPE RegisterTypeLibForUser(ITypeLib* ptlib, LPOLESTR szFullPath, LPOLESTR szHelpDir) {
  return RegisterTypeLib(ptlib, szFullPath, szHelpDir);
}

// Undoes Register from the inside out: the interfaces first, then the platform entry, then each
// enclosing key that has become empty. The stored path must be read before anything is deleted,
// since the library is loaded from it to learn which interfaces it has.
HRESULT STDAPICALLTYPE UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID lcid, SYSKIND syskind) {
  const char16_t* kindKey = SysKindKey(syskind);
  if (!kindKey) return E_INVALIDARG;
  try {
    const WideString libid = GuidText(libID);
    const WideString libraryKey = u"TypeLib\\" + libid;
    const WideString versionKey = libraryKey + u"\\" + VersionText(wVerMajor, wVerMinor);
    const WideString localeKey = versionKey + u"\\" + Hex(lcid);
    const WideString kindPath = localeKey + u"\\" + kindKey;
    WideString path;
    if (!ReadClassesString(kindPath, &path)) return E_INVALIDARG;

    // The interfaces this library registered (those whose TypeLib entry still names it).
    NativeTypeLib* library = nullptr;
    // If the file can no longer be loaded, its interfaces are unknown and their keys stay, but the
    // library's own keys are still removed.
    if (SUCCEEDED(Load(path.c_str(), &library))) {
      for (const TypeDescription& type : library->library().types) {
        if (!RegistersInterface(type)) continue;
        const WideString key = u"Interface\\" + GuidText(type.guid);
        WideString owner;
        // An interface that another library has since registered carries that library's id and is
        // left alone. Ids are compared without regard to case because hexadecimal digits may be
        // written either way.
        if (ReadClassesString(key + u"\\TypeLib", &owner) && EqualNoCase(owner, libid)) DeleteClassesTree(key);
      }
      library->Release();
    }

    DeleteClassesTree(kindPath);
    // The locale key goes only when no other platform is registered under it, so removing win32
    // keeps an existing win64 entry.
    if (SubkeyCount(localeKey) == 0) DeleteClassesTree(localeKey);
    bool otherLocales = false;
    for (const WideString& name : Subkeys(versionKey)) {
      // Register writes FLAGS and HELPDIR beside the locale keys, so they do not count as
      // registrations. With only those two left the version key is removed; a remaining "409"
      // keeps it.
      if (!EqualNoCase(name, u"FLAGS") && !EqualNoCase(name, u"HELPDIR")) otherLocales = true;
    }
    if (!otherLocales) DeleteClassesTree(versionKey);
    // Other versions of the library are subkeys here and keep the key alive. KeyExists is needed
    // because SubkeyCount also returns 0 for a key that is already gone.
    if (KeyExists(libraryKey) && SubkeyCount(libraryKey) == 0) DeleteClassesTree(libraryKey);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT STDAPICALLTYPE LoadRegTypeLib(REFGUID rguid, WORD wVerMajor, WORD wVerMinor, LCID lcid, ITypeLib** pptlib) {
  if (!pptlib) return E_INVALIDARG;
  *pptlib = nullptr;
  try {
    WideString path;
    const HRESULT hr = FindRegisteredPath(rguid, wVerMajor, wVerMinor, lcid, &path);
    if (FAILED(hr)) return hr;
    // The path comes from the registry, so the library is loaded without registering it again.
    return LoadTypeLibEx(path.c_str(), REGKIND_NONE, pptlib);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT STDAPICALLTYPE QueryPathOfRegTypeLib(REFGUID guid, USHORT wMaj, USHORT wMin, LCID lcid, LPBSTR lpbstrPathName) {
  if (!lpbstrPathName) return E_INVALIDARG;
  *lpbstrPathName = nullptr;
  try {
    WideString path;
    const HRESULT hr = FindRegisteredPath(guid, wMaj, wMin, lcid, &path);
    if (FAILED(hr)) return hr;
    *lpbstrPathName = SysAllocStringLen(path.c_str(), static_cast<UINT>(path.size()));
    return *lpbstrPathName ? S_OK : E_OUTOFMEMORY;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}
