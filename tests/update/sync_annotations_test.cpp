// The annotation tear-off against the fake HDA server.
#include "update/update_fixture.h"

namespace tvx::test {
namespace {

constexpr DATE kMarch1Noon = 37316.5;
constexpr DATE kMarch2 = 37317.0;

TEST_F(UpdateTest, AnnotationCapabilitiesPassTheMask) {
  fakeAnnotations().script().capabilities = 0x03;
  LONG capabilities = -7;
  // The -7 is a marker that the script never returns, so reading 0x03 afterwards proves the call
  // wrote the value.
  EXPECT_EQ(annotations_->get_Capabilities(&capabilities), S_OK);
  EXPECT_EQ(capabilities, 0x03);
  EXPECT_EQ(annotations_->get_Capabilities(nullptr), E_INVALIDARG);
  fakeAnnotations().script().result = E_ACCESSDENIED;
  // The marker is set again because the first call left 0x03 in the variable. Only then does -7
  // after the refused call show that a failure does not write to the output.
  capabilities = -7;
  EXPECT_EQ(annotations_->get_Capabilities(&capabilities), E_ACCESSDENIED);
  EXPECT_EQ(capabilities, -7);
}

TEST_F(UpdateTest, InsertSendsOneAnnotationPerItem) {
  ClientArray handles = ClientArray::Longs({3, 4});
  ClientArray times = ClientArray::Dates({kMarch1Noon, kMarch2});
  // A null text goes as an empty string: an in-process historian may not expect a null.
  ClientArray texts = ClientArray::Strings({OLESTR("valve checked"), nullptr});
  // The second item fails while the call as a whole answers S_FALSE. The client still gets S_OK,
  // and the failure shows only in its slot of the error array, so a caller must look there.
  fakeAnnotations().script().insertErrors = {S_OK, static_cast<HRESULT>(0xC0040001)};
  fakeAnnotations().script().result = S_FALSE;
  UniqueVariant errors;
  ASSERT_EQ(annotations_->Insert(2, handles.arg(), times.arg(), texts.arg(), errors.put()), S_OK);
  EXPECT_EQ(LongsOf(*errors.get()), (std::vector<LONG>{0, static_cast<LONG>(0xC0040001)}));

  const FakeAnnotationsCall call = fakeAnnotations().calls().at(0);
  EXPECT_EQ(call.method, FakeAnnotationsCall::Method::kInsert);
  EXPECT_EQ(call.handles, (std::vector<OPCHANDLE>{3, 4}));
  // These size checks must be ASSERTs, because the loop indexes both vectors with k.
  ASSERT_EQ(call.timeStamps.size(), 2u);
  ASSERT_EQ(call.records.size(), 2u);
  const DATE dates[] = {kMarch1Noon, kMarch2};
  const OleString expectedTexts[] = {OLESTR("valve checked"), OLESTR("")};
  for (size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    const RecordedAnnotation& record = call.records[k];
    // Each time is sent twice: once in the parallel time array of the call and once inside the
    // record. Both copies have to agree with the DATE the client gave.
    EXPECT_TRUE(SameFileTime(call.timeStamps[k], UtcFileTime(dates[k])));
    EXPECT_EQ(record.count, 1u);
    EXPECT_EQ(record.clientHandle, 0u);
    // A failure here ends the test before the at(0) reads below, which need all four arrays to be
    // present.
    ASSERT_FALSE(record.nullTimeStamps || record.nullTexts || record.nullAnnotationTimes || record.nullUsers);
    EXPECT_TRUE(SameFileTime(record.timeStamps.at(0), UtcFileTime(dates[k])));
    ASSERT_TRUE(record.texts.at(0).has_value());
    // For the second item this compares an empty string. The has_value check before it shows that
    // the null text arrived as a real string and not as a null pointer.
    EXPECT_EQ(*record.texts.at(0), expectedTexts[k]);
    // Insert has no argument for the time the annotation was made, so the record carries a zero
    // FILETIME.
    EXPECT_TRUE(SameFileTime(record.annotationTimes.at(0), FILETIME{}));
    EXPECT_FALSE(record.users.at(0).has_value());  // no user name is sent
  }
}

TEST_F(UpdateTest, InsertRefusesBadShapesBeforeTheServer) {
  ClientArray handles = ClientArray::Longs({3, 4});
  ClientArray times = ClientArray::Dates({kMarch1Noon, kMarch2});
  ClientArray texts = ClientArray::Strings({OLESTR("a"), OLESTR("b")});
  UniqueBstr a = Bstr(OLESTR("a"));
  UniqueBstr b = Bstr(OLESTR("b"));
  // Strings held in VARIANTs, as a script's own array holds them: not an array of VT_BSTR.
  ClientArray textsAsVariants = ClientArray::Variants({BstrArgument(a.get()), BstrArgument(b.get())});
  ClientArray oneText = ClientArray::Strings({OLESTR("a")});
  // Elements are counted from 1. Bounds 0 to 1 also hold two dates, but for a count of 2 the
  // element at index 2 does not exist, so the array is refused although its size matches.
  ClientArray zeroBasedTimes = ClientArray::Dates({kMarch1Noon, kMarch2}, 0);
  struct Row {
    const char* what;
    LONG count;
    VARIANT handles, times, texts;
  };
  // Each row spoils one argument and keeps the others valid, so the refusal can only come from
  // that argument.
  const Row rows[] = {
      {"texts as VARIANTs", 2, handles.arg(), times.arg(), textsAsVariants.arg()},
      {"texts as dates", 2, handles.arg(), times.arg(), times.arg()},
      {"times as texts", 2, handles.arg(), texts.arg(), texts.arg()},
      {"too few texts", 2, handles.arg(), times.arg(), oneText.arg()},
      {"zero-based times of exactly N", 2, handles.arg(), zeroBasedTimes.arg(), texts.arg()},
      {"handles as texts", 2, texts.arg(), times.arg(), texts.arg()},
      {"negative count", -1, handles.arg(), times.arg(), texts.arg()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A fresh marker for each row ties a stray write to the row that made it.
    VARIANT errors = UntouchedOutput();
    EXPECT_EQ(annotations_->Insert(row.count, row.handles, row.times, row.texts, &errors), E_INVALIDARG);
    EXPECT_TRUE(IsUntouched(errors));
  }
  EXPECT_EQ(annotations_->Insert(2, handles.arg(), times.arg(), texts.arg(), nullptr), E_INVALIDARG);
  // This covers the seven rows and the null output together: arguments are checked before anything
  // is sent, so a bad shape cannot lead to a partial insert.
  EXPECT_TRUE(fakeAnnotations().calls().empty());
}

TEST_F(UpdateTest, InsertFailuresAndBrokenRepliesLeaveTheErrorArgumentAlone) {
  ClientArray handles = ClientArray::Longs({3});
  ClientArray times = ClientArray::Dates({kMarch1Noon});
  ClientArray texts = ClientArray::Strings({OLESTR("a")});
  VARIANT errors = UntouchedOutput();
  fakeAnnotations().script().result = static_cast<HRESULT>(0xC0040006);
  EXPECT_EQ(annotations_->Insert(1, handles.arg(), times.arg(), texts.arg(), &errors),
            static_cast<HRESULT>(0xC0040006));
  // The server now reports success but returns no error array. Without it the outcome of the item
  // is unknown, so the call becomes E_FAIL instead of passing the S_OK on.
  fakeAnnotations().script().result = S_OK;
  fakeAnnotations().script().nullErrors = true;
  EXPECT_EQ(annotations_->Insert(1, handles.arg(), times.arg(), texts.arg(), &errors), E_FAIL);
  EXPECT_TRUE(IsUntouched(errors));

  // Disconnecting comes last because the calls above need a live server. The annotations pointer
  // can still be called afterwards and answers E_FAIL.
  ASSERT_EQ(server_->Disconnect(), S_OK);
  EXPECT_EQ(annotations_->Insert(1, handles.arg(), times.arg(), texts.arg(), &errors), E_FAIL);
  LONG capabilities = -7;
  EXPECT_EQ(annotations_->get_Capabilities(&capabilities), E_FAIL);
  EXPECT_EQ(capabilities, -7);
  EXPECT_TRUE(IsUntouched(errors));
}

// The IDispatch elements of a VT_ARRAY | VT_DISPATCH result (lower bound 1), each AddRef-ed.
std::vector<ComPtr<IDispatch>> ObjectsOf(const VARIANT& result) {
  std::vector<ComPtr<IDispatch>> objects;
  EXPECT_EQ(V_VT(&result), VT_ARRAY | VT_DISPATCH);
  // EXPECT_EQ records a failure but carries on, so the type is tested again here. Without the
  // return, V_ARRAY would read a VARIANT that may hold no array.
  if (V_VT(&result) != (VT_ARRAY | VT_DISPATCH)) return objects;
  LONG lower = 0, upper = 0;
  SafeArrayGetLBound(V_ARRAY(&result), 1, &lower);
  SafeArrayGetUBound(V_ARRAY(&result), 1, &upper);
  EXPECT_EQ(lower, 1);
  // An empty array has bounds 1 and 0, so the loop does not run. A null element is kept as an
  // empty entry, so positions in the vector still match the items of the request.
  for (LONG i = lower; i <= upper; ++i) {
    IDispatch* object = nullptr;
    SafeArrayGetElement(V_ARRAY(&result), &i, &object);  // AddRef-ed
    objects.emplace_back(object);
  }
  return objects;
}

std::vector<OleString> TextsOf(const VARIANT& result) {
  std::vector<OleString> texts;
  EXPECT_EQ(V_VT(&result), VT_ARRAY | VT_BSTR);
  if (V_VT(&result) != (VT_ARRAY | VT_BSTR)) return texts;
  LONG lower = 0, upper = 0;
  SafeArrayGetLBound(V_ARRAY(&result), 1, &lower);
  SafeArrayGetUBound(V_ARRAY(&result), 1, &upper);
  for (LONG i = lower; i <= upper; ++i) {
    BSTR text = nullptr;
    // SafeArrayGetElement hands out a copy of the string, which the caller owns. It is freed
    // below, after its text has gone into the vector, and the array keeps its own string.
    SafeArrayGetElement(V_ARRAY(&result), &i, &text);
    texts.push_back(Text(text));
    SysFreeString(text);
  }
  return texts;
}

// Works like TextsOf, but a DATE is a plain value, so nothing has to be freed.
std::vector<DATE> DatesOf(const VARIANT& result) {
  std::vector<DATE> dates;
  EXPECT_EQ(V_VT(&result), VT_ARRAY | VT_DATE);
  if (V_VT(&result) != (VT_ARRAY | VT_DATE)) return dates;
  LONG lower = 0, upper = 0;
  SafeArrayGetLBound(V_ARRAY(&result), 1, &lower);
  SafeArrayGetUBound(V_ARRAY(&result), 1, &upper);
  for (LONG i = lower; i <= upper; ++i) {
    DATE date = 0;
    SafeArrayGetElement(V_ARRAY(&result), &i, &date);
    dates.push_back(date);
  }
  return dates;
}

// An empty object gives an empty result without a test failure, since a failed item legitimately
// has no object. Callers therefore assert the result before using it.
ComPtr<IOPCHDA_DataDisp> AsData(const ComPtr<IDispatch>& object) {
  ComPtr<IOPCHDA_DataDisp> data;
  if (object) {
    EXPECT_EQ(object.As(IID_IOPCHDA_DataDisp, &data), S_OK);
  }
  return data;
}

// The top bit of an HRESULT marks failure. It is clear in 0x40041002, so kNoData counts as success
// and its item still gets an object; it is set in 0xC0040001, so that item gets none.
const HRESULT kNoData = static_cast<HRESULT>(0x40041002);
const HRESULT kInvalidHandle = static_cast<HRESULT>(0xC0040001);

// The first annotation lacks a user and the second lacks a text. The gaps sit at different
// positions, so a shifted or swapped column shows up in the unpacked arrays.
FakeAnnotationItem TwoAnnotations() {
  FakeAnnotationItem item;
  item.clientHandle = 41;
  item.annotations = {
      {UtcFileTime(kMarch1Noon), OleString(OLESTR("valve checked")), UtcFileTime(kMarch2), std::nullopt},
      {UtcFileTime(kMarch2), std::nullopt, UtcFileTime(kMarch2 + 0.25), OleString(OLESTR("bob"))},
  };
  return item;
}

TEST_F(UpdateTest, ReadGivesOneDataObjectPerItemAndNothingForFailedItems) {
  FakeAnnotationItem failed;
  failed.code = kInvalidHandle;
  FakeAnnotationItem none;
  none.code = kNoData;
  none.clientHandle = 43;
  fakeAnnotations().script().items = {TwoAnnotations(), failed, none};
  fakeAnnotations().script().poisonFailedRecords = true;  // touching it would crash
  fakeAnnotations().script().result = S_FALSE;

  // startText owns the string and the VARIANT only borrows its pointer, so startText must outlive
  // the call. The pointer comparison after Read relies on this: equal pointers mean the argument
  // was not replaced.
  UniqueBstr startText = Bstr(OLESTR("DAY-1D"));
  VARIANT start = BstrArgument(startText.get());
  VARIANT end = DateArgument(kMarch2);
  ClientArray handles = ClientArray::Longs({1, 2, 3});
  UniqueVariant data, errors;
  ASSERT_EQ(annotations_->Read(&start, &end, 3, handles.arg(), data.put(), errors.put()), S_OK);
  // The codes come through per item and unchanged, including the success code kNoData, while the
  // server's S_FALSE reaches the client as S_OK.
  EXPECT_EQ(LongsOf(*errors.get()), (std::vector<LONG>{0, kInvalidHandle, kNoData}));
  EXPECT_EQ(V_BSTR(&start), startText.get());  // never written back
  EXPECT_EQ(V_DATE(&end), kMarch2);

  const FakeAnnotationsCall call = fakeAnnotations().calls().at(0);
  EXPECT_EQ(call.method, FakeAnnotationsCall::Method::kRead);
  EXPECT_EQ(call.handles, (std::vector<OPCHANDLE>{1, 2, 3}));
  EXPECT_TRUE(call.start.isText);
  EXPECT_EQ(call.start.text, OLESTR("DAY-1D"));
  EXPECT_TRUE(SameFileTime(call.end.time, UtcFileTime(kMarch2)));

  std::vector<ComPtr<IDispatch>> objects = ObjectsOf(*data.get());
  ASSERT_EQ(objects.size(), 3u);
  EXPECT_FALSE(objects[1]);
  ComPtr<IOPCHDA_DataDisp> first = AsData(objects[0]);
  ComPtr<IOPCHDA_DataDisp> empty = AsData(objects[2]);
  ASSERT_TRUE(first && empty);
  LONG count = -1, client = -1;
  EXPECT_EQ(first->get_Count(&count), S_OK);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(first->get_ClientHandle(&client), S_OK);
  EXPECT_EQ(client, 41);
  UniqueVariant texts, times, annotationTimes, users;
  ASSERT_EQ(first->UnpackAnnotation(texts.put(), times.put(), annotationTimes.put(), users.put()), S_OK);
  EXPECT_EQ(TextsOf(*texts.get()), (std::vector<OleString>{OLESTR("valve checked"), OLESTR("")}));
  EXPECT_EQ(DatesOf(*times.get()), (std::vector<DATE>{kMarch1Noon, kMarch2}));
  EXPECT_EQ(DatesOf(*annotationTimes.get()), (std::vector<DATE>{kMarch2, kMarch2 + 0.25}));
  EXPECT_EQ(TextsOf(*users.get()), (std::vector<OleString>{OLESTR(""), OLESTR("bob")}));
  // No annotations in the range: still an object, with nothing to unpack.
  EXPECT_EQ(empty->get_Count(&count), S_OK);
  // Both variables still held 2 and 41 from the first object, so 0 and 43 prove that these calls
  // wrote them.
  EXPECT_EQ(count, 0);
  EXPECT_EQ(empty->get_ClientHandle(&client), S_OK);
  EXPECT_EQ(client, 43);
  // Unpacking zero annotations is an error, not four empty arrays, so a client has to look at the
  // count first.
  EXPECT_EQ(empty->UnpackAnnotation(texts.put(), times.put(), annotationTimes.put(), users.put()), E_FAIL);
}

TEST_F(UpdateTest, ReadTakesNullTextAndUserArraysAndRefusesARecordWithoutTimes) {
  FakeAnnotationItem noTexts = TwoAnnotations();
  // Texts and users are optional: a missing array reads as an empty string for each annotation.
  // Times are required, so the second item differs from the first in that respect.
  noTexts.nullTextArray = true;
  noTexts.nullUserArray = true;
  FakeAnnotationItem noTimes = TwoAnnotations();
  noTimes.nullTimeArrays = true;
  fakeAnnotations().script().items = {noTexts, noTimes};
  VARIANT start = DateArgument(kMarch1Noon);
  VARIANT end = DateArgument(kMarch2);
  ClientArray handles = ClientArray::Longs({1, 2});
  UniqueVariant data, errors;
  ASSERT_EQ(annotations_->Read(&start, &end, 2, handles.arg(), data.put(), errors.put()), S_OK);
  // A record that claims annotations without their times is that item's failure, not a crash.
  EXPECT_EQ(LongsOf(*errors.get()), (std::vector<LONG>{0, E_FAIL}));
  std::vector<ComPtr<IDispatch>> objects = ObjectsOf(*data.get());
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_FALSE(objects[1]);
  ComPtr<IOPCHDA_DataDisp> first = AsData(objects[0]);
  ASSERT_TRUE(first);
  UniqueVariant texts, times, annotationTimes, users;
  ASSERT_EQ(first->UnpackAnnotation(texts.put(), times.put(), annotationTimes.put(), users.put()), S_OK);
  // The number of strings follows the annotation count of the record, which is 2, even though the
  // server sent no array to take them from.
  EXPECT_EQ(TextsOf(*texts.get()), (std::vector<OleString>{OLESTR(""), OLESTR("")}));
  EXPECT_EQ(TextsOf(*users.get()), (std::vector<OleString>{OLESTR(""), OLESTR("")}));
}

TEST_F(UpdateTest, ReadFailuresLeaveBothOutputsAlone) {
  VARIANT start = DateArgument(kMarch1Noon);
  VARIANT end = DateArgument(kMarch2);
  ClientArray handles = ClientArray::Longs({1, 2});
  ClientArray handlesAsVariants = ClientArray::Variants({DoubleArgument(1), DoubleArgument(2)});
  VARIANT number;
  VariantInit(&number);
  // A DATE is stored as a double, yet a VT_R8 is refused as a time: the type tag decides, not the
  // representation.
  V_VT(&number) = VT_R8;
  VARIANT data = UntouchedOutput(), errors = UntouchedOutput();
  EXPECT_EQ(annotations_->Read(nullptr, &end, 2, handles.arg(), &data, &errors), E_INVALIDARG);
  EXPECT_EQ(annotations_->Read(&start, nullptr, 2, handles.arg(), &data, &errors), E_INVALIDARG);
  EXPECT_EQ(annotations_->Read(&start, &end, 2, handles.arg(), nullptr, &errors), E_INVALIDARG);
  EXPECT_EQ(annotations_->Read(&start, &end, 2, handles.arg(), &data, nullptr), E_INVALIDARG);
  EXPECT_EQ(annotations_->Read(&number, &end, 2, handles.arg(), &data, &errors), E_INVALIDARG);
  EXPECT_EQ(annotations_->Read(&start, &end, 2, handlesAsVariants.arg(), &data, &errors), E_INVALIDARG);
  EXPECT_EQ(annotations_->Read(&start, &end, 3, handles.arg(), &data, &errors), E_INVALIDARG);
  EXPECT_EQ(annotations_->Read(&start, &end, -1, handles.arg(), &data, &errors), E_INVALIDARG);
  // This has to stand before the calls below, which do reach the server and would be recorded.
  EXPECT_TRUE(fakeAnnotations().calls().empty());

  fakeAnnotations().script().result = E_ACCESSDENIED;
  EXPECT_EQ(annotations_->Read(&start, &end, 2, handles.arg(), &data, &errors), E_ACCESSDENIED);
  fakeAnnotations().script().result = S_OK;
  fakeAnnotations().script().nullRecords = true;  // success without records: the contract broken
  EXPECT_EQ(annotations_->Read(&start, &end, 2, handles.arg(), &data, &errors), E_FAIL);
  // The records are restored before the errors are taken away, so each broken reply is tested on
  // its own.
  fakeAnnotations().script().nullRecords = false;
  fakeAnnotations().script().nullErrors = true;
  EXPECT_EQ(annotations_->Read(&start, &end, 2, handles.arg(), &data, &errors), E_FAIL);
  ASSERT_EQ(server_->Disconnect(), S_OK);
  EXPECT_EQ(annotations_->Read(&start, &end, 2, handles.arg(), &data, &errors), E_FAIL);
  // The same two markers went through every call above, so one check at the end catches a write by
  // any of them.
  EXPECT_TRUE(IsUntouched(data));
  EXPECT_TRUE(IsUntouched(errors));
}

TEST_F(UpdateTest, ReadOfNoItemsGivesTwoEmptyArrays) {
  VARIANT start = DateArgument(kMarch1Noon);
  VARIANT end = DateArgument(kMarch2);
  // An array with lower bound 1 and no elements. A count of zero is a valid request, unlike the
  // negative count refused above.
  ClientArray handles(VT_I4, 1, 0);
  UniqueVariant data, errors;
  ASSERT_EQ(annotations_->Read(&start, &end, 0, handles.arg(), data.put(), errors.put()), S_OK);
  EXPECT_TRUE(ObjectsOf(*data.get()).empty());
  EXPECT_TRUE(LongsOf(*errors.get()).empty());
  // The call still reaches the server, since at(0) finds it, and it passes a non-null handle
  // pointer even with nothing to point at.
  EXPECT_FALSE(fakeAnnotations().calls().at(0).nullHandles);
}

}  // namespace
}  // namespace tvx::test
