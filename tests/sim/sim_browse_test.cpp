// The sample historian's CreateBrowse and its browser, over a small store of their own.
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <memory>
#include <string>
#include <vector>

#include "com/owners.h"
#include "hda/hda_codes.h"
#include "opchda.h"
#include "sim/history_store.h"
#include "sim/sim_browser.h"
#include "sim/sim_server.h"
#include "support/leak_check.h"
#include "support/automation_arguments.h"

namespace {

using tvx::test::DoubleArgument;

using namespace tvx::sim;
using tvx::com::ComPtr;
using tvx::com::UniqueTaskMem;
using Names = std::vector<OleString>;

// Runs CreateStoreBrowser and the browsers it makes, mostly over a small store of six items, so
// that the expected names can be written out in full. Browse passes a Filters set to the factory
// as parallel arrays, checks the outcome and returns an owned browser. Enum, Move and Position
// then drive that browser through its COM interface and free what it hands out. Expected names
// come in the order in which the items were loaded. Other tests cover refused arguments, failing
// allocations, and browsers made by a session of the sample server.
std::unique_ptr<HistoryItem> Item(const OLECHAR* id, VARTYPE type, const OLECHAR* units,
                                  const OLECHAR* description, std::optional<double> maximum = std::nullopt,
                                  bool stepped = false) {
  ItemAttributes attributes;
  attributes.dataType = type;
  attributes.engUnits = units;
  attributes.description = description;
  attributes.normalMaximum = maximum;
  attributes.stepped = stepped;
  return std::make_unique<HistoryItem>(OleString(id), attributes, ItemHistory());
}

// Builds the store on the first call and returns the same one afterwards. It is never deleted, so
// it outlasts every browser made over it. The tree comes from the dots in the IDs alone: Plant
// holds Boiler and Tank, Boiler also holds the branch Burner, and Ambient has no dot and so sits
// at the root.
HistoryStore& TestStore() {
  static HistoryStore* store = [] {
    LoadedHistory loaded;
    loaded.items.push_back(Item(OLESTR("Plant.Boiler.Temperature"), VT_R8, OLESTR("degC"),
                                OLESTR("Boiler water temperature"), 120.0));
    loaded.items.push_back(Item(OLESTR("Plant.Boiler.Pressure"), VT_R8, OLESTR("bar"), OLESTR(""), 10.0));
    loaded.items.push_back(Item(OLESTR("Plant.Boiler.Burner.On"), VT_BOOL, OLESTR(""), OLESTR(""),
                                std::nullopt, true));
    loaded.items.push_back(Item(OLESTR("Plant.Tank.Level"), VT_R8, OLESTR("%"), OLESTR("Tank level")));
    loaded.items.push_back(Item(OLESTR("Plant.Tank.Mode"), VT_BSTR, OLESTR(""), OLESTR("Operating mode"),
                                std::nullopt, true));
    // The units differ from the boiler's degC only in case, which lets the units filter show that
    // case does not count.
    loaded.items.push_back(Item(OLESTR("Ambient"), VT_R8, OLESTR("DegC"), OLESTR("")));
    return new HistoryStore(std::move(loaded));
  }();
  return *store;
}

// A filter set with its values; the BSTRs belong to the set.
struct Filters {
  // Entry k of each of the three lists belongs to filter k. Add extends them together, so they
  // stay the same length.
  std::vector<DWORD> ids;
  std::vector<WORD> operators;
  std::vector<tvx::com::UniqueVariant> values;

  // Takes over what `value` owns: the VARIANT is copied bit for bit into a UniqueVariant, so the
  // caller must not clear it afterwards.
  void Add(DWORD id, WORD op, VARIANT value) {
    ids.push_back(id);
    operators.push_back(op);
    values.emplace_back();
    *values.back().get() = value;
  }
  void AddText(DWORD id, WORD op, const OLECHAR* text) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(text);
    Add(id, op, v);
  }
  // The copies are shallow and their BSTRs still belong to `values`. Use them only while the set
  // lives, and do not clear them.
  std::vector<VARIANT> Raw() const {
    std::vector<VARIANT> raw;
    for (const auto& v : values) raw.push_back(*v.get());
    return raw;
  }
};

