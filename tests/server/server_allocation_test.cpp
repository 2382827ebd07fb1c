// Allocation failures (native build): each task allocation that Connect, the status refresh,
// Advise and the relay make fails in turn. Every call answers with a documented HRESULT, leaves
// the object in a state its result describes, and leaks nothing.
#include "server_fixture.h"
#include "convert/array_argument.h"
#include "convert/hda_reply.h"
#include "convert/result_array.h"
#include "support/allocation_sweep.h"

namespace tvx::test {
namespace {

// Runs one server call again and again through SweepAllocations, with a later allocation failing
// each time, and hands every HRESULT to a check. The checks tie the result to what can be seen
// from outside: cached status, sink references, output pointers, handles granted by the fake HDA
// server. State carries over from run to run within a test, so each check must put back what its
// run changed before the next one starts. Where the expected code depends on which step failed,
// CountAllocations first measures the steps, and the index of the failing allocation is compared
// with those counts.
class AllocationTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    // The skip comes after the base SetUp, so the fixture is complete when its TearDown runs; the
    // test body is not entered.
    if (!CanInjectAllocationFailures()) GTEST_SKIP() << "needs the native platform's test hooks";
  }
};

TEST_F(AllocationTest, ConnectFailsCleanlyAtEveryAllocation) {
  // A status text that is not empty gives the successful run something to compare: the text must
  // arrive whole through the connection.
  script().statusText = OLESTR("status text");
  UniqueBstr progId = Bstr(registration_->progId());
  const int runs = SweepAllocations([&] { return server_->Connect(progId.get(), OmittedArgument()); },
                                    [&](HRESULT hr) {
                                      EXPECT_TRUE(hr == S_OK || hr == E_OUTOFMEMORY) << std::hex << hr;
                                      if (hr == S_OK) {
                                        EXPECT_EQ(record().sinksHeld, 1);
                                        UniqueBstr text;
                                        EXPECT_EQ(server_->get_HistorianStatusString(text.put()), S_OK);
                                        EXPECT_EQ(Text(text.get()), OLESTR("status text"));
                                      }
                                      // Disconnect must answer S_OK after a failed Connect too. It
                                      // also returns the server to the unconnected state that the
                                      // next run's Connect starts from, and the sink count of 0
                                      // shows that neither outcome leaves the HDA server holding a
                                      // sink.
                                      EXPECT_EQ(server_->Disconnect(), S_OK);
                                      EXPECT_EQ(record().sinksHeld, 0);
                                    });
  // More than one run means that at least one allocation was really made to fail; a single run
  // would have tested only the success path.
  EXPECT_GT(runs, 1);
}

// Text and major version change together in the script, from "before" and 1 to "after" and 2, so a
// mixture of two statuses shows up as a pair that does not match.
TEST_F(AllocationTest, FailedRefreshKeepsTheCachedStatus) {
  script().statusText = OLESTR("before");
  script().majorVersion = 1;
  ASSERT_EQ(ConnectFake(), S_OK);
  script().statusText = OLESTR("after");
  script().majorVersion = 2;
  SweepAllocations(
      [&] {
        LONG status = 0;
        return server_->get_HistorianStatus(&status);
      },
      [&](HRESULT hr) {
        EXPECT_TRUE(hr == S_OK || hr == E_OUTOFMEMORY) << std::hex << hr;
        UniqueBstr text;
        short major = 0;
        EXPECT_EQ(server_->get_HistorianStatusString(text.put()), S_OK);
        EXPECT_EQ(server_->get_HistorianMajorVersion(&major), S_OK);
        // A refresh is taken over whole or not at all.
        if (hr == S_OK) {
          EXPECT_EQ(Text(text.get()), OLESTR("after"));
          EXPECT_EQ(major, 2);
        } else {
          // After a failure the check does not ask which status is cached, only that both values
          // belong to the same one: "before" with 1 or "after" with 2 passes, "before" with 2 does
          // not.
          EXPECT_EQ(major == 2, Text(text.get()) == OLESTR("after"));
        }
      });
  EXPECT_EQ(server_->Disconnect(), S_OK);
}

TEST_F(AllocationTest, TextPropertiesReportOutOfMemory) {
  ASSERT_EQ(ConnectFake(), S_OK);
  // A marker that is never dereferenced or freed. Starting from null could not tell an output left
  // alone from one overwritten with null.
  BSTR text = reinterpret_cast<BSTR>(0x1);
  {
    // The failure is confined to this block, so that the Disconnect below runs with allocation
    // working again.
    ScopedAllocationFailure failure(0);
    EXPECT_EQ(server_->get_HistorianStatusString(&text), E_OUTOFMEMORY);
  }
  EXPECT_EQ(text, reinterpret_cast<BSTR>(0x1));
  EXPECT_EQ(server_->Disconnect(), S_OK);
}

