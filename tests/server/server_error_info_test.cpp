// Failures come with an error object that says what went wrong, through the vtable
// (ISupportErrorInfo + GetErrorInfo): Connect's ProgID and creation, the connection check of
// the members and the tear-offs, refused arguments, and the historian's own codes. A success
// leaves none behind.
#include <string>

#include "convert/historian_error.h"
#include "server_fixture.h"

namespace tvx::test {
namespace {

struct Described {
  bool supported = false;  // ISupportErrorInfo says so for the interface
  bool present = false;    // GetErrorInfo handed out an object
  OleString source;
  OleString description;
};

// What the thread's error object says about a failure of `object`'s interface `iid`; the
// object is taken, so the thread is left without one.
Described Take(IUnknown* object, REFIID iid) {
  Described result;
  ComPtr<ISupportErrorInfo> support;
  if (SUCCEEDED(object->QueryInterface(IID_ISupportErrorInfo, support.put_void())) && support) {
    result.supported = support->InterfaceSupportsErrorInfo(iid) == S_OK;
  }
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.put()) != S_OK || !info) return result;
  result.present = true;
  UniqueBstr source;
  UniqueBstr description;
  EXPECT_EQ(info->GetSource(source.put()), S_OK);
  EXPECT_EQ(info->GetDescription(description.put()), S_OK);
  result.source = Text(source.get());
  result.description = Text(description.get());
  return result;
}

// The description of the thread's error object, expected to come from TVXHDAAuto.
OleString DescriptionOf(IUnknown* object, REFIID iid) {
  const Described described = Take(object, iid);
  EXPECT_TRUE(described.supported);
  EXPECT_TRUE(described.present);
  EXPECT_EQ(described.source, OLESTR("Quenvale.TarvixHDAAuto"));
  return described.description;
}

bool StartsWith(const OleString& text, const OleString& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// A one-dimensional VT_I4 array argument with lower bound 1, owned by the caller's UniqueVariant.
void LongArray(std::initializer_list<LONG> values, com::UniqueVariant* out) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 1, static_cast<ULONG>(values.size()));
  LONG index = 1;
  for (LONG value : values) {
    SafeArrayPutElement(array, &index, &value);
    ++index;
  }
  out->get()->vt = VT_ARRAY | VT_I4;
  out->get()->parray = array;
}

class ServerErrorInfoTest : public ServerTest {
 protected:
  void TearDown() override {
    server_->Disconnect();  // a subscribed object lives as long as the historian holds it
    ClearThreadErrorInfo();
    ServerTest::TearDown();
  }
  static void ClearThreadErrorInfo() { SetErrorInfo(0, nullptr); }

  ComPtr<IOPCHDA_SyncReadDisp> Reader() {
    ComPtr<IOPCHDA_SyncReadDisp> reader;
    EXPECT_EQ(server_.As(IID_IOPCHDA_SyncReadDisp, &reader), S_OK);
    return reader;
  }
  HRESULT ReadRaw(IOPCHDA_SyncReadDisp* reader, VARIANT start, VARIANT end, const VARIANT& handles) {
    VARIANT data;
    VARIANT errors;
    VariantInit(&data);
    VariantInit(&errors);
    const HRESULT hr = reader->ReadRaw(&start, &end, 0, 0, 0, 1, handles, &data, &errors);
    VariantClear(&data);
    VariantClear(&errors);
    return hr;
  }
};