// Every name, a batch per Next.
Names ReadNames(IEnumString* names) {
  Names read;
  for (;;) {
    LPOLESTR batch[16] = {};
    ULONG fetched = 0;
    // S_FALSE means that fewer names than asked for were left, so that batch is still read before
    // the loop ends. Six names come in one call with S_FALSE; exactly 16 would give S_OK and need
    // a second call that fetches none.
    const HRESULT hr = names->Next(16, batch, &fetched);
    EXPECT_TRUE(hr == S_OK || hr == S_FALSE) << std::hex << hr;
    EXPECT_LE(fetched, 16u);
    // The second bound keeps the loop inside `batch` even when the check above has failed, since
    // EXPECT does not stop the test.
    for (ULONG i = 0; i < fetched && i < 16; ++i) {
      read.emplace_back(batch[i]);
      CoTaskMemFree(batch[i]);
    }
    if (hr != S_OK) return read;
  }
}

class SimBrowseTest : public tvx::test::LeakCheckedTest {
 protected:
  // Memory that the lasting store takes after the base SetUp would look like a leak of whichever
  // test ran first.
  void SetUp() override {
    TestStore();  // built once, before the first baseline
    LeakCheckedTest::SetUp();
  }

  // `expected` is the result of the whole call, while `codes`, if given, receives one result per
  // filter.
  ComPtr<IOPCHDA_Browser> Browse(const Filters& filters, HRESULT expected, std::vector<HRESULT>* codes = nullptr,
                                  const HistoryStore& store = TestStore()) {
    std::vector<VARIANT> raw = filters.Raw();
    std::vector<DWORD> ids = filters.ids;
    std::vector<WORD> ops = filters.operators;
    ComPtr<IOPCHDA_Browser> browser;
    WORD type = 0;
    HRESULT* errors = nullptr;
    const DWORD count = static_cast<DWORD>(ids.size());
    // Without filters the arrays are passed as null, so the unfiltered tests also show that null
    // is accepted with a count of 0.
    EXPECT_EQ(CreateStoreBrowser(store, count, count ? ids.data() : nullptr, count ? ops.data() : nullptr,
                                 count ? raw.data() : nullptr, browser.put(), &type, &errors),
              expected);
    // Owned before the checks below, so the array is freed whatever they find.
    UniqueTaskMem<HRESULT> owned(errors);
    // S_FALSE counts as success here: a set with some unusable filters must still give a type and
    // an error array.
    if (SUCCEEDED(expected)) {
      EXPECT_EQ(type, 1) << "hierarchical";
      EXPECT_NE(errors, nullptr);
      if (codes && errors) codes->assign(errors, errors + count);
    }
    return browser;
  }

  Names Enum(IOPCHDA_Browser* browser, DWORD type) {
    ComPtr<IEnumString> names;
    EXPECT_EQ(browser->GetEnum(type, names.put()), S_OK);
    // Without an enumerator the list is empty, so a failed GetEnum does not end in a call through
    // null.
    return names ? ReadNames(names.get()) : Names();
  }

  HRESULT Move(IOPCHDA_Browser* browser, DWORD direction, const OLECHAR* to) {
    return browser->ChangeBrowsePosition(direction, to);
  }

  OleString Position(IOPCHDA_Browser* browser) {
    LPWSTR position = nullptr;
    EXPECT_EQ(browser->GetBranchPosition(&position), S_OK);
    UniqueTaskMem<OLECHAR> owned(position);
    // A null position gets a text of its own, because the empty string is the valid answer at the
    // root.
    return position ? OleString(position) : OleString(OLESTR("<null>"));
  }
};