TEST_F(AllocationTest, AdviseThatCannotGrowTheListReportsTheLimit) {
  ComPtr<IConnectionPoint> point = EventPoint();
  std::vector<ComPtr<RecordingSink>> sinks;
  std::vector<DWORD> cookies;
  sinks.push_back(RecordingSink::Create());
  cookies.push_back(0);
  ASSERT_EQ(point->Advise(sinks.back().get(), &cookies.back()), S_OK);
  // With every allocation failing, Advise succeeds while the list has room and then refuses.
  HRESULT hr = S_OK;
  // The bound ends the loop if Advise never refuses; hr is then still S_OK and the assertion after
  // the loop reports it.
  for (int i = 0; i < 1000 && hr == S_OK; ++i) {
    // The sink is created before the failure is switched on, so only allocations made inside
    // Advise can fail.
    ComPtr<RecordingSink> sink = RecordingSink::Create();
    // Starts as a nonzero value so that the 0 expected after a refusal must have been written by
    // Advise.
    DWORD cookie = 77;
    {
      ScopedAllocationFailure failure(0);
      hr = point->Advise(sink.get(), &cookie);
    }
    if (hr == S_OK) {
      sinks.push_back(std::move(sink));
      cookies.push_back(cookie);
      continue;
    }
    EXPECT_EQ(hr, CONNECT_E_ADVISELIMIT);
    EXPECT_EQ(cookie, 0u);
    // The one reference left is the test's own, so the refused Advise kept none.
    EXPECT_EQ(sink->references(), 1);
  }
  ASSERT_EQ(hr, CONNECT_E_ADVISELIMIT);
  // The sinks already in the list are all still there and still called.
  ComPtr<IOPCShutdown> callback;
  ASSERT_EQ(server_.As(IID_IOPCShutdown, &callback), S_OK);
  EXPECT_EQ(callback->ShutdownRequest(OLESTR("still here")), S_OK);
  for (auto& sink : sinks) EXPECT_EQ(sink->calls().size(), 1u);
  for (DWORD cookie : cookies) EXPECT_EQ(point->Unadvise(cookie), S_OK);
}

TEST_F(AllocationTest, RelayReachesEverySinkWhateverAllocationFails) {
  ComPtr<IConnectionPoint> point = EventPoint();
  ComPtr<RecordingSink> a = RecordingSink::Create();
  ComPtr<RecordingSink> b = RecordingSink::Create();
  DWORD cookieA = 0;
  DWORD cookieB = 0;
  ASSERT_EQ(point->Advise(a.get(), &cookieA), S_OK);
  ASSERT_EQ(point->Advise(b.get(), &cookieB), S_OK);
  ComPtr<IOPCShutdown> callback;
  ASSERT_EQ(server_.As(IID_IOPCShutdown, &callback), S_OK);
  // The sinks are never cleared, so their call counts add up over the runs: after the third run
  // each must have seen exactly 3 calls. A sink skipped or called twice in any run breaks the
  // equality.
  size_t expectedCalls = 0;
  const int runs = SweepAllocations([&] { return callback->ShutdownRequest(OLESTR("reason")); },
                                    [&](HRESULT hr) {
                                      EXPECT_EQ(hr, S_OK);
                                      ++expectedCalls;
                                      EXPECT_EQ(a->calls().size(), expectedCalls);
                                      EXPECT_EQ(b->calls().size(), expectedCalls);
                                    });
  // The reason's copy and the snapshot of the list can each fail.
  EXPECT_GE(runs, 3);
  EXPECT_EQ(point->Unadvise(cookieA), S_OK);
  EXPECT_EQ(point->Unadvise(cookieB), S_OK);
}

