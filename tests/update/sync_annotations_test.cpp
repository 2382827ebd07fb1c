// The annotation tear-off against the fake HDA server.
#include "update/update_fixture.h"

namespace tvx::test {
namespace {

constexpr DATE kMarch1Noon = 37316.5;
constexpr DATE kMarch2 = 37317.0;

TEST_F(UpdateTest, AnnotationCapabilitiesPassTheMask) {
  fakeAnnotations().script().capabilities = 0x03;
  LONG capabilities = -7;
  EXPECT_EQ(annotations_->get_Capabilities(&capabilities), S_OK);
  EXPECT_EQ(capabilities, 0x03);
  EXPECT_EQ(annotations_->get_Capabilities(nullptr), E_INVALIDARG);
  fakeAnnotations().script().result = E_ACCESSDENIED;
  capabilities = -7;
  EXPECT_EQ(annotations_->get_Capabilities(&capabilities), E_ACCESSDENIED);
  EXPECT_EQ(capabilities, -7);
}

TEST_F(UpdateTest, InsertSendsOneAnnotationPerItem) {
  ClientArray handles = ClientArray::Longs({3, 4});
  ClientArray times = ClientArray::Dates({kMarch1Noon, kMarch2});
  // A null text goes as an empty string: an in-process historian may not expect a null.
  ClientArray texts = ClientArray::Strings({OLESTR("valve checked"), nullptr});
  fakeAnnotations().script().insertErrors = {S_OK, static_cast<HRESULT>(0xC0040001)};
  fakeAnnotations().script().result = S_FALSE;
  UniqueVariant errors;
  ASSERT_EQ(annotations_->Insert(2, handles.arg(), times.arg(), texts.arg(), errors.put()), S_OK);
  EXPECT_EQ(LongsOf(*errors.get()), (std::vector<LONG>{0, static_cast<LONG>(0xC0040001)}));

  const FakeAnnotationsCall call = fakeAnnotations().calls().at(0);
  EXPECT_EQ(call.method, FakeAnnotationsCall::Method::kInsert);
  EXPECT_EQ(call.handles, (std::vector<OPCHANDLE>{3, 4}));
  ASSERT_EQ(call.timeStamps.size(), 2u);
  ASSERT_EQ(call.records.size(), 2u);
  const DATE dates[] = {kMarch1Noon, kMarch2};
  const OleString expectedTexts[] = {OLESTR("valve checked"), OLESTR("")};
  for (size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    const RecordedAnnotation& record = call.records[k];
    EXPECT_TRUE(SameFileTime(call.timeStamps[k], UtcFileTime(dates[k])));
    EXPECT_EQ(record.count, 1u);
    EXPECT_EQ(record.clientHandle, 0u);
    ASSERT_FALSE(record.nullTimeStamps || record.nullTexts || record.nullAnnotationTimes || record.nullUsers);
    EXPECT_TRUE(SameFileTime(record.timeStamps.at(0), UtcFileTime(dates[k])));
    ASSERT_TRUE(record.texts.at(0).has_value());
    EXPECT_EQ(*record.texts.at(0), expectedTexts[k]);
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
  ClientArray zeroBasedTimes = ClientArray::Dates({kMarch1Noon, kMarch2}, 0);
  struct Row {
    const char* what;
    LONG count;
    VARIANT handles, times, texts;
  };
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
    VARIANT errors = Untouched();
    EXPECT_EQ(annotations_->Insert(row.count, row.handles, row.times, row.texts, &errors), E_INVALIDARG);
    EXPECT_TRUE(IsUntouched(errors));
  }
  EXPECT_EQ(annotations_->Insert(2, handles.arg(), times.arg(), texts.arg(), nullptr), E_INVALIDARG);
  EXPECT_TRUE(fakeAnnotations().calls().empty());
}

TEST_F(UpdateTest, InsertFailuresAndBrokenRepliesLeaveTheErrorArgumentAlone) {
  ClientArray handles = ClientArray::Longs({3});
  ClientArray times = ClientArray::Dates({kMarch1Noon});
  ClientArray texts = ClientArray::Strings({OLESTR("a")});
  VARIANT errors = Untouched();
  fakeAnnotations().script().result = static_cast<HRESULT>(0xC0040006);
  EXPECT_EQ(annotations_->Insert(1, handles.arg(), times.arg(), texts.arg(), &errors),
            static_cast<HRESULT>(0xC0040006));
  fakeAnnotations().script().result = S_OK;
  fakeAnnotations().script().nullErrors = true;
  EXPECT_EQ(annotations_->Insert(1, handles.arg(), times.arg(), texts.arg(), &errors), E_FAIL);
  EXPECT_TRUE(IsUntouched(errors));

  ASSERT_EQ(server_->Disconnect(), S_OK);
  EXPECT_EQ(annotations_->Insert(1, handles.arg(), times.arg(), texts.arg(), &errors), E_FAIL);
  LONG capabilities = -7;
  EXPECT_EQ(annotations_->get_Capabilities(&capabilities), E_FAIL);
  EXPECT_EQ(capabilities, -7);
  EXPECT_TRUE(IsUntouched(errors));
}

}  // namespace
}  // namespace tvx::test
