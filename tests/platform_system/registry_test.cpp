// The registry calls as the product uses them: keys and values, sizes, the old unnamed-value
// calls, deletion, enumeration, access rights and connecting to a machine's registry.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "support/leak_check.h"
#include "system_test_support.h"

namespace {

using tvx::com::RegistryKey;
using tvx::test::Ole;
using tvx::test::OleString;
using tvx::test::ScratchKey;

// Every test makes a scratch key under a name of its own and works below it, so the tests share no
// keys. ASSERT guards the steps that later lines build on, such as a handle they go on to use, and
// EXPECT checks results the test can outlive. Sizes and lengths are in-out arguments, which is why
// they are set again before a call that reads them.
class RegistryTest : public tvx::test::LeakCheckedTest {};

// Copies the raw bytes, so a string passed with sizeof of its array keeps its terminator. The text
// "some text" gives 10 characters, which is 20 bytes with a two-byte OLECHAR.
std::vector<BYTE> Bytes(const void* data, size_t size) {
  const BYTE* p = static_cast<const BYTE*>(data);
  return std::vector<BYTE>(p, p + size);
}

TEST_F(RegistryTest, ValuesRoundTripWithTheirTypeAndSize) {
  ScratchKey scratch("ValuesRoundTrip");
  ASSERT_NE(scratch.get(), nullptr);
  const OLECHAR text[] = OLESTR("some text");
  // The data is compared byte for byte below, so the percent sign form has to come back
  // unexpanded.
  const OLECHAR expandable[] = OLESTR("%SystemRoot%\\x");
  const DWORD number = 0x12345678;
  // Zero bytes at the front and in the middle show that binary data is not cut off as a string
  // would be.
  const BYTE binary[] = {0x00, 0xFF, 0x00, 0x10, 0x20};
  struct Row {
    const OLECHAR* name;
    DWORD type;
    std::vector<BYTE> data;
  };
  // No row may have empty data, because the short buffer below is one byte smaller than the data.
  const Row rows[] = {
      {OLESTR("Text"), REG_SZ, Bytes(text, sizeof(text))},
      {OLESTR("Expandable"), REG_EXPAND_SZ, Bytes(expandable, sizeof(expandable))},
      {OLESTR("Number"), REG_DWORD, Bytes(&number, sizeof(number))},
      {OLESTR("Binary"), REG_BINARY, Bytes(binary, sizeof(binary))},
      {nullptr, REG_SZ, Bytes(text, sizeof(text))},  // the unnamed value
  };
  for (const Row& row : rows) {
    // A null name cannot be made into a string, so the unnamed value is traced as 0. The others
    // show the length of their name, for example 4 for Text.
    SCOPED_TRACE(row.name ? OleString(row.name).size() : 0);
    ASSERT_EQ(RegSetValueExW(scratch.get(), row.name, 0, row.type, row.data.data(),
                             static_cast<DWORD>(row.data.size())),
              ERROR_SUCCESS);
    DWORD type = 0;
    DWORD size = 0;
    // Without a data buffer the call succeeds and only reports the type and the size.
    ASSERT_EQ(RegQueryValueExW(scratch.get(), row.name, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, row.type);
    EXPECT_EQ(size, row.data.size());

    // One byte too few, so 3 bytes for the DWORD row. The call must fail and still put the full
    // size into the argument.
    std::vector<BYTE> small(row.data.size() - 1, 0xCC);
    size = static_cast<DWORD>(small.size());
    EXPECT_EQ(RegQueryValueExW(scratch.get(), row.name, nullptr, &type, small.data(), &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, row.data.size());

    // The filler byte occurs in none of the rows, so the comparison passes only if the call wrote
    // the whole buffer.
    std::vector<BYTE> exact(row.data.size(), 0xCC);
    size = static_cast<DWORD>(exact.size());
    ASSERT_EQ(RegQueryValueExW(scratch.get(), row.name, nullptr, &type, exact.data(), &size), ERROR_SUCCESS);
    EXPECT_EQ(exact, row.data);
  }
  EXPECT_EQ(RegQueryValueExW(scratch.get(), OLESTR("Missing"), nullptr, nullptr, nullptr, nullptr),
            ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, AnsiCallsConvertNamesAndStrings) {
  ScratchKey scratch("AnsiCalls");
  // The size counts ANSI bytes with the terminator: three letters and a zero make 4.
  ASSERT_EQ(RegSetValueExA(scratch.get(), "Narrow", 0, REG_SZ, reinterpret_cast<const BYTE*>("abc"), 4),
            ERROR_SUCCESS);
  OLECHAR wide[8] = {};
  DWORD size = sizeof(wide);
  ASSERT_EQ(RegQueryValueExW(scratch.get(), OLESTR("narrow"), nullptr, nullptr, reinterpret_cast<LPBYTE>(wide), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(OleString(wide), OLESTR("abc"));
  // The narrow string was widened when it was stored: 4 characters, now counted in bytes of
  // OLECHAR.
  EXPECT_EQ(size, 4 * sizeof(OLECHAR));

  char narrow[8] = {};
  size = 0;
  ASSERT_EQ(RegQueryValueExA(scratch.get(), "NARROW", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  // The size query through the ANSI call answers the converted size, 4, and not the larger size of
  // the wide data.
  EXPECT_EQ(size, 4u);
  size = sizeof(narrow);
  ASSERT_EQ(RegQueryValueExA(scratch.get(), "Narrow", nullptr, nullptr, reinterpret_cast<LPBYTE>(narrow), &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(narrow, "abc");

  RegistryKey sub;
  // One call creates both levels, Sub and Deeper. Opening the path below through the wide call and
  // in other case shows that both forms reach the same keys.
  ASSERT_EQ(RegCreateKeyExA(scratch.get(), "Sub\\Deeper", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, sub.put(), nullptr),
            ERROR_SUCCESS);
  RegistryKey reopened;
  EXPECT_EQ(RegOpenKeyExW(scratch.get(), OLESTR("SUB\\deeper"), 0, KEY_READ, reopened.put()), ERROR_SUCCESS);
}

TEST_F(RegistryTest, NamesCompareWithoutCaseAndKeepTheirSpelling) {
  ScratchKey scratch("CaseInsensitive");
  RegistryKey created;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExW(scratch.get(), OLESTR("MixedCase\\Inner"), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            created.put(), &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  RegistryKey again;
  // The same path in other case has to open the existing keys. The disposition tells the two
  // outcomes apart, since the call succeeds either way.
  ASSERT_EQ(RegCreateKeyExW(scratch.get(), OLESTR("MIXEDCASE\\inner"), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            again.put(), &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));

  OLECHAR name[32];
  // The length goes in as the capacity in characters, terminator included, and comes back without
  // the terminator: 32 in, 9 out for MixedCase.
  DWORD length = 32;
  ASSERT_EQ(RegEnumKeyExW(scratch.get(), 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(OleString(name), OLESTR("MixedCase"));
  EXPECT_EQ(length, 9u);

  const DWORD one = 1;
  const DWORD two = 2;
  ASSERT_EQ(RegSetValueExW(created.get(), OLESTR("Value"), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
            ERROR_SUCCESS);
  // Written through the second handle and read through the first, so both handles must stand for
  // one key and both spellings for one value.
  ASSERT_EQ(RegSetValueExW(again.get(), OLESTR("VALUE"), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&two), 4),
            ERROR_SUCCESS);
  DWORD read = 0;
  DWORD size = sizeof(read);
  ASSERT_EQ(RegQueryValueExW(created.get(), OLESTR("value"), nullptr, nullptr, reinterpret_cast<LPBYTE>(&read), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(read, two);
  length = 32;
  // The second write replaced the data but not the name, which keeps the spelling of the first
  // write.
  ASSERT_EQ(RegEnumValueW(created.get(), 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(OleString(name), OLESTR("Value"));
  length = 32;
  // Nothing at index 1 proves that VALUE did not become a second value beside Value.
  EXPECT_EQ(RegEnumValueW(created.get(), 1, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
}

// The old call that reads the unnamed value of a subkey, as a ProgID's CLSID is read.
TEST_F(RegistryTest, QueryValueReadsTheUnnamedValueOfASubkey) {
  ScratchKey scratch("QueryValue");
  const OleString clsid = OLESTR("{8E5D2B71-4C3A-4F0E-9B62-1D7A3C5E9F06}");
  // Creates Prog.Id and CLSID on the way. The size of 0 does not matter, because for REG_SZ the
  // length is taken from the terminated string.
  ASSERT_EQ(RegSetValueW(scratch.get(), OLESTR("Prog.Id\\CLSID"), REG_SZ, clsid.c_str(), 0), ERROR_SUCCESS);
  // The CLSID text has 38 characters, so 39 with the terminator, and the wide call counts them in
  // bytes.
  const LONG needed = static_cast<LONG>((clsid.size() + 1) * sizeof(OLECHAR));

  LONG size = 0;
  ASSERT_EQ(RegQueryValueW(scratch.get(), OLESTR("Prog.Id\\CLSID"), nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, needed);

  // Ten characters cannot hold the 39 needed. The call reports the needed size just as the size
  // query does.
  OLECHAR small[10];
  size = sizeof(small);
  EXPECT_EQ(RegQueryValueW(scratch.get(), OLESTR("Prog.Id\\CLSID"), small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, needed);

  OLECHAR buffer[64] = {};
  size = sizeof(buffer);
  ASSERT_EQ(RegQueryValueW(scratch.get(), OLESTR("prog.id\\clsid"), buffer, &size), ERROR_SUCCESS);
  EXPECT_EQ(OleString(buffer), clsid);
  EXPECT_EQ(size, needed);

  // A key without an unnamed value reads as an empty string.
  size = sizeof(buffer);
  // Prog.Id exists only as the parent made for CLSID, and nothing has set its unnamed value. The
  // size then covers the terminator alone.
  ASSERT_EQ(RegQueryValueW(scratch.get(), OLESTR("Prog.Id"), buffer, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, static_cast<LONG>(sizeof(OLECHAR)));
  EXPECT_EQ(buffer[0], 0);

  size = sizeof(buffer);
  EXPECT_EQ(RegQueryValueW(scratch.get(), OLESTR("Prog.Id\\Missing"), buffer, &size), ERROR_FILE_NOT_FOUND);
  // For a missing subkey the size argument stays as it was passed in.
  EXPECT_EQ(size, static_cast<LONG>(sizeof(buffer)));

  // The ANSI form counts ANSI bytes, terminator included.
  char narrow[256] = {};
  size = sizeof(narrow);
  ASSERT_EQ(RegQueryValueA(scratch.get(), "Prog.Id\\CLSID", narrow, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, static_cast<LONG>(clsid.size() + 1));
  EXPECT_STREQ(narrow, "{8E5D2B71-4C3A-4F0E-9B62-1D7A3C5E9F06}");
  // Room for the 38 characters but not for the terminator, so the call must ask for 39.
  size = 38;
  EXPECT_EQ(RegQueryValueA(scratch.get(), "Prog.Id\\CLSID", narrow, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 39);

  // This old call accepts REG_SZ and no other type.
  EXPECT_EQ(RegSetValueW(scratch.get(), OLESTR("Other"), REG_BINARY, OLESTR("x"), 2), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, DeletingKeysAndValues) {
  ScratchKey scratch("Deleting");
  RegistryKey leaf;
  ASSERT_EQ(RegCreateKeyExW(scratch.get(), OLESTR("Parent\\Child\\Leaf"), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            leaf.put(), nullptr),
            ERROR_SUCCESS);
  // A key that still has subkeys cannot be deleted by this call, and the refusal must leave the
  // whole branch in place.
  EXPECT_EQ(RegDeleteKeyW(scratch.get(), OLESTR("Parent")), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(tvx::test::KeyExists(scratch.get(), OLESTR("Parent\\Child\\Leaf")));

  // A handle to a key deleted meanwhile answers that its key is gone.
  ASSERT_EQ(RegDeleteKeyW(scratch.get(), OLESTR("parent\\child\\leaf")), ERROR_SUCCESS);
  // The handle in leaf was opened before the deletion and is kept open on purpose. Reading through
  // it and creating below it must both fail.
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(leaf.get(), nullptr, nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  RegistryKey under;
  EXPECT_EQ(RegCreateKeyExW(leaf.get(), OLESTR("x"), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, under.put(), nullptr),
            ERROR_KEY_DELETED);

  // Deleting Leaf left Parent and Child standing, so this adds two more levels below them for the
  // tree call to remove in one go.
  RegistryKey more;
  ASSERT_EQ(RegCreateKeyExW(scratch.get(), OLESTR("Parent\\Child\\A\\B"), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            more.put(), nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTreeW(scratch.get(), OLESTR("Parent")), ERROR_SUCCESS);
  EXPECT_FALSE(tvx::test::KeyExists(scratch.get(), OLESTR("Parent")));
  // Both delete calls report a missing key as not found, so a repeated deletion can be told from a
  // first one.
  EXPECT_EQ(RegDeleteTreeW(scratch.get(), OLESTR("Parent")), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyW(scratch.get(), OLESTR("Parent")), ERROR_FILE_NOT_FOUND);

  // Without a subkey name the tree call empties the key and keeps it.
  const DWORD one = 1;
  RegistryKey kept;
  ASSERT_EQ(RegCreateKeyExW(scratch.get(), OLESTR("Kept\\Below"), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, kept.put(),
                            nullptr),
            ERROR_SUCCESS);
  // From here the handle stands for Kept itself and no longer for Below, so the tree call can be
  // given a null subkey.
  ASSERT_EQ(RegOpenKeyExW(scratch.get(), OLESTR("Kept"), 0, KEY_ALL_ACCESS, kept.put()), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(kept.get(), OLESTR("V"), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
            ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTreeW(kept.get(), nullptr), ERROR_SUCCESS);
  EXPECT_TRUE(tvx::test::KeyExists(scratch.get(), OLESTR("Kept")));
  EXPECT_FALSE(tvx::test::KeyExists(scratch.get(), OLESTR("Kept\\Below")));
  // The tree call removes the values of the emptied key as well as its subkeys.
  EXPECT_EQ(RegQueryValueExW(kept.get(), OLESTR("V"), nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);

  ASSERT_EQ(RegSetValueExW(kept.get(), OLESTR("W"), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
            ERROR_SUCCESS);
  // Value names are matched without case here too. The second call, in the original case, finds
  // nothing left.
  EXPECT_EQ(RegDeleteValueW(kept.get(), OLESTR("w")), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(kept.get(), OLESTR("W")), ERROR_FILE_NOT_FOUND);

  // An empty subkey name deletes the key the handle is open on.
  EXPECT_EQ(RegDeleteKeyW(kept.get(), OLESTR("")), ERROR_SUCCESS);
  EXPECT_FALSE(tvx::test::KeyExists(scratch.get(), OLESTR("Kept")));
}

TEST_F(RegistryTest, EnumerationListsSubkeysSortedAndReportsShortBuffers) {
  ScratchKey scratch("Enumeration");
  // Created out of order, so that the order of creation cannot pass for the sorted one.
  for (const OLECHAR* name : {OLESTR("zeta"), OLESTR("Alpha"), OLESTR("beta")}) {
    RegistryKey key;
    ASSERT_EQ(RegCreateKeyExW(scratch.get(), name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr),
              ERROR_SUCCESS);
  }
  std::vector<OleString> names;
  // The index rises until the call reports the end. Any other failure ends the test instead of
  // looping on.
  for (DWORD i = 0;; ++i) {
    OLECHAR name[16];
    DWORD length = 16;
    const LSTATUS status = RegEnumKeyExW(scratch.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(status, ERROR_SUCCESS);
    // Built from the returned length, so a length that counted the terminator would make the
    // comparison below fail.
    names.emplace_back(name, length);
  }
  EXPECT_EQ(names, (std::vector<OleString>{OLESTR("Alpha"), OLESTR("beta"), OLESTR("zeta")}));

  // The terminator must fit too.
  OLECHAR name[16];
  // Alpha has 5 characters and needs room for 6.
  DWORD length = 5;
  EXPECT_EQ(RegEnumKeyExW(scratch.get(), 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);

  const OLECHAR text[] = OLESTR("value text");
  ASSERT_EQ(RegSetValueExW(scratch.get(), OLESTR("Named"), 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof(text)),
            ERROR_SUCCESS);
  DWORD type = 0;
  BYTE data[4];
  DWORD dataSize = sizeof(data);
  length = 16;
  // The name fits in its 16 characters, but the 4 bytes for the data do not hold the text. The
  // data size then reports the full 11 characters in bytes.
  EXPECT_EQ(RegEnumValueW(scratch.get(), 0, name, &length, nullptr, &type, data, &dataSize), ERROR_MORE_DATA);
  EXPECT_EQ(dataSize, sizeof(text));
  BYTE big[64];
  dataSize = sizeof(big);
  // The call before may have changed the length, so the capacity is set again.
  length = 16;
  ASSERT_EQ(RegEnumValueW(scratch.get(), 0, name, &length, nullptr, &type, big, &dataSize), ERROR_SUCCESS);
  EXPECT_EQ(OleString(name), OLESTR("Named"));
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(dataSize, sizeof(text));
  EXPECT_EQ(std::memcmp(big, text, sizeof(text)), 0);
}

TEST_F(RegistryTest, HandlesOnlyAllowWhatTheyWereOpenedFor) {
  ScratchKey scratch("AccessRights");
  const DWORD one = 1;
  ASSERT_EQ(RegSetValueExW(scratch.get(), OLESTR("V"), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
            ERROR_SUCCESS);
  RegistryKey readOnly;
  // Opened anew by its path, because the scratch handle itself may write. The rights belong to the
  // handle and not to the key.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, scratch.path().c_str(), 0, KEY_READ, readOnly.put()), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(readOnly.get(), OLESTR("V"), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueW(readOnly.get(), OLESTR("V")), ERROR_ACCESS_DENIED);

  RegistryKey writeOnly;
  // KEY_SET_VALUE alone includes neither querying nor enumerating, so even asking for a size is
  // refused, while writing still works.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, scratch.path().c_str(), 0, KEY_SET_VALUE, writeOnly.put()),
            ERROR_SUCCESS);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(writeOnly.get(), OLESTR("V"), nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
  OLECHAR name[8];
  DWORD length = 8;
  EXPECT_EQ(RegEnumKeyExW(writeOnly.get(), 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegSetValueExW(writeOnly.get(), OLESTR("V"), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
            ERROR_SUCCESS);

  // Predefined keys need no closing; closing one is harmless.
  EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
  // Opening through HKEY_CURRENT_USER again shows that the close above did not take the predefined
  // key away.
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, scratch.path().c_str(), 0, KEY_READ, readOnly.put()), ERROR_SUCCESS);
}

TEST_F(RegistryTest, ConnectingToThisMachineReachesTheLocalRegistry) {
  ScratchKey scratch("ConnectLocal");
  OLECHAR computer[MAX_COMPUTERNAME_LENGTH + 1];
  // MAX_COMPUTERNAME_LENGTH leaves out the terminator, hence the extra character. On success the
  // length comes back without it, so it can be used to build the string.
  DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
  ASSERT_TRUE(GetComputerNameW(computer, &length));
  const OleString own(computer, length);
  ASSERT_FALSE(own.empty());
  // Three ways to name this machine: none at all, the bare name, and the name after two
  // backslashes. The empty entry is turned into a null pointer in the loop.
  const OleString names[] = {OleString(), own, OLESTR("\\\\") + own};
  for (const OleString& name : names) {
    RegistryKey remote;
    ASSERT_EQ(RegConnectRegistryW(name.empty() ? nullptr : name.c_str(), HKEY_CURRENT_USER, remote.put()),
              ERROR_SUCCESS);
    // The scratch key was made through the local HKEY_CURRENT_USER, so finding it here proves that
    // the connection leads to the same registry.
    EXPECT_TRUE(tvx::test::KeyExists(remote.get(), scratch.path()));
  }
  RegistryKey empty;
  // An empty string, unlike the null pointer above, is passed on as it is and must also mean this
  // machine.
  EXPECT_EQ(RegConnectRegistryW(OLESTR(""), HKEY_CLASSES_ROOT, empty.put()), ERROR_SUCCESS);

  // A machine that cannot be reached fails at once.
  RegistryKey unknown;
  EXPECT_EQ(RegConnectRegistryW(OLESTR("tvx-no-such-node"), HKEY_LOCAL_MACHINE, unknown.put()), ERROR_BAD_NETPATH);
  EXPECT_EQ(RegConnectRegistryA("tvx-no-such-node", HKEY_CLASSES_ROOT, unknown.put()), ERROR_BAD_NETPATH);

  // A name too long for the buffer reports the size it needs.
  OLECHAR tiny[1];
  length = 1;
  EXPECT_FALSE(GetComputerNameW(tiny, &length));
  // On failure the length includes the terminator, unlike the length returned on success.
  EXPECT_EQ(length, own.size() + 1);
}

TEST_F(RegistryTest, ConcurrentWritersEachFindTheirOwnKeys) {
  ScratchKey scratch("Concurrent");
  constexpr int kThreads = 6;
  constexpr DWORD kKeysPerThread = 40;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop goes on changing it. The scratch key
    // may be captured by reference because all threads are joined before it goes out of scope.
    threads.emplace_back([&scratch, t] {
      for (DWORD i = 0; i < kKeysPerThread; ++i) {
        // Each thread writes below a key of its own, and two letters spell the index. Thread 2
        // with index 30 gives TC\KEB: 30 % 26 is 4, an E, and 30 / 26 is 1, a B.
        const OleString path = tvx::test::Ole("T") + static_cast<OLECHAR>('A' + t) + OLESTR("\\K") +
                               static_cast<OLECHAR>('A' + i % 26) + static_cast<OLECHAR>('A' + i / 26);
        HKEY key = nullptr;
        // A failed creation is not reported from the thread. It shows up afterwards as a missing
        // subkey in the count.
        if (RegCreateKeyExW(scratch.get(), path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) ==
            ERROR_SUCCESS) {
          RegSetValueExW(key, nullptr, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&i), sizeof(i));
          RegCloseKey(key);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    RegistryKey key;
    const OleString path = tvx::test::Ole("T") + static_cast<OLECHAR>('A' + t);
    ASSERT_EQ(RegOpenKeyExW(scratch.get(), path.c_str(), 0, KEY_READ, key.put()), ERROR_SUCCESS);
    DWORD subkeys = 0;
    // Counts only the direct subkeys, so each thread's key must hold exactly its own 40.
    ASSERT_EQ(RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subkeys, kKeysPerThread);
  }
}

}  // namespace