TEST_F(AllocationTest, EnumeratorsReportOutOfMemory) {
  ComPtr<IConnectionPoint> point = EventPoint();
  ComPtr<RecordingSink> sink = RecordingSink::Create();
  DWORD cookie = 0;
  ASSERT_EQ(point->Advise(sink.get(), &cookie), S_OK);
  // Taken after Advise, so it includes the reference the connection point holds; whatever an
  // enumerator adds must be gone again at the end.
  const LONG advisedReferences = sink->references();
  ComPtr<IEnumConnections> connections;
  SweepAllocations([&] { return point->EnumConnections(connections.put()); },
                   [&](HRESULT hr) {
                     EXPECT_TRUE(hr == S_OK || hr == E_OUTOFMEMORY) << std::hex << hr;
                     EXPECT_EQ(hr == S_OK, static_cast<bool>(connections));
                     // Releasing the enumerator after each run drops the references it holds to
                     // the sinks and leaves the pointer empty, so the next run's pointer reflects
                     // that run alone.
                     connections.reset();
                   });
  ComPtr<IConnectionPointContainer> container;
  ASSERT_EQ(server_.As(IID_IConnectionPointContainer, &container), S_OK);
  ComPtr<IEnumConnectionPoints> points;
  SweepAllocations([&] { return container->EnumConnectionPoints(points.put()); },
                   [&](HRESULT hr) {
                     EXPECT_TRUE(hr == S_OK || hr == E_OUTOFMEMORY) << std::hex << hr;
                     EXPECT_EQ(hr == S_OK, static_cast<bool>(points));
                     points.reset();
                   });
  EXPECT_EQ(sink->references(), advisedReferences) << "a failed enumeration keeps no reference";
  EXPECT_EQ(point->Unadvise(cookie), S_OK);
}

