// The sample historian's item handles, catalogues and IOPCCommon, driven through the vtables.
#include <windows.h>
#include <ole2.h>

#include <set>
#include <string>
#include <vector>

#include "com/owners.h"
#include "com/text.h"
#include "hda/hda_codes.h"
#include "opchda.h"
#include "sim/demo_plant.h"
#include "sim/history_store.h"
#include "sim/sim_server.h"
#include "support/leak_check.h"

namespace {

using tvx::com::ComPtr;
using tvx::com::OleString;
using tvx::com::UniqueTaskMem;
using tvx::sim::CTVXHDASimServer;
using tvx::sim::HistoryItem;
namespace demo = tvx::sim::demo;
namespace hda = tvx::hda;

// Drives one session of the sample server per test and checks its item handles, ID validation,
// catalogues, locale and client name. SetUp creates the session and keeps it through two interface
// pointers. `session_` points to the same object without a reference of its own, for the calls the
// tests make on the class itself, and is valid only while the session lives. Handles, locale and
// client name belong to one session, and for the first two a second session shows it.
// UniqueTaskMem holds the arrays the server returns, but the strings inside the catalogues are
// freed one by one.
class SimItemsTest : public tvx::test::LeakCheckedTest {
 protected:
  void SetUp() override {
    LeakCheckedTest::SetUp();
    void* raw = nullptr;
    ASSERT_EQ(CTVXHDASimServer::Create(IID_IOPCHDA_Server, &raw), S_OK);
    // Takes over the reference that Create returned, so there is no extra AddRef or Release here.
    server_.reset(static_cast<IOPCHDA_Server*>(raw));
    session_ = static_cast<CTVXHDASimServer*>(server_.get());
    ASSERT_EQ(server_->QueryInterface(IID_IOPCCommon, common_.put_void()), S_OK);
  }
  void TearDown() override {
    // Both references have to go before the base TearDown, or the session would still be alive
    // when the leak check ends.
    common_.reset();
    server_.reset();
    LeakCheckedTest::TearDown();
  }

  ComPtr<IOPCHDA_Server> server_;
  ComPtr<IOPCCommon> common_;
  CTVXHDASimServer* session_ = nullptr;
};

// Both arrays run parallel to the requested IDs and are freed with the struct.
struct Handles {
  UniqueTaskMem<OPCHANDLE> server;
  UniqueTaskMem<HRESULT> errors;
};

// Client handles are 100 plus the index of the request, so a resolved handle shows which request
// it came from.
HRESULT GetHandles(IOPCHDA_Server* server, std::vector<LPCOLESTR> ids, Handles* out) {
  std::vector<OPCHANDLE> clients;
  for (size_t i = 0; i < ids.size(); ++i) clients.push_back(static_cast<OPCHANDLE>(100 + i));
  return server->GetItemHandles(static_cast<DWORD>(ids.size()), const_cast<LPWSTR*>(ids.data()),
                                clients.data(), out->server.put(), out->errors.put());
}

TEST_F(SimItemsTest, HandsOutFreshHandlesAndErrorsPerItem) {
  Handles h;
  ASSERT_EQ(GetHandles(server_.get(),
                       {demo::kBoilerTemperature, OLESTR("Plant.NoSuchItem"), OLESTR(""), nullptr,
                        demo::kBoilerTemperature, OLESTR("plant.boiler.temperature")},
                       &h),
            S_FALSE);
  // An empty or null ID is invalid in itself, while a well-formed ID that no item has is unknown.
  // The lower-case ID counts as unknown because item IDs are matched with case.
  const HRESULT expected[] = {S_OK, hda::OPC_E_UNKNOWNITEMID, hda::OPC_E_INVALIDITEMID,
                              hda::OPC_E_INVALIDITEMID, S_OK, hda::OPC_E_UNKNOWNITEMID};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(h.errors[i], expected[i]) << i;
    // A failed entry gets handle 0 and a successful one never does, so 0 can stand for no handle.
    EXPECT_EQ(h.server[i] != 0, expected[i] == S_OK) << i;
  }
  EXPECT_NE(h.server[0], h.server[4]) << "each request gets its own handle";