TEST_F(SimBrowseTest, WalksTheNamespaceThatTheItemIdsMake) {
  ComPtr<IOPCHDA_Browser> browser = Browse(Filters(), S_OK);
  ASSERT_TRUE(browser);
  EXPECT_EQ(Position(browser.get()), OLESTR(""));
  // The browse types as the results below show them: 1 gives the branches directly under the
  // position, 2 the names of its own leaves, 3 the full IDs of the items at any depth below it,
  // and 4 the full IDs of its own leaves only.
  EXPECT_EQ(Enum(browser.get(), 1), (Names{OLESTR("Plant")}));
  EXPECT_EQ(Enum(browser.get(), 2), (Names{OLESTR("Ambient")}));
  EXPECT_EQ(Enum(browser.get(), 3).size(), 6u);

  // Direction 2 goes down to a child by its name, 1 goes up one level, and 3 jumps to a full path
  // from the root.
  ASSERT_EQ(Move(browser.get(), 2, OLESTR("Plant")), S_OK);
  EXPECT_EQ(Enum(browser.get(), 1), (Names{OLESTR("Boiler"), OLESTR("Tank")}));
  EXPECT_TRUE(Enum(browser.get(), 2).empty());
  ASSERT_EQ(Move(browser.get(), 2, OLESTR("Boiler")), S_OK);
  EXPECT_EQ(Position(browser.get()), OLESTR("Plant.Boiler"));
  EXPECT_EQ(Enum(browser.get(), 1), (Names{OLESTR("Burner")}));
  EXPECT_EQ(Enum(browser.get(), 2), (Names{OLESTR("Temperature"), OLESTR("Pressure")}));
  EXPECT_EQ(Enum(browser.get(), 4), (Names{OLESTR("Plant.Boiler.Temperature"), OLESTR("Plant.Boiler.Pressure")}));
  // Unlike type 4 above, this also reaches Plant.Boiler.Burner.On, one branch further down.
  EXPECT_EQ(Enum(browser.get(), 3), (Names{OLESTR("Plant.Boiler.Temperature"), OLESTR("Plant.Boiler.Pressure"),
                                           OLESTR("Plant.Boiler.Burner.On")}));

  LPWSTR id = nullptr;
  // The leaf name is completed with the position: Pressure at Plant.Boiler becomes
  // Plant.Boiler.Pressure.
  ASSERT_EQ(browser->GetItemID(OLESTR("Pressure"), &id), S_OK);
  EXPECT_EQ(OleString(id), OLESTR("Plant.Boiler.Pressure"));
  CoTaskMemFree(id);
  // Level is a leaf of Plant.Tank, and only leaves at the current position are found.
  EXPECT_EQ(browser->GetItemID(OLESTR("Level"), &id), E_INVALIDARG);
  EXPECT_EQ(browser->GetItemID(nullptr, &id), E_INVALIDARG);
  // CoTaskMemFree does not change `id`, so null here means that the refused calls cleared the
  // output themselves.
  EXPECT_EQ(id, nullptr);

  ASSERT_EQ(Move(browser.get(), 1, nullptr), S_OK);
  EXPECT_EQ(Position(browser.get()), OLESTR("Plant"));
  ASSERT_EQ(Move(browser.get(), 3, OLESTR("Plant.Tank")), S_OK);
  EXPECT_EQ(Enum(browser.get(), 2), (Names{OLESTR("Level"), OLESTR("Mode")}));
  // With direction 3 an empty path leads back to the root.
  ASSERT_EQ(Move(browser.get(), 3, OLESTR("")), S_OK);
  EXPECT_EQ(Position(browser.get()), OLESTR(""));
}

TEST_F(SimBrowseTest, RefusesMovesAndBrowseTypesOutsideTheNamespace) {
  ComPtr<IOPCHDA_Browser> browser = Browse(Filters(), S_OK);
  ASSERT_TRUE(browser);
  EXPECT_EQ(Move(browser.get(), 1, nullptr), E_FAIL) << "up from the root";
  EXPECT_EQ(Move(browser.get(), 2, OLESTR("Boiler")), E_INVALIDARG) << "not a child of the root";
  EXPECT_EQ(Move(browser.get(), 2, OLESTR("Ambient")), E_INVALIDARG) << "a leaf, not a branch";
  EXPECT_EQ(Move(browser.get(), 2, nullptr), E_INVALIDARG);
  EXPECT_EQ(Move(browser.get(), 3, OLESTR("Plant.Nowhere")), E_INVALIDARG);
  // 4 is a browse type for GetEnum, but not a direction.
  EXPECT_EQ(Move(browser.get(), 4, OLESTR("Plant")), E_INVALIDARG);
  EXPECT_EQ(Position(browser.get()), OLESTR("")) << "a refused move leaves the position";
  ComPtr<IEnumString> names;
  // 0 and 5 lie just outside the browse types 1 to 4.
  EXPECT_EQ(browser->GetEnum(5, names.put()), E_INVALIDARG);
  EXPECT_EQ(browser->GetEnum(0, names.put()), E_INVALIDARG);
  EXPECT_EQ(browser->GetEnum(1, nullptr), E_INVALIDARG);
  EXPECT_EQ(browser->GetBranchPosition(nullptr), E_INVALIDARG);
  EXPECT_EQ(browser->GetItemID(OLESTR("Ambient"), nullptr), E_INVALIDARG);
}