// Every member of the item-handle, catalogue and locale group: a failure at any allocation gives
// E_OUTOFMEMORY or E_FAIL, writes no output and leaks nothing; and once the HDA server has made
// handles, nothing fails any more, so no handle goes unreported.
TEST_F(AllocationTest, ItemCatalogueAndLocaleMembersFailCleanly) {
  ASSERT_EQ(ConnectFake(), S_OK);
  FakeItemsScript& items = fake_->items();
  items.attributes = {{1, OLESTR("Data Type"), OLESTR("type"), VT_I2},
                      {2, OLESTR("Description"), OLESTR("text"), VT_BSTR}};
  items.aggregates = items.attributes;
  // Two elements with lower bound 1, so the valid indices are 1 and 2, which is why the loop below
  // counts from 1.
  SAFEARRAYBOUND bound = {2, 1};
  com::UniqueSafeArray ids(SafeArrayCreate(VT_BSTR, 1, &bound));
  com::UniqueSafeArray clients(SafeArrayCreate(VT_I4, 1, &bound));
  for (LONG k = 1; k <= 2; ++k) {
    UniqueBstr id = Bstr(k == 1 ? OLESTR("A.x") : OLESTR("B.y"));
    SafeArrayPutElement(ids.get(), &k, id.get());
    // k serves as both index and value, so the client handles are 1 and 2. SafeArrayPutElement
    // copies what it is given, as it does the BSTR above, which the loop still owns and frees.
    SafeArrayPutElement(clients.get(), &k, &k);
  }
  SAFEARRAY* const kNone = nullptr;
  SAFEARRAY* out[4] = {};
  auto outputs = [&](HRESULT hr) {
    for (SAFEARRAY*& array : out) {
      if (FAILED(hr)) {
        EXPECT_EQ(array, kNone);
      }
      // Freeing and clearing the slots after each run keeps the check on failure meaningful: an
      // array found then was written by that run and is not left from an earlier success.
      SafeArrayDestroy(array);
      array = nullptr;
    }
  };
  // The handle members read their arrays (a copy that fails is E_OUTOFMEMORY) and then create
  // their result arrays; from there on every failure is E_FAIL, the HDA server's included.
  const auto handleMember = [&](LONG arguments) {
    // The threshold is captured by value because the returned lambda outlives this parameter. If
    // the argument copies make 4 allocations, a failure at n = 0 to 3 must give E_OUTOFMEMORY, and
    // one at n = 4 or later E_FAIL.
    return [&, arguments](HRESULT hr, LONG n) {
      if (n < arguments) {
        EXPECT_EQ(hr, E_OUTOFMEMORY);
      } else if (FAILED(hr)) {
        EXPECT_EQ(hr, E_FAIL) << std::hex << hr;
      }
      outputs(hr);
    };
  };
  // Measured by making the same copy with the same input, so the threshold follows the conversion
  // code and not a number written here.
  const LONG idCopies = CountAllocations([&] {
    convert::StringArray copy;
    convert::ReadCheckedArray(ids.get(), 2, &copy);
  });
  const LONG handleCopies = CountAllocations([&] {
    convert::HandleArray copy;
    convert::ReadCheckedArray(clients.get(), 2, &copy);
  });
  SweepAllocations(
      [&] {
        // The count before the call is compared with the one after it. If it moved, the HDA server
        // made handles in this run, and a failing result would leave the caller without them.
        const LONG granted = fake_->itemsRecord().handlesGranted;
        SAFEARRAY* in[2] = {ids.get(), clients.get()};
        const HRESULT hr = server_->GetItemHandles(2, &in[0], &in[1], &out[0], &out[1]);
        if (fake_->itemsRecord().handlesGranted != granted) {
          EXPECT_EQ(hr, S_OK) << "handles lost";
        }
        return hr;
      },
      handleMember(idCopies + handleCopies));
  SweepAllocations(
      [&] {
        SAFEARRAY* in = clients.get();
        return server_->ReleaseItemHandles(2, &in, &out[0]);
      },
      handleMember(handleCopies));
  SweepAllocations(
      [&] {
        SAFEARRAY* in = ids.get();
        return server_->ValidateItemHandles(2, &in, &out[0]);
      },
      handleMember(idCopies));

  // The catalogues call the HDA server first: its failure and the result arrays' are E_FAIL, the
  // copies of the texts E_OUTOFMEMORY.
  const LONG array = CountAllocations([] { convert::ResultArray<VT_I4>().Create(2); });
  // The cost of one two-element result array, used below as the cost of each output array whatever
  // its element type.
  const LONG attributeReply = CountAllocations([&] {
    DWORD n = 0;
    com::UniqueTaskArray<DWORD> replyIds;
    convert::TaskStringArray names;
    convert::TaskStringArray descriptions;
    com::UniqueTaskArray<VARTYPE> types;
    fake_->GetItemAttributes(&n, replyIds.put(), names.put(), descriptions.put(), types.put());
    // The number of strings comes back with the reply, so the owners can be told it only after the
    // call.
    names.SetCount(n);
    descriptions.SetCount(n);
  });
  const LONG aggregateReply = CountAllocations([&] {
    DWORD n = 0;
    com::UniqueTaskArray<DWORD> replyIds;
    convert::TaskStringArray names;
    convert::TaskStringArray descriptions;
    fake_->GetAggregates(&n, replyIds.put(), names.put(), descriptions.put());
    names.SetCount(n);
    descriptions.SetCount(n);
  });
  const auto catalogue = [&](LONG failing, LONG* count) {
    return [&, failing, count](HRESULT hr, LONG n) {
      // The count follows the same rule as the arrays: 2 on success, otherwise still the -1 that
      // is put back after each run.
      EXPECT_EQ(*count == 2, hr == S_OK);
      *count = -1;
      // The threshold covers the server's reply and all result arrays, so an index below it is
      // E_FAIL; a later one falls in the copying of the texts.
      if (n < failing) {
        EXPECT_EQ(hr, E_FAIL);
      } else if (FAILED(hr)) {
        EXPECT_EQ(hr, E_OUTOFMEMORY) << std::hex << hr;
      }
      outputs(hr);
    };
  };
  LONG count = -1;
  SweepAllocations([&] { return server_->GetItemAttributes(&count, &out[0], &out[1], &out[2], &out[3]); },
                   catalogue(attributeReply + 4 * array, &count));
  // Aggregates have no type column, hence three result arrays here against four for the
  // attributes.
  SweepAllocations([&] { return server_->GetAggregates(&count, &out[0], &out[1], &out[2]); },
                   catalogue(aggregateReply + 3 * array, &count));
  SweepAllocations(
      [&] {
        BSTR text = nullptr;
        const HRESULT hr = server_->GetErrorString(E_FAIL, OmittedArgument(), &text);
        EXPECT_EQ(hr == S_OK, text != nullptr);
        // Freed inside the run, since the text is local to it; SysFreeString accepts the null of a
        // failed call.
        SysFreeString(text);
        return hr;
      },
      [&](HRESULT hr) { EXPECT_TRUE(hr == S_OK || hr == E_OUTOFMEMORY) << std::hex << hr; });
  // The HDA server's failure is returned as it is (the fake's is E_OUTOFMEMORY); the result
  // array that cannot be created is E_FAIL.
  const LONG localeReply = CountAllocations([&] {
    // The fake is called directly, so only the reply's own allocations are counted and not those
    // of the server object's result array.
    DWORD n = 0;
    com::UniqueTaskArray<LCID> locales;
    fake_->QueryAvailableLocaleIDs(&n, locales.put());
  });
  SweepAllocations(
      [&] {
        VARIANT locales;
        VariantInit(&locales);
        const HRESULT hr = server_->QueryAvailableLocaleIDs(&locales);
        // On failure the VARIANT must not carry the array type, so a caller cannot mistake it for
        // a list of locales.
        EXPECT_EQ(hr == S_OK, locales.vt == (VT_ARRAY | VT_I4));
        VariantClear(&locales);
        return hr;
      },
      [&](HRESULT hr, LONG n) {
        if (FAILED(hr)) {
          EXPECT_EQ(hr, n < localeReply ? E_OUTOFMEMORY : E_FAIL) << std::hex << hr;
        }
      });
  EXPECT_EQ(server_->Disconnect(), S_OK);
}

}  // namespace
}  // namespace tvx::test