TEST_F(ServerErrorInfoTest, ConnectNamesTheProgIdTheNodeOrTheCreationFailure) {
  const OleString missing = UniqueProgId("Missing");
  EXPECT_EQ(ConnectTo(missing, OmittedArgument()), E_FAIL);
  EXPECT_EQ(DescriptionOf(server_.get(), IID_IOPCHDAAutoServer),
            OLESTR("no historian is registered under the ProgID '") + missing + OLESTR("' on this machine"));

  UniqueBstr node = Bstr(OLESTR("NO-SUCH-NODE-4711"));
  EXPECT_EQ(ConnectTo(missing, BstrArgument(node.get())), E_FAIL);
  EXPECT_EQ(DescriptionOf(server_.get(), IID_IOPCHDAAutoServer),
            OLESTR("no historian is registered under the ProgID '") + missing +
                OLESTR("' on this machine, and the registry of node 'NO-SUCH-NODE-4711' cannot be reached"));

  // A ProgID whose class is not registered: the system's text for the creation's code.
  const OleString unregistered = UniqueProgId("Unregistered");
  ScopedProgIdKey key(unregistered, ClassIdText(UniqueClassId()).c_str(), true);
  ASSERT_TRUE(key.ok());
  const HRESULT notCreated = ConnectTo(unregistered, OmittedArgument());
  EXPECT_TRUE(FAILED(notCreated));
  WCHAR system[256] = {};
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                      static_cast<DWORD>(notCreated), 0, system, 256, nullptr);
  const OleString created = DescriptionOf(server_.get(), IID_IOPCHDAAutoServer);
  const OleString prefix = OLESTR("the historian '") + unregistered + OLESTR("' could not be created: ");
  EXPECT_TRUE(StartsWith(created, prefix)) << "got: " << std::string(created.begin(), created.end());
  if (length > 4) {
    EXPECT_EQ(created.substr(prefix.size(), 4), OleString(system, 4));
  }
  EXPECT_GT(created.size(), prefix.size());

  // The factory's own refusal is passed on with its code.
  registration_->factory().createResult = static_cast<HRESULT>(0x80041234);
  EXPECT_EQ(ConnectFake(), static_cast<HRESULT>(0x80041234));
  EXPECT_TRUE(StartsWith(DescriptionOf(server_.get(), IID_IOPCHDAAutoServer),
                         OLESTR("the historian '") + registration_->progId() + OLESTR("' could not be created: ")));
  registration_->factory().createResult = S_OK;

  script().offerServer = false;
  EXPECT_EQ(ConnectFake(), E_FAIL);
  EXPECT_EQ(DescriptionOf(server_.get(), IID_IOPCHDAAutoServer),
            OLESTR("the object registered under the ProgID '") + registration_->progId() +
                OLESTR("' is not an HDA historian (it offers no IOPCHDA_Server)"));
}

TEST_F(ServerErrorInfoTest, MembersAndTearOffsBeforeConnectSayToConnect) {
  const OleString expected = OLESTR("not connected to a historian: call Connect first");
  LONG status = 0;
  EXPECT_EQ(server_->get_HistorianStatus(&status), E_FAIL);
  EXPECT_EQ(DescriptionOf(server_.get(), IID_IOPCHDAAutoServer), expected);

  UniqueBstr name = Bstr(OLESTR("client"));
  EXPECT_EQ(server_->put_ClientName(name.get()), E_FAIL);
  EXPECT_EQ(DescriptionOf(server_.get(), IID_IOPCHDAAutoServer), expected);

  // A tear-off answers ISupportErrorInfo through the server object, for its own interface.
  const ComPtr<IOPCHDA_SyncReadDisp> reader = Reader();
  com::UniqueVariant handles;
  LongArray({1}, &handles);
  UniqueBstr now = Bstr(OLESTR("NOW"));
  EXPECT_EQ(ReadRaw(reader.get(), BstrArgument(now.get()), BstrArgument(now.get()), *handles.get()), E_FAIL);
  EXPECT_EQ(DescriptionOf(reader.get(), IID_IOPCHDA_SyncReadDisp), expected);
}

TEST_F(ServerErrorInfoTest, ASuccessAfterAFailureLeavesNoErrorObject) {
  LONG status = 0;
  ASSERT_EQ(server_->get_HistorianStatus(&status), E_FAIL);  // left on the thread, not taken
  ASSERT_EQ(ConnectFake(), S_OK);
  EXPECT_FALSE(Take(server_.get(), IID_IOPCHDAAutoServer).present);

  ASSERT_EQ(server_->Disconnect(), S_OK);
  ASSERT_EQ(server_->get_HistorianStatus(&status), E_FAIL);
  EXPECT_EQ(server_->Disconnect(), S_OK);
  EXPECT_FALSE(Take(server_.get(), IID_IOPCHDAAutoServer).present);
}

