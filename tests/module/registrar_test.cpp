// The registration-script interpreter against the real registry API, in a scratch key of this
// process under HKEY_CURRENT_USER\Software\Classes.
#include <windows.h>

#include <ostream>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "module/per_user_registration.h"
#include "module/registrar.h"
#include "registry_probe.h"
#include "support/leak_check.h"

namespace {

using tvx::registrar::kScriptSyntaxError;
using tvx::registrar::RunScript;
using tvx::registrar::ScriptMode;
using tvx::registrar::ScriptVariable;
using tvx::test::KeyExists;
using tvx::test::Ole;
using tvx::test::OleString;
using tvx::test::ReadString;
using tvx::test::SubkeyNames;
using tvx::test::ValueNames;

// Wraps the entries in the path down to the scratch key's parent; %SCRATCH% names the scratch key.
OleString InClasses(const char* entries) {
  // Software and Classes carry NoRemove, so an unregister run passes through them to the entries
  // and leaves both keys standing; without the modifier it would take the user's Software key.
  return Ole("HKCU\n{\n NoRemove Software\n {\n  NoRemove Classes\n  {\n") + Ole(entries) +
         Ole("\n  }\n }\n}\n");
}

// Gives each test a scratch key that is absent at the start and deleted at the end, under a name
// that other test processes do not share.
class RegistrarTest : public tvx::test::LeakCheckedTest {
 protected:
  void SetUp() override {
    LeakCheckedTest::SetUp();
    scratchName_ = tvx::test::ProcessUniqueName("TvxRegistrarTest");
    scratch_ = Ole("Software\\Classes\\") + scratchName_;
    // An interrupted run may have left a key of this name, and the tests compare exact sets of
    // subkeys and values.
    tvx::test::DeleteKeyTree(HKEY_CURRENT_USER, scratch_);
  }
  void TearDown() override {
    tvx::test::DeleteKeyTree(HKEY_CURRENT_USER, scratch_);
    LeakCheckedTest::TearDown();
  }

  // SCRATCH is defined for every script run here. The second entry counts only when extraName is
  // given, so the null pair of a plain call lies beyond the count handed to RunScript.
  HRESULT Run(const OleString& script, ScriptMode mode, LPCOLESTR extraName = nullptr,
              LPCOLESTR extraValue = nullptr) {
    const ScriptVariable variables[] = {{OLESTR("SCRATCH"), scratchName_.c_str()},
                                        {extraName, extraValue}};
    return RunScript(script.c_str(), mode, variables, extraName ? 2 : 1);
  }

  OleString Path(const char* below = nullptr) const {
    return below ? scratch_ + Ole("\\") + Ole(below) : scratch_;
  }

  // Creates scratch\path (with its parents) behind the interpreter's back.
  void CreateKey(const char* path) {
    // A failed ASSERT returns from this helper alone; the test body goes on with the failure
    // recorded.
    ASSERT_EQ(tvx::test::CreateRegistryKey(HKEY_CURRENT_USER, Path(path)), ERROR_SUCCESS);
  }

  void SetValue(const char* path, const char* name, const char* text) {
    EXPECT_EQ(tvx::test::WriteRegistryString(HKEY_CURRENT_USER, Path(path), Ole(name).c_str(), Ole(text)),
              ERROR_SUCCESS);
  }