  HistoryItem* item = nullptr;
  OPCHANDLE client = 0;
  ASSERT_TRUE(session_->ResolveHandle(h.server[4], &item, &client));
  EXPECT_EQ(item->ItemId(), demo::kBoilerTemperature);
  // The fifth request had index 4, so its client handle is 100 + 4.
  EXPECT_EQ(client, 104u);

  // Released handles are gone for good and never come back for another item.
  OPCHANDLE release[] = {h.server[0], h.server[0], 0, 0xDEADBEEF};
  UniqueTaskMem<HRESULT> errors;
  // The first entry releases the handle, so the same handle in the second entry is already
  // invalid. The last two are no handles of this session. One bad entry does not stop the others,
  // and the call returns S_FALSE.
  ASSERT_EQ(server_->ReleaseItemHandles(4, release, errors.put()), S_FALSE);
  EXPECT_EQ(errors[0], S_OK);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(errors[i], hda::OPC_E_INVALIDHANDLE) << i;
  // The outputs may be null when only the question of whether the handle is valid matters.
  EXPECT_FALSE(session_->ResolveHandle(h.server[0], nullptr, nullptr));
  EXPECT_TRUE(session_->ResolveHandle(h.server[4], nullptr, nullptr));
  Handles again;
  ASSERT_EQ(GetHandles(server_.get(), {demo::kBoilerPressure}, &again), S_OK);
  EXPECT_NE(again.server[0], h.server[0]);
  EXPECT_NE(again.server[0], h.server[4]);
}

TEST_F(SimItemsTest, HandlesBelongToTheirSession) {
  Handles h;
  ASSERT_EQ(GetHandles(server_.get(), {demo::kTank1Level}, &h), S_OK);
  ComPtr<IOPCHDA_Server> other;
  ASSERT_EQ(CTVXHDASimServer::Create(IID_IOPCHDA_Server, other.put_void()), S_OK);
  UniqueTaskMem<HRESULT> errors;
  // The other session does not know this handle, and its refusal must leave the handle working in
  // the session that made it.
  ASSERT_EQ(other->ReleaseItemHandles(1, &h.server[0], errors.put()), S_FALSE);
  EXPECT_EQ(errors[0], hda::OPC_E_INVALIDHANDLE);
  EXPECT_TRUE(session_->ResolveHandle(h.server[0], nullptr, nullptr));
}

TEST_F(SimItemsTest, ValidatesWithoutMakingHandles) {
  // Plant.Bench is a branch above items, not an item, so it is unknown.
  LPCOLESTR ids[] = {demo::kBenchSignal, OLESTR("Plant.Bench"), OLESTR("")};
  UniqueTaskMem<HRESULT> errors;
  ASSERT_EQ(server_->ValidateItemIDs(3, const_cast<LPWSTR*>(ids), errors.put()), S_FALSE);
  EXPECT_EQ(errors[0], S_OK);
  EXPECT_EQ(errors[1], hda::OPC_E_UNKNOWNITEMID);
  EXPECT_EQ(errors[2], hda::OPC_E_INVALIDITEMID);
  // With a count of 1 only the first ID is looked at, so the bad ones behind it do not matter.
  ASSERT_EQ(server_->ValidateItemIDs(1, const_cast<LPWSTR*>(ids), errors.put()), S_OK);
}

