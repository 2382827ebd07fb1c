// A vtable client of the item members against the sample historian loaded from a history file
// this program wrote: handles, validation and release, both catalogues, locale and error texts.
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TVXHDAAuto.h"
#include "com/owners.h"
#include "support/leak_check.h"
#include "tests/integration/client_helpers.h"
#include "tests/integration/history_file_client.h"
#include "tests/integration/integration_support.h"
#include "support/ole_text.h"

namespace {

using tvx::com::ComPtr;
using tvx::test::Bstr;
using tvx::com::UniqueBstr;
using tvx::com::UniqueSafeArray;
using tvx::test::LongElements;
using tvx::test::OleString;

// Cast to LONG because the error arrays hold signed 32-bit elements, in which these codes are
// negative.
constexpr LONG kUnknownItemId = static_cast<LONG>(0xC0040007);
constexpr LONG kInvalidHandle = static_cast<LONG>(0xC0040001);

// Connects a server object through its vtable interface before each test. Connect comes before the
// base class SetUp, so that process-wide loading falls outside the leak check.
class ItemsVtableClientTest : public tvx::test::LeakCheckedTest {
 protected:
  // Runs once, ahead of the first Connect, since the historian reads its history a single time per
  // process.
  static void SetUpTestSuite() { ASSERT_TRUE(tvx::test::WriteClientHistoryFiles()); }

  void SetUp() override {
    ASSERT_EQ(tvx::test::EnsureServersRegistered(), S_OK);
    ASSERT_EQ(tvx::test::CreateByProgId(tvx::test::AutomationServerProgId(), IID_IOPCHDAAutoServer, &server_), S_OK);
    // The first connection loads the sample historian and its history for the process.
    {
      // The scope ends before the base class SetUp, so this string is already freed by then.
      UniqueBstr progId = Bstr(tvx::test::SampleHistorianProgId());
      ASSERT_EQ(server_->Connect(progId.get(), tvx::test::OmittedArgument()), S_OK);
    }
    LeakCheckedTest::SetUp();
  }
  void TearDown() override {
    // What Connect cached predates the leak baseline; Disconnect gives it back afterwards.
    LeakCheckedTest::TearDown();
    EXPECT_EQ(server_->Disconnect(), S_OK);
    server_.reset();
  }