  OleString scratchName_;
  OleString scratch_;
};

TEST_F(RegistrarTest, WritesKeysDefaultValuesAndNamedValuesThenRemovesThem) {
  // Within a quoted string two quotes stand for one, so 'it''s ''quoted''' must read back as it's
  // 'quoted'. The braced GUID is a bare word here and must be taken as one key name, not as the
  // start of a block.
  const OleString script = InClasses(
      "   '%SCRATCH%' = s 'Top'\n"
      "   {\n"
      "     Child = s 'it''s ''quoted'''\n"
      "     {\n"
      "       val Named = s 'named value'\n"
      "       val 'Spaced Name' = s ''\n"
      "     }\n"
      "     'Name With Spaces'\n"
      "     {B5A4C3D2-0000-4000-8000-000000000001} = s 'guid named'\n"
      "     Empty { }\n"
      "   }");
  ASSERT_EQ(Run(script, ScriptMode::kRegister), S_OK);

  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, Path(), nullptr), Ole("Top"));
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, Path("Child"), nullptr), Ole("it's 'quoted'"));
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, Path("Child"), OLESTR("Named")), Ole("named value"));
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, Path("Child"), OLESTR("Spaced Name")), Ole(""));
  // The names come back in upper case, so the expected sets are spelled that way; the empty name
  // is the key's default value.
  EXPECT_EQ(ValueNames(HKEY_CURRENT_USER, Path("Child")),
            (std::set<OleString>{Ole(""), Ole("NAMED"), Ole("SPACED NAME")}));
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, Path("{B5A4C3D2-0000-4000-8000-000000000001}"), nullptr),
            Ole("guid named"));
  EXPECT_TRUE(ValueNames(HKEY_CURRENT_USER, Path("Empty")).empty());
  EXPECT_EQ(SubkeyNames(HKEY_CURRENT_USER, Path()),
            (std::set<OleString>{Ole("CHILD"), Ole("NAME WITH SPACES"),
                                 Ole("{B5A4C3D2-0000-4000-8000-000000000001}"), Ole("EMPTY")}));

  // The scratch key is not marked NoRemove, so the same script now takes it away with everything
  // below it.
  ASSERT_EQ(Run(script, ScriptMode::kUnregister), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Path()));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, Ole("Software\\Classes")));  // NoRemove
}

TEST_F(RegistrarTest, VariableValuesAreStoredAsTheyAreWithQuotesAndPercentSigns) {
  // The text holds a lone quote, a quoted word and a doubled quote. It must come back unchanged,
  // which would fail if the variable were replaced before quotes are interpreted: the first quote
  // would then end the string.
  const OleString path = Ole("C:\\Program Files\\It's a 'dir'\\''\\x.dll");
  const OleString script = InClasses(
      "   %SCRATCH% = s '100%% sure'\n"
      "   {\n"
      "     InprocServer32 = s '%MODULE%'\n"
      "   }");
  ASSERT_EQ(Run(script, ScriptMode::kRegister, OLESTR("MODULE"), path.c_str()), S_OK);
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, Path("InprocServer32"), nullptr), path);
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, Path(), nullptr), Ole("100% sure"));
}

TEST_F(RegistrarTest, ForceRemoveReplacesTheWholeKeyAndOtherKeysKeepWhatTheyHold) {
  const OleString script = InClasses(
      "   %SCRATCH%\n"
      "   {\n"
      "     ForceRemove Replaced = s 'fresh'\n"
      "     {\n"
      "       Listed = s 'listed'\n"
      "     }\n"
      "     Kept = s 'kept'\n"
      "   }");
  ASSERT_EQ(Run(script, ScriptMode::kRegister), S_OK);
  // Leftovers planted between the two runs: a subtree and a value in the ForceRemove key, a value
  // in its listed child, and a subkey in a key without the modifier.
  CreateKey("Replaced\\Stale\\Deeper");
  SetValue("Replaced", "StaleValue", "old");
  SetValue("Replaced\\Listed", "StaleValue", "old");
  CreateKey("Kept\\Foreign");

  ASSERT_EQ(Run(script, ScriptMode::kRegister), S_OK);
  EXPECT_EQ(SubkeyNames(HKEY_CURRENT_USER, Path("Replaced")), (std::set<OleString>{Ole("LISTED")}));
  EXPECT_EQ(ValueNames(HKEY_CURRENT_USER, Path("Replaced")), (std::set<OleString>{Ole("")}));
  // Listed has no modifier of its own; its stale value is gone because the parent was deleted as a
  // whole before being written again.
  EXPECT_EQ(ValueNames(HKEY_CURRENT_USER, Path("Replaced\\Listed")), (std::set<OleString>{Ole("")}));
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, Path("Replaced"), nullptr), Ole("fresh"));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, Path("Kept\\Foreign")));
}