TEST_F(SimItemsTest, CountZeroGivesRealEmptyArraysAndBadPointersAreRefused) {
  Handles h;
  ASSERT_EQ(server_->GetItemHandles(0, nullptr, nullptr, h.server.put(), h.errors.put()), S_OK);
  // The arrays exist even with no entries, so a caller can treat them like any other result.
  EXPECT_TRUE(h.server && h.errors);
  UniqueTaskMem<HRESULT> errors;
  EXPECT_EQ(server_->ReleaseItemHandles(0, nullptr, errors.put()), S_OK);
  EXPECT_TRUE(errors);
  EXPECT_EQ(server_->ValidateItemIDs(0, nullptr, errors.put()), S_OK);
  EXPECT_TRUE(errors);

  OPCHANDLE client = 1;
  EXPECT_EQ(server_->GetItemHandles(1, nullptr, &client, h.server.put(), h.errors.put()), E_INVALIDARG);
  // `h` held arrays from the first call, and after the refused one both are null.
  EXPECT_FALSE(h.server || h.errors);
  // The output pointers are required even with a count of 0; only the input arrays may be null
  // then.
  EXPECT_EQ(server_->GetItemHandles(0, nullptr, nullptr, nullptr, h.errors.put()), E_INVALIDARG);
  EXPECT_EQ(server_->ReleaseItemHandles(1, nullptr, errors.put()), E_INVALIDARG);
  EXPECT_EQ(server_->ValidateItemIDs(1, nullptr, errors.put()), E_INVALIDARG);
  EXPECT_EQ(server_->ValidateItemIDs(0, nullptr, nullptr), E_INVALIDARG);
}

TEST_F(SimItemsTest, ListsTheAttributeAndAggregateCatalogues) {
  DWORD count = 0;
  UniqueTaskMem<DWORD> ids;
  UniqueTaskMem<LPWSTR> names, descriptions;
  UniqueTaskMem<VARTYPE> types;
  ASSERT_EQ(server_->GetItemAttributes(&count, ids.put(), names.put(), descriptions.put(), types.put()), S_OK);
  // The expected order is part of the check: entry i of every returned array must match row i.
  const struct { DWORD id; const char16_t* name; VARTYPE type; } attributes[] = {
      {1, u"Data Type", VT_I2}, {2, u"Description", VT_BSTR}, {3, u"Eng Units", VT_BSTR},
      {4, u"Stepped", VT_BOOL}, {5, u"Archiving", VT_BOOL}, {11, u"Normal Maximum", VT_R8},
      {12, u"Normal Minimum", VT_R8}, {13, u"ItemID", VT_BSTR}};
  ASSERT_EQ(count, 8u);
  for (DWORD i = 0; i < count; ++i) {
    EXPECT_EQ(ids[i], attributes[i].id);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(names[i])), attributes[i].name);
    EXPECT_NE(descriptions[i][0], 0);
    EXPECT_EQ(types[i], attributes[i].type);
    // Each string is an allocation of its own, and the owner of `names` frees only the array of
    // pointers.
    CoTaskMemFree(names[i]);
    CoTaskMemFree(descriptions[i]);
  }

  ASSERT_EQ(server_->GetAggregates(&count, ids.put(), names.put(), descriptions.put()), S_OK);
  // 1 to 13 make 13 aggregates and 17 to 23 make 7, hence the count of 20.
  const DWORD aggregates[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 17, 18, 19, 20, 21, 22, 23};
  ASSERT_EQ(count, 20u);
  std::set<std::u16string> distinct;
  for (DWORD i = 0; i < count; ++i) {
    EXPECT_EQ(ids[i], aggregates[i]);
    distinct.insert(reinterpret_cast<const char16_t*>(names[i]));
    EXPECT_NE(descriptions[i][0], 0);
    CoTaskMemFree(names[i]);
    CoTaskMemFree(descriptions[i]);
  }
  // A set keeps equal names once, so 20 entries mean that no two aggregates share a name.
  EXPECT_EQ(distinct.size(), 20u);
  EXPECT_EQ(server_->GetAggregates(&count, ids.put(), names.put(), nullptr), E_INVALIDARG);
}

TEST_F(SimItemsTest, CatalogueAllocationFailuresLeakNothing) {
  TVX_REQUIRE_NATIVE_HOOKS();
  // The failure comes one step later in each pass, so in time it also falls where part of the
  // strings have been made and must be freed again. The loop ends with the first call that
  // succeeds.
  for (LONG n = 0; n < 60; ++n) {
    // Starts at 7 so that the 0 expected after a failure can only come from the call.
    DWORD count = 7;
    DWORD* ids = nullptr;
    LPWSTR* names = nullptr;
    LPWSTR* descriptions = nullptr;
    HRESULT hr;
    {
      tvx::test::ScopedAllocationFailure fail(n);
      hr = server_->GetAggregates(&count, &ids, &names, &descriptions);
    }
    if (hr == S_OK) {
      for (DWORD i = 0; i < count; ++i) {
        CoTaskMemFree(names[i]);
        CoTaskMemFree(descriptions[i]);
      }
      CoTaskMemFree(ids);
      CoTaskMemFree(names);
      CoTaskMemFree(descriptions);
      break;
    }
    EXPECT_EQ(hr, E_OUTOFMEMORY);
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(!ids && !names && !descriptions);
  }
}