TEST_F(ServerErrorInfoTest, RefusedArgumentsAreNamed) {
  ASSERT_EQ(ConnectFake(), S_OK);
  const ComPtr<IOPCHDA_SyncReadDisp> reader = Reader();
  com::UniqueVariant handles;
  LongArray({1}, &handles);
  UniqueBstr now = Bstr(OLESTR("NOW"));

  EXPECT_EQ(ReadRaw(reader.get(), BstrArgument(now.get()), LongArgument(5), *handles.get()), E_INVALIDARG);
  EXPECT_EQ(DescriptionOf(reader.get(), IID_IOPCHDA_SyncReadDisp),
            OLESTR("EndTime: expected a date or a time text such as NOW-1H (a Date or a String, passed by value)"));

  EXPECT_EQ(ReadRaw(reader.get(), BstrArgument(now.get()), BstrArgument(now.get()), LongArgument(7)), E_INVALIDARG);
  EXPECT_EQ(DescriptionOf(reader.get(), IID_IOPCHDA_SyncReadDisp),
            OLESTR("ServerHandle: expected a one-dimensional array of numbers (Long) (VT_ARRAY | VT_I4) with "
                   "elements 1 to 1"));

  // The server object's own typed arrays are named the same way.
  SAFEARRAY* ids = SafeArrayCreateVector(VT_BSTR, 1, 1);
  SAFEARRAY* clients = SafeArrayCreateVector(VT_BSTR, 1, 1);  // numbers are due
  SAFEARRAY* serverHandles = nullptr;
  SAFEARRAY* itemErrors = nullptr;
  EXPECT_EQ(server_->GetItemHandles(1, &ids, &clients, &serverHandles, &itemErrors), E_INVALIDARG);
  EXPECT_EQ(DescriptionOf(server_.get(), IID_IOPCHDAAutoServer),
            OLESTR("ClientHandles: expected a one-dimensional array of numbers (Long) (VT_ARRAY | VT_I4) with "
                   "elements 1 to 1"));
  SafeArrayDestroy(ids);
  SafeArrayDestroy(clients);

  // An element that cannot be converted is named by its index.
  ComPtr<IOPCHDA_SyncUpdateDisp> update;
  ASSERT_EQ(server_.As(IID_IOPCHDA_SyncUpdateDisp, &update), S_OK);
  com::UniqueVariant times;
  times.get()->vt = VT_ARRAY | VT_DATE;
  times.get()->parray = SafeArrayCreateVector(VT_DATE, 1, 2);
  DATE dates[2] = {45000.0, 1.0e9};
  for (LONG i = 1; i <= 2; ++i) SafeArrayPutElement(times.get()->parray, &i, &dates[i - 1]);
  com::UniqueVariant twoHandles;
  LongArray({1, 2}, &twoHandles);
  VARIANT errors;
  VariantInit(&errors);
  EXPECT_EQ(update->DeleteAtTime(2, *twoHandles.get(), *times.get(), &errors), E_INVALIDARG);
  EXPECT_EQ(DescriptionOf(update.get(), IID_IOPCHDA_SyncUpdateDisp),
            OLESTR("TimeStamps: element 2 is a date outside the range the historian's times can hold"));
  EXPECT_EQ(errors.vt, VT_EMPTY);
}