TEST_F(RegistrarTest, UnregisterKeepsNoRemoveKeysAndRemovesOnlyTheirListedEntries) {
  const OleString script = InClasses(
      "   %SCRATCH%\n"
      "   {\n"
      "     NoRemove Shared = s 'shared'\n"
      "     {\n"
      "       Ours = s 'ours'\n"
      "       {\n"
      "         Below = s 'below'\n"
      "       }\n"
      "       val OurValue = s 'ours'\n"
      "     }\n"
      "   }");
  ASSERT_EQ(Run(script, ScriptMode::kRegister), S_OK);
  CreateKey("Shared\\Foreign");
  SetValue("Shared", "ForeignValue", "theirs");

  // Unregistering the scratch key itself would take everything: keep it and unregister the
  // NoRemove key's part alone.
  const OleString shared = InClasses(
      "   NoRemove %SCRATCH%\n"
      "   {\n"
      "     NoRemove Shared\n"
      "     {\n"
      "       Ours\n"
      "       val OurValue = s 'ours'\n"
      "     }\n"
      "   }");
  // The second script names Ours without its child Below, which must still go with it, and gives
  // Shared no value, so the default value 'shared' has to survive next to the foreign entries.
  ASSERT_EQ(Run(shared, ScriptMode::kUnregister), S_OK);
  EXPECT_EQ(SubkeyNames(HKEY_CURRENT_USER, Path("Shared")), (std::set<OleString>{Ole("FOREIGN")}));
  EXPECT_EQ(ValueNames(HKEY_CURRENT_USER, Path("Shared")),
            (std::set<OleString>{Ole(""), Ole("FOREIGNVALUE")}));
}

TEST_F(RegistrarTest, UnregisteringWhatIsMissingSucceedsEveryTime) {
  const OleString script = InClasses(
      "   %SCRATCH% = s 'x'\n"
      "   {\n"
      "     NoRemove Kept { Gone = s 'y' { val V = s 'z' } }\n"
      "     ForceRemove Forced\n"
      "   }");
  EXPECT_EQ(Run(script, ScriptMode::kUnregister), S_OK);  // never registered
  ASSERT_EQ(Run(script, ScriptMode::kRegister), S_OK);
  EXPECT_EQ(Run(script, ScriptMode::kUnregister), S_OK);
  // Kept is NoRemove, but the scratch key above it is not and goes as a whole: the modifier does
  // not protect a key from the removal of its parent.
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Path()));
  EXPECT_EQ(Run(script, ScriptMode::kUnregister), S_OK);
}

TEST_F(RegistrarTest, KeywordsAndRootNamesAreNotCaseSensitive) {
  // The root name, the modifiers, val and the type letter each appear in a case that the other
  // scripts do not use.
  const OleString script = Ole(
      "hkey_current_user { noremove Software { NOREMOVE Classes { forceremove %SCRATCH% = S 'x' "
      "{ VAL v = s 'y' } } } }");
  ASSERT_EQ(Run(script, ScriptMode::kRegister), S_OK);
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, Path(), OLESTR("v")), Ole("y"));
}

// Each script starts with a well-formed part that would create the scratch key, so a script
// that is not parsed as a whole before the registry is touched shows up.
struct MalformedScript {
  // Ends up in the name of the generated test, so it must be unique and consist of letters, digits
  // or underscores.
  const char* what;
  // Follows the closed block of the well-formed part, so it is read at the top level of the
  // script.
  const char* tail;
};

// Names the row in test listings.
void PrintTo(const MalformedScript& row, std::ostream* os) { *os << row.what; }

class RegistrarMalformedTest : public RegistrarTest,
                               public ::testing::WithParamInterface<MalformedScript> {};

TEST_P(RegistrarMalformedTest, IsRefusedAndWritesNothing) {
  const OleString script = InClasses("   %SCRATCH% = s 'written?'") + Ole(GetParam().tail);
  // With UnknownRoot, for example, a complete HKCU block precedes HKXX; the scratch key being
  // absent shows that no write came before the error.
  EXPECT_EQ(Run(script, ScriptMode::kRegister), kScriptSyntaxError);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Path()));
  EXPECT_EQ(Run(script, ScriptMode::kUnregister), kScriptSyntaxError);
}

