// Allocation failures (native build): each task allocation that CreateBrowser, GetEnum, the
// collection and its enumerator make fails in turn. Every call answers E_OUTOFMEMORY (or
// succeeds), hands out nothing when it fails, and leaks nothing.
#include "tests/browse/browse_fixture.h"

namespace tvx::test {
namespace {

// Calls `call` with the n-th task allocation from now failing, for n = 0, 1, ... until a call
// makes no more than n allocations, and hands each result to `check` (injection off). Returns the
// number of calls.
template <class Call, class Check>
int SweepAllocations(Call call, Check check) {
  // For a call that makes three allocations, n = 0, 1 and 2 each hit one; n = 3 hits none, so that
  // run is undisturbed and the sweep returns 4. The limit of 1000 only stops a sweep that would
  // not end.
  for (LONG n = 0; n < 1000; ++n) {
    const LONG before = AllocationCount();
    HRESULT hr;
    {
      ScopedAllocationFailure failure(n);
      hr = call();
    }
    // Taken before `check` runs, because the check may allocate too. The count has to include the
    // failed attempt: when the very first allocation fails and the call gives up, the difference
    // must be 1, and 1 > 0 keeps the sweep going.
    const bool reached = AllocationCount() - before > n;
    {
      SCOPED_TRACE(::testing::Message() << "allocation " << n << " failing");
      check(hr);
    }
    if (!reached) return static_cast<int>(n) + 1;
  }
  ADD_FAILURE() << "the sweep did not end";
  return 1000;
}

class BrowseAllocationTest : public BrowseTest {
 protected:
  void SetUp() override {
    BrowseTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be tested
    // here before going on.
    if (HasFatalFailure()) return;
    TVX_REQUIRE_NATIVE_HOOKS();
  }
};

TEST_F(BrowseAllocationTest, CreateBrowserFailsCleanlyAtEveryAllocation) {
  // One filter succeeds and one fails, so the undisturbed run also shows that the code of each
  // filter reaches reply.errors while the call itself answers S_OK.
  browseScript().filterErrors = {S_OK, static_cast<HRESULT>(0xC0041008)};
  UniqueBstr text = Bstr(OLESTR("a filter text"));
  UniqueSafeArray attributes = LongArray(1, {1, 2});
  UniqueSafeArray operators = ShortArray(1, {1, 2});
  UniqueSafeArray filters = VariantArray(1, {LongValue(3), BstrArgument(text.get())});
  BrowserReply reply;
  const int runs = SweepAllocations(
      [&] {
        reply = CreateBrowser(2, attributes.get(), operators.get(), filters.get());
        return reply.hr;
      },
      [&](HRESULT hr) {
        // The fake's own allocations fail too; its failure comes back as E_FAIL.
        const bool serverFailed = browseRecord().lastResult == E_OUTOFMEMORY;
        // E_FAIL is accepted only when the fake recorded running out of memory; from any other
        // cause it fails the test.
        if (hr == E_FAIL) {
          EXPECT_TRUE(serverFailed);
        } else {
          EXPECT_TRUE(hr == S_OK || hr == E_OUTOFMEMORY) << std::hex << hr;
        }
        EXPECT_EQ(hr == S_OK, static_cast<bool>(reply.browser));
        EXPECT_EQ(hr == S_OK, static_cast<bool>(reply.errors));
        if (hr == S_OK) {
          EXPECT_EQ(LongElements(reply.errors.get()), (std::vector<LONG>{S_OK, static_cast<LONG>(0xC0041008)}));
        } else {
          EXPECT_EQ(reply.namespaceType, -7);
        }
        // Dropping the reply releases its browser, which must happen before the live count can be
        // 0. Clearing lastResult keeps this run's failure from excusing an E_FAIL in the next.
        reply = BrowserReply();
        browseRecord().lastResult = S_OK;
        EXPECT_EQ(browsers().liveBrowsers, 0);
      });
  // More than 4 runs means that at least four allocations were made to fail, so a sweep that ends
  // at once cannot pass.
  EXPECT_GT(runs, 4);
}

TEST_F(BrowseAllocationTest, GetEnumAndTheCollectionFailCleanlyAtEveryAllocation) {
  for (int i = 0; i < 20; ++i) browserScript().names.push_back(OleString(3, static_cast<OLECHAR>('a' + i)));
  ComPtr<IOPCHDA_BrowserDisp> browser = NewBrowser();
  ASSERT_TRUE(browser);
  ComPtr<IDispatch> collection;
  SweepAllocations([&] { return browser->GetEnum(3, collection.put()); },
                   [&](HRESULT hr) {
                     // Success is S_FALSE in this setup, so the next check uses SUCCEEDED and not
                     // a comparison with S_OK.
                     EXPECT_TRUE(hr == S_FALSE || hr == E_OUTOFMEMORY) << std::hex << hr;
                     EXPECT_EQ(SUCCEEDED(hr), static_cast<bool>(collection));
                     // The collection goes first, since the enumerator count is expected to be 0
                     // only after its release.
                     collection.reset();
                     EXPECT_EQ(browsers().liveEnumerators, 0);
                   });

  ComPtr<IOPCHDA_EnumItemIDsDisp> items = Collection(browser.get(), 3);
  ASSERT_TRUE(items);
  UniqueBstr position;
  SweepAllocations([&] { return items->get_CurrentPosition(position.put()); },
                   [&](HRESULT hr) {
                     EXPECT_TRUE(hr == S_OK || hr == E_OUTOFMEMORY) << std::hex << hr;
                     EXPECT_EQ(hr == S_OK, position.get() != nullptr);
                     // Emptied after each run, so that the null check speaks for one call only.
                     position.reset();
                   });
  ComPtr<IUnknown> names;
  SweepAllocations([&] { return items->get__NewEnum(names.put()); },
                   [&](HRESULT hr) {
                     EXPECT_TRUE(hr == S_OK || hr == E_OUTOFMEMORY) << std::hex << hr;
                     EXPECT_EQ(hr == S_OK, static_cast<bool>(names));
                   });
}

TEST_F(BrowseAllocationTest, EnumeratorHandsOutNothingOfAFailedCall) {
  // Exactly as many names as Next is asked for below, so a full fetch answers S_OK; fewer would
  // make it S_FALSE.
  browserScript().names = {OLESTR("one"), OLESTR("two"), OLESTR("three")};
  ComPtr<IOPCHDA_BrowserDisp> browser = NewBrowser();
  ComPtr<IOPCHDA_EnumItemIDsDisp> items = Collection(browser.get(), 2);
  ASSERT_TRUE(items);
  ComPtr<IEnumVARIANT> names = NewEnum(items.get());
  ASSERT_TRUE(names);
  SweepAllocations(
      [&] {
        VARIANT out[3];
        // 9 is neither expected result, so the checks show that Next writes the count on success
        // and on failure alike.
        ULONG fetched = 9;
        const HRESULT hr = names->Next(3, out, &fetched);
        if (hr == S_OK) {
          EXPECT_EQ(fetched, 3u);
          for (VARIANT& v : out) VariantClear(&v);
        } else {
          // All or nothing: when an allocation fails partway, the strings already made must be
          // taken back, leaving a count of 0 and three empty variants.
          EXPECT_EQ(fetched, 0u);
          for (VARIANT& v : out) EXPECT_EQ(v.vt, VT_EMPTY);
        }
        return hr;
      },
      [&](HRESULT hr) {
        EXPECT_TRUE(hr == S_OK || hr == E_OUTOFMEMORY) << std::hex << hr;
        // A failed Next does not move the enumerator.
        EXPECT_EQ(names->Reset(), S_OK);
      });
  ComPtr<IEnumVARIANT> clone;
  SweepAllocations([&] { return names->Clone(clone.put()); },
                   [&](HRESULT hr) {
                     EXPECT_TRUE(hr == S_OK || hr == E_OUTOFMEMORY) << std::hex << hr;
                     EXPECT_EQ(hr == S_OK, static_cast<bool>(clone));
                   });
}

TEST_F(BrowseAllocationTest, BrowserTextsReportOutOfMemory) {
  ComPtr<IOPCHDA_BrowserDisp> browser = NewBrowser();
  ASSERT_TRUE(browser);
  UniqueBstr leaf = Bstr(OLESTR("Temp"));
  UniqueBstr text;
  SweepAllocations([&] { return browser->GetItemID(leaf.get(), text.put()); },
                   [&](HRESULT hr) {
                     EXPECT_TRUE(hr == S_OK || hr == E_OUTOFMEMORY) << std::hex << hr;
                     EXPECT_EQ(hr == S_OK, text.get() != nullptr);
                     // The same holder serves both sweeps, so it is emptied after each call; a
                     // text left over would look like the result of a failed one.
                     text.reset();
                   });
  SweepAllocations([&] { return browser->get_BranchPosition(text.put()); },
                   [&](HRESULT hr) {
                     EXPECT_TRUE(hr == S_OK || hr == E_OUTOFMEMORY) << std::hex << hr;
                     EXPECT_EQ(hr == S_OK, text.get() != nullptr);
                     text.reset();
                   });
}

}  // namespace
}  // namespace tvx::test
