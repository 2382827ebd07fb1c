// Browsing end to end: the client writes a history file (TVXHDASIM_HISTORY, with the attributes
// in TVXHDASIM_ITEMS) before the sample historian first loads, connects the DLL's server object
// to the sample historian by ProgID, walks the whole namespace, moving down and up and checking
// every item ID, then browses with filters and checks the matches and the per-filter codes.
//
// Two clients do the same: a late-bound one through IDispatch alone (typed arrays passed by
// reference as VB passes them, collections walked through _NewEnum and IEnumVARIANT as For Each
// walks them, Branch left out where it may be), and one bound to the vtables. Each runs from the
// multithreaded apartment and, under Wine, from a single-threaded one as well (as VBA and the
// script hosts call, through proxies).
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TVXHDAAuto.h"
#include "com/owners.h"
#include "hda/hda_codes.h"
#include "support/leak_check.h"
#include "support/late_binding.h"
#include "tests/integration/client_helpers.h"
#include "tests/integration/integration_support.h"
#include "support/ole_text.h"
#include "support/automation_arguments.h"

namespace {

using tvx::test::ShortArgument;

using tvx::test::CallByName;

using tvx::com::ComPtr;
using tvx::test::Bstr;
using tvx::com::UniqueBstr;
using tvx::com::UniqueSafeArray;
using tvx::com::UniqueVariant;
using tvx::test::OleString;
using Names = std::vector<OleString>;

constexpr char kHistory[] =
    "ItemID,Timestamp,Value,Quality\n"
    "Mill.Line1.Speed,2026-01-05T00:00:00Z,1.5,192\n"
    "Mill.Line1.Motor.Current,2026-01-05T00:00:00Z,12,192\n"
    "Mill.Line1.Motor.Running,2026-01-05T00:00:00Z,true,192\n"
    "Mill.Line2.Speed,2026-01-05T00:00:00Z,2.5,192\n"
    "Mill.Silo.Level,2026-01-05T00:00:00Z,55,192\n"
    "Outside.Temperature,2026-01-05T00:00:00Z,4.5,192\n"
    "Clock,2026-01-05T00:00:00Z,1,192\n";
constexpr char kItems[] =
    "ItemID,Description,EngUnits,NormalMinimum,NormalMaximum,Stepped\n"
    "Mill.Line1.Speed,Belt speed,m/s,0,3,\n"
    "Mill.Line1.Motor.Current,Motor current,A,0,40,\n"
    "Mill.Line2.Speed,Belt speed,M/S,0,5,\n"
    "Mill.Silo.Level,Silo level,%,0,100,\n"
    "Outside.Temperature,Outdoor temperature,degC,-30,45,\n";

const std::set<OleString> kAllItems = {
    OLESTR("Mill.Line1.Speed"), OLESTR("Mill.Line1.Motor.Current"), OLESTR("Mill.Line1.Motor.Running"),
    OLESTR("Mill.Line2.Speed"), OLESTR("Mill.Silo.Level"),          OLESTR("Outside.Temperature"),
    OLESTR("Clock")};

// Writes the two files where the environment says, once, before the sample historian loads.
bool WriteHistoryFiles() {
  static const bool written = [] {
    const char* history = std::getenv("TVXHDASIM_HISTORY");
    const char* items = std::getenv("TVXHDASIM_ITEMS");
    if (!history || !items) return false;
    std::ofstream(history, std::ios::binary) << kHistory;
    std::ofstream(items, std::ios::binary) << kItems;
    return true;
  }();
  return written;
}

OleString Text(BSTR text) { return text ? OleString(text, SysStringLen(text)) : OleString(); }

// What both clients can do with a browser.
class BrowserClient {
 public:
  virtual ~BrowserClient() = default;
  virtual Names Enum(short type) = 0;
  virtual HRESULT Down(const OleString& branch) = 0;
  virtual HRESULT Up() = 0;          // Branch left out where the client can leave it out
  virtual HRESULT ToRoot() = 0;      // direct move with no branch
  virtual OleString Position() = 0;
  virtual OleString ItemId(const OleString& leaf) = 0;
};

// A filter as a client passes it.
struct Filter {
  LONG attribute;
  SHORT op;
  const OLECHAR* text;
};

// ---- The late-bound client ----

VARIANT Ref(VARTYPE type, void* target) {
  VARIANT v;
  VariantInit(&v);
  v.vt = static_cast<VARTYPE>(VT_BYREF | type);
  v.byref = target;
  return v;
}

// For Each over a collection: _NewEnum, then IEnumVARIANT::Next one element at a time.
Names ForEach(IDispatch* collection) {
  Names names;
  UniqueVariant enumerator;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  EXPECT_EQ(collection->Invoke(DISPID_NEWENUM, IID_NULL, LOCALE_USER_DEFAULT,
                               DISPATCH_METHOD | DISPATCH_PROPERTYGET, &none, enumerator.put(), nullptr, nullptr),
            S_OK);
  const VARTYPE vt = enumerator.get()->vt;
  EXPECT_TRUE(vt == VT_UNKNOWN || vt == VT_DISPATCH) << vt;
  if (vt != VT_UNKNOWN && vt != VT_DISPATCH) return names;
  ComPtr<IEnumVARIANT> items;
  EXPECT_EQ(enumerator.get()->punkVal->QueryInterface(IID_IEnumVARIANT, items.put_void()), S_OK);
  if (!items) return names;
  for (;;) {
    UniqueVariant item;
    ULONG fetched = 0;
    if (items->Next(1, item.put(), &fetched) != S_OK || fetched != 1) break;
    EXPECT_EQ(item.get()->vt, VT_BSTR);
    names.push_back(Text(item.get()->bstrVal));
  }
  UniqueVariant count;
  EXPECT_EQ(CallByName(collection, OLESTR("Count"), DISPATCH_PROPERTYGET, {}, count.put()), S_OK);
  EXPECT_EQ(count.get()->vt, VT_I4);
  EXPECT_EQ(count.get()->lVal, static_cast<LONG>(names.size()));
  return names;
}

class DispatchBrowser final : public BrowserClient {
 public:
  explicit DispatchBrowser(IDispatch* browser) : browser_(ComPtr<IDispatch>::Copy(browser)) {}

