// Allocation failures (native build): each task allocation that CreateBrowser, GetEnum, the
// collection and its enumerator make fails in turn. Every call answers E_OUTOFMEMORY (or
// succeeds), hands out nothing when it fails, and leaks nothing.
#include "convert/array_argument.h"
#include "convert/result_array.h"
#include "support/allocation_sweep.h"
#include "tests/browse/browse_fixture.h"

namespace tvx::test {
namespace {

class BrowseAllocationTest : public BrowseTest {
 protected:
  void SetUp() override {
    BrowseTest::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so the check is needed to
    // stop here too.
    if (HasFatalFailure()) return;
    TVX_REQUIRE_NATIVE_HOOKS();
  }
};

// The expected result depends on which allocation fails. The test first counts the allocations of
// the early stages on their own, then uses those counts as the bounds between E_OUTOFMEMORY and
// E_FAIL in the sweep.
TEST_F(BrowseAllocationTest, CreateBrowserFailsCleanlyAtEveryAllocation) {
  browseScript().filterErrors = {S_OK, static_cast<HRESULT>(0xC0041008)};
  UniqueBstr text = Bstr(OLESTR("a filter text"));
  UniqueSafeArray attributes = LongArray(1, {1, 2});
  UniqueSafeArray operators = ShortArray(1, {1, 2});
  UniqueSafeArray filters = VariantArray(1, {LongArgument(3), BstrArgument(text.get())});
  // The filter arrays are read first (a failed copy is out of memory), then the error array is
  // created (E_FAIL when it cannot be), then the HDA server is called.
  const LONG arguments = CountAllocations([&] {
    // The same three reads that CreateBrowser does first, on the same arrays, so the count matches
    // its opening stage. A change in how it reads its filters has to be followed here.
    convert::HandleArray a;
    convert::WordArray o;
    convert::VariantArray f;
    convert::ReadCheckedArray(attributes.get(), 2, &a);
    convert::ReadCheckedArray(operators.get(), 2, &o);
    convert::ReadCheckedArray(filters.get(), 2, &f);
  });
  const LONG errorArray = CountAllocations([] { convert::ResultArray<VT_I4>().Create(2); });
  BrowserReply reply;
  const int runs = SweepAllocations(
      [&] {
        reply = CreateBrowser(2, attributes.get(), operators.get(), filters.get());
        return reply.hr;
      },
      [&](HRESULT hr, LONG n) {
        // The fake's own allocations fail too; its failure comes back as E_FAIL.
        const bool serverFailed = browseRecord().lastResult == E_OUTOFMEMORY;
        // If arguments were 3 and errorArray 1, runs 0 to 2 would expect E_OUTOFMEMORY and run 3
        // E_FAIL; from run 4 on, the result is E_FAIL if the fake server ran out of memory and
        // S_OK otherwise.
        if (n < arguments) {
          EXPECT_EQ(hr, E_OUTOFMEMORY);
        } else if (n < arguments + errorArray || serverFailed) {
          EXPECT_EQ(hr, E_FAIL);
        } else {
          EXPECT_EQ(hr, S_OK);
        }
        EXPECT_EQ(hr == S_OK, static_cast<bool>(reply.browser));
        EXPECT_EQ(hr == S_OK, static_cast<bool>(reply.errors));
        if (hr == S_OK) {
          // The second filter's failure code does not fail the call; it reaches the caller as an
          // element of the error array.
          EXPECT_EQ(LongElements(reply.errors.get()), (std::vector<LONG>{S_OK, static_cast<LONG>(0xC0041008)}));
        } else {
          // Still the initial value of BrowserReply, so a failed call has not written this output.
          EXPECT_EQ(reply.namespaceType, -7);
        }
        // The reply owns the browser, so it is emptied before live browsers are counted.
        // lastResult is reset so that serverFailed speaks of a single run.
        reply = BrowserReply();
        browseRecord().lastResult = S_OK;
        EXPECT_EQ(browsers().liveBrowsers, 0);
      });
  // Guards against a sweep that ends early and so tests next to nothing.
  EXPECT_GT(runs, 4);
}

TEST_F(BrowseAllocationTest, GetEnumAndTheCollectionFailCleanlyAtEveryAllocation) {
  // Twenty names of three equal letters, from aaa to ttt.
  for (int i = 0; i < 20; ++i) browserScript().names.push_back(OleString(3, static_cast<OLECHAR>('a' + i)));
  ComPtr<IOPCHDA_BrowserDisp> browser = NewBrowser();
  ASSERT_TRUE(browser);
  ComPtr<IDispatch> collection;
  SweepAllocations([&] { return browser->GetEnum(3, collection.put()); },
                   [&](HRESULT hr) {
                     // Success is S_FALSE here, which is why the next checks use SUCCEEDED and
                     // FAILED and do not compare with S_OK.
                     EXPECT_TRUE(hr == S_FALSE || hr == E_OUTOFMEMORY) << std::hex << hr;
                     EXPECT_EQ(SUCCEEDED(hr), static_cast<bool>(collection));
                     // An error description must be there exactly when the call failed; one left
                     // over from an earlier run would break this on success.
                     EXPECT_EQ(FAILED(hr), !ErrorDescription(browser.get(), IID_IOPCHDA_BrowserDisp).empty());
                     // Released first, since a live collection may keep the fake's string
                     // enumerator alive.
                     collection.reset();
                     EXPECT_EQ(browsers().liveEnumerators, 0);
                   });

  // Made outside the sweeps, so that the failures below hit the collection's own methods and not
  // its creation.
  ComPtr<IOPCHDA_EnumItemIDsDisp> items = Collection(browser.get(), 3);
  ASSERT_TRUE(items);
  UniqueBstr position;
  SweepAllocations([&] { return items->get_CurrentPosition(position.put()); },
                   [&](HRESULT hr) {
                     EXPECT_TRUE(hr == S_OK || hr == E_OUTOFMEMORY) << std::hex << hr;
                     EXPECT_EQ(hr == S_OK, position.get() != nullptr);
                     EXPECT_EQ(FAILED(hr), !ErrorDescription(items.get(), IID_IOPCHDA_EnumItemIDsDisp).empty());
                     position.reset();
                   });
  ComPtr<IUnknown> names;
  SweepAllocations([&] { return items->get__NewEnum(names.put()); },
                   [&](HRESULT hr) {
                     EXPECT_TRUE(hr == S_OK || hr == E_OUTOFMEMORY) << std::hex << hr;
                     EXPECT_EQ(hr == S_OK, static_cast<bool>(names));
                     EXPECT_EQ(FAILED(hr), !ErrorDescription(items.get(), IID_IOPCHDA_EnumItemIDsDisp).empty());
                   });
}

// Next is all or nothing: asked for three names, it may fail after making one or two strings, and
// must then free those and report 0 fetched.
TEST_F(BrowseAllocationTest, EnumeratorHandsOutNothingOfAFailedCall) {
  browserScript().names = {OLESTR("one"), OLESTR("two"), OLESTR("three")};
  ComPtr<IOPCHDA_BrowserDisp> browser = NewBrowser();
  ComPtr<IOPCHDA_EnumItemIDsDisp> items = Collection(browser.get(), 2);
  ASSERT_TRUE(items);
  ComPtr<IEnumVARIANT> names = NewEnum(items.get());
  ASSERT_TRUE(names);
  SweepAllocations(
      [&] {
        // Left uninitialised, so the VT_EMPTY checks rely on Next writing each slot even when it
        // fails.
        VARIANT out[3];
        // Neither 0 nor 3, so both checks below show that Next wrote the count.
        ULONG fetched = 9;
        const HRESULT hr = names->Next(3, out, &fetched);
        if (hr == S_OK) {
          EXPECT_EQ(fetched, 3u);
          for (VARIANT& v : out) VariantClear(&v);
        } else {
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

// Both methods return a string through the same owner, which is emptied after each run so that the
// null check concerns that run's call alone.
TEST_F(BrowseAllocationTest, BrowserTextsReportOutOfMemory) {
  ComPtr<IOPCHDA_BrowserDisp> browser = NewBrowser();
  ASSERT_TRUE(browser);
  UniqueBstr leaf = Bstr(OLESTR("Temp"));
  UniqueBstr text;
  SweepAllocations([&] { return browser->GetItemID(leaf.get(), text.put()); },
                   [&](HRESULT hr) {
                     EXPECT_TRUE(hr == S_OK || hr == E_OUTOFMEMORY) << std::hex << hr;
                     EXPECT_EQ(hr == S_OK, text.get() != nullptr);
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
