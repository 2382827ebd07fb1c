// A late-bound client of the item members, as VB and VBA call them: every member by name through
// IDispatch, typed arrays with lower bound 1 passed by reference, [out] arguments as references
// to the caller's variables. The sample historian holds the history file this program wrote.
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "com/owners.h"
#include "support/leak_check.h"
#include "support/late_binding.h"
#include "tests/integration/client_helpers.h"
#include "tests/integration/history_file_client.h"
#include "tests/integration/integration_support.h"
#include "support/ole_text.h"

namespace {

using tvx::com::ComPtr;
using tvx::test::Bstr;
using tvx::com::UniqueBstr;
using tvx::com::UniqueSafeArray;
using tvx::com::UniqueVariant;
using tvx::test::ArrayRefArgument;
using tvx::test::CallByName;
using tvx::test::LongArgument;
using tvx::test::LongElements;
using tvx::test::LongRefArgument;
using tvx::test::OleString;

// The literal is too large for a signed LONG; the cast gives the negative value that the elements
// of a VT_I4 error array compare equal to.
constexpr LONG kUnknownItemId = static_cast<LONG>(0xC0040007);
constexpr LONG kInvalidHandle = static_cast<LONG>(0xC0040001);

// Gives each test a connected server object held only as IDispatch. The connection and the first
// status read happen before the base class SetUp, so what they load for the process is not counted
// against the test.
class ItemsDispatchClientTest : public tvx::test::LeakCheckedTest {
 protected:
  // The files must exist before the first Connect, because the historian loads its history once
  // per process.
  static void SetUpTestSuite() { ASSERT_TRUE(tvx::test::WriteClientHistoryFiles()); }

  void SetUp() override {
    ASSERT_EQ(tvx::test::EnsureServersRegistered(), S_OK);
    ASSERT_EQ(tvx::test::CreateByProgId(tvx::test::AutomationServerProgId(), IID_IDispatch, &server_), S_OK);
    {
      // This inner scope frees the ProgID string and the result variants before the base class
      // SetUp runs below.
      UniqueBstr progId = Bstr(tvx::test::SampleHistorianProgId());
      UniqueVariant none;
      ASSERT_EQ(CallByName(server_.get(), OLESTR("Connect"), DISPATCH_METHOD,
                     {tvx::test::BstrArgument(progId.get())}, none.put()),
                S_OK);
      // The first calls load the type information and the history for the process.
      UniqueVariant status;
      ASSERT_EQ(CallByName(server_.get(), OLESTR("HistorianStatus"), DISPATCH_PROPERTYGET, {}, status.put()), S_OK);
      ASSERT_EQ(V_I4(status.get()), 1) << "the history file did not load";
    }
    LeakCheckedTest::SetUp();
  }
  void TearDown() override {
    // What Connect cached predates the leak baseline; Disconnect gives it back afterwards.
    LeakCheckedTest::TearDown();
    UniqueVariant none;
    EXPECT_EQ(CallByName(server_.get(), OLESTR("Disconnect"), DISPATCH_METHOD, {}, none.put()), S_OK);
    server_.reset();
  }