  Names Enum(short type) override {
    UniqueVariant collection;
    const HRESULT hr = CallByName(browser_.get(), OLESTR("GetEnum"), DISPATCH_METHOD, {ShortArgument(type)}, collection.put());
    EXPECT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
    EXPECT_EQ(collection.get()->vt, VT_DISPATCH);
    if (collection.get()->vt != VT_DISPATCH || !collection.get()->pdispVal) return Names();
    return ForEach(collection.get()->pdispVal);
  }
  HRESULT Down(const OleString& branch) override {
    // A script variable, passed by reference. It owns what it holds after the call too: across
    // an apartment the proxy may give it a new copy of the string.
    UniqueVariant variable;
    variable.get()->vt = VT_BSTR;
    variable.get()->bstrVal = SysAllocString(branch.c_str());
    UniqueVariant none;
    return CallByName(browser_.get(), OLESTR("ChangeBrowsePosition"), DISPATCH_METHOD,
                {ShortArgument(2), Ref(VT_VARIANT, variable.get())}, none.put());
  }
  HRESULT Up() override {
    UniqueVariant none;
    return CallByName(browser_.get(), OLESTR("ChangeBrowsePosition"), DISPATCH_METHOD, {ShortArgument(1)}, none.put());
  }
  HRESULT ToRoot() override {
    // The missing marker passed explicitly, as VB passes a left-out optional.
    VARIANT missing;
    VariantInit(&missing);
    missing.vt = VT_ERROR;
    missing.scode = DISP_E_PARAMNOTFOUND;
    UniqueVariant none;
    return CallByName(browser_.get(), OLESTR("ChangeBrowsePosition"), DISPATCH_METHOD, {ShortArgument(3), missing}, none.put());
  }
  // ChangeBrowsePosition with a third argument after a left-out Branch: refused as a whole,
  // before the missing marker could reach the member as its string.
  HRESULT ChangeWithAnExtraArgument() {
    VARIANT missing;
    VariantInit(&missing);
    missing.vt = VT_ERROR;
    missing.scode = DISP_E_PARAMNOTFOUND;
    VARIANT extra;
    VariantInit(&extra);
    extra.vt = VT_I4;
    UniqueVariant none;
    return CallByName(browser_.get(), OLESTR("ChangeBrowsePosition"), DISPATCH_METHOD, {ShortArgument(2), missing, extra},
                      none.put());
  }
  OleString Position() override {
    UniqueVariant position;
    EXPECT_EQ(CallByName(browser_.get(), OLESTR("BranchPosition"), DISPATCH_PROPERTYGET, {}, position.put()), S_OK);
    EXPECT_EQ(position.get()->vt, VT_BSTR);
    return position.get()->vt == VT_BSTR ? Text(position.get()->bstrVal) : OleString(OLESTR("<none>"));
  }
  OleString ItemId(const OleString& leaf) override {
    UniqueBstr name = Bstr(leaf.c_str());
    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    text.bstrVal = name.get();
    UniqueVariant id;
    EXPECT_EQ(CallByName(browser_.get(), OLESTR("GetItemID"), DISPATCH_METHOD, {text}, id.put()), S_OK);
    return id.get()->vt == VT_BSTR ? Text(id.get()->bstrVal) : OleString(OLESTR("<none>"));
  }