// Two rows are easy to misread. In 'open } the string runs on to the end of the text, its brace
// being part of it; in '%SCRATCH' the quotes match, but the percent sign has no partner.
INSTANTIATE_TEST_SUITE_P(
    Scripts, RegistrarMalformedTest,
    ::testing::Values(
        MalformedScript{"UnknownRoot", "HKXX { Key }"},
        MalformedScript{"RootWithoutBraces", "HKCU Key"},
        MalformedScript{"MissingClosingBrace", "HKCU { Key { Sub }"},
        MalformedScript{"StrayClosingBrace", "}"},
        MalformedScript{"UnterminatedQuote", "HKCU { Key = s 'open }"},
        MalformedScript{"TextGluedToAQuote", "HKCU { Key = s 'a'b }"},
        MalformedScript{"QuoteInsideABareWord", "HKCU { Ke'y }"},
        MalformedScript{"ValueOfAnotherType", "HKCU { Key = d '1' }"},
        MalformedScript{"UnquotedValue", "HKCU { Key = s bare }"},
        MalformedScript{"ValueWithoutEquals", "HKCU { Key { val Name s 'x' } }"},
        MalformedScript{"ValueWithoutName", "HKCU { Key { val = s 'x' } }"},
        MalformedScript{"EqualsWithoutName", "HKCU { = s 'x' }"},
        MalformedScript{"EmptyName", "HKCU { '' = s 'x' }"},
        MalformedScript{"ModifierWithoutName", "HKCU { ForceRemove }"},
        MalformedScript{"UnknownVariable", "HKCU { Key = s '%NOSUCH%' }"},
        MalformedScript{"UnterminatedVariable", "HKCU { Key = s '%SCRATCH' }"}),
    [](const ::testing::TestParamInfo<MalformedScript>& info) { return std::string(info.param.what); });

TEST_F(RegistrarTest, NullArgumentsAreRefused) {
  EXPECT_EQ(RunScript(nullptr, ScriptMode::kRegister, nullptr, 0), E_INVALIDARG);
  // With a count of 1 the null array is refused; the next call shows that null with a count of 0
  // is accepted.
  EXPECT_EQ(RunScript(OLESTR("HKCU { }"), ScriptMode::kRegister, nullptr, 1), E_INVALIDARG);
  EXPECT_EQ(RunScript(OLESTR(""), ScriptMode::kRegister, nullptr, 0), S_OK);
}

// DllInstall's per-user registration: an HKCR script run through it lands among the user's
// classes (HKCU\Software\Classes), HKCR is itself again afterwards, and unregistering the same
// way removes it; a command line other than "user" or none is refused before anything runs.
OleString g_installScratch;
HRESULT STDAPICALLTYPE RegisterScratchThroughClassesRoot() {
  const ScriptVariable variable = {OLESTR("SCRATCH"), g_installScratch.c_str()};
  const OleString script = Ole("HKCR\n{\n %SCRATCH% = s 'mine'\n}\n");
  return RunScript(script.c_str(), ScriptMode::kRegister, &variable, 1);
}
HRESULT STDAPICALLTYPE UnregisterScratchThroughClassesRoot() {
  const ScriptVariable variable = {OLESTR("SCRATCH"), g_installScratch.c_str()};
  const OleString script = Ole("HKCR\n{\n %SCRATCH% = s 'mine'\n}\n");
  return RunScript(script.c_str(), ScriptMode::kUnregister, &variable, 1);
}
int g_calls = 0;
HRESULT STDAPICALLTYPE CountCall() {
  ++g_calls;
  return S_OK;
}

TEST_F(RegistrarTest, PerUserInstallWritesAmongTheUsersClassesOnly) {
  using tvx::registrar::InstallModule;
  using tvx::registrar::RegisteringForUser;
  g_installScratch = scratchName_;
  ASSERT_EQ(InstallModule(TRUE, OLESTR("User"), RegisterScratchThroughClassesRoot, CountCall), S_OK);
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, scratch_, nullptr), Ole("mine"));
  EXPECT_FALSE(RegisteringForUser());
#if defined(TVX_NATIVE_PLATFORM)
  // Natively HKCR is the machine's classes key alone (Windows would show the user's entry there).
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, scratchName_));
#endif
  ASSERT_EQ(InstallModule(FALSE, OLESTR("user"), CountCall, UnregisterScratchThroughClassesRoot), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, scratch_));

  g_calls = 0;
  EXPECT_EQ(InstallModule(TRUE, nullptr, CountCall, CountCall), S_OK);
  EXPECT_EQ(InstallModule(FALSE, OLESTR(""), CountCall, CountCall), S_OK);
  EXPECT_EQ(g_calls, 2);
  for (LPCOLESTR refused : {OLESTR("users"), OLESTR("use"), OLESTR("/i:user"), OLESTR("machine")}) {
    EXPECT_EQ(InstallModule(TRUE, refused, CountCall, CountCall), E_INVALIDARG);
  }
  EXPECT_EQ(g_calls, 2);
}

}  // namespace
