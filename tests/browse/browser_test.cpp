// CreateBrowser on the server object and the browser object it hands out, against the fake HDA
// server through the vtables.
#include <functional>

#include "support/nothrow_new_failure.h"
#include "tests/browse/browse_fixture.h"

namespace tvx::test {
namespace {

// The literal is unsigned and above LONG's range, hence the explicit cast. The result is negative,
// so it counts as a failure code and fits a braced list of LONG without narrowing.
constexpr HRESULT kUnknownAttribute = static_cast<HRESULT>(0xC0041008);

TEST_F(BrowseTest, CreateBrowserSendsTheFiltersAndHandsOutBrowserNamespaceTypeAndCodes) {
  browseScript().result = S_FALSE;  // some filters failed
  browseScript().namespaceType = 2;
  browseScript().filterErrors = {S_OK, kUnknownAttribute};
  UniqueBstr text = Bstr(OLESTR("abc"));
  UniqueSafeArray attributes = LongArray(1, {5, 77});
  UniqueSafeArray operators = ShortArray(1, {1, 6});
  UniqueSafeArray filters = VariantArray(1, {LongArgument(12), BstrArgument(text.get())});

  BrowserReply reply = CreateBrowser(2, attributes.get(), operators.get(), filters.get());
  ASSERT_EQ(reply.hr, S_OK);
  EXPECT_EQ(reply.namespaceType, 2);
  EXPECT_EQ(LongElements(reply.errors.get()), (std::vector<LONG>{S_OK, kUnknownAttribute}));
  ASSERT_TRUE(reply.browser);
  EXPECT_EQ(browsers().liveBrowsers, 1);
  EXPECT_EQ(browsers().browserReferences, 1) << "the browser object holds exactly one reference";

  std::lock_guard<std::mutex> hold(browseRecord().lock);
  EXPECT_EQ(browseRecord().count, 2u);
  EXPECT_EQ(browseRecord().attributes, (std::vector<DWORD>{5, 77}));
  EXPECT_EQ(browseRecord().operators, (std::vector<WORD>{1, 6}));
  ASSERT_EQ(browseRecord().filters.size(), 2u);
  EXPECT_EQ(browseRecord().filters[0].vt, VT_I4);
  EXPECT_EQ(browseRecord().filters[0].number, 12.0);
  EXPECT_EQ(browseRecord().filters[1].vt, VT_BSTR);
  EXPECT_EQ(browseRecord().filters[1].text, OLESTR("abc"));
}

// Each case builds all three arrays with the same lower bound and element count.
struct ArrayCase {
  const char* what;
  LONG lower;
  // Together with `lower` this gives the upper bound, lower + elements - 1: lower bound 0 with 3
  // elements means bounds 0..2.
  int elements;
  // The count passed to CreateBrowser, chosen independently of `elements`. Indexes 1 to numFilters
  // are read, whatever the lower bound is.
  LONG numFilters;
  HRESULT expected;
};

TEST_F(BrowseTest, ArrayBoundsAreCheckedBeforeAnythingIsSent) {
  const ArrayCase cases[] = {
      {"bounds 1..2", 1, 2, 2, S_OK},
      {"bounds 1..3, two read", 1, 3, 2, S_OK},
      {"zero-based, element 0 ignored", 0, 3, 2, S_OK},
      {"zero-based, exactly N elements", 0, 2, 2, E_INVALIDARG},
      {"no filters, upper bound 0", 0, 1, 0, S_OK},
      {"no filters, no elements at lower bound 0", 0, 0, 0, E_INVALIDARG},
      {"lower bound 2", 2, 3, 2, E_INVALIDARG},
      {"negative count", 1, 2, -1, E_INVALIDARG},
  };
  for (const ArrayCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<LONG> ids;
    std::vector<SHORT> ops;
    std::vector<VARIANT> values;
    for (int i = 0; i < c.elements; ++i) {
      ids.push_back(100 + i);
      ops.push_back(static_cast<SHORT>(1 + i));
      values.push_back(LongArgument(i));
    }
    UniqueSafeArray attributes = LongArray(c.lower, ids);
    UniqueSafeArray operators = ShortArray(c.lower, ops);
    UniqueSafeArray filters = VariantArray(c.lower, values);
    const LONG callsBefore = browseRecord().calls;
    BrowserReply reply = CreateBrowser(c.numFilters, attributes.get(), operators.get(), filters.get());
    EXPECT_EQ(reply.hr, c.expected);
    EXPECT_EQ(browseRecord().calls - callsBefore, c.expected == S_OK ? 1 : 0);
    if (c.expected != S_OK) {
      EXPECT_FALSE(reply.browser);
      EXPECT_FALSE(reply.errors);
      EXPECT_EQ(reply.namespaceType, -7);
      continue;
    }
    EXPECT_EQ(LongElements(reply.errors.get()).size(), static_cast<size_t>(c.numFilters));
    std::lock_guard<std::mutex> hold(browseRecord().lock);
    EXPECT_FALSE(browseRecord().nullBuffers) << "buffers are sent even for no filters";
    std::vector<DWORD> expectedIds;
    for (LONG k = 1; k <= c.numFilters; ++k) expectedIds.push_back(static_cast<DWORD>(100 + k - c.lower));
    EXPECT_EQ(browseRecord().attributes, expectedIds);
  }
}

TEST_F(BrowseTest, EachArrayIsCheckedInTurnForItsShapeAndElementType) {
  UniqueSafeArray goodIds = LongArray(1, {1});
  UniqueSafeArray goodOps = ShortArray(1, {1});
  UniqueSafeArray goodValues = VariantArray(1, {LongArgument(1)});
  UniqueSafeArray shortIds = ShortArray(1, {1});       // SAFEARRAY(short) where long is due
  UniqueSafeArray longOps = LongArray(1, {1});         // and the other way round
  UniqueSafeArray longValues = LongArray(1, {1});      // long where VARIANT is due
  SAFEARRAYBOUND square[2] = {{2, 1}, {2, 1}};
  UniqueSafeArray twoDimensions(SafeArrayCreate(VT_I4, 2, square));
  struct {
    const char* what;
    SAFEARRAY* ids;
    SAFEARRAY* ops;
    SAFEARRAY* values;
  } cases[] = {
      {"null AttrID", nullptr, goodOps.get(), goodValues.get()},
      {"null Operator", goodIds.get(), nullptr, goodValues.get()},
      {"null Filter", goodIds.get(), goodOps.get(), nullptr},
      {"short AttrID", shortIds.get(), goodOps.get(), goodValues.get()},
      {"long Operator", goodIds.get(), longOps.get(), goodValues.get()},
      {"long Filter", goodIds.get(), goodOps.get(), longValues.get()},
      {"two dimensions", twoDimensions.get(), goodOps.get(), goodValues.get()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CreateBrowser(1, c.ids, c.ops, c.values).hr, E_INVALIDARG);
  }
  EXPECT_EQ(browseRecord().calls, 0);

  // A null pointer to an array argument is refused the same way.
  short type = 0;
  SAFEARRAY* errors = nullptr;
  IOPCHDA_BrowserDisp* browser = nullptr;
  SAFEARRAY* ops = goodOps.get();
  SAFEARRAY* values = goodValues.get();
  EXPECT_EQ(server_->CreateBrowser(1, nullptr, &ops, &values, &type, &errors, &browser), E_INVALIDARG);
}

TEST_F(BrowseTest, ArraysComeBeforeOutputsAndOutputsBeforeTheConnection) {
  UniqueSafeArray ids = LongArray(1, {1});
  UniqueSafeArray ops = ShortArray(1, {1});
  UniqueSafeArray values = VariantArray(1, {LongArgument(1)});
  UniqueSafeArray badIds = LongArray(2, {1});
  SAFEARRAY* a = ids.get();
  SAFEARRAY* o = ops.get();
  SAFEARRAY* v = values.get();
  SAFEARRAY* bad = badIds.get();
  short type = 0;
  SAFEARRAY* errors = nullptr;
  IOPCHDA_BrowserDisp* browser = reinterpret_cast<IOPCHDA_BrowserDisp*>(0x1);

  EXPECT_EQ(server_->CreateBrowser(1, &bad, &o, &v, &type, &errors, nullptr), E_INVALIDARG);
  EXPECT_EQ(server_->CreateBrowser(1, &a, &o, &v, &type, &errors, nullptr), E_INVALIDARG);
  EXPECT_EQ(server_->CreateBrowser(1, &a, &o, &v, &type, nullptr, &browser), E_INVALIDARG);
  EXPECT_EQ(server_->CreateBrowser(1, &a, &o, &v, nullptr, &errors, &browser), E_INVALIDARG);
  EXPECT_EQ(browseRecord().calls, 0);

  ASSERT_EQ(server_->Disconnect(), S_OK);
  EXPECT_EQ(server_->CreateBrowser(1, &bad, &o, &v, &type, &errors, &browser), E_INVALIDARG);
  EXPECT_EQ(server_->CreateBrowser(1, &a, &o, &v, &type, &errors, &browser), E_FAIL);
  EXPECT_EQ(browser, nullptr);
  EXPECT_EQ(errors, nullptr);
}

TEST_F(BrowseTest, FailingOrContractBreakingCreateBrowseWritesNothing) {
  UniqueSafeArray ids = LongArray(1, {1});
  UniqueSafeArray ops = ShortArray(1, {1});
  UniqueSafeArray values = VariantArray(1, {LongArgument(1)});
  struct {
    const char* what;
    HRESULT result;
    bool nullBrowser;
    bool nullErrors;
  } cases[] = {
      {"server failure", static_cast<HRESULT>(0xC0041008), false, false},
      {"out of memory at the server", E_OUTOFMEMORY, false, false},
      {"success without a browser", S_OK, true, false},
      {"success without filter codes", S_OK, false, true},
      {"S_FALSE without either", S_FALSE, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    browseScript().result = c.result;
    browseScript().nullBrowser = c.nullBrowser;
    browseScript().nullErrors = c.nullErrors;
    BrowserReply reply = CreateBrowser(1, ids.get(), ops.get(), values.get());
    EXPECT_EQ(reply.hr, E_FAIL) << "the server's own code is not passed on";
    EXPECT_FALSE(reply.browser);
    EXPECT_FALSE(reply.errors);
    EXPECT_EQ(reply.namespaceType, -7);
    EXPECT_EQ(browsers().liveBrowsers, 0);
  }
  // With no filters, no codes are due.
  browseScript() = FakeCreateBrowseScript();
  browseScript().nullErrors = true;
  BrowserReply reply = CreateBrowser(0, ids.get(), ops.get(), values.get());
  EXPECT_EQ(reply.hr, S_OK);
  EXPECT_TRUE(LongElements(reply.errors.get()).empty());
  EXPECT_TRUE(reply.browser);
}

TEST_F(BrowseTest, BrowserAnswersOnlyItsOwnInterfaces) {
  ComPtr<IOPCHDA_BrowserDisp> browser = NewBrowser();
  ASSERT_TRUE(browser);
  ComPtr<IUnknown> unknown;
  ComPtr<IDispatch> dispatch;
  ComPtr<IOPCHDAAutoServer> other;
  EXPECT_EQ(browser.As(IID_IUnknown, &unknown), S_OK);
  EXPECT_EQ(browser.As(IID_IDispatch, &dispatch), S_OK);
  // The browser is reached through the server object but does not expose that object's interface.
  EXPECT_EQ(browser.As(IID_IOPCHDAAutoServer, &other), E_NOINTERFACE);
  // IDispatch is a base of the dual interface, so both pointers lead to the same vtable.
  EXPECT_EQ(static_cast<void*>(dispatch.get()), static_cast<void*>(browser.get()));
}

// The browser object owns its reference to the server's browser and depends neither on the
// connection nor on the object that created it.
TEST_F(BrowseTest, BrowserKeepsWorkingAfterDisconnectAndTheServerObjectsRelease) {
  ComPtr<IOPCHDA_BrowserDisp> browser = NewBrowser();
  ASSERT_TRUE(browser);
  ASSERT_EQ(server_->Disconnect(), S_OK);
  // TearDown tests server_ before it disconnects, so dropping it here is allowed.
  server_.reset();
  UniqueBstr position;
  EXPECT_EQ(browser->get_BranchPosition(position.put()), S_OK);
  EXPECT_EQ(Text(position.get()), OLESTR("Plant.Area1"));
  EXPECT_EQ(browsers().liveBrowsers, 1);
  browser.reset();
  EXPECT_EQ(browsers().liveBrowsers, 0);
}

TEST_F(BrowseTest, ChangeBrowsePositionMovesTheServersBrowser) {
  ComPtr<IOPCHDA_BrowserDisp> browser = NewBrowser();
  ASSERT_TRUE(browser);
  UniqueBstr area = Bstr(OLESTR("Area1"));
  EXPECT_EQ(browser->ChangeBrowsePosition(2, area.get()), S_OK);
  EXPECT_EQ(browser->ChangeBrowsePosition(1, nullptr), S_OK);
  EXPECT_EQ(browser->ChangeBrowsePosition(-1, area.get()), S_OK);
  // S_FALSE is a success code and is flattened to S_OK, while the failure set next is returned as
  // it is.
  browserScript().changeResult = S_FALSE;
  EXPECT_EQ(browser->ChangeBrowsePosition(3, area.get()), S_OK);
  browserScript().changeResult = E_INVALIDARG;
  EXPECT_EQ(browser->ChangeBrowsePosition(2, area.get()), E_INVALIDARG);

  const std::vector<FakeBrowserRecord::Move> moves = browsers().Moves();
  // Five calls and five moves: the one the server refuses is recorded too, so nothing was filtered
  // out beforehand.
  ASSERT_EQ(moves.size(), 5u);
  EXPECT_EQ(moves[0].direction, 2u);
  EXPECT_EQ(moves[0].branch, OLESTR("Area1"));
  EXPECT_EQ(moves[1].direction, 1u);
  EXPECT_FALSE(moves[1].nullBranch) << "a null Branch goes out as an empty string";
  EXPECT_EQ(moves[1].branch, OLESTR(""));
  // The short -1 is 0xFFFF. Sign extension makes it 0xFFFFFFFF, where zero extension would give
  // 0x0000FFFF.
  EXPECT_EQ(moves[2].direction, 0xFFFFFFFFu) << "the direction is sign-extended, not checked";
  EXPECT_EQ(moves[3].direction, 3u);
}

TEST_F(BrowseTest, GetItemIdAndBranchPositionCopyTheServersTexts) {
  ComPtr<IOPCHDA_BrowserDisp> browser = NewBrowser();
  ASSERT_TRUE(browser);
  UniqueBstr leaf = Bstr(OLESTR("Temp"));
  UniqueBstr id;
  ASSERT_EQ(browser->GetItemID(leaf.get(), id.put()), S_OK);
  EXPECT_EQ(Text(id.get()), OLESTR("Plant.Temp"));
  EXPECT_EQ(browser->GetItemID(nullptr, id.put()), S_OK);
  browserScript().itemIdResult = S_FALSE;
  EXPECT_EQ(browser->GetItemID(leaf.get(), id.put()), S_OK);
  // Taken before the failing calls below, so it holds the two requests for "Temp" and the null one
  // between them.
  const std::vector<FakeBrowserRecord::Node> nodes = browsers().ItemIdRequests();
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[0].text, OLESTR("Temp"));
  EXPECT_TRUE(nodes[1].null) << "a null Node is passed on as it is";

  // A marker, never read or freed as a string. It must survive the failing calls, which shows that
  // they do not write the output.
  BSTR untouched = reinterpret_cast<BSTR>(0x1);
  browserScript().itemIdResult = E_INVALIDARG;
  EXPECT_EQ(browser->GetItemID(leaf.get(), &untouched), E_INVALIDARG);
  browserScript().itemIdResult = S_OK;
  browserScript().nullItemId = true;
  EXPECT_EQ(browser->GetItemID(leaf.get(), &untouched), E_FAIL) << "success without an item ID";
  EXPECT_EQ(untouched, reinterpret_cast<BSTR>(0x1));
  // The two methods answer a null output differently: E_INVALIDARG here, E_FAIL from
  // get_BranchPosition below.
  EXPECT_EQ(browser->GetItemID(leaf.get(), nullptr), E_INVALIDARG);

  UniqueBstr position;
  ASSERT_EQ(browser->get_BranchPosition(position.put()), S_OK);
  EXPECT_EQ(Text(position.get()), OLESTR("Plant.Area1"));
  browserScript().nullPosition = true;
  ASSERT_EQ(browser->get_BranchPosition(position.put()), S_OK);
  // A null BSTR also counts as an empty string, so the pointer is checked apart from the length:
  // the caller gets a real, empty BSTR.
  ASSERT_NE(position.get(), nullptr);
  EXPECT_EQ(position.length(), 0u) << "no text: the root";
  browserScript().positionResult = E_UNEXPECTED;
  EXPECT_EQ(browser->get_BranchPosition(&untouched), E_UNEXPECTED);
  EXPECT_EQ(untouched, reinterpret_cast<BSTR>(0x1));
  EXPECT_EQ(browser->get_BranchPosition(nullptr), E_FAIL);
}

// Every call that the server browser refuses is described by the historian's own text for its
// code, and keeps the code; a success after it leaves no error object.
TEST_F(BrowseTest, RefusalsOfTheServersBrowserComeWithTheHistoriansText) {
  ComPtr<IOPCHDA_BrowserDisp> browser = NewBrowser();
  ASSERT_TRUE(browser);
  const HRESULT code = static_cast<HRESULT>(0xC0040007);
  fake_->items().errorText = OLESTR("The item ID is not known to the historian.\r\n");
  browserScript().getEnumResult = code;
  browserScript().changeResult = code;
  browserScript().itemIdResult = code;
  browserScript().positionResult = code;
  UniqueBstr name = Bstr(OLESTR("Area9"));
  ComPtr<IDispatch> collection;
  UniqueBstr text;
  const struct {
    const char* member;
    std::function<HRESULT()> call;
  } rows[] = {
      {"GetEnum", [&] { return browser->GetEnum(1, collection.put()); }},
      {"ChangeBrowsePosition", [&] { return browser->ChangeBrowsePosition(2, name.get()); }},
      {"GetItemID", [&] { return browser->GetItemID(name.get(), text.put()); }},
      {"BranchPosition", [&] { return browser->get_BranchPosition(text.put()); }},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(row.call(), code) << row.member;
    EXPECT_EQ(ErrorDescription(browser.get(), IID_IOPCHDA_BrowserDisp), OLESTR("The item ID is not known to the historian."))
        << row.member;
  }
  browserScript().positionResult = S_OK;
  EXPECT_EQ(browser->GetItemID(name.get(), text.put()), code);
  ASSERT_EQ(browser->get_BranchPosition(text.put()), S_OK);
  EXPECT_EQ(ErrorDescription(browser.get(), IID_IOPCHDA_BrowserDisp), OleString()) << "a success leaves no error object";
}

// The item-ID collection describes every failure of its members and of its filling: the
// historian's text for a refusal of its browser or string enumerator, the argument for a null
// pointer, and in words what the historian broke. A success after a failure leaves none behind.
TEST_F(BrowseTest, TheCollectionsFailuresComeWithADescription) {
  ComPtr<IOPCHDA_BrowserDisp> browser = NewBrowser();
  ASSERT_TRUE(browser);
  const HRESULT code = static_cast<HRESULT>(0xC0040007);
  const OleString historianText = OLESTR("The item ID is not known to the historian.");
  fake_->items().errorText = historianText + OLESTR("\r\n");
  browserScript().names = {OLESTR("A"), OLESTR("B"), OLESTR("C")};
  ComPtr<IOPCHDA_EnumItemIDsDisp> collection = Collection(browser.get(), 1);
  ASSERT_TRUE(collection);

  browserScript().positionResult = code;
  UniqueBstr position;
  EXPECT_EQ(collection->get_CurrentPosition(position.put()), code);
  EXPECT_EQ(ErrorDescription(collection.get(), IID_IOPCHDA_EnumItemIDsDisp), historianText);
  browserScript().positionResult = S_OK;

  const struct {
    const char* member;
    std::function<HRESULT()> call;
    OleString description;
  } nulls[] = {
      {"CurrentPosition", [&] { return collection->get_CurrentPosition(nullptr); },
       OLESTR("CurrentPosition: no place for the result was given (a null pointer)")},
      {"Count", [&] { return collection->get_Count(nullptr); },
       OLESTR("pCount: no place for the result was given (a null pointer)")},
      {"_NewEnum", [&] { return collection->get__NewEnum(nullptr); },
       OLESTR("ppUnk: no place for the result was given (a null pointer)")},
  };
  for (const auto& row : nulls) {
    EXPECT_EQ(row.call(), E_INVALIDARG) << row.member;
    EXPECT_EQ(ErrorDescription(collection.get(), IID_IOPCHDA_EnumItemIDsDisp), row.description) << row.member;
  }
  LONG count = 0;
  EXPECT_EQ(collection->get_Count(nullptr), E_INVALIDARG);
  ASSERT_EQ(collection->get_Count(&count), S_OK);
  EXPECT_EQ(ErrorDescription(collection.get(), IID_IOPCHDA_EnumItemIDsDisp), OleString())
      << "a success leaves no error object";

  // The filling, while GetEnum runs: described on the browser, whose GetEnum fails.
  const struct {
    const char* problem;
    std::function<void(FakeBrowserScript&)> script;
    HRESULT expected;
    OleString description;
  } fillings[] = {
      {"a failing Next", [&](FakeBrowserScript& s) { s.failAt = 1, s.nextFailure = code; }, code,
       OLESTR("the names of the branch: ") + historianText},
      {"more names than asked for", [](FakeBrowserScript& s) { s.overclaimAt = 0; }, E_FAIL,
       OLESTR("the names of the branch: the historian handed out more names than were asked for, a fault of the "
              "historian: report it to its vendor")},
      {"no enumerator", [](FakeBrowserScript& s) { s.nullEnumerator = true; }, E_FAIL,
       OLESTR("the historian's browser reported success but handed out no list of names, a fault of the "
              "historian: report it to its vendor")},
  };
  for (const auto& row : fillings) {
    FakeBrowserScript& s = browserScript();
    s.failAt = -1, s.overclaimAt = -1, s.nullEnumerator = false;
    row.script(s);
    ComPtr<IDispatch> none;
    EXPECT_EQ(browser->GetEnum(1, none.put()), row.expected) << row.problem;
    EXPECT_FALSE(none) << row.problem;
    EXPECT_EQ(ErrorDescription(browser.get(), IID_IOPCHDA_BrowserDisp), row.description) << row.problem;
  }
}

// An enumerator that cannot be made for lack of memory says so (both builds: it is an object).
TEST_F(BrowseTest, ANewEnumOutOfMemoryIsDescribed) {
  ComPtr<IOPCHDA_BrowserDisp> browser = NewBrowser();
  ASSERT_TRUE(browser);
  browserScript().names = {OLESTR("A")};
  ComPtr<IOPCHDA_EnumItemIDsDisp> collection = Collection(browser.get(), 1);
  ASSERT_TRUE(collection);
  ComPtr<IUnknown> names;
  {
    ScopedNothrowNewFailure failure(0);
    EXPECT_EQ(collection->get__NewEnum(names.put()), E_OUTOFMEMORY);
  }
  EXPECT_FALSE(names);
  EXPECT_EQ(ErrorDescription(collection.get(), IID_IOPCHDA_EnumItemIDsDisp),
            OLESTR("not enough memory for an enumerator of the names (For Each): free some memory (close other "
                   "programs, let go of objects no longer needed) and try again"));
}

}  // namespace
}  // namespace tvx::test
