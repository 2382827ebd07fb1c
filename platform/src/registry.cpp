// The native registry: trees of keys in memory, one set of hives per machine (this one and the
// remote nodes that test hooks add), behind one lock.
//
// A key owns its subkeys; handles own (share) the key they were opened on, so a handle outlives
// the deletion of its key and then answers ERROR_KEY_DELETED. HKEY_CLASSES_ROOT is the key
// HKEY_LOCAL_MACHINE\Software\Classes itself.
#include <windows.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/test_hooks.h"
#include "system_internal.h"

using tvx::platform::system::AnsiToWide;
using tvx::platform::system::EqualNoCase;
using tvx::platform::system::Fold;
using tvx::platform::system::MachineNameOf;
using tvx::platform::system::Wide;
using tvx::platform::system::WideString;
using tvx::platform::system::WideToAnsi;

namespace {

// A value as it is stored: the bytes are kept exactly as they were set, with no terminator added,
// and the A calls turn string data into UTF-16 before it gets here. The unnamed (default) value of
// a key is the one with an empty name.
struct Value {
  WideString name;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

// Both maps are looked up by folded name, so names match without regard to case while name keeps
// the spelling the key was created with. Ownership runs downwards through subkeys; parent is a
// plain pointer, which is why MarkDeleted must clear it before the parent can go away.
struct Key {
  WideString name;
  Key* parent = nullptr;  // null for a hive root and once deleted
  std::map<WideString, std::shared_ptr<Key>> subkeys;  // by folded name, so sorted as enumerated
  std::map<WideString, Value> values;                 // by folded name
  bool deleted = false;
  bool permanent = false;  // hive roots, Software and Software\Classes: never deleted
};

struct Machine {
  // Lookups in the node list compare this without regard to case.
  WideString name;  // empty for this machine
  std::shared_ptr<Key> localMachine;
  std::shared_ptr<Key> currentUser;
  std::shared_ptr<Key> users;
  // The same object that sits in the localMachine tree, not a copy, so a change made through
  // either path is seen through the other.
  std::shared_ptr<Key> classes;  // HKLM\Software\Classes, which HKEY_CLASSES_ROOT is
  // Counts the RegConnectRegistry calls that reached this machine as a remote node; connections to
  // the local machine are not counted.
  ULONG registryConnections = 0;
};

}  // namespace

// What an HKEY points to natively.
struct HKEY__ {
  // Keys opened below this handle inherit the machine, and RegOverridePredefKey takes it over with
  // the key. Sharing it keeps the hives alive while the handle is open, even after the node is
  // removed.
  std::shared_ptr<Machine> machine;
  std::shared_ptr<Key> key;
  // Already expanded by NormalizeAccess, so it can be tested for specific rights such as
  // KEY_SET_VALUE.
  REGSAM access;
};

namespace {

// Replaces whatever is stored under the same folded name without marking it deleted, so callers
// must first make sure that no such subkey exists. The child keeps the address of parent, which
// therefore has to stay where it is; keys are heap objects for that reason.
std::shared_ptr<Key> AddChild(Key& parent, const WideString& name) {
  auto child = std::make_shared<Key>();
  child->name = name;
  child->parent = &parent;
  parent.subkeys[Fold(name)] = child;
  return child;
}

// Builds a root holding Software\Classes, all three keys permanent. The Classes key is handed back
// when asked for, so that the machine can point at it directly.
std::shared_ptr<Key> NewHive(std::shared_ptr<Key>* classes) {
  auto root = std::make_shared<Key>();
  root->permanent = true;
  std::shared_ptr<Key> software = AddChild(*root, u"Software");
  software->permanent = true;
  std::shared_ptr<Key> cls = AddChild(*software, u"Classes");
  cls->permanent = true;
  if (classes) *classes = cls;
  return root;
}

std::shared_ptr<Machine> NewMachine(const WideString& name) {
  auto machine = std::make_shared<Machine>();
  machine->name = name;
  machine->localMachine = NewHive(&machine->classes);
  machine->currentUser = NewHive(nullptr);
  // This hive starts empty, without the Software\Classes branch that the other two get.
  machine->users = std::make_shared<Key>();
  machine->users->permanent = true;
  return machine;
}

// Everything here is guarded by mutex, and so are the keys and machines reachable from it.
struct State {
  std::mutex mutex;
  std::shared_ptr<Machine> local = NewMachine(WideString());
  std::vector<std::shared_ptr<Machine>> nodes;
  // The handles that are open now. An HKEY from a caller is looked up here by its pointer value
  // before it is dereferenced, so a closed or made-up handle is refused without touching its
  // memory.
  std::unordered_set<HKEY__*> handles;
  // What HKEY_CLASSES_ROOT stands for while RegOverridePredefKey maps it elsewhere.
  std::shared_ptr<Machine> classesMachine;
  // Null while no override is set. It shares the key, so the override still works after the handle
  // it was taken from is closed.
  std::shared_ptr<Key> classesOverride;
};

// Never destroyed: modules may still close keys while the process exits.
State& TheState() {
  // The initialization of a function-local static is thread-safe, so the first calls may come from
  // several threads at once.
  static State* state = new State;
  return *state;
}

// Needs the lock held. Names are unique in the list because AddRemoteNode refuses duplicates, so
// the first match is the one.
std::shared_ptr<Machine> FindNode(State& state, const WideString& name) {
  for (const std::shared_ptr<Machine>& node : state.nodes) {
    if (EqualNoCase(node->name, name)) return node;
  }
  return nullptr;
}

bool IsPredefined(HKEY key) {
  return key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE ||
         key == HKEY_USERS;
}

// Gives the machine's real keys and ignores any override of HKEY_CLASSES_ROOT; Resolve deals with
// that before it comes here.
std::shared_ptr<Key> PredefinedKey(const Machine& machine, HKEY key) {
  if (key == HKEY_CLASSES_ROOT) return machine.classes;
  if (key == HKEY_CURRENT_USER) return machine.currentUser;
  if (key == HKEY_LOCAL_MACHINE) return machine.localMachine;
  if (key == HKEY_USERS) return machine.users;
  return nullptr;
}

// Drops the two WOW64 view bits, since there is a single view of the registry, and adds the
// specific rights behind each generic one. A handle opened with GENERIC_WRITE thus passes a test
// for KEY_SET_VALUE. MAXIMUM_ALLOWED gives full access because keys carry no security of their
// own.
REGSAM NormalizeAccess(REGSAM sam) {
  REGSAM access = sam & ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY);
  if (access & (GENERIC_ALL | MAXIMUM_ALLOWED)) access |= KEY_ALL_ACCESS;
  if (access & GENERIC_READ) access |= KEY_READ;
  if (access & GENERIC_WRITE) access |= KEY_WRITE;
  if (access & GENERIC_EXECUTE) access |= KEY_EXECUTE;
  return access;
}

// What a handle stands for during one call. The shared pointers keep the key and its machine alive
// even if the action detaches the key from its tree.
struct KeyRef {
  std::shared_ptr<Machine> machine;
  std::shared_ptr<Key> key;
  REGSAM access = 0;
};

// With the lock held.
LSTATUS Resolve(State& state, HKEY handle, KeyRef* ref) {
  // Tested before the predefined keys, or an override of HKEY_CLASSES_ROOT would have no effect.
  if (handle == HKEY_CLASSES_ROOT && state.classesOverride) {
    ref->machine = state.classesMachine;
    ref->key = state.classesOverride;
    ref->access = KEY_ALL_ACCESS;
    // Unlike the machine's own Classes key, an override may be an ordinary key that someone
    // deletes while it is in use.
    return ref->key->deleted ? ERROR_KEY_DELETED : ERROR_SUCCESS;
  }
  if (IsPredefined(handle)) {
    ref->machine = state.local;
    ref->key = PredefinedKey(*state.local, handle);
    ref->access = KEY_ALL_ACCESS;
    return ERROR_SUCCESS;
  }
  // Membership is checked before the handle is dereferenced below; the order matters for handles
  // that were already closed.
  if (!handle || state.handles.count(handle) == 0) return ERROR_INVALID_HANDLE;
  ref->machine = handle->machine;
  ref->key = handle->key;
  ref->access = handle->access;
  return ref->key->deleted ? ERROR_KEY_DELETED : ERROR_SUCCESS;
}

// Needs the lock held. The caller owns the result and gives it back through RegCloseKey; until
// then it counts as valid because it is in the handle set.
HKEY NewHandle(State& state, const std::shared_ptr<Machine>& machine, const std::shared_ptr<Key>& key,
               REGSAM access) {
  auto* handle = new HKEY__{machine, key, NormalizeAccess(access)};
  state.handles.insert(handle);
  return handle;
}

// Runs action(state, ref) with the lock held, for the key a handle names; the handle's own
// failure (invalid, or its key deleted) otherwise.
template <class Action>
LSTATUS WithKey(HKEY handle, Action&& action) {
  State& state = TheState();
  // The mutex is not recursive, so an action must not call anything that locks again, such as
  // RegCloseKey, OpenKey or another WithKey; that would deadlock.
  std::lock_guard<std::mutex> lock(state.mutex);
  KeyRef ref;
  const LSTATUS status = Resolve(state, handle, &ref);
  if (status != ERROR_SUCCESS) return status;
  return action(state, ref);
}

// Components of a key path; empty ones (leading, trailing or doubled backslashes) are skipped.
std::vector<WideString> SplitPath(const WideString& path) {
  std::vector<WideString> parts;
  size_t start = 0;
  // The last component ends at path.size(), which moves start to size + 1 and ends the loop. For
  // "A\B", of size 3, the parts are "A" (0 to 1) and "B" (2 to 3), and then start is 4.
  while (start <= path.size()) {
    size_t end = path.find(u'\\', start);
    if (end == WideString::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// With no parts the result is the starting key itself, so an empty subkey path means the key of
// the handle. Null as soon as one component is missing.
std::shared_ptr<Key> FindPath(const std::shared_ptr<Key>& from, const std::vector<WideString>& parts) {
  std::shared_ptr<Key> key = from;
  for (const WideString& part : parts) {
    auto it = key->subkeys.find(Fold(part));
    if (it == key->subkeys.end()) return nullptr;
    key = it->second;
  }
  return key;
}

// Detaches the key from its parent and marks its whole tree deleted.
void MarkDeleted(Key& key) {
  // Does not look at permanent: callers that must respect it check first, while dropping a whole
  // machine marks its permanent keys as well.
  key.deleted = true;
  key.parent = nullptr;
  // The children are marked before the map lets go of them, because a handle may still hold one
  // and has to find it deleted.
  for (auto& entry : key.subkeys) MarkDeleted(*entry.second);
  key.subkeys.clear();
  key.values.clear();
}

void RemoveFromParent(Key& key) {
  // Read before MarkDeleted, which clears it. A hive root has no parent and is just marked.
  Key* parent = key.parent;
  std::shared_ptr<Key> keepAlive;
  if (parent) {
    auto it = parent->subkeys.find(Fold(key.name));
    if (it != parent->subkeys.end()) {
      // The map may hold the last reference; without this one the erase could destroy the key that
      // MarkDeleted is about to use.
      keepAlive = it->second;
      parent->subkeys.erase(it);
    }
  }
  MarkDeleted(key);
}

// Lets a tree deletion be refused before anything is touched. HKEY_LOCAL_MACHINE, for example, is
// refused because the root and Software are both permanent.
bool TreeHasPermanentKey(const Key& key) {
  if (key.permanent) return true;
  for (const auto& entry : key.subkeys) {
    if (TreeHasPermanentKey(*entry.second)) return true;
  }
  return false;
}

bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// The bytes a query returns: string data stored without its terminator gets one.
std::vector<BYTE> ReturnedData(const Value& value) {
  std::vector<BYTE> data = value.data;
  if (IsStringType(value.type)) {
    const size_t n = data.size();
    // The bytes 61 00 62 00 ("ab") become six with the terminator. Three bytes that do not end in
    // two zeros are first padded to four, so the terminator falls on a whole unit and the result
    // is six bytes too. Empty string data becomes two zero bytes.
    if (n < 2 || data[n - 1] != 0 || data[n - 2] != 0) {
      if (n % 2 != 0) data.push_back(0);
      data.push_back(0);
      data.push_back(0);
    }
  }
  return data;
}

// ANSI form of string data (every UTF-16 unit, terminators included).
bool AnsiData(const std::vector<BYTE>& wideData, std::vector<BYTE>* out) {
  // A trailing odd byte is dropped: five bytes give two units.
  WideString wide(wideData.size() / 2, u'\0');
  if (!wide.empty()) std::memcpy(&wide[0], wideData.data(), wide.size() * 2);
  bool ok = true;
  const std::string ansi = WideToAnsi(wide, &ok);
  if (!ok) return false;
  out->assign(ansi.begin(), ansi.end());
  return true;
}

// String data in the ANSI form the A calls return; other data as it is.
LSTATUS ToAnsiIfString(DWORD type, std::vector<BYTE>* data) {
  if (!IsStringType(type)) return ERROR_SUCCESS;
  std::vector<BYTE> converted;
  // The conversion goes into a separate vector, so data is unchanged when it fails.
  if (!AnsiData(*data, &converted)) return ERROR_INVALID_DATA;
  data->swap(converted);
  return ERROR_SUCCESS;
}

// A name in the caller's character set: UTF-16 as stored for the W calls, the ANSI code page for
// the A calls. False when it cannot be converted.
bool ToCallerForm(const WideString& text, WideString* out) {
  *out = text;
  return true;
}

bool ToCallerForm(const WideString& text, std::string* out) {
  bool ok = true;
  *out = WideToAnsi(text, &ok);
  return ok;
}

// Copies data out under the usual size protocol: null buffer reports the size; too small a
// buffer gives ERROR_MORE_DATA and the size needed.
LSTATUS CopyData(const std::vector<BYTE>& data, LPBYTE buffer, LPDWORD size) {
  const DWORD needed = static_cast<DWORD>(data.size());
  if (!buffer) {
    if (size) *size = needed;
    return ERROR_SUCCESS;
  }
  // A buffer whose size is unknown cannot be filled.
  if (!size) return ERROR_INVALID_PARAMETER;
  if (*size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  // Empty data may have a null data() pointer, which memcpy must not be given.
  if (needed) std::memcpy(buffer, data.data(), needed);
  *size = needed;
  return ERROR_SUCCESS;
}

// Copies a name into a buffer counted in characters: the terminator must fit too.
template <class Char, class Text>
LSTATUS CopyName(const Text& name, Char* buffer, LPDWORD count) {
  if (!buffer || !count) return ERROR_INVALID_PARAMETER;
  // On input count is the room including the terminator, on success the length without it.
  // "Software" has 8 characters: a count of 8 gives ERROR_MORE_DATA, a count of 9 succeeds and
  // comes back as 8. When the name does not fit, count is left as it was, and the caller can size
  // its buffer from RegQueryInfoKey.
  if (*count <= name.size()) return ERROR_MORE_DATA;
  for (size_t i = 0; i < name.size(); ++i) buffer[i] = static_cast<Char>(name[i]);
  buffer[name.size()] = 0;
  *count = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// An empty path gives a second, independent handle on the same key. The rights asked for are
// recorded on the new handle and not compared with those of the parent handle.
LSTATUS OpenKey(HKEY parent, const WideString& subKey, REGSAM sam, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  return WithKey(parent, [&](State& state, const KeyRef& ref) -> LSTATUS {
    std::shared_ptr<Key> key = FindPath(ref.key, SplitPath(subKey));
    if (!key) return ERROR_FILE_NOT_FOUND;
    *result = NewHandle(state, ref.machine, key, sam);
    return ERROR_SUCCESS;
  });
}

// Walks the path and adds the keys that are missing on the way.
LSTATUS CreateKey(HKEY parent, const WideString& subKey, REGSAM sam, PHKEY result, LPDWORD disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  return WithKey(parent, [&](State& state, const KeyRef& ref) -> LSTATUS {
    std::shared_ptr<Key> key = ref.key;
    // Follows the last component, so it says whether the key at the end of the path is new. If A
    // exists and B does not, "A\B" sets it to opened and then to created. An empty path reports an
    // existing key.
    DWORD how = REG_OPENED_EXISTING_KEY;
    for (const WideString& part : SplitPath(subKey)) {
      auto it = key->subkeys.find(Fold(part));
      if (it != key->subkeys.end()) {
        key = it->second;
        how = REG_OPENED_EXISTING_KEY;
      } else {
        key = AddChild(*key, part);
        how = REG_CREATED_NEW_KEY;
      }
    }
    *result = NewHandle(state, ref.machine, key, sam);
    if (disposition) *disposition = how;
    return ERROR_SUCCESS;
  });
}

// Null data is accepted for size zero and stores an empty value. Setting an existing value
// replaces its type and bytes but keeps the spelling its name was first given.
LSTATUS SetValue(HKEY handle, const WideString& name, DWORD type, const BYTE* data, DWORD size) {
  if (!data && size != 0) return ERROR_INVALID_PARAMETER;
  return WithKey(handle, [&](State&, const KeyRef& ref) -> LSTATUS {
    if (!(ref.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    const WideString folded = Fold(name);
    auto it = ref.key->values.find(folded);
    if (it == ref.key->values.end()) {
      it = ref.key->values.emplace(folded, Value()).first;
      it->second.name = name;
    }
    it->second.type = type;
    it->second.data.assign(data, data + size);
    return ERROR_SUCCESS;
  });
}

// Finds a value and copies what a query returns (in the ANSI form for the A calls), with the lock
// held only while reading.
LSTATUS ReadValue(HKEY handle, const WideString& subKey, const WideString& name, bool emptyWhenMissing,
                  bool ansi, DWORD* type, std::vector<BYTE>* data) {
  const LSTATUS status = WithKey(handle, [&](State&, const KeyRef& ref) -> LSTATUS {
    std::shared_ptr<Key> key = ref.key;
    // With a subkey the value is read from the key at the end of the path and the rights of the
    // handle are not consulted; without one the handle itself needs KEY_QUERY_VALUE.
    if (!subKey.empty()) {
      key = FindPath(key, SplitPath(subKey));
      if (!key) return ERROR_FILE_NOT_FOUND;
    } else if (!(ref.access & KEY_QUERY_VALUE)) {
      return ERROR_ACCESS_DENIED;
    }
    auto it = key->values.find(Fold(name));
    if (it == key->values.end()) {
      if (!emptyWhenMissing) return ERROR_FILE_NOT_FOUND;
      *type = REG_SZ;
      // Two zero bytes are the empty UTF-16 string with its terminator. This answers for an
      // unnamed value that was not set, which RegQueryValue reports as empty text and not as an
      // error.
      data->assign(2, 0);
      return ERROR_SUCCESS;
    }
    *type = it->second.type;
    *data = ReturnedData(it->second);
    return ERROR_SUCCESS;
  });
  // The data is a private copy by now, so the conversion needs no lock.
  if (status != ERROR_SUCCESS || !ansi) return status;
  return ToAnsiIfString(*type, data);
}

LSTATUS QueryValueEx(HKEY handle, const WideString& name, LPDWORD type, LPBYTE buffer, LPDWORD size, bool ansi) {
  if (buffer && !size) return ERROR_INVALID_PARAMETER;
  DWORD valueType = REG_NONE;
  std::vector<BYTE> data;
  const LSTATUS status = ReadValue(handle, WideString(), name, false, ansi, &valueType, &data);
  if (status != ERROR_SUCCESS) return status;
  // Set before the copy, so the caller learns the type even when the buffer is too small.
  if (type) *type = valueType;
  return CopyData(data, buffer, size);
}

LSTATUS QueryUnnamedValue(HKEY handle, const WideString& subKey, LPBYTE buffer, PLONG size, bool ansi) {
  if (buffer && !size) return ERROR_INVALID_PARAMETER;
  DWORD valueType = REG_NONE;
  std::vector<BYTE> data;
  LSTATUS status = ReadValue(handle, subKey, WideString(), true, ansi, &valueType, &data);
  if (status != ERROR_SUCCESS) return status;
  DWORD bytes = size ? static_cast<DWORD>(*size) : 0;
  status = CopyData(data, buffer, size ? &bytes : nullptr);
  // Written back on ERROR_MORE_DATA as well, since that is how the caller learns the size needed.
  if (size) *size = static_cast<LONG>(bytes);
  return status;
}

// Runs as separate locked steps (create, set, close), because each of those calls takes the lock
// itself. Another thread may therefore see the subkey before its value is there.
LSTATUS SetUnnamedValue(HKEY handle, const WideString& subKey, const WideString& text) {
  HKEY target = handle;
  HKEY created = nullptr;
  if (!subKey.empty()) {
    LSTATUS status = CreateKey(handle, subKey, KEY_SET_VALUE, &created, nullptr);
    if (status != ERROR_SUCCESS) return status;
    target = created;
  }
  const LSTATUS status = SetValue(target, WideString(), REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                  static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
  if (created) RegCloseKey(created);
  return status;
}

// An empty path means the key of the handle. With keepTop its subkeys and values go and the key
// stays; otherwise the key goes too, with its subkeys if tree is set and provided it has none if
// not.
LSTATUS DeleteKey(HKEY handle, const WideString& subKey, bool tree, bool keepTop) {
  return WithKey(handle, [&](State&, const KeyRef& ref) -> LSTATUS {
    std::shared_ptr<Key> key = FindPath(ref.key, SplitPath(subKey));
    if (!key) return ERROR_FILE_NOT_FOUND;
    if (keepTop) {
      // All children are checked before the first one is removed, so a refusal leaves the tree
      // whole.
      for (const auto& entry : key->subkeys) {
        if (TreeHasPermanentKey(*entry.second)) return ERROR_ACCESS_DENIED;
      }
      // RemoveFromParent erases from key->subkeys, which would invalidate an iterator running over
      // that map; hence the separate list.
      std::vector<std::shared_ptr<Key>> children;
      for (const auto& entry : key->subkeys) children.push_back(entry.second);
      for (const std::shared_ptr<Key>& child : children) RemoveFromParent(*child);
      key->values.clear();
      return ERROR_SUCCESS;
    }
    if (tree ? TreeHasPermanentKey(*key) : (key->permanent || !key->subkeys.empty())) {
      return ERROR_ACCESS_DENIED;
    }
    RemoveFromParent(*key);
    return ERROR_SUCCESS;
  });
}

LSTATUS DeleteValue(HKEY handle, const WideString& name) {
  return WithKey(handle, [&](State&, const KeyRef& ref) -> LSTATUS {
    if (!(ref.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    return ref.key->values.erase(Fold(name)) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
}

// The index-th subkey's name, in the order of enumeration (by folded name).
LSTATUS SubkeyName(HKEY handle, DWORD index, WideString* name) {
  return WithKey(handle, [&](State&, const KeyRef& ref) -> LSTATUS {
    if (!(ref.access & KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
    // Also keeps std::next from running past the end of the map. Indexes are positions at the time
    // of the call: once subkey 0 is deleted, the former subkey 1 answers to index 0.
    if (index >= ref.key->subkeys.size()) return ERROR_NO_MORE_ITEMS;
    *name = std::next(ref.key->subkeys.begin(), index)->second->name;
    return ERROR_SUCCESS;
  });
}

// Copies the value out, so that the caller can convert it after the lock is released. String data
// has its terminator by then.
LSTATUS ValueAt(HKEY handle, DWORD index, Value* value) {
  return WithKey(handle, [&](State&, const KeyRef& ref) -> LSTATUS {
    if (!(ref.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    if (index >= ref.key->values.size()) return ERROR_NO_MORE_ITEMS;
    const Value& stored = std::next(ref.key->values.begin(), index)->second;
    value->name = stored.name;
    value->type = stored.type;
    value->data = ReturnedData(stored);
    return ERROR_SUCCESS;
  });
}

// What the calls that report a key's class and last write time answer: no class, time zero.
template <class Char>
void ClearClassAndTime(Char* classBuffer, LPDWORD classCount, PFILETIME lastWrite) {
  if (classBuffer && classCount && *classCount > 0) classBuffer[0] = 0;
  if (classCount) *classCount = 0;
  if (lastWrite) {
    lastWrite->dwLowDateTime = 0;
    lastWrite->dwHighDateTime = 0;
  }
}

LSTATUS ConnectRegistry(const WideString& machineName, HKEY predefined, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (!IsPredefined(predefined)) return ERROR_INVALID_HANDLE;
  // Decided before the lock is taken, as it depends on the host name and not on the shared state.
  const bool local = tvx::platform::system::IsLocalMachineName(machineName);
  State& state = TheState();
  std::lock_guard<std::mutex> lock(state.mutex);
  std::shared_ptr<Machine> machine = local ? state.local : FindNode(state, machineName);
  if (!machine) return ERROR_BAD_NETPATH;
  if (!local) {
    // Counted before the check below, so a refused request for HKEY_CURRENT_USER on a remote node
    // counts as a connection too.
    ++machine->registryConnections;
    if (predefined == HKEY_CURRENT_USER) return ERROR_INVALID_HANDLE;
  }
  *result = NewHandle(state, machine, PredefinedKey(*machine, predefined), KEY_ALL_ACCESS);
  return ERROR_SUCCESS;
}

WideString HostName() {
  char buffer[256] = {};
  // The last byte is kept out of the call and stays zero, so the name is terminated even if it was
  // cut.
  if (gethostname(buffer, sizeof(buffer) - 1) != 0) return u"LOCALHOST";
  return tvx::platform::system::Utf8ToWide(buffer);
}

// The computer name is the first label of the host name, cut to MAX_COMPUTERNAME_LENGTH and
// folded: for a host called build01.example it is the folded form of "build01".
WideString ComputerName() {
  WideString name = HostName();
  const size_t dot = name.find(u'.');
  if (dot != WideString::npos) name.resize(dot);
  if (name.size() > MAX_COMPUTERNAME_LENGTH) name.resize(MAX_COMPUTERNAME_LENGTH);
  return Fold(name);
}

// Converts an optional ANSI name; false when it cannot be converted.
bool FromAnsi(LPCSTR text, WideString* wide) {
  bool ok = true;
  *wide = AnsiToWide(text, &ok);
  return ok;
}

// RegEnumKeyEx in the caller's character set.
template <class Char>
LSTATUS EnumKey(HKEY handle, DWORD index, Char* name, LPDWORD nameCount, Char* classBuffer, LPDWORD classCount,
                PFILETIME lastWrite) {
  WideString stored;
  LSTATUS status = SubkeyName(handle, index, &stored);
  if (status != ERROR_SUCCESS) return status;
  std::basic_string<Char> text;
  if (!ToCallerForm(stored, &text)) return ERROR_INVALID_DATA;
  status = CopyName(text, name, nameCount);
  if (status != ERROR_SUCCESS) return status;
  ClearClassAndTime(classBuffer, classCount, lastWrite);
  return ERROR_SUCCESS;
}

// RegEnumValue in the caller's character set: the A form returns string data in ANSI too.
template <class Char>
LSTATUS EnumValue(HKEY handle, DWORD index, Char* name, LPDWORD nameCount, LPDWORD type, LPBYTE data,
                  LPDWORD dataSize) {
  if (data && !dataSize) return ERROR_INVALID_PARAMETER;
  Value value;
  LSTATUS status = ValueAt(handle, index, &value);
  if (status != ERROR_SUCCESS) return status;
  std::basic_string<Char> text;
  if (!ToCallerForm(value.name, &text)) return ERROR_INVALID_DATA;
  // Comes before the data is copied, so when the data buffer is too small the name is filled in
  // and nameCount already holds its length. A caller that tries again must set nameCount back to
  // its buffer size.
  status = CopyName(text, name, nameCount);
  if (status != ERROR_SUCCESS) return status;
  if constexpr (std::is_same<Char, char>::value) {
    status = ToAnsiIfString(value.type, &value.data);
    if (status != ERROR_SUCCESS) return status;
  }
  if (type) *type = value.type;
  return CopyData(value.data, data, dataSize);
}

// GetComputerName in the caller's character set.
template <class Char>
BOOL CopyComputerName(Char* buffer, LPDWORD size) {
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::basic_string<Char> name;
  ToCallerForm(ComputerName(), &name);
  // On failure size is the room needed with the terminator, on success the length without it. For
  // a name of four characters a size of 4 fails and becomes 5; a size of 5 succeeds and becomes 4.
  if (!buffer || *size <= name.size()) {
    *size = static_cast<DWORD>(name.size() + 1);
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return FALSE;
  }
  CopyName(name, buffer, size);
  return TRUE;
}

// A machine's keys, for the handles still open on them: they belong to no tree any more.
void MarkMachineDeleted(Machine& machine) {
  // The Classes key needs no call of its own, being part of the localMachine tree.
  MarkDeleted(*machine.localMachine);
  MarkDeleted(*machine.currentUser);
  MarkDeleted(*machine.users);
}

}  // namespace

namespace tvx::platform::system {

// An empty name stands for this machine. Otherwise both the short computer name and the full host
// name are accepted, in either case of letters.
bool IsLocalMachineName(const WideString& name) {
  if (name.empty()) return true;
  return EqualNoCase(name, ComputerName()) || EqualNoCase(name, HostName());
}

bool RemoteNodeExists(const WideString& name) {
  State& state = TheState();
  std::lock_guard<std::mutex> lock(state.mutex);
  return FindNode(state, name) != nullptr;
}

// Goes through the public calls, so it follows an override of HKEY_CLASSES_ROOT. Text is written
// on success alone.
bool ReadClassesString(const WideString& path, WideString* text) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  DWORD type = REG_NONE;
  DWORD size = 0;
  bool ok = RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
            (type == REG_SZ || type == REG_EXPAND_SZ);
  WideString value;
  if (ok) {
    // The extra unit leaves a zero behind the data and makes up for an odd byte count being
    // rounded down: six bytes get four units, five bytes get three.
    value.assign(size / sizeof(WCHAR) + 1, u'\0');
    // The lock is free between the two queries. If the value has grown since the first, this one
    // answers ERROR_MORE_DATA and the read counts as failed.
    ok = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(&value[0]), &size) == ERROR_SUCCESS;
  }
  RegCloseKey(key);
  if (!ok) return false;
  // Cuts the string at its first zero, removing the terminator and the spare unit.
  value.resize(WideLength(value.c_str()));
  *text = std::move(value);
  return true;
}

}  // namespace tvx::platform::system

// ---- the Win32 calls ---------------------------------------------------------------------------

LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
  return OpenKey(hKey, Wide(lpSubKey), samDesired, phkResult);
}

LSTATUS WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
  WideString sub;
  if (!FromAnsi(lpSubKey, &sub)) return ERROR_INVALID_PARAMETER;
  return OpenKey(hKey, sub, samDesired, phkResult);
}

LSTATUS WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD, REGSAM samDesired,
                               LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition) {
  return CreateKey(hKey, Wide(lpSubKey), samDesired, phkResult, lpdwDisposition);
}

LSTATUS WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR, DWORD, REGSAM samDesired,
                               LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition) {
  WideString sub;
  if (!FromAnsi(lpSubKey, &sub)) return ERROR_INVALID_PARAMETER;
  return CreateKey(hKey, sub, samDesired, phkResult, lpdwDisposition);
}

LSTATUS WINAPI RegOverridePredefKey(HKEY hKey, HKEY hNewHKey) {
  // A predefined key is refused as the replacement, so the new key must be one opened by the
  // caller. Null passes this test and removes the override.
  if (hKey != HKEY_CLASSES_ROOT || IsPredefined(hNewHKey)) return ERROR_INVALID_PARAMETER;
  State& state = TheState();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (!hNewHKey) {
    state.classesMachine.reset();
    state.classesOverride.reset();
    return ERROR_SUCCESS;
  }
  if (state.handles.count(hNewHKey) == 0) return ERROR_INVALID_HANDLE;
  state.classesMachine = hNewHKey->machine;
  state.classesOverride = hNewHKey->key;
  return ERROR_SUCCESS;
}

LSTATUS WINAPI RegCloseKey(HKEY hKey) {
  // Predefined keys are not in the handle set and there is nothing to free, so closing one simply
  // succeeds.
  if (IsPredefined(hKey)) return ERROR_SUCCESS;
  State& state = TheState();
  std::unique_ptr<HKEY__> handle;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    // Erasing doubles as the validity check: a second close of the same handle finds nothing and
    // fails without freeing it again.
    if (!hKey || state.handles.erase(hKey) == 0) return ERROR_INVALID_HANDLE;
    handle.reset(hKey);
  }
  // The key (and the machine) may go with the handle, outside the lock.
  handle.reset();
  return ERROR_SUCCESS;
}

LSTATUS WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData,
                              DWORD cbData) {
  return SetValue(hKey, Wide(lpValueName), dwType, lpData, cbData);
}

LSTATUS WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData,
                              DWORD cbData) {
  WideString name;
  if (!FromAnsi(lpValueName, &name)) return ERROR_INVALID_PARAMETER;
  // String data is the kind that needs converting; other types, and empty data, are stored as they
  // come.
  if (!IsStringType(dwType) || cbData == 0) return SetValue(hKey, name, dwType, lpData, cbData);
  if (!lpData) return ERROR_INVALID_PARAMETER;
  // The explicit byte count makes the conversion run through embedded zeros and the terminator,
  // which a REG_MULTI_SZ list depends on. Three bytes "ab" plus zero become three units, stored as
  // six bytes.
  const int count = MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<LPCSTR>(lpData), static_cast<int>(cbData),
                                        nullptr, 0);
  if (count <= 0) return ERROR_INVALID_PARAMETER;
  WideString wide(static_cast<size_t>(count), u'\0');
  MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<LPCSTR>(lpData), static_cast<int>(cbData), &wide[0], count);
  return SetValue(hKey, name, dwType, reinterpret_cast<const BYTE*>(wide.data()),
                  static_cast<DWORD>(wide.size() * sizeof(WCHAR)));
}

LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData,
                                LPDWORD lpcbData) {
  return QueryValueEx(hKey, Wide(lpValueName), lpType, lpData, lpcbData, false);
}

LSTATUS WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData,
                                LPDWORD lpcbData) {
  WideString name;
  if (!FromAnsi(lpValueName, &name)) return ERROR_INVALID_PARAMETER;
  return QueryValueEx(hKey, name, lpType, lpData, lpcbData, true);
}

LSTATUS WINAPI RegQueryValueW(HKEY hKey, LPCWSTR lpSubKey, LPWSTR lpData, PLONG lpcbData) {
  return QueryUnnamedValue(hKey, Wide(lpSubKey), reinterpret_cast<LPBYTE>(lpData), lpcbData, false);
}

LSTATUS WINAPI RegQueryValueA(HKEY hKey, LPCSTR lpSubKey, LPSTR lpData, PLONG lpcbData) {
  WideString sub;
  if (!FromAnsi(lpSubKey, &sub)) return ERROR_INVALID_PARAMETER;
  return QueryUnnamedValue(hKey, sub, reinterpret_cast<LPBYTE>(lpData), lpcbData, true);
}

LSTATUS WINAPI RegSetValueW(HKEY hKey, LPCWSTR lpSubKey, DWORD dwType, LPCWSTR lpData, DWORD) {
  // The length parameter is ignored: the text runs up to its terminator.
  if (dwType != REG_SZ || !lpData) return ERROR_INVALID_PARAMETER;
  return SetUnnamedValue(hKey, Wide(lpSubKey), Wide(lpData));
}

LSTATUS WINAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
  // Null is refused, but an empty string is accepted and deletes the key of the handle itself.
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  return DeleteKey(hKey, Wide(lpSubKey), false, false);
}

LSTATUS WINAPI RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey) {
  // Null empties the key and leaves it in place; an empty string removes the key as well.
  return DeleteKey(hKey, Wide(lpSubKey), true, lpSubKey == nullptr);
}

LSTATUS WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) { return DeleteValue(hKey, Wide(lpValueName)); }

