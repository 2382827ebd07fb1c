// Self-registration of a module without a TYPELIB resource: this test program, which carries a
// registration script (resource 101) and a broken one (102). Its type library is then the file
// named like the program with the extension .tlb (appended when the name has none).
// HKEY_CLASSES_ROOT is redirected to a scratch key for the whole program.
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <filesystem>
#include <system_error>

#include <gtest/gtest.h>

#include "TVXHDAAuto.h"
#include "classes_root_redirect.h"
#include "com/owners.h"
#include "module/registrar.h"
#include "module/self_registration.h"
#include "registry_probe.h"
#include "support/leak_check.h"

namespace {

using tvx::test::KeyExists;
using tvx::test::Ole;
using tvx::test::OleString;
using tvx::test::ReadString;

const OleString kClassKey = Ole("CLSID\\{5E0B6C1D-7A2F-4E83-9C14-2B6D8F0A3E57}");

OleString RegisteredTypeLibraryPath() {
  tvx::com::UniqueBstr path;
  if (FAILED(QueryPathOfRegTypeLib(LIBID_OPCHDAAutomation, 1, 0, 0x0409, path.put()))) return OleString();
  return OleString(path.get(), path.length());
}

class SelfRegistrationTest : public tvx::test::LeakCheckedTest {
 protected:
  void SetUp() override {
    LeakCheckedTest::SetUp();
    ASSERT_TRUE(redirect_.ok()) << "cannot redirect HKEY_CLASSES_ROOT";
    ASSERT_EQ(tvx::registrar::GetModulePath(nullptr, &program_), S_OK);
    const size_t nameStart = program_.find_last_of(Ole("\\/")) + 1;
    directory_ = program_.substr(0, nameStart - 1);
    const size_t dot = program_.find_last_of(OLECHAR('.'));
    beside_ = (dot != OleString::npos && dot > nameStart ? program_.substr(0, dot) : program_) + Ole(".tlb");
    built_ = program_.substr(0, nameStart) + Ole("TVXHDAAuto.tlb");
    std::error_code ignored;
    std::filesystem::remove(std::filesystem::path(beside_), ignored);
  }

  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove(std::filesystem::path(beside_), ignored);
    LeakCheckedTest::TearDown();
  }

  void PutTypeLibraryBeside() {
    std::error_code error;
    std::filesystem::copy_file(std::filesystem::path(built_), std::filesystem::path(beside_),
                               std::filesystem::copy_options::overwrite_existing, error);
    ASSERT_FALSE(error) << "cannot copy the built type library beside the program";
  }

  tvx::test::ScopedClassesRootRedirect redirect_;
  OleString program_;    // this program's path
  OleString directory_;  // its directory
  OleString beside_;     // <program without extension>.tlb
  OleString built_;      // the type library the build put beside the program
};

TEST_F(SelfRegistrationTest, TypeLibraryComesFromTheFileBesideTheModuleWhenItHasNone) {
  const HMODULE self = GetModuleHandleW(nullptr);

  // A broken script ends registration before the type library, even with one to be found.
  PutTypeLibraryBeside();
  EXPECT_EQ(tvx::module::RegisterModule(self, 102), tvx::registrar::kScriptSyntaxError);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClassKey));
  EXPECT_EQ(RegisteredTypeLibraryPath(), OleString());

  // No type library anywhere: its load failure, and the script's entries stay written.
  std::error_code ignored;
  std::filesystem::remove(std::filesystem::path(beside_), ignored);
  EXPECT_TRUE(FAILED(tvx::module::RegisterModule(self)));
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, kClassKey + Ole("\\InprocServer32"), nullptr), program_);
  EXPECT_EQ(RegisteredTypeLibraryPath(), OleString());

  // The file beside the module: registered with its own path, its directory the help directory.
  PutTypeLibraryBeside();
  EXPECT_EQ(tvx::module::RegisterModule(self), S_OK);
  EXPECT_EQ(RegisteredTypeLibraryPath(), beside_);
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT,
                       Ole("TypeLib\\") + tvx::test::GuidText(LIBID_OPCHDAAutomation) + Ole("\\1.0\\HELPDIR"),
                       nullptr),
            directory_);

  EXPECT_EQ(tvx::module::UnregisterModule(self), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClassKey));
  EXPECT_EQ(RegisteredTypeLibraryPath(), beside_);
  EXPECT_EQ(tvx::module::UnregisterModule(self, 102), S_OK);  // broken, and still S_OK
}

}  // namespace