  ComPtr<IOPCHDAAutoServer> server_;
};

TEST_F(ItemsVtableClientTest, HandlesForTheItemsOfTheHistoryFile) {
  LONG status = 0;
  ASSERT_EQ(server_->get_HistorianStatus(&status), S_OK);
  UniqueBstr statusText;
  server_->get_HistorianStatusString(statusText.put());
  // An ASSERT, because every item expectation below relies on the file's items being loaded.
  ASSERT_EQ(status, 1) << "the history file did not load";

  UniqueSafeArray ids = tvx::test::OneBasedBstrArray(
      {tvx::test::kFileItemSpeed, tvx::test::kDemoOnlyItem, tvx::test::kFileItemNote});
  UniqueSafeArray clients = tvx::test::OneBasedLongArray({11, 12, 13});
  // The interface takes even its input arrays as SAFEARRAY**, so the plain pointers need addresses
  // of their own. Ownership stays with ids and clients.
  SAFEARRAY* in[2] = {ids.get(), clients.get()};
  SAFEARRAY* handles = nullptr;
  SAFEARRAY* errors = nullptr;
  ASSERT_EQ(server_->GetItemHandles(3, &in[0], &in[1], &handles, &errors), S_OK);
  // Owned at once, so that a failing ASSERT below does not leak the results.
  UniqueSafeArray ownHandles(handles), ownErrors(errors);
  EXPECT_EQ(LongElements(errors), (std::vector<LONG>{S_OK, kUnknownItemId, S_OK}))
      << "the file's items replace the demo plant";
  const std::vector<LONG> h = LongElements(handles);
  ASSERT_EQ(h.size(), 3u);
  EXPECT_NE(h[0], 0);
  // The unknown item in the middle gets handle 0, while its neighbours get real and distinct
  // handles.
  EXPECT_EQ(h[1], 0);
  EXPECT_NE(h[2], 0);
  EXPECT_NE(h[0], h[2]);

  SAFEARRAY* validateErrors = nullptr;
  ASSERT_EQ(server_->ValidateItemHandles(3, &in[0], &validateErrors), S_OK);
  UniqueSafeArray ownValidate(validateErrors);
  EXPECT_EQ(LongElements(validateErrors), (std::vector<LONG>{S_OK, kUnknownItemId, S_OK}));

  // The third element repeats h[0], which the first one has already released, so only that element
  // reports kInvalidHandle.
  UniqueSafeArray release = tvx::test::OneBasedLongArray({h[0], h[2], h[0]});
  SAFEARRAY* releaseIn = release.get();
  SAFEARRAY* releaseErrors = nullptr;
  ASSERT_EQ(server_->ReleaseItemHandles(3, &releaseIn, &releaseErrors), S_OK);
  UniqueSafeArray ownRelease(releaseErrors);
  EXPECT_EQ(LongElements(releaseErrors), (std::vector<LONG>{S_OK, S_OK, kInvalidHandle}));
}

TEST_F(ItemsVtableClientTest, ListsBothCatalogues) {
  LONG count = 0;
  SAFEARRAY* a[4] = {};
  ASSERT_EQ(server_->GetItemAttributes(&count, &a[0], &a[1], &a[2], &a[3]), S_OK);
  // These owners keep the first call's arrays alive, so the slots of a[] can be overwritten by
  // GetAggregates below; b0 to b2 then own the new arrays.
  UniqueSafeArray a0(a[0]), a1(a[1]), a2(a[2]), a3(a[3]);
  EXPECT_EQ(count, 8);
  EXPECT_EQ(LongElements(a[0]), (std::vector<LONG>{1, 2, 3, 4, 5, 11, 12, 13}));
  EXPECT_EQ(tvx::test::LowerBound(a[3]), 1);
  ASSERT_EQ(server_->GetAggregates(&count, &a[0], &a[1], &a[2]), S_OK);
  UniqueSafeArray b0(a[0]), b1(a[1]), b2(a[2]);
  EXPECT_EQ(count, 20);
  EXPECT_EQ(LongElements(a[0]).size(), 20u);
  // The arrays start at 1, so this index selects the first aggregate.
  LONG k = 1;
  UniqueBstr name;
  // SafeArrayGetElement returns a copy of the BSTR, which name frees independently of the array.
  ASSERT_EQ(SafeArrayGetElement(a[1], &k, name.put()), S_OK);
  EXPECT_EQ(OleString(name.get()), OLESTR("Interpolative"));
}

// Checks the supported locales and the text in each, then the refusal of an unsupported locale and
// of an unknown error code.
TEST_F(ItemsVtableClientTest, SwitchesLocaleAndReadsAnErrorTextInEach) {
  VARIANT locales;
  VariantInit(&locales);
  ASSERT_EQ(server_->QueryAvailableLocaleIDs(&locales), S_OK);
  ASSERT_EQ(locales.vt, VT_ARRAY | VT_I4);
  EXPECT_EQ(LongElements(locales.parray), (std::vector<LONG>{0x0409, 0x0407}));
  EXPECT_EQ(tvx::test::LowerBound(locales.parray), 1);
  // LongElements and LowerBound have finished with the array, and nothing else would free it.
  VariantClear(&locales);

  UniqueBstr name = Bstr(OLESTR("Items client"));
  EXPECT_EQ(server_->put_ClientName(name.get()), S_OK);
  OleString texts[2];
  const LONG lcids[2] = {0x0407, 0x0409};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(server_->put_LocaleID(lcids[i]), S_OK);
    LONG lcid = 0;
    ASSERT_EQ(server_->get_LocaleID(&lcid), S_OK);
    EXPECT_EQ(lcid, lcids[i]);
    UniqueBstr text;
    // The locale argument is passed as omitted, so the text follows the LocaleID set at the top of
    // the loop.
    ASSERT_EQ(server_->GetErrorString(kUnknownItemId, tvx::test::OmittedArgument(), text.put()), S_OK);
    // Copied out because text is freed at the end of each pass, while the two texts are compared
    // after the loop.
    texts[i] = OleString(text.get());
    EXPECT_FALSE(texts[i].empty());
  }
  EXPECT_NE(texts[0], texts[1]);
  // 0x040C is not among the two locales listed by QueryAvailableLocaleIDs, so setting it fails.
  EXPECT_EQ(server_->put_LocaleID(0x040C), E_FAIL);
  UniqueBstr none;
  EXPECT_TRUE(FAILED(server_->GetErrorString(0x12345, tvx::test::OmittedArgument(), none.put())));
  // A failed lookup hands out no string, not even an empty one.
  EXPECT_EQ(none.get(), nullptr);
}

}  // namespace