LSTATUS WINAPI RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD, LPWSTR lpClass,
                             LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  return EnumKey(hKey, dwIndex, lpName, lpcchName, lpClass, lpcchClass, lpftLastWriteTime);
}

LSTATUS WINAPI RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD,
                             LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  return EnumValue(hKey, dwIndex, lpValueName, lpcchValueName, lpType, lpData, lpcbData);
}

LSTATUS WINAPI RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD, LPDWORD lpcSubKeys,
                                LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                                LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                                LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime) {
  return WithKey(hKey, [&](State&, const KeyRef& ref) -> LSTATUS {
    if (!(ref.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    DWORD maxSubKey = 0;
    for (const auto& entry : ref.key->subkeys) {
      // Name lengths are in UTF-16 units without the terminator, so a caller adds one for its
      // RegEnumKeyEx buffer.
      maxSubKey = std::max<DWORD>(maxSubKey, static_cast<DWORD>(entry.second->name.size()));
    }
    DWORD maxName = 0;
    DWORD maxData = 0;
    for (const auto& entry : ref.key->values) {
      maxName = std::max<DWORD>(maxName, static_cast<DWORD>(entry.second.name.size()));
      // Measured on the data as a query returns it, so that a buffer of this size is enough: "ab"
      // stored in four bytes without a terminator counts as six.
      maxData = std::max<DWORD>(maxData, static_cast<DWORD>(ReturnedData(entry.second).size()));
    }
    ClearClassAndTime(lpClass, lpcchClass, lpftLastWriteTime);
    if (lpcSubKeys) *lpcSubKeys = static_cast<DWORD>(ref.key->subkeys.size());
    if (lpcbMaxSubKeyLen) *lpcbMaxSubKeyLen = maxSubKey;
    if (lpcbMaxClassLen) *lpcbMaxClassLen = 0;
    if (lpcValues) *lpcValues = static_cast<DWORD>(ref.key->values.size());
    if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = maxName;
    if (lpcbMaxValueLen) *lpcbMaxValueLen = maxData;
    if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;
    return ERROR_SUCCESS;
  });
}

LSTATUS WINAPI RegConnectRegistryW(LPCWSTR lpMachineName, HKEY hKey, PHKEY phkResult) {
  return ConnectRegistry(MachineNameOf(lpMachineName), hKey, phkResult);
}

LSTATUS WINAPI RegConnectRegistryA(LPCSTR lpMachineName, HKEY hKey, PHKEY phkResult) {
  WideString name;
  if (!FromAnsi(lpMachineName, &name)) return ERROR_INVALID_PARAMETER;
  return ConnectRegistry(MachineNameOf(name.c_str()), hKey, phkResult);
}

BOOL WINAPI GetComputerNameW(LPWSTR lpBuffer, LPDWORD nSize) { return CopyComputerName(lpBuffer, nSize); }

// ---- test hooks --------------------------------------------------------------------------------

namespace tvx::platform::hooks {

void ResetRegistry() {
  State& state = TheState();
  // Declared outside the locked block, so that the old machines are released after the mutex is.
  std::shared_ptr<Machine> oldLocal;
  std::vector<std::shared_ptr<Machine>> oldNodes;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    oldLocal = state.local;
    state.local = NewMachine(WideString());
    oldNodes.swap(state.nodes);
    // Open handles keep their keys; those keys belong to no tree any more.
    MarkMachineDeleted(*oldLocal);
    for (const std::shared_ptr<Machine>& node : oldNodes) MarkMachineDeleted(*node);
  }
  // Called with the lock free, like its counterpart in RemoveRemoteNode, since the mutex cannot be
  // taken twice by one thread.
  system::ForgetAllRemoteNodeClasses();
}

// Adds a node with fresh hives of its own. False for an empty name, a name of this machine, or one
// already in the list.
bool AddRemoteNode(LPCWSTR name) {
  const WideString nodeName = MachineNameOf(name);
  if (nodeName.empty() || system::IsLocalMachineName(nodeName)) return false;
  State& state = TheState();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (FindNode(state, nodeName)) return false;
  state.nodes.push_back(NewMachine(nodeName));
  return true;
}

bool RemoveRemoteNode(LPCWSTR name) {
  const WideString nodeName = MachineNameOf(name);
  State& state = TheState();
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    auto it = state.nodes.begin();
    while (it != state.nodes.end() && !EqualNoCase((*it)->name, nodeName)) ++it;
    if (it == state.nodes.end()) return false;
    // Marked before the erase, which may drop the last reference to the machine. Handles still
    // open on it answer ERROR_KEY_DELETED from here on.
    MarkMachineDeleted(**it);
    state.nodes.erase(it);
  }
  system::ForgetRemoteNodeClasses(nodeName);
  return true;
}

// Zero also for a node that does not exist. A node that is removed and added again starts from
// zero.
ULONG RemoteRegistryConnectionCount(LPCWSTR node) {
  State& state = TheState();
  std::lock_guard<std::mutex> lock(state.mutex);
  std::shared_ptr<Machine> machine = FindNode(state, MachineNameOf(node));
  return machine ? machine->registryConnections : 0;
}

}  // namespace tvx::platform::hooks