TEST_F(SimItemsTest, KeepsLocaleAndClientNamePerSessionAndSpeaksBothLocales) {
  LCID lcid = 0;
  ASSERT_EQ(common_->GetLocaleID(&lcid), S_OK);
  EXPECT_EQ(lcid, 0x0409u);
  DWORD count = 0;
  UniqueTaskMem<LCID> locales;
  ASSERT_EQ(common_->QueryAvailableLocaleIDs(&count, locales.put()), S_OK);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(locales[0], 0x0409u);
  EXPECT_EQ(locales[1], 0x0407u);

  UniqueTaskMem<OLECHAR> english, german;
  // Fetched before the locale changes, to be compared with the German text of the same code.
  ASSERT_EQ(common_->GetErrorString(hda::OPC_E_UNKNOWNITEMID, english.put()), S_OK);
  // A locale outside the two listed ones is refused.
  EXPECT_EQ(common_->SetLocaleID(0x040C), E_INVALIDARG);
  ASSERT_EQ(common_->SetLocaleID(0x0407), S_OK);
  ASSERT_EQ(common_->GetErrorString(hda::OPC_E_UNKNOWNITEMID, german.put()), S_OK);
  // Compares the texts, not the pointers, which would differ in any case.
  EXPECT_NE(OleString(english.get()), OleString(german.get()));
  ASSERT_EQ(common_->GetLocaleID(&lcid), S_OK);
  EXPECT_EQ(lcid, 0x0407u);

  // Every code the historian returns has a text in every locale; others are refused.
  const HRESULT codes[] = {S_OK, S_FALSE, E_FAIL, E_INVALIDARG, E_OUTOFMEMORY, E_NOTIMPL,
                           hda::OPC_E_INVALIDHANDLE, hda::OPC_E_INVALIDITEMID, hda::OPC_S_NODATA,
                           hda::OPC_E_INVALIDAGGREGATE, hda::OPC_S_INSERTED, hda::OPC_E_BADRIGHTS};
  for (LCID locale : {0x0409u, 0x0407u}) {
    ASSERT_EQ(common_->SetLocaleID(locale), S_OK);
    for (HRESULT code : codes) {
      UniqueTaskMem<OLECHAR> text;
      EXPECT_EQ(common_->GetErrorString(code, text.put()), S_OK) << std::hex << code;
      EXPECT_TRUE(text && text.get()[0]);
    }
    UniqueTaskMem<OLECHAR> text;
    // A failure code without a text is refused in both locales, and the output stays null.
    EXPECT_EQ(common_->GetErrorString(static_cast<HRESULT>(0x80041234), text.put()), E_INVALIDARG);
    EXPECT_FALSE(text);
  }

  ComPtr<IOPCCommon> other;
  ASSERT_EQ(CTVXHDASimServer::Create(IID_IOPCCommon, other.put_void()), S_OK);
  // The loop above left the first session at 0x0407, so 0x0409 here is the new session's own
  // default.
  ASSERT_EQ(other->GetLocaleID(&lcid), S_OK);
  EXPECT_EQ(lcid, 0x0409u) << "the locale is the session's";

  EXPECT_TRUE(session_->ClientName().Text().empty());
  ASSERT_EQ(common_->SetClientName(OLESTR("Tester")), S_OK);
  EXPECT_EQ(session_->ClientName().Text(), OLESTR("Tester"));
  // A null name is accepted and clears the one set before.
  ASSERT_EQ(common_->SetClientName(nullptr), S_OK);
  EXPECT_TRUE(session_->ClientName().Text().empty());
}

}  // namespace