  // Lives from SetUp to TearDown, where it is released only after Disconnect has been called
  // through it.
  ComPtr<IDispatch> server_;
};

// Follows handles through their life: obtained, ids validated, handles released. A bad element is
// reported in the errors array at its own position while the call itself still returns S_OK.
TEST_F(ItemsDispatchClientTest, HandlesValidatedAndReleasedWithVbStyleArrays) {
  // The middle id is not in the history file, so a good item on each side shows that one failure
  // does not stop the items after it.
  UniqueSafeArray idArray = tvx::test::OneBasedBstrArray(
      {tvx::test::kFileItemRunning, tvx::test::kDemoOnlyItem, tvx::test::kFileItemSpeed});
  UniqueSafeArray clientArray = tvx::test::OneBasedLongArray({1, 2, 3});
  // A by-reference array argument needs the address of a SAFEARRAY pointer, hence these plain
  // copies. The Unique owners above still free the arrays.
  SAFEARRAY* ids = idArray.get();
  SAFEARRAY* clients = clientArray.get();
  SAFEARRAY* handles = nullptr;  // Dim handles() As Long
  SAFEARRAY* errors = nullptr;
  LONG numItems = 3;
  UniqueVariant none;
  ASSERT_EQ(CallByName(server_.get(), OLESTR("GetItemHandles"), DISPATCH_METHOD,
                 {LongRefArgument(&numItems), ArrayRefArgument(VT_BSTR, &ids), ArrayRefArgument(VT_I4, &clients),
                  ArrayRefArgument(VT_I4, &handles), ArrayRefArgument(VT_I4, &errors)},
                 none.put()),
            S_OK);
  // Owners take the returned arrays before the checks that follow, so an ASSERT that leaves the
  // test early does not leak them.
  UniqueSafeArray ownHandles(handles), ownErrors(errors);
  EXPECT_EQ(tvx::test::LowerBound(handles), 1);
  EXPECT_EQ(LongElements(errors), (std::vector<LONG>{S_OK, kUnknownItemId, S_OK}));
  const std::vector<LONG> h = LongElements(handles);
  ASSERT_EQ(h.size(), 3u);
  // The refused item gets handle 0, at the same index as its error.
  EXPECT_TRUE(h[0] != 0 && h[1] == 0 && h[2] != 0);

  SAFEARRAY* validateErrors = nullptr;
  ASSERT_EQ(CallByName(server_.get(), OLESTR("ValidateItemHandles"), DISPATCH_METHOD,
                 {LongArgument(3), ArrayRefArgument(VT_BSTR, &ids), ArrayRefArgument(VT_I4, &validateErrors)}, none.put()),
            S_OK);
  UniqueSafeArray ownValidate(validateErrors);
  EXPECT_EQ(LongElements(validateErrors), (std::vector<LONG>{S_OK, kUnknownItemId, S_OK}));

  // Releases in the order h[2], h[0], h[2]. The third element repeats a handle that the first has
  // just released, so the expected errors are S_OK, S_OK, kInvalidHandle.
  UniqueSafeArray releaseArray = tvx::test::OneBasedLongArray({h[2], h[0], h[2]});
  SAFEARRAY* release = releaseArray.get();
  SAFEARRAY* releaseErrors = nullptr;
  ASSERT_EQ(CallByName(server_.get(), OLESTR("ReleaseItemHandles"), DISPATCH_METHOD,
                 {LongArgument(3), ArrayRefArgument(VT_I4, &release), ArrayRefArgument(VT_I4, &releaseErrors)}, none.put()),
            S_OK);
  UniqueSafeArray ownRelease(releaseErrors);
  EXPECT_EQ(LongElements(releaseErrors), (std::vector<LONG>{S_OK, S_OK, kInvalidHandle}));

  // A zero-based array of exactly N elements does not cover 1..N.
  SAFEARRAY* zeroBased = SafeArrayCreateVector(VT_BSTR, 0, 3);
  SAFEARRAY* more = nullptr;
  // The array has indexes 0 to 2, so index 3 is missing. The whole call is refused, instead of one
  // element being marked as failed.
  EXPECT_EQ(CallByName(server_.get(), OLESTR("ValidateItemHandles"), DISPATCH_METHOD,
                 {LongArgument(3), ArrayRefArgument(VT_BSTR, &zeroBased), ArrayRefArgument(VT_I4, &more)}, none.put()),
            E_INVALIDARG);
  // The refused call left the result pointer null, so only the input array needs destroying.
  EXPECT_EQ(more, nullptr);
  SafeArrayDestroy(zeroBased);
}

// Reads the attribute and the aggregate catalogue as parallel arrays, in which one index describes
// one entry.
TEST_F(ItemsDispatchClientTest, ListsBothCatalogues) {
  LONG count = 0;
  SAFEARRAY* ids = nullptr;
  SAFEARRAY* names = nullptr;
  SAFEARRAY* descriptions = nullptr;
  SAFEARRAY* types = nullptr;
  UniqueVariant none;
  ASSERT_EQ(CallByName(server_.get(), OLESTR("GetItemAttributes"), DISPATCH_METHOD,
                 {LongRefArgument(&count), ArrayRefArgument(VT_I4, &ids), ArrayRefArgument(VT_BSTR, &names),
                  ArrayRefArgument(VT_BSTR, &descriptions), ArrayRefArgument(VT_I2, &types)},
                 none.put()),
            S_OK);
  UniqueSafeArray a(ids), b(names), c(descriptions), d(types);
  EXPECT_EQ(count, 8);
  // The ids have a gap between 5 and 11, so an id cannot be used as an index: id 11 is element 6.
  EXPECT_EQ(LongElements(ids), (std::vector<LONG>{1, 2, 3, 4, 5, 11, 12, 13}));
  // Element 1 is the first one in these arrays. The types array is itself VT_I2, so the element is
  // read into a SHORT; its value is a VARTYPE and happens to be VT_I2 as well.
  LONG k = 1;
  SHORT type = 0;
  ASSERT_EQ(SafeArrayGetElement(types, &k, &type), S_OK);
  EXPECT_EQ(type, VT_I2);

  // Cleared so that the second count must come from the second call.
  count = 0;
  SAFEARRAY* aggregateIds = nullptr;
  SAFEARRAY* aggregateNames = nullptr;
  SAFEARRAY* aggregateDescriptions = nullptr;
  ASSERT_EQ(CallByName(server_.get(), OLESTR("GetAggregates"), DISPATCH_METHOD,
                 {LongRefArgument(&count), ArrayRefArgument(VT_I4, &aggregateIds), ArrayRefArgument(VT_BSTR, &aggregateNames),
                  ArrayRefArgument(VT_BSTR, &aggregateDescriptions)},
                 none.put()),
            S_OK);
  UniqueSafeArray e(aggregateIds), f(aggregateNames), g(aggregateDescriptions);
  EXPECT_EQ(count, 20);
  EXPECT_EQ(tvx::test::LowerBound(aggregateNames), 1);
  // Twenty entries end with id 23, so these ids are not simply 1 to 20 either.
  EXPECT_EQ(LongElements(aggregateIds).back(), 23);
}

TEST_F(ItemsDispatchClientTest, SwitchesLocaleAndReadsAnErrorTextInEach) {
  UniqueVariant none;
  VARIANT locales;  // a script variable that already holds a value
  VariantInit(&locales);
  // Starting as a VT_I4 of 5 shows that the call replaces both the type and the value of a used
  // variable.
  locales.vt = VT_I4;
  locales.lVal = 5;
  VARIANT localesRef;
  VariantInit(&localesRef);
  // The argument only points at the caller's variable; the server writes its result through
  // pvarVal into locales.
  localesRef.vt = VT_BYREF | VT_VARIANT;
  localesRef.pvarVal = &locales;
  ASSERT_EQ(CallByName(server_.get(), OLESTR("QueryAvailableLocaleIDs"), DISPATCH_METHOD, {localesRef}, none.put()),
            S_OK);
  ASSERT_EQ(locales.vt, VT_ARRAY | VT_I4);
  EXPECT_EQ(LongElements(locales.parray), (std::vector<LONG>{0x0409, 0x0407}));
  // A plain VARIANT has no owner, so the array in it is destroyed here; LongElements has already
  // returned its own vector.
  VariantClear(&locales);

  UniqueBstr name = Bstr(OLESTR("VB client"));
  // A property put yields no value, so no result variant is passed.
  EXPECT_EQ(CallByName(server_.get(), OLESTR("ClientName"), DISPATCH_PROPERTYPUT,
                 {tvx::test::BstrArgument(name.get())}, nullptr),
            S_OK);
  OleString texts[2];
  // Both supported locales are set in turn, and each is read back before its text is fetched.
  const LONG lcids[2] = {0x0407, 0x0409};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(CallByName(server_.get(), OLESTR("LocaleID"), DISPATCH_PROPERTYPUT, {LongArgument(lcids[i])}, nullptr), S_OK);
    UniqueVariant lcid;
    ASSERT_EQ(CallByName(server_.get(), OLESTR("LocaleID"), DISPATCH_PROPERTYGET, {}, lcid.put()), S_OK);
    EXPECT_EQ(V_I4(lcid.get()), lcids[i]);
    UniqueVariant text;
    // Only the error code is passed. The locale argument is left out, so the text depends on the
    // LocaleID set just before.
    ASSERT_EQ(CallByName(server_.get(), OLESTR("GetErrorString"), DISPATCH_METHOD, {LongArgument(kUnknownItemId)}, text.put()),
              S_OK);
    ASSERT_EQ(V_VT(text.get()), VT_BSTR);
    // Copied with the BSTR's own length, because the text variant is cleared at the end of each
    // pass and the comparison comes after the loop.
    texts[i] = OleString(V_BSTR(text.get()), SysStringLen(V_BSTR(text.get())));
    EXPECT_FALSE(texts[i].empty());
  }
  // The same code must give different texts, which shows that LocaleID really selects the
  // language.
  EXPECT_NE(texts[0], texts[1]);
}

}  // namespace