// Each case applies one filter to the six items. The operators, as the cases use them, are 1
// equal, 2 less, 3 at most, 4 greater, 5 at least and 6 not equal. Texts compare without case, and
// a longer text comes after its own beginning: Plant.Tank.Level is at or after PLANT.TANK, while
// Plant.Boiler.Pressure comes before it.
TEST_F(SimBrowseTest, FiltersCompareNumbersAfterCoercionAndTextsWithoutCase) {
  using namespace tvx::hda;
  auto text = [](const OLECHAR* t) { return t; };
  struct Case {
    const char* what;
    DWORD attribute;
    WORD op;
    // Chooses which of the next two fields becomes the filter value; the other one is ignored.
    bool isText;
    const OLECHAR* textValue;
    double number;
    Names expected;
  };
  // Only Temperature (120) and Pressure (10) have a maximum, and items without one pass none of
  // the maximum filters. The text 50 is turned into a number first, so 120 passes and 10 does not;
  // as text, 120 would come before 50. Nothing is below 10, as Pressure is equal to it. For
  // stepped, true is -1, the value of VARIANT_TRUE, whether it comes as a number or as text.
  const Case cases[] = {
      {"units equal, any case", OPCHDA_ENG_UNITS, 1, true, text(OLESTR("DEGC")), 0,
       {OLESTR("Plant.Boiler.Temperature"), OLESTR("Ambient")}},
      {"maximum above a number given as text", OPCHDA_NORMAL_MAXIMUM, 4, true, text(OLESTR("50")), 0,
       {OLESTR("Plant.Boiler.Temperature")}},
      {"maximum at most 10", OPCHDA_NORMAL_MAXIMUM, 3, false, nullptr, 10, {OLESTR("Plant.Boiler.Pressure")}},
      {"maximum below 10", OPCHDA_NORMAL_MAXIMUM, 2, false, nullptr, 10, {}},
      {"data type Boolean", OPCHDA_DATA_TYPE, 1, false, nullptr, VT_BOOL, {OLESTR("Plant.Boiler.Burner.On")}},
      {"stepped", OPCHDA_STEPPED, 1, false, nullptr, -1,
       {OLESTR("Plant.Boiler.Burner.On"), OLESTR("Plant.Tank.Mode")}},
      {"not stepped, a Boolean given as text", OPCHDA_STEPPED, 6, true, text(OLESTR("-1")), 0,
       {OLESTR("Plant.Boiler.Temperature"), OLESTR("Plant.Boiler.Pressure"), OLESTR("Plant.Tank.Level"),
        OLESTR("Ambient")}},
      {"description not the tank's", OPCHDA_DESCRIPTION, 6, true, text(OLESTR("tank LEVEL")), 0,
       {OLESTR("Plant.Boiler.Temperature"), OLESTR("Plant.Boiler.Pressure"), OLESTR("Plant.Boiler.Burner.On"),
        OLESTR("Plant.Tank.Mode"), OLESTR("Ambient")}},
      {"item ID before Plant", OPCHDA_ITEMID, 2, true, text(OLESTR("plant")), 0, {OLESTR("Ambient")}},
      {"item ID from plant.tank on", OPCHDA_ITEMID, 5, true, text(OLESTR("PLANT.TANK")), 0,
       {OLESTR("Plant.Tank.Level"), OLESTR("Plant.Tank.Mode")}},
      {"not archiving", OPCHDA_ARCHIVING, 1, false, nullptr, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Filters filters;
    if (c.isText) {
      filters.AddText(c.attribute, c.op, c.textValue);
    } else {
      filters.Add(c.attribute, c.op, DoubleArgument(c.number));
    }
    std::vector<HRESULT> codes;
    ComPtr<IOPCHDA_Browser> browser = Browse(filters, S_OK, &codes);
    ASSERT_TRUE(browser);
    EXPECT_EQ(codes, (std::vector<HRESULT>{S_OK}));
    EXPECT_EQ(Enum(browser.get(), 3), c.expected);
  }
}

// Texts order by character: U+1F600 (a surrogate pair) after U+FF01, though its first code unit
// is the smaller.
TEST_F(SimBrowseTest, TextFiltersOrderCharactersAboveUFFFFLast) {
  LoadedHistory loaded;
  const OLECHAR smiley[] = {0xD83D, 0xDE00, 0};
  const OLECHAR fullwidth[] = {0xFF01, 0};
  loaded.items.push_back(Item(OLESTR("Smiley"), VT_R8, OLESTR(""), smiley));
  loaded.items.push_back(Item(OLESTR("Fullwidth"), VT_R8, OLESTR(""), fullwidth));
  // Declared before the loop, so the store outlives the browsers, which end with each turn.
  const HistoryStore store(std::move(loaded));
  // Compared by code unit, 0xD83D is below 0xFF01, and the first two cases would both give no
  // names. Compared by character, 0x1F600 is above 0xFF01 and each finds its one item.
  const struct {
    WORD op;
    const OLECHAR* value;
    Names expected;
  } cases[] = {
      {4, fullwidth, {OLESTR("Smiley")}},
      {2, smiley, {OLESTR("Fullwidth")}},
      {1, smiley, {OLESTR("Smiley")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    Filters filters;
    filters.AddText(tvx::hda::OPCHDA_DESCRIPTION, c.op, c.value);
    ComPtr<IOPCHDA_Browser> browser = Browse(filters, S_OK, nullptr, store);
    ASSERT_TRUE(browser);
    EXPECT_EQ(Enum(browser.get(), 3), c.expected);
  }
}

TEST_F(SimBrowseTest, AFilterThatCannotBeUsedFailsAloneAndTheOthersApply) {
  using namespace tvx::hda;
  Filters filters;
  filters.Add(999, 1, DoubleArgument(1));                                // unknown attribute
  filters.Add(OPCHDA_NORMAL_MAXIMUM, 7, DoubleArgument(1));              // unknown operator
  filters.AddText(OPCHDA_NORMAL_MAXIMUM, 1, OLESTR("plenty"));   // not a number
  filters.AddText(OPCHDA_ENG_UNITS, 1, OLESTR("bar"));
  std::vector<HRESULT> codes;
  // S_FALSE reports that some filters were refused, and the codes tell which, in the order the
  // filters were added.
  ComPtr<IOPCHDA_Browser> browser = Browse(filters, S_FALSE, &codes);
  ASSERT_TRUE(browser);
  EXPECT_EQ(codes, (std::vector<HRESULT>{OPC_E_UNKNOWNATTRID, E_INVALIDARG, OPC_E_INVALIDDATATYPE, S_OK}));
  // Only Pressure is measured in bar. If a refused filter took part and matched nothing, the list
  // would be empty; if the good one were dropped too, it would hold all six.
  EXPECT_EQ(Enum(browser.get(), 3), (Names{OLESTR("Plant.Boiler.Pressure")}));
  // Branches are the whole namespace's, whatever the filters.
  EXPECT_EQ(Enum(browser.get(), 1), (Names{OLESTR("Plant")}));
}

// Each call leaves out one pointer and keeps the others valid, so the refusal can only be due to
// that one. The outputs stay null, which leaves nothing to free.
TEST_F(SimBrowseTest, RefusesMissingPointers) {
  DWORD id = 1;
  WORD op = 1;
  VARIANT value = DoubleArgument(1);
  IOPCHDA_Browser* browser = nullptr;
  WORD type = 0;
  HRESULT* errors = nullptr;
  const HistoryStore& store = TestStore();
  EXPECT_EQ(CreateStoreBrowser(store, 1, &id, &op, &value, nullptr, &type, &errors), E_INVALIDARG);
  EXPECT_EQ(CreateStoreBrowser(store, 1, &id, &op, &value, &browser, nullptr, &errors), E_INVALIDARG);
  EXPECT_EQ(CreateStoreBrowser(store, 1, &id, &op, &value, &browser, &type, nullptr), E_INVALIDARG);
  EXPECT_EQ(CreateStoreBrowser(store, 1, &id, nullptr, &value, &browser, &type, &errors), E_INVALIDARG);
  EXPECT_EQ(browser, nullptr);
  EXPECT_EQ(errors, nullptr);
}

TEST_F(SimBrowseTest, BrowsersAreIndependentAndOutliveTheirSession) {
  ComPtr<IOPCHDA_Server> session;
  ASSERT_EQ(CTVXHDASimServer::Create(IID_IOPCHDA_Server, session.put_void()), S_OK);
  ComPtr<IOPCHDA_Browser> first, second;
  WORD type = 0;
  HRESULT* errors = nullptr;
  DWORD none = 0;
  WORD noOp = 0;
  VARIANT noValue;
  VariantInit(&noValue);
  ASSERT_EQ(session->CreateBrowse(0, &none, &noOp, &noValue, first.put(), &type, &errors), S_OK);
  // The next call overwrites `errors`, so the first array has to be freed here.
  CoTaskMemFree(errors);
  ASSERT_EQ(session->CreateBrowse(0, &none, &noOp, &noValue, second.put(), &type, &errors), S_OK);
  CoTaskMemFree(errors);
  // The session's reference is dropped before either browser is used, so whatever they need they
  // must hold themselves.
  session.reset();

  const Names roots = Enum(first.get(), 1);
  ASSERT_FALSE(roots.empty());
  ASSERT_EQ(Move(first.get(), 2, roots.front().c_str()), S_OK);
  EXPECT_EQ(Position(first.get()), roots.front());
  EXPECT_EQ(Position(second.get()), OLESTR("")) << "the other browser has not moved";
  EXPECT_FALSE(Enum(first.get(), 3).empty());
}

TEST_F(SimBrowseTest, OutOfMemoryHandsOutNothing) {
  TVX_REQUIRE_NATIVE_HOOKS();
  Filters filters;
  filters.AddText(tvx::hda::OPCHDA_DESCRIPTION, 6, OLESTR("x"));
  // Each pass sets the failure one step later, until the call gets through with S_OK; the bound of
  // 50 ends the loop if it never does.
  for (LONG n = 0; n < 50; ++n) {
    SCOPED_TRACE(n);
    std::vector<VARIANT> raw = filters.Raw();
    std::vector<DWORD> ids = filters.ids;
    std::vector<WORD> ops = filters.operators;
    IOPCHDA_Browser* browser = nullptr;
    WORD type = 0;
    HRESULT* errors = nullptr;
    HRESULT hr;
    {
      // The failure covers just the call. The copies are made before it and the checks come after
      // it, so the test's own allocations are not hit. SetUp has already built the store as well.
      tvx::test::ScopedAllocationFailure failure(n);
      hr = CreateStoreBrowser(TestStore(), 1, ids.data(), ops.data(), raw.data(), &browser, &type, &errors);
    }
    // Owners take both outputs before the checks, so a wrongly handed out object is still
    // released.
    ComPtr<IOPCHDA_Browser> owned(browser);
    UniqueTaskMem<HRESULT> ownedErrors(errors);
    if (hr == S_OK) break;
    EXPECT_EQ(hr, E_OUTOFMEMORY);
    EXPECT_EQ(browser, nullptr);
    EXPECT_EQ(errors, nullptr);
  }
  ComPtr<IOPCHDA_Browser> browser = Browse(Filters(), S_OK);
  ComPtr<IEnumString> names;
  for (LONG n = 0; n < 50; ++n) {
    HRESULT hr;
    {
      tvx::test::ScopedAllocationFailure failure(n);
      hr = browser->GetEnum(3, names.put());
    }
    if (hr == S_OK) break;
    EXPECT_EQ(hr, E_OUTOFMEMORY);
    EXPECT_FALSE(names);
  }
  // `names` holds the enumerator from the pass that succeeded, and the browser has no filters, so
  // all six items are expected.
  EXPECT_EQ(ReadNames(names.get()).size(), 6u);
}

}  // namespace
