// The server object's item handles and catalogues, through the vtable, against the fake HDA
// server: what reaches the HDA server, what comes back, and that malformed arguments never reach
// it.
#include <initializer_list>
#include <string>
#include <vector>

#include "hda/hda_codes.h"
#include "server_fixture.h"

namespace tvx::test {
namespace {

using com::UniqueSafeArray;

// A one-dimensional array of `vt` with the given lower bound and elements.
UniqueSafeArray LongArray(std::initializer_list<LONG> values, LONG lower = 1) {
  UniqueSafeArray array(SafeArrayCreateVector(VT_I4, lower, static_cast<ULONG>(values.size())));
  // The index k starts at the lower bound, not at zero, because SafeArrayPutElement takes the
  // array's own indexes: with the default bound, {7, 8, -9} lands at 1, 2 and 3.
  LONG k = lower;
  for (LONG v : values) {
    LONG copy = v;
    SafeArrayPutElement(array.get(), &k, &copy);
    ++k;
  }
  return array;
}

// Strings; a null entry stays a null BSTR element.
UniqueSafeArray BstrArray(std::initializer_list<const OLECHAR*> values, LONG lower = 1) {
  UniqueSafeArray array(SafeArrayCreateVector(VT_BSTR, lower, static_cast<ULONG>(values.size())));
  LONG k = lower;
  for (const OLECHAR* v : values) {
    UniqueBstr copy(v ? SysAllocString(v) : nullptr);
    // For VT_BSTR, SafeArrayPutElement takes the BSTR itself, not its address as for the LONGs
    // above, and stores a copy; `copy` therefore still frees its own string.
    SafeArrayPutElement(array.get(), &k, copy.get());
    ++k;
  }
  return array;
}

// The first dimension runs from 1 to 3, so a check of its bounds against a count of 3 would pass;
// only the number of dimensions gives this array away.
UniqueSafeArray TwoDimensional(VARTYPE vt) {
  SAFEARRAYBOUND bounds[2] = {{3, 1}, {2, 1}};
  return UniqueSafeArray(SafeArrayCreate(vt, 2, bounds));
}

// Reads a result array without taking ownership and expects it to be one-based. The elements must
// be four bytes wide, since each is copied into a LONG.
std::vector<LONG> Longs(SAFEARRAY* array) {
  std::vector<LONG> values;
  // These starting values describe an empty range, so an array whose bounds can't be read, such as
  // a null one, fails the expectation below and the loop then reads nothing. A valid empty array
  // has bounds 1 and 0, which also skips the loop.
  LONG lower = 0, upper = -1;
  EXPECT_EQ(SafeArrayGetLBound(array, 1, &lower), S_OK);
  EXPECT_EQ(lower, 1);
  SafeArrayGetUBound(array, 1, &upper);
  for (LONG k = lower; k <= upper; ++k) {
    LONG v = 0;
    SafeArrayGetElement(array, &k, &v);
    values.push_back(v);
  }
  return values;
}

// The string counterpart of Longs: it borrows the array too, but also checks the element type,
// because reading any other type into a BSTR would leave a pointer that can't be freed.
std::vector<OleString> Strings(SAFEARRAY* array) {
  std::vector<OleString> values;
  LONG lower = 0, upper = -1;
  EXPECT_EQ(SafeArrayGetLBound(array, 1, &lower), S_OK);
  EXPECT_EQ(lower, 1);
  SafeArrayGetUBound(array, 1, &upper);
  VARTYPE vt = VT_EMPTY;
  SafeArrayGetVartype(array, &vt);
  EXPECT_EQ(vt, VT_BSTR);
  for (LONG k = lower; k <= upper; ++k) {
    UniqueBstr v;
    // SafeArrayGetElement allocates a new string for each BSTR it hands out; declaring v inside
    // the loop frees it on every round.
    SafeArrayGetElement(array, &k, v.put());
    // This must look at the pointer itself, because Text turns a null BSTR into an empty string
    // and would hide the difference.
    EXPECT_NE(v.get(), nullptr) << "texts are never null";
    values.push_back(Text(v.get()));
  }
  return values;
}

// Out-parameters that start as a recognisable non-null value, to prove they were not written.
SAFEARRAY* const kUntouched = reinterpret_cast<SAFEARRAY*>(static_cast<uintptr_t>(0x5A5A5A50));

class ServerItemsTest : public ServerTest {
 protected:
  void TearDown() override {
    // server_ is null when SetUp stopped at its registration check. The result is ignored because
    // some tests never connect.
    if (server_) server_->Disconnect();  // the subscribed fake holds the object otherwise
    ServerTest::TearDown();
  }
  FakeItemsScript& items() { return fake_->items(); }
  FakeItemsRecord& calls() { return fake_->itemsRecord(); }
};

// The two result arrays of a call, owned; they start untouched.
struct Results {
  SAFEARRAY* first = kUntouched;
  SAFEARRAY* second = kUntouched;
  bool Untouched() const { return first == kUntouched && second == kUntouched; }
  // The marker is not a real address and must not reach SafeArrayDestroy; a null pointer may.
  // Since the destructor frees what the pointers hold, a second successful call needs a Results of
  // its own, or the first arrays would leak.
  ~Results() {
    if (first != kUntouched) SafeArrayDestroy(first);
    if (second != kUntouched) SafeArrayDestroy(second);
  }
};

// The arrays arrive by value, so their addresses here are always valid: passing null for ids tests
// a good pointer to a null array. A null SAFEARRAY** is a different case and needs a direct call
// to GetItemHandles.
HRESULT GetHandles(IOPCHDAAutoServer* server, LONG count, SAFEARRAY* ids, SAFEARRAY* clients,
                   Results* out) {
  return server->GetItemHandles(count, &ids, &clients, &out->first, &out->second);
}

TEST_F(ServerItemsTest, GetItemHandlesSendsTheItemsInOrderAndHandsBackOneBasedResults) {
  ASSERT_EQ(ConnectFake(), S_OK);
  // One failing item among good ones makes the overall answer S_FALSE, yet the server object
  // returns S_OK; callers learn of the failure only from the second result array.
  items().itemErrors = {S_OK, hda::OPC_E_UNKNOWNITEMID, S_OK};  // the fake answers S_FALSE
  UniqueSafeArray ids = BstrArray({OLESTR("A.x"), OLESTR("A.unknown"), OLESTR("B.y")});
  UniqueSafeArray clients = LongArray({7, 8, -9});
  Results r;
  ASSERT_EQ(GetHandles(server_.get(), 3, ids.get(), clients.get(), &r), S_OK);
  EXPECT_EQ(calls().lastItemIds, (std::vector<OleString>{OLESTR("A.x"), OLESTR("A.unknown"), OLESTR("B.y")}));
  // Client handles keep their bit pattern when they go from LONG to DWORD: -9 is sent as
  // 4294967287.
  EXPECT_EQ(calls().lastClientHandles, (std::vector<DWORD>{7, 8, static_cast<DWORD>(-9)}));
  // The failed item keeps its place with a handle of 0, so the results still line up with the
  // request: the third item gets 1002, not 1001.
  EXPECT_EQ(Longs(r.first), (std::vector<LONG>{1000, 0, 1002}));
  EXPECT_EQ(Longs(r.second), (std::vector<LONG>{S_OK, hda::OPC_E_UNKNOWNITEMID, S_OK}));
}

TEST_F(ServerItemsTest, ReleaseAndValidateSendTheirArraysAndHandBackTheErrors) {
  ASSERT_EQ(ConnectFake(), S_OK);
  items().itemErrors = {hda::OPC_E_INVALIDHANDLE, S_OK};
  UniqueSafeArray handles = LongArray({1000, 1001});
  SAFEARRAY* in = handles.get();
  SAFEARRAY* errors = nullptr;
  ASSERT_EQ(server_->ReleaseItemHandles(2, &in, &errors), S_OK);
  // Ownership is taken at once so that `errors` can be reused for the second call without losing
  // this array.
  UniqueSafeArray releaseErrors(errors);
  EXPECT_EQ(calls().lastServerHandles, (std::vector<DWORD>{1000, 1001}));
  EXPECT_EQ(Longs(errors), (std::vector<LONG>{hda::OPC_E_INVALIDHANDLE, S_OK}));

  UniqueSafeArray ids = BstrArray({OLESTR("A.x"), nullptr});
  in = ids.get();
  errors = nullptr;
  // itemErrors has not changed since the release, so the same two codes are expected again.
  ASSERT_EQ(server_->ValidateItemHandles(2, &in, &errors), S_OK);
  UniqueSafeArray validateErrors(errors);
  EXPECT_EQ(calls().validateCalls, 1);
  // A null item ID goes to the HDA server as an empty string, never as a null pointer.
  EXPECT_EQ(calls().lastItemIdNull, (std::vector<bool>{false, false}));
  EXPECT_EQ(calls().lastItemIds, (std::vector<OleString>{OLESTR("A.x"), OLESTR("")}));
  EXPECT_EQ(Longs(errors), (std::vector<LONG>{hda::OPC_E_INVALIDHANDLE, S_OK}));
}

// What counts is that the bounds include 1 to N, not that the array has exactly N elements or
// starts at 1. Bounds 0 to 3 satisfy a count of 3, while 0 to 2 don't, because index 3 is missing.
TEST_F(ServerItemsTest, ArraysThatCoverOneToNAreReadFromIndexOne) {
  ASSERT_EQ(ConnectFake(), S_OK);
  // Zero-based with four elements: element 0 is never sent.
  UniqueSafeArray ids = BstrArray({OLESTR("zero"), OLESTR("a"), OLESTR("b"), OLESTR("c")}, 0);
  UniqueSafeArray clients = LongArray({0, 1, 2, 3}, 0);
  Results r;
  ASSERT_EQ(GetHandles(server_.get(), 3, ids.get(), clients.get(), &r), S_OK);
  EXPECT_EQ(calls().lastItemIds, (std::vector<OleString>{OLESTR("a"), OLESTR("b"), OLESTR("c")}));
  EXPECT_EQ(calls().lastClientHandles, (std::vector<DWORD>{1, 2, 3}));
  // Two of five: only two are sent, and two come back.
  UniqueSafeArray five = BstrArray({OLESTR("a"), OLESTR("b"), OLESTR("c"), OLESTR("d"), OLESTR("e")});
  UniqueSafeArray fiveClients = LongArray({1, 2, 3, 4, 5});
  // A separate Results, because r already owns the arrays of the first call.
  Results two;
  ASSERT_EQ(GetHandles(server_.get(), 2, five.get(), fiveClients.get(), &two), S_OK);
  EXPECT_EQ(calls().lastCount, 2u);
  EXPECT_EQ(Longs(two.first).size(), 2u);
  EXPECT_EQ(Longs(two.second).size(), 2u);
}

// A count of zero is a valid request, not a shortcut: the HDA server is still called, with
// non-null buffers, and the caller gets real arrays with bounds 1 and 0 instead of null pointers.
TEST_F(ServerItemsTest, CountZeroSendsRealBuffersAndGivesEmptyOneBasedArrays) {
  ASSERT_EQ(ConnectFake(), S_OK);
  UniqueSafeArray ids = BstrArray({});
  UniqueSafeArray clients = LongArray({});
  Results r;
  ASSERT_EQ(GetHandles(server_.get(), 0, ids.get(), clients.get(), &r), S_OK);
  EXPECT_EQ(calls().getHandlesCalls, 1);
  EXPECT_FALSE(calls().lastIdsNull);
  EXPECT_FALSE(calls().lastClientsNull);
  EXPECT_TRUE(Longs(r.first).empty());
  EXPECT_TRUE(Longs(r.second).empty());

  SAFEARRAY* in = clients.get();
  SAFEARRAY* errors = nullptr;
  ASSERT_EQ(server_->ReleaseItemHandles(0, &in, &errors), S_OK);
  UniqueSafeArray owned(errors);
  EXPECT_FALSE(calls().lastIdsNull);
  EXPECT_TRUE(Longs(errors).empty());
}

// Every malformed shape is refused before the HDA server hears of it, connected or not, and the
// out-parameters stay as they were.
TEST_F(ServerItemsTest, MalformedArgumentsNeverReachTheServer) {
  UniqueSafeArray ids3 = BstrArray({OLESTR("a"), OLESTR("b"), OLESTR("c")});
  UniqueSafeArray clients3 = LongArray({1, 2, 3});
  // Three elements at 0 to 2: the size is right for a count of 3, but index 3 doesn't exist.
  UniqueSafeArray zeroBased3 = BstrArray({OLESTR("a"), OLESTR("b"), OLESTR("c")}, 0);
  UniqueSafeArray zeroBasedClients3 = LongArray({1, 2, 3}, 0);
  // Bounds 2 to 4: again three elements, but index 1 is missing.
  UniqueSafeArray lowerBound2 = BstrArray({OLESTR("a"), OLESTR("b"), OLESTR("c")}, 2);
  UniqueSafeArray twoD = TwoDimensional(VT_BSTR);
  UniqueSafeArray twoDLong = TwoDimensional(VT_I4);
  UniqueSafeArray variants(SafeArrayCreateVector(VT_VARIANT, 1, 3));
  UniqueSafeArray shorts(SafeArrayCreateVector(VT_I2, 1, 3));
  SAFEARRAY* noDims = nullptr;
  // A bare descriptor without data, allocated with one dimension and then altered, since
  // SafeArrayAllocDescriptor refuses to make one with none.
  ASSERT_EQ(SafeArrayAllocDescriptor(1, &noDims), S_OK);
  noDims->cDims = 0;
  struct Row {
    const char* name;
    LONG count;
    SAFEARRAY* ids;
    SAFEARRAY* clients;
    bool invalidArg;  // E_INVALIDARG; otherwise the bounds query's own failure
  } rows[] = {
      {"zero-based ids of exactly N", 3, zeroBased3.get(), clients3.get(), true},
      {"zero-based clients of exactly N", 3, ids3.get(), zeroBasedClients3.get(), true},
      {"lower bound 2", 3, lowerBound2.get(), clients3.get(), true},
      {"too few", 4, ids3.get(), clients3.get(), true},
      {"negative count", -1, ids3.get(), clients3.get(), true},
      {"two dimensions", 3, twoD.get(), clients3.get(), true},
      {"two-dimensional clients", 3, ids3.get(), twoDLong.get(), true},
      {"ids of another type", 3, clients3.get(), clients3.get(), true},
      {"ids as variants", 3, variants.get(), clients3.get(), true},
      {"clients as strings", 3, ids3.get(), ids3.get(), true},
      {"clients as shorts", 3, ids3.get(), shorts.get(), true},
      {"null ids", 3, nullptr, clients3.get(), true},
      {"null clients", 3, ids3.get(), nullptr, true},
      {"no dimensions", 0, noDims, clients3.get(), false},
  };
  // The unconnected pass comes first and expects the same codes as the connected one. E_INVALIDARG
  // where a valid call would give E_FAIL shows that arguments are checked before the connection.
  for (bool connected : {false, true}) {
    if (connected) {
      ASSERT_EQ(ConnectFake(), S_OK);
    }
    for (const Row& row : rows) {
      Results r;
      const HRESULT hr = GetHandles(server_.get(), row.count, row.ids, row.clients, &r);
      if (row.invalidArg) {
        EXPECT_EQ(hr, E_INVALIDARG) << row.name;
      } else {
        // The failure of the bounds query is handed on as it is. The exact code is left open, but
        // it must not be E_FAIL, which stands for a missing connection or a failing HDA server.
        EXPECT_TRUE(FAILED(hr) && hr != E_FAIL) << row.name << std::hex << hr;
      }
      EXPECT_TRUE(r.Untouched()) << row.name;
      // Release and Validate check their one array the same way.
      if (row.ids != clients3.get() && row.clients == clients3.get()) {
        SAFEARRAY* in = row.ids;
        SAFEARRAY* errors = kUntouched;
        // Any failure will do here, because the row without dimensions passes through too and
        // doesn't give E_INVALIDARG.
        EXPECT_EQ(FAILED(server_->ValidateItemHandles(row.count, &in, &errors)), true) << row.name;
        EXPECT_EQ(errors, kUntouched);
      }
      // Selects rows where only the client handles are wrong. All of these expect E_INVALIDARG, so
      // the exact code can be checked.
      if (row.clients != clients3.get() && row.ids == ids3.get()) {
        SAFEARRAY* in = row.clients;
        SAFEARRAY* errors = kUntouched;
        EXPECT_EQ(server_->ReleaseItemHandles(row.count, &in, &errors), E_INVALIDARG) << row.name;
        EXPECT_EQ(errors, kUntouched);
      }
    }
  }
  // The descriptor gets back the dimension count it was allocated with before it is freed. It has
  // no data, so only the descriptor is destroyed.
  noDims->cDims = 1;
  SafeArrayDestroyDescriptor(noDims);
  EXPECT_EQ(calls().getHandlesCalls + calls().releaseCalls + calls().validateCalls, 0);

  // Null out-pointers and null array pointers.
  SAFEARRAY* ids = ids3.get();
  SAFEARRAY* clients = clients3.get();
  SAFEARRAY* out = kUntouched;
  // The object is still connected from the loop's last pass, so the zero call count at the end is
  // due to the argument checks and not to a missing connection. Each refused call must also leave
  // its other, valid out-parameter alone.
  EXPECT_EQ(server_->GetItemHandles(3, &ids, &clients, nullptr, &out), E_INVALIDARG);
  EXPECT_EQ(server_->GetItemHandles(3, &ids, &clients, &out, nullptr), E_INVALIDARG);
  EXPECT_EQ(server_->GetItemHandles(3, nullptr, &clients, &out, &out), E_INVALIDARG);
  EXPECT_EQ(server_->ReleaseItemHandles(3, &clients, nullptr), E_INVALIDARG);
  EXPECT_EQ(server_->ReleaseItemHandles(3, nullptr, &out), E_INVALIDARG);
  EXPECT_EQ(server_->ValidateItemHandles(3, &ids, nullptr), E_INVALIDARG);
  EXPECT_EQ(server_->ValidateItemHandles(3, nullptr, &out), E_INVALIDARG);
  EXPECT_EQ(out, kUntouched);
  EXPECT_EQ(calls().getHandlesCalls + calls().releaseCalls + calls().validateCalls, 0);
}

TEST_F(ServerItemsTest, NotConnectedOrAFailingServerGivesEFailAndWritesNothing) {
  UniqueSafeArray ids = BstrArray({OLESTR("a")});
  UniqueSafeArray clients = LongArray({1});
  Results r;
  EXPECT_EQ(GetHandles(server_.get(), 1, ids.get(), clients.get(), &r), E_FAIL);
  EXPECT_TRUE(r.Untouched());

  ASSERT_EQ(ConnectFake(), S_OK);
  // Whatever code the HDA server fails with, these three methods return E_FAIL. E_INVALIDARG is in
  // the list to show that the server's own use of it isn't passed on, so a caller seeing
  // E_INVALIDARG knows that the server object refused the arguments.
  const HRESULT failures[] = {E_INVALIDARG, E_NOTIMPL, hda::OPC_E_INVALIDITEMID};
  for (HRESULT failure : failures) {
    items().handlesResult = items().releaseResult = items().validateResult = failure;
    EXPECT_EQ(GetHandles(server_.get(), 1, ids.get(), clients.get(), &r), E_FAIL);
    SAFEARRAY* in = clients.get();
    // r.first serves as the error array here, so the single Untouched check covers all three
    // methods.
    EXPECT_EQ(server_->ReleaseItemHandles(1, &in, &r.first), E_FAIL);
    in = ids.get();
    EXPECT_EQ(server_->ValidateItemHandles(1, &in, &r.first), E_FAIL);
    EXPECT_TRUE(r.Untouched());
  }
  // Success with null arrays breaks the HDA server's contract: E_FAIL, not a crash.
  items() = FakeItemsScript();
  // The fresh script has dropped the failure codes set in the loop, which leaves the null arrays
  // as the reason for E_FAIL.
  items().nullReplyArrays = true;
  EXPECT_EQ(GetHandles(server_.get(), 1, ids.get(), clients.get(), &r), E_FAIL);
  SAFEARRAY* in = clients.get();
  EXPECT_EQ(server_->ReleaseItemHandles(1, &in, &r.first), E_FAIL);
  EXPECT_TRUE(r.Untouched());
}

// ---- Catalogues ----

TEST_F(ServerItemsTest, CataloguesComeBackAsParallelOneBasedArrays) {
  ASSERT_EQ(ConnectFake(), S_OK);
  items().aggregates = {{1, OLESTR("Interpolative"), OLESTR("Interpolated")},
                        {5, OLESTR("Count"), OLESTR(""), VT_EMPTY, false, true},
                        {0x80000001, OLESTR(""), OLESTR("Vendor's own"), VT_EMPTY, true, false}};
  LONG count = -1;
  SAFEARRAY* ids = nullptr;
  SAFEARRAY* names = nullptr;
  SAFEARRAY* descriptions = nullptr;
  ASSERT_EQ(server_->GetAggregates(&count, &ids, &names, &descriptions), S_OK);
  // The owners are set up before the raw pointers are reused for GetItemAttributes; the pointers
  // stay readable because a, b and c live to the end of the test.
  UniqueSafeArray a(ids), b(names), c(descriptions);
  EXPECT_EQ(count, 3);
  // IDs keep their bits as well: 0x80000001 reaches the client as -2147483647.
  EXPECT_EQ(Longs(ids), (std::vector<LONG>{1, 5, static_cast<LONG>(0x80000001)}));
  // Null texts from the HDA server become empty strings.
  EXPECT_EQ(Strings(names), (std::vector<OleString>{OLESTR("Interpolative"), OLESTR("Count"), OLESTR("")}));
  EXPECT_EQ(Strings(descriptions), (std::vector<OleString>{OLESTR("Interpolated"), OLESTR(""), OLESTR("Vendor's own")}));

  items().attributes = {{1, OLESTR("Data Type"), OLESTR("type"), VT_I2},
                        {11, OLESTR("Normal Maximum"), OLESTR("max"), VT_R8}};
  SAFEARRAY* types = nullptr;
  ASSERT_EQ(server_->GetItemAttributes(&count, &ids, &names, &descriptions, &types), S_OK);
  UniqueSafeArray d(ids), e(names), f(descriptions), g(types);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(Longs(ids), (std::vector<LONG>{1, 11}));
  EXPECT_EQ(Strings(names), (std::vector<OleString>{OLESTR("Data Type"), OLESTR("Normal Maximum")}));
  VARTYPE vt = VT_EMPTY;
  // Data types come back as 16-bit elements, so the element must be read into a SHORT. Index 2 is
  // the second attribute, the one declared VT_R8.
  SafeArrayGetVartype(types, &vt);
  EXPECT_EQ(vt, VT_I2);
  LONG k = 2;
  SHORT type = 0;
  SafeArrayGetElement(types, &k, &type);
  EXPECT_EQ(type, VT_R8);
}

// With no entries scripted the call still succeeds, and each out-parameter receives a real array
// with bounds 1 and 0, which the caller must destroy like any other.
TEST_F(ServerItemsTest, AnEmptyCatalogueGivesEmptyArrays) {
  ASSERT_EQ(ConnectFake(), S_OK);
  LONG count = -1;
  SAFEARRAY* arrays[4] = {};
  ASSERT_EQ(server_->GetItemAttributes(&count, &arrays[0], &arrays[1], &arrays[2], &arrays[3]), S_OK);
  EXPECT_EQ(count, 0);
  for (SAFEARRAY* array : arrays) {
    LONG lower = 0, upper = 0;
    EXPECT_EQ(SafeArrayGetLBound(array, 1, &lower), S_OK);
    SafeArrayGetUBound(array, 1, &upper);
    EXPECT_EQ(lower, 1);
    EXPECT_EQ(upper, 0);
    SafeArrayDestroy(array);
  }
}

TEST_F(ServerItemsTest, CatalogueFailuresStoreNothing) {
  LONG count = -1;
  SAFEARRAY* out[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
  // The lambdas share count and out by reference and nothing resets these in between, so the one
  // untouched() check at the end covers every failing call in the test.
  auto attributes = [&] { return server_->GetItemAttributes(&count, &out[0], &out[1], &out[2], &out[3]); };
  auto aggregates = [&] { return server_->GetAggregates(&count, &out[0], &out[1], &out[2]); };
  auto untouched = [&] {
    return count == -1 && out[0] == kUntouched && out[1] == kUntouched && out[2] == kUntouched &&
           out[3] == kUntouched;
  };
  EXPECT_EQ(attributes(), E_FAIL);
  EXPECT_EQ(aggregates(), E_FAIL);
  // Still not connected, yet the null pointer gives E_INVALIDARG and not E_FAIL: the arguments are
  // checked first here too.
  EXPECT_EQ(server_->GetItemAttributes(&count, &out[0], &out[1], nullptr, &out[3]), E_INVALIDARG);
  ASSERT_EQ(ConnectFake(), S_OK);
  EXPECT_EQ(server_->GetItemAttributes(nullptr, &out[0], &out[1], &out[2], &out[3]), E_INVALIDARG);
  EXPECT_EQ(server_->GetAggregates(&count, &out[0], nullptr, &out[2]), E_INVALIDARG);
  EXPECT_EQ(calls().attributesCalls + calls().aggregatesCalls, 0);
  items().attributesResult = items().aggregatesResult = E_NOTIMPL;
  EXPECT_EQ(attributes(), E_FAIL);
  EXPECT_EQ(aggregates(), E_FAIL);
  items() = FakeItemsScript();
  // Each catalogue gets an entry so that null reply arrays can't be taken for an empty catalogue,
  // which would be a success.
  items().aggregates = {{1, OLESTR("a"), OLESTR("b")}};
  items().attributes = {{1, OLESTR("a"), OLESTR("b"), VT_I2}};
  items().nullReplyArrays = true;
  EXPECT_EQ(attributes(), E_FAIL);
  EXPECT_EQ(aggregates(), E_FAIL);
  EXPECT_TRUE(untouched());
}

// ---- Locale, client name and error text ----

TEST_F(ServerItemsTest, LocaleMembersBeforeConnectFail) {
  LONG lcid = 0;
  EXPECT_EQ(server_->get_LocaleID(&lcid), E_FAIL);
  EXPECT_EQ(server_->get_LocaleID(nullptr), E_INVALIDARG);
  EXPECT_EQ(server_->put_LocaleID(0x0407), E_FAIL);
  UniqueBstr name = Bstr(OLESTR("me"));
  EXPECT_EQ(server_->put_ClientName(name.get()), E_FAIL);
  // GetErrorString differs from the array methods: on failure it sets its out-parameter to null
  // instead of leaving it alone. Starting from a non-null marker proves that the null was written.
  BSTR text = reinterpret_cast<BSTR>(static_cast<uintptr_t>(0x5A5A5A50));
  EXPECT_EQ(server_->GetErrorString(E_FAIL, OmittedArgument(), &text), E_FAIL);
  EXPECT_EQ(text, nullptr);
  VARIANT locales;
  VariantInit(&locales);
  EXPECT_EQ(server_->QueryAvailableLocaleIDs(&locales), E_FAIL);
  EXPECT_EQ(locales.vt, VT_EMPTY);
  EXPECT_EQ(server_->QueryAvailableLocaleIDs(nullptr), E_INVALIDARG);
}

TEST_F(ServerItemsTest, LocaleAndClientNamePassThrough) {
  ASSERT_EQ(ConnectFake(), S_OK);
  LONG lcid = 0;
  ASSERT_EQ(server_->get_LocaleID(&lcid), S_OK);
  EXPECT_EQ(lcid, 0x0409);
  ASSERT_EQ(server_->put_LocaleID(0x0407), S_OK);
  EXPECT_EQ(calls().lastLocaleSet, 0x0407u);
  ASSERT_EQ(server_->get_LocaleID(&lcid), S_OK);
  EXPECT_EQ(lcid, 0x0407);
  items().setLocaleResult = E_INVALIDARG;  // a locale the HDA server refuses
  EXPECT_EQ(server_->put_LocaleID(0x040C), E_FAIL);
  items().getLocaleResult = E_UNEXPECTED;
  // A value the fake didn't supply, to show that a failed read leaves the caller's variable as it
  // was.
  lcid = 7;
  EXPECT_EQ(server_->get_LocaleID(&lcid), E_FAIL);
  EXPECT_EQ(lcid, 7);

  UniqueBstr name = Bstr(OLESTR("Script client"));
  ASSERT_EQ(server_->put_ClientName(name.get()), S_OK);
  EXPECT_EQ(calls().lastClientName, OLESTR("Script client"));
  // A null client name is passed on as a null pointer, whereas a null item ID is replaced by an
  // empty string.
  ASSERT_EQ(server_->put_ClientName(nullptr), S_OK);
  EXPECT_TRUE(calls().lastClientNameNull);
  items().clientNameResult = E_OUTOFMEMORY;
  EXPECT_EQ(server_->put_ClientName(name.get()), E_FAIL);
}

// Unlike the item and catalogue methods, GetErrorString returns the HDA server's own HRESULT, so
// S_FALSE and E_INVALIDARG both arrive unchanged when connected.
TEST_F(ServerItemsTest, ErrorStringPassesTheServersCodeAndText) {
  ASSERT_EQ(ConnectFake(), S_OK);
  struct Row {
    HRESULT result;
    bool nullText;
    const OLECHAR* expected;  // null: no string
  } rows[] = {
      {S_OK, false, OLESTR("Error text")},
      {S_FALSE, false, OLESTR("Error text")},  // success codes pass unchanged
      {S_OK, true, OLESTR("")},                // a null text becomes an empty string
      {E_INVALIDARG, false, nullptr},          // an unknown code: the server's failure
  };
  for (const Row& row : rows) {
    items().errorStringResult = row.result;
    items().nullErrorText = row.nullText;
    // Set again for every row, so that the failing row shows null being written and not left over
    // from an earlier one.
    BSTR text = reinterpret_cast<BSTR>(static_cast<uintptr_t>(0x5A5A5A50));
    EXPECT_EQ(server_->GetErrorString(static_cast<LONG>(0xC0040007), OmittedArgument(), &text), row.result);
    UniqueBstr owned(text);
    if (row.expected) {
      // The pointer is checked first because Text would make a null string equal to the empty one
      // that the null-text row expects.
      ASSERT_NE(text, nullptr);
      EXPECT_EQ(Text(text), row.expected);
    } else {
      EXPECT_EQ(text, nullptr);
    }
  }
  EXPECT_EQ(calls().lastErrorCode, static_cast<HRESULT>(0xC0040007));
  EXPECT_EQ(server_->GetErrorString(0, OmittedArgument(), nullptr), E_INVALIDARG);
}

TEST_F(ServerItemsTest, AvailableLocalesComeAsAOneBasedLongArray) {
  ASSERT_EQ(ConnectFake(), S_OK);
  // The second round offers no locales and must still give a one-based array, with bounds 1 and 0,
  // not an empty VARIANT.
  for (const std::vector<LCID>& offered : {std::vector<LCID>{0x0409, 0x0407}, std::vector<LCID>{}}) {
    items().locales = offered;
    VARIANT result;
    result.vt = VT_I4;  // an [out] VARIANT is written without being read
    result.lVal = 12345;
    ASSERT_EQ(server_->QueryAvailableLocaleIDs(&result), S_OK);
    ASSERT_EQ(result.vt, VT_ARRAY | VT_I4);
    std::vector<LONG> expected(offered.begin(), offered.end());
    EXPECT_EQ(Longs(result.parray), expected);
    // The VARIANT owns the array, so clearing it destroys the array as well; without this each
    // round would leak one.
    VariantClear(&result);
  }
  items().queryLocalesResult = E_NOTIMPL;
  VARIANT result;
  VariantInit(&result);
  // A failure of this query keeps the HDA server's code, while get_LocaleID and put_LocaleID turn
  // theirs into E_FAIL.
  EXPECT_EQ(server_->QueryAvailableLocaleIDs(&result), E_NOTIMPL);
  EXPECT_EQ(result.vt, VT_EMPTY);
}

}  // namespace
}  // namespace tvx::test