 private:
  ComPtr<IDispatch> browser_;
};

// Creates a browser through IDispatch with typed arrays, as VB passes its arrays (by reference,
// lower bound 1). The per-filter codes go to *codes.
std::unique_ptr<BrowserClient> DispatchCreate(IDispatch* server, const std::vector<Filter>& filters,
                                              std::vector<LONG>* codes) {
  const ULONG count = static_cast<ULONG>(filters.size());
  UniqueSafeArray ids(SafeArrayCreateVector(VT_I4, 1, count));
  UniqueSafeArray ops(SafeArrayCreateVector(VT_I2, 1, count));
  UniqueSafeArray values(SafeArrayCreateVector(VT_VARIANT, 1, count));
  for (ULONG i = 0; i < count; ++i) {
    LONG index = static_cast<LONG>(i) + 1;
    SafeArrayPutElement(ids.get(), &index, const_cast<LONG*>(&filters[i].attribute));
    SafeArrayPutElement(ops.get(), &index, const_cast<SHORT*>(&filters[i].op));
    UniqueBstr text = Bstr(filters[i].text);
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = text.get();
    SafeArrayPutElement(values.get(), &index, &value);
  }
  SAFEARRAY* idsVar = ids.get();
  SAFEARRAY* opsVar = ops.get();
  SAFEARRAY* valuesVar = values.get();
  SHORT namespaceType = 0;
  SAFEARRAY* errors = nullptr;
  UniqueVariant browser;
  const HRESULT hr = CallByName(server, OLESTR("CreateBrowser"), DISPATCH_METHOD,
                          {[&] {
                             VARIANT v;
                             VariantInit(&v);
                             v.vt = VT_I4;
                             v.lVal = static_cast<LONG>(count);
                             return v;
                           }(),
                           Ref(VT_ARRAY | VT_I4, &idsVar), Ref(VT_ARRAY | VT_I2, &opsVar),
                           Ref(VT_ARRAY | VT_VARIANT, &valuesVar), Ref(VT_I2, &namespaceType),
                           Ref(VT_ARRAY | VT_I4, &errors)},
                          browser.put());
  // The variables own what they hold after the call: a by-reference argument that crossed an
  // apartment comes back as the proxy's own copy.
  ids.release();
  ids.reset(idsVar);
  ops.release();
  ops.reset(opsVar);
  values.release();
  values.reset(valuesVar);
  UniqueSafeArray ownedErrors(errors);
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(namespaceType, 1);
  codes->clear();
  if (errors) {
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(errors, 1, &lower);
    SafeArrayGetUBound(errors, 1, &upper);
    EXPECT_EQ(lower, 1);
    for (LONG i = lower; i <= upper; ++i) {
      LONG code = 0;
      SafeArrayGetElement(errors, &i, &code);
      codes->push_back(code);
    }
  }
  if (browser.get()->vt != VT_DISPATCH || !browser.get()->pdispVal) {
    ADD_FAILURE() << "no browser";
    return nullptr;
  }
  return std::make_unique<DispatchBrowser>(browser.get()->pdispVal);
}

// ---- The vtable client ----

Names WalkCollection(IOPCHDA_EnumItemIDsDisp* collection) {
  Names names;
  ComPtr<IUnknown> unknown;
  EXPECT_EQ(collection->get__NewEnum(unknown.put()), S_OK);
  ComPtr<IEnumVARIANT> items;
  if (unknown) {
    EXPECT_EQ(unknown.As(IID_IEnumVARIANT, &items), S_OK);
  }
  if (!items) return names;
  // A C++ client takes several at a time.
  for (HRESULT hr = S_OK; hr == S_OK;) {
    VARIANT batch[8];
    for (VARIANT& item : batch) VariantInit(&item);
    ULONG fetched = 0;
    hr = items->Next(8, batch, &fetched);
    EXPECT_TRUE(hr == S_OK || hr == S_FALSE) << std::hex << hr;
    for (ULONG i = 0; i < fetched && i < 8; ++i) names.push_back(Text(batch[i].bstrVal));
    for (VARIANT& item : batch) VariantClear(&item);
  }
  LONG count = -1;
  EXPECT_EQ(collection->get_Count(&count), S_OK);
  EXPECT_EQ(count, static_cast<LONG>(names.size()));
  return names;
}

class VtableBrowser final : public BrowserClient {
 public:
  explicit VtableBrowser(ComPtr<IOPCHDA_BrowserDisp> browser) : browser_(std::move(browser)) {}

