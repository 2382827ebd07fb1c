// Native modules: shared libraries and the main program, seen through the dynamic loader.
//
// An HMODULE is the load address the loader reports for the module (dladdr's dli_fbase). The
// loader's own handle for a module is obtained when needed (dlopen with RTLD_NOLOAD, which only
// adds a reference that is dropped again at once); LoadLibrary keeps the handles of what it
// loaded so that FreeLibrary can give each reference back.
#include <windows.h>

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/native_resources.h"
#include "system_internal.h"

using tvx::platform::system::AnsiToWide;
using tvx::platform::system::FoldChar;
using tvx::platform::system::Utf8ToWide;
using tvx::platform::system::Wide;
using tvx::platform::system::WideLength;
using tvx::platform::system::WideString;
using tvx::platform::system::WideToAnsi;
using tvx::platform::system::WideToUtf8;

namespace {

// Provides the Win32 module, symbol and resource calls on top of the dynamic loader. Names are
// turned into load addresses by loading or by walking the loaded objects; Describe turns an
// address back into a name and path, which ModuleSymbol uses to look up exports. Resources rest on
// that too: a module exports a table, and a resource handle is a pointer to one of its entries.
// The shared state is the map of library references, guarded by its mutex, and failing lookups
// report through the last-error value.
HMODULE ModuleBaseOf(const void* address) {
  Dl_info info{};
  if (!address || dladdr(address, &info) == 0 || !info.dli_fbase) return nullptr;
  return static_cast<HMODULE>(info.dli_fbase);
}

// An address inside each loaded object: the start of its first loadable segment.
const void* FirstSegmentOf(const dl_phdr_info* info) {
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    if (info->dlpi_phdr[i].p_type == PT_LOAD) {
      // Segment addresses are relative to the load offset. A program linked to a fixed address has
      // offset 0 and, say, p_vaddr 0x400000, which gives 0x400000.
      return reinterpret_cast<const void*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
    }
  }
  return nullptr;
}

// Callback of dl_iterate_phdr; a nonzero return ends the walk.
int FindMainProgram(dl_phdr_info* info, size_t, void* data) {
  *static_cast<HMODULE*>(data) = ModuleBaseOf(FirstSegmentOf(info));
  return 1;  // the main program comes first
}

HMODULE MainProgram() {
  // Worked out once, as the main program's address does not change while the process runs.
  static const HMODULE base = [] {
    HMODULE found = nullptr;
    dl_iterate_phdr(FindMainProgram, &found);
    return found;
  }();
  return base;
}

std::string MainProgramPath() {
  char buffer[PATH_MAX + 1];
  const ssize_t n = readlink("/proc/self/exe", buffer, PATH_MAX);
  if (n <= 0) return std::string();
  // readlink writes no terminator, so the length has to come from its result.
  return std::string(buffer, static_cast<size_t>(n));
}

