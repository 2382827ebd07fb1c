// How the browser's Invoke rewrites the arguments of ChangeBrowsePosition before the type
// information sees them: a Branch left out becomes an empty string, anything else is forwarded
// as the caller sent it.
#include <vector>

#include <gtest/gtest.h>

#include "browse/branch_argument.h"
#include "support/automation_arguments.h"
#include "support/leak_check.h"

namespace tvx::test {
namespace {

using browse::BranchArguments;

VARIANT Error(SCODE code) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ERROR;
  v.scode = code;
  return v;
}

// SysStringLen also gives 0 for a null BSTR, so the pointer is checked separately: the rewrite
// must supply a real, empty string.
bool IsEmptyString(const VARIANT& v) { return v.vt == VT_BSTR && v.bstrVal && SysStringLen(v.bstrVal) == 0; }

class BranchArgumentTest : public LeakCheckedTest {};

// Covers the two ways of sending only BrowseDirection. The rewrite has to follow the caller's
// style, because positional and named arguments are matched to parameters differently.
TEST_F(BranchArgumentTest, AnOmittedBranchBecomesAnEmptyString) {
  // Positionally: only BrowseDirection sent. Branch becomes the last positional argument, which
  // comes first in the reversed array.
  {
    // Positional arguments are stored last to first: {2} must become {empty string, 2}, with
    // Branch in slot 0 and BrowseDirection moved to slot 1.
    VARIANT args[] = {ShortArgument(2)};
    DISPPARAMS params{args, nullptr, 1, 0};
    BranchArguments rewrite;
    ASSERT_EQ(rewrite.Prepare(&params), S_OK);
    DISPPARAMS* sent = rewrite.params();
    ASSERT_NE(sent, &params);
    ASSERT_EQ(sent->cArgs, 2u);
    EXPECT_EQ(sent->cNamedArgs, 0u);
    EXPECT_TRUE(IsEmptyString(sent->rgvarg[0]));
    EXPECT_EQ(sent->rgvarg[1].vt, VT_I2);
    EXPECT_EQ(sent->rgvarg[1].iVal, 2);
    EXPECT_EQ(params.cArgs, 1u) << "the caller's arguments stay as they were";
  }
  // By name: BrowseDirection named, Branch not. Branch goes in by name too.
  {
    VARIANT args[] = {ShortArgument(3)};
    // DISPID 0 is BrowseDirection and 1 is Branch. The name list {0} must become {1, 0}, where
    // entry i names the argument in rgvarg[i], so both arrays have to shift together.
    DISPID names[] = {0};
    DISPPARAMS params{args, names, 1, 1};
    BranchArguments rewrite;
    ASSERT_EQ(rewrite.Prepare(&params), S_OK);
    DISPPARAMS* sent = rewrite.params();
    ASSERT_EQ(sent->cArgs, 2u);
    ASSERT_EQ(sent->cNamedArgs, 2u);
    EXPECT_EQ(sent->rgdispidNamedArgs[0], 1);
    EXPECT_TRUE(IsEmptyString(sent->rgvarg[0]));
    EXPECT_EQ(sent->rgdispidNamedArgs[1], 0);
    EXPECT_EQ(sent->rgvarg[1].iVal, 3);
  }
}

// Here Branch is present but holds the marker for an omitted argument, so the count stays at 2 and
// just that slot changes. The slot depends on the call: 0 when positional, and wherever DISPID 1
// stands when named.
TEST_F(BranchArgumentTest, TheMissingMarkerIsReplacedWhereverItIs) {
  VARIANT marker = OmittedArgument();
  VARIANT byRef = ByRefArgument(&marker);
  VARIANT positional[] = {OmittedArgument(), ShortArgument(1)};
  VARIANT referenced[] = {byRef, ShortArgument(1)};
  VARIANT namedArgs[] = {ShortArgument(1), OmittedArgument()};
  DISPID namedIds[] = {0, 1};
  struct {
    const char* what;
    DISPPARAMS params;
    UINT branchSlot;
  } cases[] = {
      {"positional VT_ERROR", {positional, nullptr, 2, 0}, 0},
      {"VT_BYREF|VT_VARIANT to VT_ERROR", {referenced, nullptr, 2, 0}, 0},
      {"named VT_ERROR", {namedArgs, namedIds, 2, 2}, 1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    BranchArguments rewrite;
    ASSERT_EQ(rewrite.Prepare(&c.params), S_OK);
    DISPPARAMS* sent = rewrite.params();
    // A different DISPPARAMS shows that the replacement was made in a copy and not in the caller's
    // array.
    ASSERT_NE(sent, &c.params);
    ASSERT_EQ(sent->cArgs, 2u);
    EXPECT_TRUE(IsEmptyString(sent->rgvarg[c.branchSlot]));
    // With two arguments, 1 - branchSlot is the other slot (0 gives 1, 1 gives 0); BrowseDirection
    // must still be there with its type.
    EXPECT_EQ(sent->rgvarg[1 - c.branchSlot].vt, VT_I2);
  }
  EXPECT_EQ(marker.vt, VT_ERROR) << "the caller's variable is not written";
  EXPECT_EQ(positional[0].vt, VT_ERROR);
}

// Comparing pointers, not contents, proves that nothing was copied or converted. Prepare answers
// S_OK even for calls that do not fit the method, and leaves them as they are.
TEST_F(BranchArgumentTest, EverythingElseIsForwardedAsSent) {
  BSTR text = SysAllocString(OLESTR("Area1"));
  VARIANT textVariable = BstrArgument(text);
  VARIANT given[] = {BstrArgument(text), ShortArgument(2)};
  VARIANT givenByRef[] = {ByRefArgument(&textVariable), ShortArgument(2)};
  // VT_ERROR alone does not mean omitted: an error value with another code is an argument the
  // caller really sent.
  VARIANT otherError[] = {Error(DISP_E_TYPEMISMATCH), ShortArgument(2)};
  VARIANT three[] = {ShortArgument(1), ShortArgument(2), ShortArgument(3)};
  // Branch is there under its DISPID 1, so there is nothing to fill in; the missing
  // BrowseDirection is not made up.
  VARIANT namedOnly[] = {BstrArgument(text)};
  DISPID branchName[] = {1};
  struct {
    const char* what;
    DISPPARAMS params;
  } cases[] = {
      {"a string", {given, nullptr, 2, 0}},
      {"a string variable by reference", {givenByRef, nullptr, 2, 0}},
      {"another VT_ERROR code", {otherError, nullptr, 2, 0}},
      {"too many arguments", {three, nullptr, 3, 0}},
      {"Branch named, BrowseDirection missing", {namedOnly, branchName, 1, 1}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    BranchArguments rewrite;
    ASSERT_EQ(rewrite.Prepare(&c.params), S_OK);
    EXPECT_EQ(rewrite.params(), &c.params);
  }
  BranchArguments none;
  // A null DISPPARAMS is no failure either, and comes out as null.
  ASSERT_EQ(none.Prepare(nullptr), S_OK);
  EXPECT_EQ(none.params(), nullptr);
  SysFreeString(text);
}

// Branch has to go in by name here. As the sole positional argument, the empty string would stand
// for the first parameter, BrowseDirection.
TEST_F(BranchArgumentTest, NoArgumentsAtAllStillGetABranch) {
  DISPPARAMS params{nullptr, nullptr, 0, 0};
  BranchArguments rewrite;
  ASSERT_EQ(rewrite.Prepare(&params), S_OK);
  DISPPARAMS* sent = rewrite.params();
  ASSERT_EQ(sent->cArgs, 1u);
  ASSERT_EQ(sent->cNamedArgs, 1u);
  EXPECT_EQ(sent->rgdispidNamedArgs[0], 1);
  EXPECT_TRUE(IsEmptyString(sent->rgvarg[0]));
}

TEST_F(BranchArgumentTest, AnEmptyStringThatCannotBeMadeIsOutOfMemory) {
  TVX_REQUIRE_NATIVE_HOOKS();
  VARIANT args[] = {ShortArgument(2)};
  DISPPARAMS params{args, nullptr, 1, 0};
  BranchArguments rewrite;
  // Set up after the arguments and the rewriter, so that the failure falls on Prepare's own
  // allocation.
  ScopedAllocationFailure failure(0);
  EXPECT_EQ(rewrite.Prepare(&params), E_OUTOFMEMORY);
}

}  // namespace
}  // namespace tvx::test