  Names Enum(short type) override {
    ComPtr<IDispatch> collection;
    const HRESULT hr = browser_->GetEnum(type, collection.put());
    EXPECT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
    ComPtr<IOPCHDA_EnumItemIDsDisp> typed;
    if (collection) {
      EXPECT_EQ(collection.As(IID_IOPCHDA_EnumItemIDsDisp, &typed), S_OK);
    }
    return typed ? WalkCollection(typed.get()) : Names();
  }
  HRESULT Down(const OleString& branch) override {
    UniqueBstr name = Bstr(branch.c_str());
    return browser_->ChangeBrowsePosition(2, name.get());
  }
  HRESULT Up() override { return browser_->ChangeBrowsePosition(1, nullptr); }
  HRESULT ToRoot() override { return browser_->ChangeBrowsePosition(3, nullptr); }
  OleString Position() override {
    UniqueBstr position;
    EXPECT_EQ(browser_->get_BranchPosition(position.put()), S_OK);
    return Text(position.get());
  }
  OleString ItemId(const OleString& leaf) override {
    UniqueBstr name = Bstr(leaf.c_str());
    UniqueBstr id;
    EXPECT_EQ(browser_->GetItemID(name.get(), id.put()), S_OK);
    return Text(id.get());
  }

 private:
  ComPtr<IOPCHDA_BrowserDisp> browser_;
};

std::unique_ptr<BrowserClient> VtableCreate(IOPCHDAAutoServer* server, const std::vector<Filter>& filters,
                                            std::vector<LONG>* codes) {
  const ULONG count = static_cast<ULONG>(filters.size());
  UniqueSafeArray ids(SafeArrayCreateVector(VT_I4, 1, count));
  UniqueSafeArray ops(SafeArrayCreateVector(VT_I2, 1, count));
  UniqueSafeArray values(SafeArrayCreateVector(VT_VARIANT, 1, count));
  for (ULONG i = 0; i < count; ++i) {
    LONG index = static_cast<LONG>(i) + 1;
    SafeArrayPutElement(ids.get(), &index, const_cast<LONG*>(&filters[i].attribute));
    SafeArrayPutElement(ops.get(), &index, const_cast<SHORT*>(&filters[i].op));
    UniqueBstr text = Bstr(filters[i].text);
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = text.get();
    SafeArrayPutElement(values.get(), &index, &value);
  }
  SAFEARRAY* idsVar = ids.get();
  SAFEARRAY* opsVar = ops.get();
  SAFEARRAY* valuesVar = values.get();
  short namespaceType = 0;
  SAFEARRAY* errors = nullptr;
  ComPtr<IOPCHDA_BrowserDisp> browser;
  EXPECT_EQ(server->CreateBrowser(static_cast<LONG>(count), &idsVar, &opsVar, &valuesVar, &namespaceType, &errors,
                                  browser.put()),
            S_OK);
  UniqueSafeArray ownedErrors(errors);
  EXPECT_EQ(namespaceType, 1);
  codes->clear();
  for (LONG i = 1; errors && i <= static_cast<LONG>(count); ++i) {
    LONG code = 0;
    EXPECT_EQ(SafeArrayGetElement(errors, &i, &code), S_OK);
    codes->push_back(code);
  }
  if (!browser) return nullptr;
  return std::make_unique<VtableBrowser>(std::move(browser));
}

// ---- What both clients check ----

// Walks the branch at the browser's position and everything below it, collecting every item ID.
void Walk(BrowserClient& browser, const OleString& path, std::set<OleString>* found) {
  ASSERT_EQ(browser.Position(), path);
  for (const OleString& leaf : browser.Enum(2)) {
    const OleString id = browser.ItemId(leaf);
    EXPECT_EQ(id, path.empty() ? leaf : path + OLESTR(".") + leaf);
    EXPECT_TRUE(found->insert(id).second) << "an item ID seen twice";
  }
  const Names atPosition = browser.Enum(4);
  for (const OleString& id : atPosition) EXPECT_EQ(found->count(id), 1u);
  for (const OleString& branch : browser.Enum(1)) {
    ASSERT_EQ(browser.Down(branch), S_OK);
    const OleString below = path.empty() ? branch : path + OLESTR(".") + branch;
    Walk(browser, below, found);
    ASSERT_EQ(browser.Up(), S_OK);
    ASSERT_EQ(browser.Position(), path);
  }
}

void CheckWholeNamespace(BrowserClient& browser) {
  std::set<OleString> found;
  Walk(browser, OLESTR(""), &found);
  EXPECT_EQ(found, kAllItems);
  const Names flat = browser.Enum(3);
  EXPECT_EQ(std::set<OleString>(flat.begin(), flat.end()), kAllItems);
  EXPECT_EQ(browser.Up(), E_FAIL) << "up from the root";
  ASSERT_EQ(browser.Down(OLESTR("Mill")), S_OK);
  ASSERT_EQ(browser.Down(OLESTR("Line1")), S_OK);
  ASSERT_EQ(browser.ToRoot(), S_OK);
  EXPECT_EQ(browser.Position(), OLESTR(""));
}

const std::vector<Filter> kUnitFilter = {{3 /* Eng Units */, 1 /* = */, OLESTR("M/S")}};
const std::vector<Filter> kMixedFilters = {
    {11 /* Normal Maximum */, 5 /* >= */, OLESTR("40")},
    {4242, 1, OLESTR("1")},
    {11, 9, OLESTR("1")},
    {11, 1, OLESTR("lots")},
};

void CheckFilters(const std::function<std::unique_ptr<BrowserClient>(const std::vector<Filter>&,
                                                                    std::vector<LONG>*)>& create) {
  std::vector<LONG> codes;
  std::unique_ptr<BrowserClient> units = create(kUnitFilter, &codes);
  ASSERT_TRUE(units);
  EXPECT_EQ(codes, (std::vector<LONG>{S_OK}));
  const Names speeds = units->Enum(3);
  EXPECT_EQ(std::set<OleString>(speeds.begin(), speeds.end()),
            (std::set<OleString>{OLESTR("Mill.Line1.Speed"), OLESTR("Mill.Line2.Speed")}));

  std::unique_ptr<BrowserClient> mixed = create(kMixedFilters, &codes);
  ASSERT_TRUE(mixed);
  EXPECT_EQ(codes, (std::vector<LONG>{S_OK, tvx::hda::OPC_E_UNKNOWNATTRID, E_INVALIDARG,
                                      tvx::hda::OPC_E_INVALIDDATATYPE}));
  const Names large = mixed->Enum(3);
  EXPECT_EQ(std::set<OleString>(large.begin(), large.end()),
            (std::set<OleString>{OLESTR("Mill.Line1.Motor.Current"), OLESTR("Mill.Silo.Level"),
                                 OLESTR("Outside.Temperature")}));
  EXPECT_EQ(mixed->Enum(1), (Names{OLESTR("Mill"), OLESTR("Outside")})) << "branches are not filtered";
  ASSERT_EQ(mixed->Down(OLESTR("Mill")), S_OK);
  ASSERT_EQ(mixed->Down(OLESTR("Silo")), S_OK);
  EXPECT_EQ(mixed->Enum(2), (Names{OLESTR("Level")}));
  EXPECT_EQ(mixed->ItemId(OLESTR("Level")), OLESTR("Mill.Silo.Level"));
}

// Runs `body` on a new thread in the given apartment.
void InApartment(DWORD model, const std::function<void()>& body) {
  std::thread worker([&] {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, model)));
    body();
    CoUninitialize();
  });
  worker.join();
}