// Gives "/opt/app" for "/opt/app/tool" and "." for a bare name. For "/tool" it is empty, which
// still works where "/" and a file name are appended.
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Resolves links and relative parts so that paths can be compared as text; a path that cannot be
// resolved is returned as given.
std::string RealPath(const std::string& path) {
  char buffer[PATH_MAX + 1];
  return realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

struct ModuleInfo {
  bool mainProgram = false;
  std::string loaderName;  // the name the loader knows the module by
  std::string path;        // its full path
};

// Also serves as the check that a handle really is a module. The loaderName stays empty for the
// main program, which ModuleSymbol opens by a null name instead.
bool Describe(HMODULE module, ModuleInfo* out) {
  if (!module) return false;
  if (module == MainProgram()) {
    out->mainProgram = true;
    out->path = MainProgramPath();
    return true;
  }
  Dl_info info{};
  // The address must be the load address itself; one that merely lies inside a module is refused.
  if (dladdr(module, &info) == 0 || info.dli_fbase != module || !info.dli_fname) return false;
  out->mainProgram = false;
  out->loaderName = info.dli_fname;
  out->path = RealPath(info.dli_fname);
  return true;
}

// A symbol that the module itself defines and exports; null for a symbol found only in the
// libraries the module depends on.
void* ModuleSymbol(HMODULE module, const char* name) {
  ModuleInfo info;
  if (!Describe(module, &info)) return nullptr;
  void* handle = info.mainProgram ? dlopen(nullptr, RTLD_LAZY)
                                  : dlopen(info.loaderName.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (!handle) return nullptr;
  void* symbol = dlsym(handle, name);
  dlclose(handle);  // the module stays loaded: this only gives back the reference just taken
  // dlsym also searches dependencies, and for the main program every globally visible library, so
  // the symbol's own module must be compared.
  if (symbol && ModuleBaseOf(symbol) != module) return nullptr;
  return symbol;
}

// References LoadLibrary took, per module.
struct LoadedLibrary {
  void* handle = nullptr;
  ULONG references = 0;
};

// Never deleted, like the map below, so that libraries can still be freed while static objects are
// being destroyed.
std::mutex& LibraryMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

std::map<HMODULE, LoadedLibrary>& LoadedLibraries() {
  static auto* libraries = new std::map<HMODULE, LoadedLibrary>;
  return *libraries;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Loads a library and returns its load address as the handle. Every success adds one reference, so
// two loads of the same library need two FreeLibrary calls.
HMODULE Load(const WideString& name) {
  if (name.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string path = WideToUtf8(name);
  // A bare name is tried beside the main program first; if no such file exists there, dlopen gets
  // the bare name and searches its own places.
  if (path.find('/') == std::string::npos) {
    const std::string beside = DirectoryOf(MainProgramPath()) + "/" + path;
    if (FileExists(beside)) path = beside;
  }
  // Initialisers of the library run here, without any lock of ours held.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  link_map* map = nullptr;
  HMODULE base = nullptr;
  // l_ld points at the library's dynamic section, an address inside the module, from which the
  // load address follows.
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map) base = ModuleBaseOf(map->l_ld);
  if (!base) {
    dlclose(handle);
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(LibraryMutex());
  LoadedLibrary& entry = LoadedLibraries()[base];
  // dlopen returns the same handle for an object that is already loaded, so a repeated load stores
  // the same value again.
  entry.handle = handle;
  ++entry.references;
  return base;
}

struct NameSearch {
  std::string wanted;  // a full path, or a file name
  bool byPath = false;
  HMODULE found = nullptr;
};

// Callback for FindLoaded: 0 continues the walk, 1 ends it. File names are compared with exact
// case and with links resolved, so a library opened through a link is known by its target's name.
int MatchModuleName(dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<NameSearch*>(data);
  // The loader reports the main program with an empty name, so its path is fetched separately.
  const std::string path = (info->dlpi_name && *info->dlpi_name) ? RealPath(info->dlpi_name) : MainProgramPath();
  bool match = false;
  if (search->byPath) {
    match = path == search->wanted;
  } else {
    const size_t slash = path.rfind('/');
    match = path.substr(slash == std::string::npos ? 0 : slash + 1) == search->wanted;
  }
  if (!match) return 0;
  search->found = ModuleBaseOf(FirstSegmentOf(info));
  return search->found ? 1 : 0;
}

// A slash in the name selects comparison by full path. No reference is taken on the module found.
HMODULE FindLoaded(const WideString& name) {
  NameSearch search;
  search.wanted = WideToUtf8(name);
  search.byPath = search.wanted.find('/') != std::string::npos;
  if (search.byPath) search.wanted = RealPath(search.wanted);
  dl_iterate_phdr(MatchModuleName, &search);
  return search.found;
}

// Writes text into a buffer of `size` characters: cut to size - 1 and terminated when too long.
template <class Char, class Text>
DWORD CopyCut(const Text& text, Char* buffer, DWORD size) {
  if (!buffer || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // Equal length is already too long because of the terminator: "abcd" with size 4 is stored as
  // "abc" and returns 4.
  if (text.size() >= size) {
    std::memcpy(buffer, text.data(), (size - 1) * sizeof(Char));
    buffer[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(buffer, text.data(), text.size() * sizeof(Char));
  buffer[text.size()] = 0;
  return static_cast<DWORD>(text.size());
}

// ---- resources -------------------------------------------------------------------------------

struct ResourceKey {
  bool isNumber = false;
  unsigned number = 0;
  WideString text;  // folded
};

// Accepts the three ways of naming a resource: a number in the pointer itself, "#101" for the
// number 101, or a text. A lone "#", a character that is not a digit, or a number above 65535
// fails.
bool ParseResourceKey(LPCWSTR id, ResourceKey* key) {
  if (IS_INTRESOURCE(id)) {
    key->isNumber = true;
    key->number = static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(id));
    return true;
  }
  WideString text = Wide(id);
  if (!text.empty() && text[0] == u'#') {
    unsigned value = 0;
    if (text.size() == 1) return false;
    for (size_t i = 1; i < text.size(); ++i) {
      if (text[i] < u'0' || text[i] > u'9') return false;
      value = value * 10 + static_cast<unsigned>(text[i] - u'0');
      // Checked after every digit, so value is at most 65535 before the next multiplication and
      // cannot overflow.
      if (value > 0xFFFF) return false;
    }
    key->isNumber = true;
    key->number = value;
    return true;
  }
  for (char16_t& c : text) c = FoldChar(c);
  key->text = text;
  return true;
}

bool KeyMatches(const ResourceKey& key, const char16_t* text, unsigned number) {
  // An entry that has a text is never matched by number.
  if (key.isNumber) return !text && number == key.number;
  if (!text) return false;
  size_t i = 0;
  for (; text[i] != 0; ++i) {
    if (i >= key.text.size() || FoldChar(text[i]) != key.text[i]) return false;
  }
  // The entry's text has ended; the key must end here too, or "AB" would match a key "ABC".
  return i == key.text.size();
}

const TvxNativeResourceTable* ResourceTableOf(HMODULE module) {
  const auto* table = static_cast<const TvxNativeResourceTable*>(ModuleSymbol(module, TVX_NATIVE_RESOURCE_TABLE_SYMBOL));
  // The magic value is checked before anything else in the table is used, in case a module exports
  // the symbol for something else.
  if (!table || table->magic != TVX_NATIVE_RESOURCE_TABLE_MAGIC) return nullptr;
  return table;
}

HRSRC Find(HMODULE module, LPCWSTR name, LPCWSTR type) {
  if (!module) module = MainProgram();
  const TvxNativeResourceTable* table = ResourceTableOf(module);
  if (!table) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  ResourceKey typeKey;
  ResourceKey nameKey;
  if (!ParseResourceKey(type, &typeKey)) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  if (!ParseResourceKey(name, &nameKey)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  // Remembers whether the type occurred at all, to tell a missing name from a missing type in the
  // last error.
  bool typeSeen = false;
  for (unsigned i = 0; i < table->count; ++i) {
    const TvxNativeResource& entry = table->entries[i];
    if (!KeyMatches(typeKey, entry.typeText, entry.typeId)) continue;
    typeSeen = true;
    if (KeyMatches(nameKey, entry.nameText, entry.nameId)) {
      // The handle is the address of the entry in the module's table, so nothing has to be freed,
      // but it is good only while the module stays loaded.
      return reinterpret_cast<HRSRC>(const_cast<TvxNativeResource*>(&entry));
    }
  }
  SetLastError(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
  return nullptr;
}

// A resource id given in ANSI: numbers pass as they are, texts are converted.
bool AnsiResourceId(LPCSTR id, WideString* storage, LPCWSTR* wide) {
  if (IS_INTRESOURCE(id)) {
    *wide = reinterpret_cast<LPCWSTR>(id);
    return true;
  }
  // The result points into storage, which the caller must keep alive and unchanged while using it.
  bool ok = true;
  *storage = AnsiToWide(id, &ok);
  *wide = storage->c_str();
  return ok;
}

}  // namespace

HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName) { return Load(Wide(lpLibFileName)); }

BOOL WINAPI FreeLibrary(HMODULE hLibModule) {
  void* handle = nullptr;
  {
    std::lock_guard<std::mutex> lock(LibraryMutex());
    auto it = LoadedLibraries().find(hLibModule);
    if (it != LoadedLibraries().end()) {
      // Copied out before the entry may be erased, as dlclose is called only after the lock is
      // released.
      handle = it->second.handle;
      if (--it->second.references == 0) LoadedLibraries().erase(it);
    }
  }
  if (handle) {
    // Finalisers of the library run here, without any lock of ours held.
    dlclose(handle);
    return TRUE;
  }
  // A module that LoadLibraryW did not load, such as the main program, is accepted without doing
  // anything; only a handle that is no module fails.
  ModuleInfo info;
  if (!Describe(hLibModule, &info)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI DisableThreadLibraryCalls(HMODULE) { return TRUE; }

HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName) {
  if (!lpModuleName) return MainProgram();
  HMODULE found = FindLoaded(Wide(lpModuleName));
  if (!found) SetLastError(ERROR_MOD_NOT_FOUND);
  return found;
}

// With the from-address flag lpModuleName is not a name but any address inside the wanted module.
BOOL WINAPI GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule) {
  if (!phModule) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *phModule = (dwFlags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) ? ModuleBaseOf(lpModuleName)
                                                                 : GetModuleHandleW(lpModuleName);
  if (!*phModule) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  return TRUE;
}

// A null handle means the main program. A path that does not fit is cut, as CopyCut describes.
DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
  ModuleInfo info;
  if (!Describe(hModule ? hModule : MainProgram(), &info)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  return CopyCut(Utf8ToWide(info.path), lpFilename, nSize);
}

DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
  ModuleInfo info;
  if (!Describe(hModule ? hModule : MainProgram(), &info)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  bool ok = true;
  const std::string ansi = WideToAnsi(Utf8ToWide(info.path), &ok);
  // The size counts bytes of the converted text here, not wide characters.
  return CopyCut(ansi, lpFilename, nSize);
}

FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  // Lookup by ordinal, where the pointer holds a small number, is refused before the value could
  // be read as a string.
  if (!lpProcName || IS_INTRESOURCE(lpProcName)) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  void* symbol = ModuleSymbol(hModule ? hModule : MainProgram(), lpProcName);
  if (!symbol) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

// Returns the path unchanged, provided the file exists.
DWORD WINAPI GetLongPathNameW(LPCWSTR lpszShortPath, LPWSTR lpszLongPath, DWORD cchBuffer) {
  if (!lpszShortPath) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const size_t length = WideLength(lpszShortPath);
  if (!FileExists(WideToUtf8(WideString(lpszShortPath, length)))) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  // The needed size includes the terminator, while the length returned on success does not: a path
  // of 10 characters asks for 11 and then returns 10.
  if (!lpszLongPath || cchBuffer <= length) return static_cast<DWORD>(length + 1);
  // memmove, because callers may pass the same buffer for both paths.
  std::memmove(lpszLongPath, lpszShortPath, length * sizeof(WCHAR));
  lpszLongPath[length] = 0;
  return static_cast<DWORD>(length);
}

HRSRC WINAPI FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType) { return Find(hModule, lpName, lpType); }

HRSRC WINAPI FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType) {
  // The converted texts live here so that the pointers stay valid through the call to Find.
  WideString nameText;
  WideString typeText;
  LPCWSTR name = nullptr;
  LPCWSTR type = nullptr;
  if (!AnsiResourceId(lpName, &nameText, &name) || !AnsiResourceId(lpType, &typeText, &type)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return Find(hModule, name, type);
}

// The data already lies in the module's memory, so this only returns its address; LockResource
// passes the same pointer on. It must not be written to or freed.
HGLOBAL WINAPI LoadResource(HMODULE, HRSRC hResInfo) {
  if (!hResInfo) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  const auto* entry = reinterpret_cast<const TvxNativeResource*>(hResInfo);
  return const_cast<unsigned char*>(entry->data);
}

LPVOID WINAPI LockResource(HGLOBAL hResData) { return hResData; }

DWORD WINAPI SizeofResource(HMODULE, HRSRC hResInfo) {
  if (!hResInfo) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return reinterpret_cast<const TvxNativeResource*>(hResInfo)->size;
}
