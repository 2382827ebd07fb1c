// GetEnum, the item-ID collection it returns and the collection's IEnumVARIANT, against the fake
// HDA server's browser and string enumerator.
#include <string>
#include <thread>

#include "browse/item_id_list.h"
#include "tests/browse/browse_fixture.h"

namespace tvx::test {
namespace {

// Gives each test a browser without filters. CollectionOf then scripts the names and calls GetEnum
// on it.
class CollectionTest : public BrowseTest {
 protected:
  void SetUp() override {
    BrowseTest::SetUp();
    // A failed ASSERT in the base SetUp returns from that function only, so the failure has to be
    // asked for before going on.
    if (HasFatalFailure()) return;
    browser_ = NewBrowser();
    ASSERT_TRUE(browser_);
  }
  void TearDown() override {
    // Must come before the base TearDown, which expects no live browser; the member itself is
    // destroyed only after TearDown.
    browser_.reset();
    BrowseTest::TearDown();
  }

  // `expected` defaults to S_FALSE because GetEnum returns the code that ended the server's
  // sequence, and that is the usual one.
  ComPtr<IOPCHDA_EnumItemIDsDisp> CollectionOf(std::vector<OleString> names, HRESULT expected = S_FALSE) {
    browserScript().names = std::move(names);
    return Collection(browser_.get(), 1, expected);
  }

  ComPtr<IOPCHDA_BrowserDisp> browser_;
};

TEST_F(CollectionTest, GetEnumKeepsEveryNameInDeliveryOrder) {
  ComPtr<IOPCHDA_EnumItemIDsDisp> collection =
      CollectionOf({OLESTR("Temp"), OLESTR("Flow"), OLESTR("Temp"), OLESTR("")});
  ASSERT_TRUE(collection);
  LONG count = 0;
  ASSERT_EQ(collection->get_Count(&count), S_OK);
  EXPECT_EQ(count, 4);
  ComPtr<IEnumVARIANT> names = NewEnum(collection.get());
  ASSERT_TRUE(names);
  EXPECT_EQ(WalkNames(names.get()),
            (std::vector<OleString>{OLESTR("Temp"), OLESTR("Flow"), OLESTR("Temp"), OLESTR("")}));
  EXPECT_EQ(browsers().nextCalls, 1) << "the four names and the end of the sequence in one Next";
}

// Names are fetched many per Next (from another process each Next is a round trip): a batch
// that comes back short ends the sequence, and a whole number of batches ends with an empty one.
TEST_F(CollectionTest, NamesAreFetchedInBatches) {
  const struct {
    ULONG names;
    LONG nextCalls;
  } cases[] = {
      {3 * browse::kNamesPerNext + 7, 4},
      {2 * browse::kNamesPerNext, 3},
      {0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.names);
    std::vector<OleString> names;
    for (ULONG i = 0; i < c.names; ++i) {
      OleString name = OLESTR("Plant.Item");
      for (char digit : std::to_string(i)) name.push_back(static_cast<OLECHAR>(digit));
      names.push_back(name);
    }
    const LONG before = browsers().nextCalls;
    ComPtr<IOPCHDA_EnumItemIDsDisp> collection = CollectionOf(names);
    ASSERT_TRUE(collection);
    EXPECT_EQ(browsers().nextCalls - before, c.nextCalls);
    ComPtr<IEnumVARIANT> walked = NewEnum(collection.get());
    ASSERT_TRUE(walked);
    EXPECT_EQ(WalkNames(walked.get()), names);
  }
}

TEST_F(CollectionTest, BrowseTypeIsSignExtendedAndPassedOnUnchecked) {
  // The returned collection is dropped at once; what matters is the type the server receives.
  for (short type : {1, 2, 3, 4, -1}) Collection(browser_.get(), type);
  EXPECT_EQ(browsers().BrowseTypes(), (std::vector<DWORD>{1, 2, 3, 4, 0xFFFFFFFFu}));
}

// The end of the sequence is a Next that fetches nothing, whether it returns S_OK or S_FALSE, and
// GetEnum passes that code on. Both are successes and come with a collection.
TEST_F(CollectionTest, GetEnumReportsHowTheSequenceEnded) {
  browserScript().endResult = S_OK;  // the end signalled by fetching nothing with S_OK
  ComPtr<IOPCHDA_EnumItemIDsDisp> two = CollectionOf({OLESTR("a"), OLESTR("b")}, S_OK);
  ASSERT_TRUE(two);
  LONG count = 0;
  EXPECT_EQ(two->get_Count(&count), S_OK);
  EXPECT_EQ(count, 2);

  browserScript().endResult = S_FALSE;
  // No names still gives a collection, with count 0 and an enumerator that ends at once, rather
  // than a null pointer.
  ComPtr<IOPCHDA_EnumItemIDsDisp> empty = CollectionOf({}, S_FALSE);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->get_Count(&count), S_OK);
  EXPECT_EQ(count, 0);
  ComPtr<IEnumVARIANT> names = NewEnum(empty.get());
  ASSERT_TRUE(names);
  EXPECT_TRUE(WalkNames(names.get()).empty());