bool HasApartments() { return !tvx::test::RegistersInProcess(); }

class BrowseClientTest : public tvx::test::LeakCheckedTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WriteHistoryFiles()) << "TVXHDASIM_HISTORY and TVXHDASIM_ITEMS must name the files";
    ASSERT_EQ(tvx::test::EnsureServersRegistered(), S_OK);
    // The first run loads the DLLs, the type information and the history for the process.
    static const bool warm = [] {
      InApartment(COINIT_MULTITHREADED, VtableRun);
      if (HasApartments()) {
        InApartment(COINIT_MULTITHREADED, DispatchRun);
        InApartment(COINIT_APARTMENTTHREADED, DispatchRun);
      }
      return true;
    }();
    (void)warm;
    LeakCheckedTest::SetUp();
  }

  static void VtableRun() {
    ComPtr<IOPCHDAAutoServer> server;
    ASSERT_EQ(tvx::test::CreateByProgId(tvx::test::AutomationServerProgId(), IID_IOPCHDAAutoServer, &server),
              S_OK);
    UniqueBstr progId = Bstr(tvx::test::SampleHistorianProgId());
    ASSERT_EQ(server->Connect(progId.get(), tvx::test::OmittedArgument()), S_OK);
    std::vector<LONG> codes;
    std::unique_ptr<BrowserClient> browser = VtableCreate(server.get(), {}, &codes);
    ASSERT_TRUE(browser);
    EXPECT_TRUE(codes.empty());
    CheckWholeNamespace(*browser);
    CheckFilters([&](const std::vector<Filter>& filters, std::vector<LONG>* out) {
      return VtableCreate(server.get(), filters, out);
    });
    ASSERT_EQ(server->Disconnect(), S_OK);
    // The browser outlives the connection.
    EXPECT_EQ(browser->Enum(1), (Names{OLESTR("Mill"), OLESTR("Outside")}));
  }

  static void DispatchRun() {
    ComPtr<IDispatch> server;
    ASSERT_EQ(tvx::test::CreateByProgId(tvx::test::AutomationServerProgId(), IID_IDispatch, &server), S_OK);
    UniqueBstr progId = Bstr(tvx::test::SampleHistorianProgId());
    VARIANT name;
    VariantInit(&name);
    name.vt = VT_BSTR;
    name.bstrVal = progId.get();
    UniqueVariant none;
    ASSERT_EQ(CallByName(server.get(), OLESTR("Connect"), DISPATCH_METHOD, {name}, none.put()), S_OK);
    std::vector<LONG> codes;
    std::unique_ptr<BrowserClient> browser = DispatchCreate(server.get(), {}, &codes);
    ASSERT_TRUE(browser);
    CheckWholeNamespace(*browser);
    const OleString position = browser->Position();
    EXPECT_EQ(static_cast<DispatchBrowser*>(browser.get())->ChangeWithAnExtraArgument(), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(browser->Position(), position);
    CheckFilters([&](const std::vector<Filter>& filters, std::vector<LONG>* out) {
      return DispatchCreate(server.get(), filters, out);
    });
    ASSERT_EQ(CallByName(server.get(), OLESTR("Disconnect"), DISPATCH_METHOD, {}, none.put()), S_OK);
  }
};