TEST_F(ServerErrorInfoTest, TheHistoriansCodeComesWithItsOwnText) {
  ASSERT_EQ(ConnectFake(), S_OK);
  const HRESULT code = static_cast<HRESULT>(0xC0040007);
  fake_->items().errorText = OLESTR("The item ID is not known to the historian.\r\n");
  fake_->syncRead().script().result = code;
  const ComPtr<IOPCHDA_SyncReadDisp> reader = Reader();
  com::UniqueVariant handles;
  LongArray({1}, &handles);
  UniqueBstr now = Bstr(OLESTR("NOW"));
  EXPECT_EQ(ReadRaw(reader.get(), BstrArgument(now.get()), BstrArgument(now.get()), *handles.get()), code);
  EXPECT_EQ(DescriptionOf(reader.get(), IID_IOPCHDA_SyncReadDisp), OLESTR("The item ID is not known to the historian."));

  // Where the member gives E_FAIL for any refusal of the historian, the text is still the
  // historian's for its own code.
  fake_->items().handlesResult = code;
  SAFEARRAY* ids = SafeArrayCreateVector(VT_BSTR, 1, 1);
  SAFEARRAY* clients = SafeArrayCreateVector(VT_I4, 1, 1);
  SAFEARRAY* serverHandles = nullptr;
  SAFEARRAY* itemErrors = nullptr;
  EXPECT_EQ(server_->GetItemHandles(1, &ids, &clients, &serverHandles, &itemErrors), E_FAIL);
  EXPECT_EQ(DescriptionOf(server_.get(), IID_IOPCHDAAutoServer), OLESTR("The item ID is not known to the historian."));
  SafeArrayDestroy(ids);
  SafeArrayDestroy(clients);

  // A historian without a text for its code: the system's text, or the code itself.
  fake_->items().errorStringResult = E_FAIL;
  EXPECT_EQ(ReadRaw(reader.get(), BstrArgument(now.get()), BstrArgument(now.get()), *handles.get()), code);
  EXPECT_EQ(DescriptionOf(reader.get(), IID_IOPCHDA_SyncReadDisp), OLESTR("error 0xC0040007"));
}

// A time text the historian refused, when it is no relative time, is named with the forms that
// are read; one that is, or another refusal, gets the historian's text alone.
TEST_F(ServerErrorInfoTest, ARefusedTimeTextIsNamedWithTheFormsThatAreRead) {
  ASSERT_EQ(ConnectFake(), S_OK);
  fake_->items().errorText = OLESTR("An argument is not valid.");
  fake_->syncRead().script().result = E_INVALIDARG;
  const ComPtr<IOPCHDA_SyncReadDisp> reader = Reader();
  com::UniqueVariant handles;
  LongArray({1}, &handles);
  UniqueBstr iso = Bstr(OLESTR("2024-01-01T00:00:00Z"));
  UniqueBstr now = Bstr(OLESTR("NOW"));
  EXPECT_EQ(ReadRaw(reader.get(), BstrArgument(now.get()), BstrArgument(iso.get()), *handles.get()), E_INVALIDARG);
  const OleString described = DescriptionOf(reader.get(), IID_IOPCHDA_SyncReadDisp);
  EXPECT_TRUE(StartsWith(described, OLESTR("EndTime: '2024-01-01T00:00:00Z' is neither a date nor a relative time "
                                           "such as NOW-1H (a keyword NOW, SECOND, MINUTE, HOUR, DAY, WEEK, MONTH")));
  EXPECT_EQ(described.substr(described.size() - 40), OLESTR("The historian: An argument is not valid."));

  EXPECT_EQ(ReadRaw(reader.get(), BstrArgument(now.get()), BstrArgument(now.get()), *handles.get()), E_INVALIDARG);
  EXPECT_EQ(DescriptionOf(reader.get(), IID_IOPCHDA_SyncReadDisp), OLESTR("An argument is not valid."));
}

TEST(RelativeTimeText, KeywordsWithOffsetsInAnyCaseAndSpacing) {
  const struct {
    const OLECHAR* text;
    bool relative;
  } rows[] = {
      {OLESTR("NOW"), true},           {OLESTR("now-1h"), true},      {OLESTR(" DAY - 2D + 3H "), true},
      {OLESTR("MONTH+1MO-1Y"), true},  {OLESTR("week+10w"), true},    {OLESTR("YEAR-1M+30S"), true},
      {OLESTR(""), false},             {OLESTR("2024-01-01"), false}, {OLESTR("NOW-1"), false},
      {OLESTR("NOW-1X"), false},       {OLESTR("NOWX"), false},       {OLESTR("YESTERDAY"), false},
      {OLESTR("NOW 1H"), false},       {OLESTR("-1H"), false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(convert::IsRelativeTimeText(row.text), row.relative) << "row " << (&row - rows);
  }
  EXPECT_FALSE(convert::IsRelativeTimeText(nullptr));
}

}  // namespace
}  // namespace tvx::test
