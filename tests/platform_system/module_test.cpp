// Modules: the program and a shared library (the probe server), their paths, exports, entry
// point and resources.
#include <windows.h>

#include <cstring>
#include <string>

#include "probe_exports.h"
#include "support/leak_check.h"
#include "system_test_support.h"

namespace {

using tvx::test::OleString;

// Runs the module calls against two modules: the program itself, named by a null handle, and the
// probe server library loaded from its path. LoadedProbe holds one reference to the library for a
// scope, while the detach test loads and frees it by hand, because unloading is what it examines.
// What happened inside the library is read through its exports or, once it is gone, from a scratch
// registry key. Before most calls whose error code is checked, the last error is reset so that an
// old one cannot pass for the new.
class ModuleTest : public tvx::test::LeakCheckedTest {};

// The size test must come first, since the unsigned subtraction would wrap for a tail longer than
// the text. For "a.dll" and ".dll" the comparison starts at 5 - 4 = 1.
bool EndsWith(const OleString& text, const OleString& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Equal paths: the file system of the Windows build does not look at case.
bool SamePath(const OleString& a, const OleString& b) { return lstrcmpiW(a.c_str(), b.c_str()) == 0; }

// Loads the probe server for the scope.
class LoadedProbe {
 public:
  // A failed load leaves a null handle, so tests check get() before they use it.
  LoadedProbe() : module_(LoadLibraryW(tvx::test::ProbePath().c_str())) {}
  ~LoadedProbe() {
    if (module_) FreeLibrary(module_);
  }
  // A copy would free the same reference twice.
  LoadedProbe(const LoadedProbe&) = delete;
  LoadedProbe& operator=(const LoadedProbe&) = delete;
  HMODULE get() const { return module_; }

 private:
  HMODULE module_;
};

TEST_F(ModuleTest, ProgramFileNameIsItsFullPath) {
  EXPECT_NE(GetModuleHandleW(nullptr), nullptr);
  OLECHAR path[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
  ASSERT_GT(length, 0u);
  // The returned length does not count the terminator.
  EXPECT_EQ(length, static_cast<DWORD>(lstrlenW(path)));
  EXPECT_EQ(GetModuleFileNameW(GetModuleHandleW(nullptr), path, MAX_PATH * 4), length);
  const OleString program(path, length);
  EXPECT_NE(program.find(OLESTR("platform_system_tests")), OleString::npos);

  // Too small a buffer: the whole buffer is used and the call says so.
  OLECHAR small[6];
  SetLastError(ERROR_SUCCESS);
  // On truncation the result is the buffer size, 6, and not the length needed. Five characters and
  // the terminator fit, which is why five are compared below.
  EXPECT_EQ(GetModuleFileNameW(nullptr, small, 6), 6u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(OleString(small, 5), program.substr(0, 5));

  char narrow[MAX_PATH * 4];
  // The lengths agree as long as each character of the path takes one byte in the narrow form.
  EXPECT_EQ(GetModuleFileNameA(nullptr, narrow, sizeof(narrow)), length);

  // The long form of an existing path is the path itself here.
  OLECHAR longForm[MAX_PATH * 4];
  EXPECT_EQ(GetLongPathNameW(program.c_str(), longForm, MAX_PATH * 4), length);
  EXPECT_TRUE(SamePath(longForm, program));
  // The meaning of the result changes with the outcome: on success it is the length without the
  // terminator, for a short buffer it is the size needed with the terminator, hence length + 1.
  EXPECT_EQ(GetLongPathNameW(program.c_str(), longForm, 3), length + 1);
  const OleString missing = tvx::test::BesideProgram(OLESTR("tvx_no_such_file.txt"));
  EXPECT_EQ(GetLongPathNameW(missing.c_str(), longForm, MAX_PATH * 4), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(ModuleTest, LoadedLibraryIsFoundByNameAndKnowsItsPath) {
  LoadedProbe probe;
  ASSERT_NE(probe.get(), nullptr);
  EXPECT_EQ(GetModuleHandleW(tvx::test::ProbeFileName().c_str()), probe.get());
  EXPECT_EQ(GetModuleHandleW(tvx::test::ProbePath().c_str()), probe.get());

  OLECHAR path[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameW(probe.get(), path, MAX_PATH * 4);
  ASSERT_GT(length, 0u);
  EXPECT_TRUE(SamePath(OleString(path, length), tvx::test::ProbePath()));
  EXPECT_TRUE(EndsWith(OleString(path, length), tvx::test::ProbeFileName()));

  // A second load is the same module, with a reference of its own.
  HMODULE again = LoadLibraryW(tvx::test::ProbePath().c_str());
  EXPECT_EQ(again, probe.get());
  // Drops only the second reference; the module stays because probe still holds the first.
  EXPECT_TRUE(FreeLibrary(again));
  EXPECT_EQ(GetModuleHandleW(tvx::test::ProbeFileName().c_str()), probe.get());

  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(LoadLibraryW(tvx::test::BesideProgram(OLESTR("tvx_no_such_library.dll")).c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_EQ(GetModuleHandleW(OLESTR("tvx_no_such_library.dll")), nullptr);
}

TEST_F(ModuleTest, EntryPointRanAtAttachWithTheModuleHandle) {
  LoadedProbe probe;
  ASSERT_NE(probe.get(), nullptr);
  // GetProcAddress returns a generic function pointer; going through void (*)() avoids compiler
  // warnings about the cast to the real type.
  auto entryModule = reinterpret_cast<ProbeEntryModuleFunction>(
      reinterpret_cast<void (*)()>(GetProcAddress(probe.get(), TVX_PROBE_ENTRY_MODULE)));
  auto globalsReady = reinterpret_cast<ProbeGlobalsReadyAtAttachFunction>(
      reinterpret_cast<void (*)()>(GetProcAddress(probe.get(), TVX_PROBE_GLOBALS_READY_AT_ATTACH)));
  ASSERT_NE(entryModule, nullptr);
  ASSERT_NE(globalsReady, nullptr);
  EXPECT_EQ(entryModule(), probe.get());
  EXPECT_TRUE(globalsReady());

  EXPECT_NE(GetProcAddress(probe.get(), "DllGetClassObject"), nullptr);
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(GetProcAddress(probe.get(), "TvxNoSuchExport"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
}

TEST_F(ModuleTest, EntryPointRanAtDetachBeforeTheGlobalsWentAway) {
  tvx::test::ScratchKey scratch("Detach");
  HMODULE module = LoadLibraryW(tvx::test::ProbePath().c_str());
  ASSERT_NE(module, nullptr);
  auto reportDetachTo = reinterpret_cast<ProbeReportDetachToFunction>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, TVX_PROBE_REPORT_DETACH_TO)));
  ASSERT_NE(reportDetachTo, nullptr);
  // The result has to go to the registry: after FreeLibrary neither the library's exports nor its
  // globals can be asked.
  reportDetachTo(scratch.path().c_str());
  ASSERT_TRUE(FreeLibrary(module));
  // Another reference means that the detach has not happened yet and there is no value to read, so
  // the test is skipped and does not fail.
  if (GetModuleHandleW(tvx::test::ProbeFileName().c_str()) != nullptr) {
    GTEST_SKIP() << "the probe server is still loaded by an earlier test of this process";
  }
  // Starts as 0, so the 1 expected below can only come from the registry.
  DWORD alive = 0;
  DWORD size = sizeof(alive);
  ASSERT_EQ(RegQueryValueExW(scratch.get(), OLESTR("GlobalsAliveAtDetach"), nullptr, nullptr,
                             reinterpret_cast<LPBYTE>(&alive), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(alive, 1u);
}

// The bytes of one resource, empty when it cannot be found.
std::string ResourceBytes(HMODULE module, LPCWSTR name, LPCWSTR type) {
  HRSRC info = FindResourceW(module, name, type);
  if (!info) return std::string();
  HGLOBAL handle = LoadResource(module, info);
  const void* data = handle ? LockResource(handle) : nullptr;
  if (!data) return std::string();
  // The length comes from SizeofResource because the data may contain zero bytes and need not end
  // in one. The bytes are copied, so the string stays valid after the module is unloaded.
  return std::string(static_cast<const char*>(data), SizeofResource(module, info));
}

TEST_F(ModuleTest, ResourcesAreFoundByNumberOrNameAndTypeInAnyCase) {
  LoadedProbe probe;
  ASSERT_NE(probe.get(), nullptr);
  const std::string script = "probe registry script\n";
  // The explicit length of 8 is needed: the first byte is zero, so building the string from the
  // bare literal would give an empty one.
  const std::string bytes("\x00\x01\x02\xff\x00\x7f\x80\x0a", 8);
  struct Row {
    LPCWSTR name;
    LPCWSTR type;
    const std::string* expected;
  };
  // Each resource is asked for in two ways: "#101" is the text form of number 101, RT_RCDATA is
  // the same type as number 10, and upper and lower case are equal.
  const Row rows[] = {
      {MAKEINTRESOURCEW(101), OLESTR("REGISTRY"), &script},
      {OLESTR("#101"), OLESTR("registry"), &script},
      {OLESTR("PROBE_BYTES"), RT_RCDATA, &bytes},
      {OLESTR("probe_bytes"), MAKEINTRESOURCEW(10), &bytes},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ResourceBytes(probe.get(), row.name, row.type), *row.expected);
  }
  EXPECT_NE(FindResourceW(probe.get(), MAKEINTRESOURCEW(1), OLESTR("TYPELIB")), nullptr);
  EXPECT_NE(FindResourceA(probe.get(), MAKEINTRESOURCEA(101), "REGISTRY"), nullptr);

  SetLastError(ERROR_SUCCESS);
  // Here the type exists and only the number is missing; below it is the type that is missing. The
  // two cases have different error codes.
  EXPECT_EQ(FindResourceW(probe.get(), MAKEINTRESOURCEW(102), OLESTR("REGISTRY")), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(FindResourceW(probe.get(), MAKEINTRESOURCEW(101), OLESTR("NOSUCHTYPE")), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
}

TEST_F(ModuleTest, TheProgramFindsItsOwnResources) {
  EXPECT_EQ(ResourceBytes(nullptr, MAKEINTRESOURCEW(7), OLESTR("TESTDATA")), "resource of the test program\n");
  EXPECT_EQ(ResourceBytes(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(7), OLESTR("TestData")),
            "resource of the test program\n");
  // The program does not answer for the probe server's resources.
  LoadedProbe probe;
  // The library with this resource is loaded at this point, but a null module means the program
  // alone and not whatever the process has loaded.
  EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(101), OLESTR("REGISTRY")), nullptr);
}

}  // namespace