  // A null string from the server is kept as an empty name.
  browserScript().nullNameAt = 0;
  ComPtr<IOPCHDA_EnumItemIDsDisp> blank = CollectionOf({OLESTR("x")});
  ASSERT_TRUE(blank);
  names = NewEnum(blank.get());
  EXPECT_EQ(WalkNames(names.get()), (std::vector<OleString>{OLESTR("")}));
}

TEST_F(CollectionTest, AFailedGetEnumOrFillingHandsOutNoCollection) {
  struct {
    const char* what;
    HRESULT getEnumResult;
    bool nullEnumerator;
    LONG failAt;
    LONG overclaimAt;
    HRESULT expected;
  } cases[] = {
      {"GetEnum fails", static_cast<HRESULT>(0xC0041008), false, -1, -1, static_cast<HRESULT>(0xC0041008)},
      {"GetEnum succeeds without an enumerator", S_OK, true, -1, -1, E_FAIL},
      {"Next fails after one name", S_OK, false, 1, -1, E_UNEXPECTED},
      {"Next fails at once", S_OK, false, 0, -1, E_UNEXPECTED},
      {"Next claims more names than it was asked for", S_OK, false, -1, 1, E_FAIL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    browserScript().getEnumResult = c.getEnumResult;
    browserScript().nullEnumerator = c.nullEnumerator;
    browserScript().failAt = c.failAt;
    browserScript().nextFailure = E_UNEXPECTED;
    browserScript().overclaimAt = c.overclaimAt;
    browserScript().names = {OLESTR("a"), OLESTR("b"), OLESTR("c")};
    IDispatch* collection = reinterpret_cast<IDispatch*>(0x1);
    EXPECT_EQ(browser_->GetEnum(2, &collection), c.expected);
    EXPECT_EQ(collection, nullptr);
    EXPECT_EQ(browsers().liveEnumerators, 0) << "the server's enumerator is released";
  }
  EXPECT_EQ(browser_->GetEnum(2, nullptr), E_FAIL);
}

TEST_F(CollectionTest, CurrentPositionIsTheServerBrowsersPosition) {
  ComPtr<IOPCHDA_EnumItemIDsDisp> collection = CollectionOf({OLESTR("a")});
  ASSERT_TRUE(collection);
  UniqueBstr position;
  ASSERT_EQ(collection->get_CurrentPosition(position.put()), S_OK);
  EXPECT_EQ(Text(position.get()), OLESTR("Plant.Area1"));
  // The collection was filled before this change, yet the new result shows: the position is asked
  // of the server's browser at each call, not stored with the names.
  browserScript().positionResult = E_UNEXPECTED;
  EXPECT_EQ(collection->get_CurrentPosition(position.put()), E_UNEXPECTED);
  EXPECT_EQ(collection->get_CurrentPosition(nullptr), E_INVALIDARG);
  EXPECT_EQ(collection->get_Count(nullptr), E_INVALIDARG);
  EXPECT_EQ(collection->get__NewEnum(nullptr), E_INVALIDARG);

  ComPtr<IEnumVARIANT> names = NewEnum(collection.get());
  ComPtr<IDispatch> dispatch;
  EXPECT_EQ(names.As(IID_IDispatch, &dispatch), E_NOINTERFACE) << "the enumerator is no Automation object";
  ComPtr<IOPCHDA_BrowserDisp> wrong;
  EXPECT_EQ(collection.As(IID_IOPCHDA_BrowserDisp, &wrong), E_NOINTERFACE);
}

TEST_F(CollectionTest, EnumeratorFollowsTheIEnumVariantContract) {
  ComPtr<IOPCHDA_EnumItemIDsDisp> collection =
      CollectionOf({OLESTR("a"), OLESTR("b"), OLESTR("c"), OLESTR("d")});
  ASSERT_TRUE(collection);
  ComPtr<IEnumVARIANT> names = NewEnum(collection.get());
  ComPtr<IEnumVARIANT> other = NewEnum(collection.get());
  ASSERT_TRUE(names && other);

  // Next writes only the slots it fills (each initialised before the copy); the rest stay the
  // caller's, so they start empty here.
  VARIANT items[3];
  for (VARIANT& item : items) VariantInit(&item);
  ULONG fetched = 0;
  // The refused call must not move the position, since the next one still has to return "a".
  EXPECT_EQ(names->Next(2, items, nullptr), E_POINTER);
  EXPECT_EQ(names->Next(1, items, nullptr), S_OK) << "one element needs no fetched count";
  EXPECT_EQ(Text(items[0].bstrVal), OLESTR("a"));
  VariantClear(&items[0]);

  // A clone starts where its source is and moves on its own.
  ComPtr<IEnumVARIANT> clone;
  ASSERT_EQ(names->Clone(clone.put()), S_OK);
  EXPECT_EQ(names->Clone(nullptr), E_POINTER);
  // One name was taken before the clone was made, so it starts at "b". Walking it to the end
  // leaves its source at "b" too.
  EXPECT_EQ(WalkNames(clone.get()), (std::vector<OleString>{OLESTR("b"), OLESTR("c"), OLESTR("d")}));

  EXPECT_EQ(names->Skip(1), S_OK);
  // Skip passed over "b", so two of the three names asked for are left. S_FALSE comes with those
  // two, not instead of them.
  EXPECT_EQ(names->Next(3, items, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(Text(items[0].bstrVal), OLESTR("c"));
  EXPECT_EQ(Text(items[1].bstrVal), OLESTR("d"));
  EXPECT_EQ(items[2].vt, VT_EMPTY);
  for (VARIANT& item : items) VariantClear(&item);

  EXPECT_EQ(names->Reset(), S_OK);
  EXPECT_EQ(names->Skip(4), S_OK) << "skipping exactly what is left";
  EXPECT_EQ(names->Next(1, items, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(names->Reset(), S_OK);
  EXPECT_EQ(names->Skip(0xFFFFFFFFu), S_FALSE) << "no overflow of the position";
  // The position is now 4, the end. A plain 32-bit sum would wrap, 4 + 0xFFFFFFFF = 3, and the
  // next call would hand out "d" again.
  EXPECT_EQ(names->Skip(0xFFFFFFFFu), S_FALSE);
  EXPECT_EQ(names->Next(1, items, &fetched), S_FALSE);

  // The second enumerator has not moved.
  EXPECT_EQ(WalkNames(other.get()).size(), 4u);
}

// Collection, browser and source enumerator are released in turn while the clone is still in use,
// so the clone must keep the names alive by itself.
TEST_F(CollectionTest, EnumeratorsOutliveTheCollectionAndTheBrowser) {
  ComPtr<IOPCHDA_EnumItemIDsDisp> collection = CollectionOf({OLESTR("a"), OLESTR("b")});
  ASSERT_TRUE(collection);
  ComPtr<IEnumVARIANT> names = NewEnum(collection.get());
  ComPtr<IEnumVARIANT> clone;
  ASSERT_EQ(names->Clone(clone.put()), S_OK);
  collection.reset();
  browser_.reset();
  names.reset();
  EXPECT_EQ(WalkNames(clone.get()), (std::vector<OleString>{OLESTR("a"), OLESTR("b")}));
  clone.reset();
  EXPECT_EQ(browsers().liveBrowsers, 0);
  EXPECT_EQ(browsers().liveEnumerators, 0);
}

TEST_F(CollectionTest, ConcurrentNextHandsOutEveryNameExactlyOnce) {
  std::vector<OleString> all;
  // Each name is one distinct character, 0x100 + i, so the index comes back by subtracting 0x100.
  for (int i = 0; i < 2000; ++i) all.push_back(OleString(1, static_cast<OLECHAR>(0x100 + i)));
  ComPtr<IOPCHDA_EnumItemIDsDisp> collection = CollectionOf(all);
  ASSERT_TRUE(collection);
  ComPtr<IEnumVARIANT> names = NewEnum(collection.get());
  ASSERT_TRUE(names);
  std::vector<int> seen(all.size(), 0);
  std::mutex seenLock;
  auto drain = [&] {
    for (;;) {
      // Left uninitialised: Next prepares the slots it fills, and only those below `fetched` are
      // read or cleared.
      VARIANT items[3];
      ULONG fetched = 0;
      const HRESULT hr = names->Next(3, items, &fetched);
      {
        // Guards the counters in `seen`, not the enumerator, whose Next runs outside the lock so
        // that the two threads really compete.
        std::lock_guard<std::mutex> hold(seenLock);
        for (ULONG i = 0; i < fetched; ++i) {
          ++seen[static_cast<size_t>(items[i].bstrVal[0] - 0x100)];
          VariantClear(&items[i]);
        }
      }
      // Checked after the names are counted, since the last batch may be short: S_FALSE can come
      // with one or two names.
      if (hr != S_OK) return;
    }
  };
  std::thread first(drain);
  std::thread second(drain);
  first.join();
  second.join();
  for (int count : seen) ASSERT_EQ(count, 1);
}

}  // namespace
}  // namespace tvx::test