TEST_F(BrowseClientTest, VtableClientWalksAndFiltersFromTheMultithreadedApartment) {
  InApartment(COINIT_MULTITHREADED, VtableRun);
}

TEST_F(BrowseClientTest, VtableClientWalksAndFiltersFromASingleThreadedApartment) {
  if (!HasApartments()) GTEST_SKIP() << "the native platform has no apartments";
  bool marshallable = true;
  InApartment(COINIT_APARTMENTTHREADED, [&] {
    ComPtr<IOPCHDAAutoServer> server;
    marshallable = SUCCEEDED(
        tvx::test::CreateByProgId(tvx::test::AutomationServerProgId(), IID_IOPCHDAAutoServer, &server));
  });
  // The dual interfaces cross into an apartment through the type-library marshaller, which finds
  // the library only where it is registered for the neutral locale.
  if (!marshallable) GTEST_SKIP() << "the type library is not registered for the neutral locale";
  InApartment(COINIT_APARTMENTTHREADED, VtableRun);
  // Wine's type-library marshaller keeps a block for every VARIANT it carries into the STA (the
  // filters, Connect's Node; tests/integration/apartment.h); the MTA run above counts exactly.
  ResetLeakBaseline();
}

TEST_F(BrowseClientTest, LateBoundClientWalksAndFiltersFromTheMultithreadedApartment) {
  if (!HasApartments()) GTEST_SKIP() << "late binding needs the type library's own Invoke";
  InApartment(COINIT_MULTITHREADED, DispatchRun);
}

TEST_F(BrowseClientTest, LateBoundClientWalksAndFiltersFromASingleThreadedApartment) {
  if (!HasApartments()) GTEST_SKIP() << "late binding needs the type library's own Invoke";
  InApartment(COINIT_APARTMENTTHREADED, DispatchRun);
}

}  // namespace
