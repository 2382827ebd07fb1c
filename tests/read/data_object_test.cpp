// The data result object on its own: made and filled from server records built here, then read
// through its vtable. The zone suites run once per zone (see CMakeLists.txt).
#include <string>

#include "convert/zone_fixture.h"
#include "read/opchda_data.h"
#include "read_fixture.h"
#include "support/automation_arguments.h"

namespace tvx::test {
namespace {

using read::MakeDataObject;

// Feeds item, attribute, modification and annotation records to MakeDataObject and checks what the
// resulting objects give back through their properties and Unpack methods. The records are built
// here from local arrays, and the tests change or free the source data afterwards where they need
// to show that the object holds its own copy. Most tests use a fixture that also compares the
// module lock count before and after, so objects must be released by the end of the test body. The
// zone tests at the end compare unpacked times, as text with milliseconds, with known local times.
std::string DateText(DATE date) {
  SYSTEMTIME st;
  return convert::DateToSystemTime(date, &st) ? TimeText(st) : std::string("invalid");
}

// The length comes from the BSTR itself, so embedded nulls are kept. A null BSTR and an empty one
// both give an empty string; tests that must tell them apart check the pointer first.
OleString Text(BSTR text) { return text ? OleString(text, SysStringLen(text)) : OleString(); }

// A null object gives an empty pointer. The result of the query is not passed on, so a caller that
// wants to report a missing interface tests the returned pointer.
ComPtr<IOPCHDA_DataDisp> AsData(const ComPtr<IDispatch>& object) {
  ComPtr<IOPCHDA_DataDisp> data;
  if (object) object.As(IID_IOPCHDA_DataDisp, &data);
  return data;
}

// Three values of an item: times, qualities, values.
struct ItemRecord {
  FILETIME times[3] = {Ft("2024-01-15 12:00:00.250"), Ft("2024-07-15 12:00:00.000"), Ft("2002-03-01 12:00:00.750")};
  // Qualities are 16-bit words that come out as signed VT_I2 elements: 0x1C0 stays 448, while
  // 0xFFFF reads back as -1.
  WORD qualities[3] = {192, 0x1C0, 0xFFFF};
  VARIANT values[3];
  OPCHDA_ITEM item{};
  // Owns the string that the second value refers to.
  UniqueBstr text{SysAllocString(OLESTR("seven"))};

  ItemRecord() {
    values[0] = DoubleArgument(1.5);
    VariantInit(&values[1]);
    values[1].vt = VT_BSTR;
    // Borrowed from the text member, which frees it. The values array must therefore not be
    // cleared with VariantClear, or the string would be freed twice.
    values[1].bstrVal = text.get();
    values[2] = DateArgument(LocalDate("2002-03-01 12:00:00.000"));
    // Client handle 17, aggregate 5 and three values. The pointers lead to this record's own
    // arrays, so a copied ItemRecord would still refer to the arrays of the original.
    item = OPCHDA_ITEM{17, 5, 3, times, qualities, values};
  }
};

// Adds a check of the module lock count to the leak check: whatever locks a test's objects take
// must be given back when they are released.
class DataObjectTest : public LeakCheckedTest {
 protected:
  void SetUp() override {
    LeakCheckedTest::SetUp();
    // A baseline is taken instead of expecting zero, so locks held before the test do not matter.
    moduleLocks_ = com::ModuleLockCount();
  }
  void TearDown() override {
    // The locals of the test body are destroyed by now, so an object still holding a lock here has
    // a reference too many.
    EXPECT_EQ(com::ModuleLockCount(), moduleLocks_);
    LeakCheckedTest::TearDown();
  }
  LONG moduleLocks_ = 0;
};

// The order matters: the expected table further down fills these fields by position.
struct Properties {
  LONG count, aggregate, attribute, client;
};
Properties PropertiesOf(IOPCHDA_DataDisp* data) {
  // -7 is none of the values the tests expect, so a getter that answers S_OK without writing its
  // output is noticed. -1 would not do, because it is a real answer for a property the record kind
  // does not have.
  Properties p{-7, -7, -7, -7};
  EXPECT_EQ(data->get_Count(&p.count), S_OK);
  EXPECT_EQ(data->get_Aggregate(&p.aggregate), S_OK);
  EXPECT_EQ(data->get_Attribute(&p.attribute), S_OK);
  EXPECT_EQ(data->get_ClientHandle(&p.client), S_OK);
  return p;
}

// Which Unpack answers: each is tried, and every one but the object's own gives E_FAIL with
// its outputs untouched.
struct UnpackAnswers {
  HRESULT data, attribute, modification, annotation;
};
// Calls the four Unpack methods in turn on one set of outputs. Before each call the outputs are
// marked as untouched again, so a write by one method cannot be mistaken for a write by the next.
UnpackAnswers TryEveryUnpack(IOPCHDA_DataDisp* data) {
  // Six is the largest number of outputs, needed by UnpackModification; the other methods use the
  // first two, three or four.
  VARIANT o[6];
  for (VARIANT& v : o) v = UntouchedOutput();
  UnpackAnswers answers{};
  answers.data = data->UnpackData(&o[0], &o[1], &o[2]);
  // The condition on the result makes the loop run only after a failed call; after a success the
  // outputs are meant to be filled.
  for (int i = 0; i < 3 && FAILED(answers.data); ++i) EXPECT_TRUE(IsUntouched(o[i]));
  for (VARIANT& v : o) {
    // Outputs that a successful call filled own an array and are cleared before they are
    // overwritten. The marker values are simply replaced.
    if (!IsUntouched(v)) VariantClear(&v);
    v = UntouchedOutput();
  }
  answers.attribute = data->UnpackAttribute(&o[0], &o[1]);
  for (int i = 0; i < 2 && FAILED(answers.attribute); ++i) EXPECT_TRUE(IsUntouched(o[i]));
  for (VARIANT& v : o) {
    if (!IsUntouched(v)) VariantClear(&v);
    v = UntouchedOutput();
  }
  answers.modification = data->UnpackModification(&o[0], &o[1], &o[2], &o[3], &o[4], &o[5]);
  for (int i = 0; i < 6 && FAILED(answers.modification); ++i) EXPECT_TRUE(IsUntouched(o[i]));
  for (VARIANT& v : o) {
    if (!IsUntouched(v)) VariantClear(&v);
    v = UntouchedOutput();
  }
  answers.annotation = data->UnpackAnnotation(&o[0], &o[1], &o[2], &o[3]);
  for (int i = 0; i < 4 && FAILED(answers.annotation); ++i) EXPECT_TRUE(IsUntouched(o[i]));
  for (VARIANT& v : o) {
    // No further call follows, so the outputs are only cleared and not marked again.
    if (!IsUntouched(v)) VariantClear(&v);
  }
  return answers;
}

TEST_F(DataObjectTest, EachKindReportsItsSectionAndUnpacksOnlyThat) {
  ItemRecord raw;
  FILETIME t[2] = {Ft("2024-01-01 00:00:00.000"), Ft("2024-01-02 00:00:00.000")};
  WORD q[2] = {192, 192};
  VARIANT v[2] = {DoubleArgument(1), DoubleArgument(2)};
  FILETIME m[2] = {Ft("2024-02-01 00:00:00.000"), Ft("2024-02-02 00:00:00.000")};
  DWORD e[2] = {2, 3};
  // The null second text must be accepted both as a user name and as an annotation text.
  LPWSTR texts[2] = {const_cast<LPWSTR>(OLESTR("a")), nullptr};
  const OPCHDA_ATTRIBUTE attribute{21, 2, 13, t, v};
  const OPCHDA_MODIFIEDITEM modification{22, 2, t, q, v, m, e, texts};
  // The same two strings serve as annotation texts and as user names, and m holds the annotation
  // times.
  const OPCHDA_ANNOTATION annotation{23, 2, t, texts, m, texts};

  ComPtr<IDispatch> objects[4];
  ASSERT_EQ(MakeDataObject(raw.item, &objects[0]), S_OK);
  ASSERT_EQ(MakeDataObject(attribute, &objects[1]), S_OK);
  ASSERT_EQ(MakeDataObject(modification, &objects[2]), S_OK);
  ASSERT_EQ(MakeDataObject(annotation, &objects[3]), S_OK);
  // Each live object holds one module lock, so four objects raise the count by four.
  EXPECT_EQ(com::ModuleLockCount(), moduleLocks_ + 4);

  struct Expected {
    Properties properties;
    UnpackAnswers answers;
  };
  // Each row gives count, aggregate, attribute and client handle, then the answers of UnpackData,
  // UnpackAttribute, UnpackModification and UnpackAnnotation. Only an item has an aggregate and
  // only an attribute record has an attribute id; the other kinds answer -1. The S_OK entries form
  // a diagonal because each kind unpacks through one method only.
  const Expected expected[4] = {
      {{3, 5, -1, 17}, {S_OK, E_FAIL, E_FAIL, E_FAIL}},
      {{2, -1, 13, 21}, {E_FAIL, S_OK, E_FAIL, E_FAIL}},
      {{2, -1, -1, 22}, {E_FAIL, E_FAIL, S_OK, E_FAIL}},
      {{2, -1, -1, 23}, {E_FAIL, E_FAIL, E_FAIL, S_OK}},
  };
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    ComPtr<IOPCHDA_DataDisp> data = AsData(objects[k]);
    ASSERT_TRUE(data);
    const Properties p = PropertiesOf(data.get());
    EXPECT_EQ(p.count, expected[k].properties.count);
    EXPECT_EQ(p.aggregate, expected[k].properties.aggregate);
    EXPECT_EQ(p.attribute, expected[k].properties.attribute);
    EXPECT_EQ(p.client, expected[k].properties.client);
    const UnpackAnswers a = TryEveryUnpack(data.get());
    EXPECT_EQ(a.data, expected[k].answers.data);
    EXPECT_EQ(a.attribute, expected[k].answers.attribute);
    EXPECT_EQ(a.modification, expected[k].answers.modification);
    EXPECT_EQ(a.annotation, expected[k].answers.annotation);
  }
}

TEST_F(DataObjectTest, AnObjectWithoutValuesUnpacksNothing) {
  // With a count of zero, null arrays are accepted and the object is made. Even the Unpack method
  // of its own kind then answers E_FAIL.
  const OPCHDA_ITEM empty{4, 2, 0, nullptr, nullptr, nullptr};
  const OPCHDA_ANNOTATION none{4, 0, nullptr, nullptr, nullptr, nullptr};
  for (bool annotation : {false, true}) {
    ComPtr<IDispatch> object;
    ASSERT_EQ(annotation ? MakeDataObject(none, &object) : MakeDataObject(empty, &object), S_OK);
    ComPtr<IOPCHDA_DataDisp> data = AsData(object);
    EXPECT_EQ(PropertiesOf(data.get()).count, 0);
    const UnpackAnswers a = TryEveryUnpack(data.get());
    EXPECT_EQ(a.data, E_FAIL);
    EXPECT_EQ(a.attribute, E_FAIL);
    EXPECT_EQ(a.modification, E_FAIL);
    EXPECT_EQ(a.annotation, E_FAIL);
  }
}

TEST_F(DataObjectTest, NullOutputPointersAreRefused) {
  ItemRecord raw;
  ComPtr<IDispatch> object;
  ASSERT_EQ(MakeDataObject(raw.item, &object), S_OK);
  ComPtr<IOPCHDA_DataDisp> data = AsData(object);
  EXPECT_EQ(data->get_Count(nullptr), E_INVALIDARG);
  EXPECT_EQ(data->get_Aggregate(nullptr), E_INVALIDARG);
  EXPECT_EQ(data->get_Attribute(nullptr), E_INVALIDARG);
  EXPECT_EQ(data->get_ClientHandle(nullptr), E_INVALIDARG);
  // The two outputs are shared by all the refused calls below, and some calls pass the same one
  // twice. That works because a refusal must come before anything is written, so one check at the
  // end covers every call.
  VARIANT a = UntouchedOutput(), b = UntouchedOutput();
  // The null pointer stands last in one call and first in the next, so the method has to check its
  // outputs before it fills the first of them.
  EXPECT_EQ(data->UnpackData(&a, &b, nullptr), E_INVALIDARG);
  EXPECT_EQ(data->UnpackData(nullptr, &a, &b), E_INVALIDARG);
  EXPECT_EQ(data->UnpackAttribute(&a, nullptr), E_INVALIDARG);
  EXPECT_EQ(data->UnpackAnnotation(&a, &b, &a, nullptr), E_INVALIDARG);
  EXPECT_EQ(data->UnpackModification(&a, &b, &a, &b, &a, nullptr), E_INVALIDARG);
  EXPECT_TRUE(IsUntouched(a));
  EXPECT_TRUE(IsUntouched(b));
}

TEST_F(DataObjectTest, UnpackDataHandsOutIndependentCopies) {
  ItemRecord raw;
  ComPtr<IDispatch> object;
  ASSERT_EQ(MakeDataObject(raw.item, &object), S_OK);
  ComPtr<IOPCHDA_DataDisp> data = AsData(object);
  UniqueVariant values, times, qualities;
  ASSERT_EQ(data->UnpackData(values.get(), times.get(), qualities.get()), S_OK);
  EXPECT_EQ(values.get()->vt, VT_ARRAY | VT_VARIANT);
  EXPECT_EQ(times.get()->vt, VT_ARRAY | VT_DATE);
  EXPECT_EQ(qualities.get()->vt, VT_ARRAY | VT_I2);
  for (const VARIANT* v : {values.get(), times.get(), qualities.get()}) {
    // The arrays are one-based: three values have the indices 1 to 3, which is why ElementOf is
    // called with 1 for the first.
    EXPECT_EQ(ShapeOf(*v).lower, 1);
    EXPECT_EQ(ShapeOf(*v).count, 3);
  }
  EXPECT_EQ(ElementOf<SHORT>(*qualities.get(), 1), 192);
  // The WORD 0xFFFF has the same bits as the SHORT -1.
  EXPECT_EQ(ElementOf<SHORT>(*qualities.get(), 3), static_cast<SHORT>(-1));
  UniqueVariant first;
  *first.get() = ElementOf<VARIANT>(*values.get(), 1);
  EXPECT_EQ(first.get()->vt, VT_R8);
  EXPECT_EQ(first.get()->dblVal, 1.5);
  UniqueVariant second;
  *second.get() = ElementOf<VARIANT>(*values.get(), 2);
  ASSERT_EQ(second.get()->vt, VT_BSTR);
  EXPECT_EQ(Text(second.get()->bstrVal), OLESTR("seven"));
  // A different pointer with the same text shows that the string was copied and not shared with
  // the server record.
  EXPECT_NE(second.get()->bstrVal, raw.text.get());

  // A second set is independent of the first, which is destroyed before it is read.
  UniqueVariant values2, times2, qualities2;
  ASSERT_EQ(data->UnpackData(values2.get(), times2.get(), qualities2.get()), S_OK);
  // Each call builds new arrays. Destroying the first set before reading the second would expose
  // any storage the two had in common.
  EXPECT_NE(values2.get()->parray, values.get()->parray);
  values.reset();
  times.reset();
  UniqueVariant again;
  *again.get() = ElementOf<VARIANT>(*values2.get(), 2);
  EXPECT_EQ(Text(again.get()->bstrVal), OLESTR("seven"));
}

TEST_F(DataObjectTest, RecordsWithoutTheirArraysAreRefused) {
  FILETIME t[1] = {Ft("2024-01-01 00:00:00.000")};
  WORD q[1] = {192};
  VARIANT v[1] = {DoubleArgument(1)};
  DWORD e[1] = {1};
  ComPtr<IDispatch> object;
  // Each record claims one value but lacks one of its three arrays: the times, the qualities or
  // the values.
  const OPCHDA_ITEM items[] = {{1, 0, 1, nullptr, q, v}, {1, 0, 1, t, nullptr, v}, {1, 0, 1, t, q, nullptr}};
  for (const OPCHDA_ITEM& item : items) EXPECT_EQ(MakeDataObject(item, &object), E_FAIL);
  EXPECT_EQ(MakeDataObject(OPCHDA_ATTRIBUTE{1, 1, 1, t, nullptr}, &object), E_FAIL);
  // A modification also needs its modification times and its edit types. This record lacks the
  // first, the next one the second.
  EXPECT_EQ(MakeDataObject(OPCHDA_MODIFIEDITEM{1, 1, t, q, v, nullptr, e, nullptr}, &object), E_FAIL);
  EXPECT_EQ(MakeDataObject(OPCHDA_MODIFIEDITEM{1, 1, t, q, v, t, nullptr, nullptr}, &object), E_FAIL);
  EXPECT_EQ(MakeDataObject(OPCHDA_ANNOTATION{1, 1, t, nullptr, nullptr, nullptr}, &object), E_FAIL);
  // None of the refused calls may have left an object behind.
  EXPECT_FALSE(object);
  // A value by reference whose target is missing.
  VARIANT dangling;
  VariantInit(&dangling);
  // The values array itself is present here, so the refusal depends on looking through the
  // reference at its target.
  dangling.vt = VT_BYREF | VT_VARIANT;
  dangling.pvarVal = nullptr;
  EXPECT_EQ(MakeDataObject(OPCHDA_ITEM{1, 0, 1, t, q, &dangling}, &object), E_FAIL);
  // Null user names and texts are allowed: they come out empty.
  EXPECT_EQ(MakeDataObject(OPCHDA_MODIFIEDITEM{1, 1, t, q, v, t, e, nullptr}, &object), S_OK);
}

TEST_F(DataObjectTest, ValuesByReferenceAreCopiedWithTheirContent) {
  FILETIME t[2] = {Ft("2024-01-01 00:00:00.000"), Ft("2024-01-01 00:00:01.000")};
  WORD q[2] = {192, 192};
  UniqueBstr text(SysAllocString(OLESTR("by reference")));
  VARIANT targets[2];
  targets[0] = DoubleArgument(4.25);
  VariantInit(&targets[1]);
  targets[1].vt = VT_BSTR;
  targets[1].bstrVal = text.get();
  VARIANT v[2];
  VariantInit(&v[0]);
  // The two values cover both forms of reference: one points to a whole VARIANT, the other
  // directly to a BSTR. Both must come out as plain values without VT_BYREF.
  v[0].vt = VT_BYREF | VT_VARIANT;
  v[0].pvarVal = &targets[0];
  VariantInit(&v[1]);
  v[1].vt = VT_BYREF | VT_BSTR;
  // Points into targets[1], which itself only borrows the string from text.
  v[1].pbstrVal = &targets[1].bstrVal;
  ComPtr<IDispatch> object;
  ASSERT_EQ(MakeDataObject(OPCHDA_ITEM{1, 0, 2, t, q, v}, &object), S_OK);
  text.reset();  // the server's memory is gone; the object kept its own copy
  // If the object still referred to the target, the value read below would be 0 instead of 4.25.
  // From here on targets[1] holds a freed string and must not be read or cleared.
  targets[0].dblVal = 0;
  UniqueVariant values, times, qualities;
  ASSERT_EQ(AsData(object)->UnpackData(values.get(), times.get(), qualities.get()), S_OK);
  UniqueVariant a, b;
  *a.get() = ElementOf<VARIANT>(*values.get(), 1);
  *b.get() = ElementOf<VARIANT>(*values.get(), 2);
  EXPECT_EQ(a.get()->vt, VT_R8);
  EXPECT_EQ(a.get()->dblVal, 4.25);
  ASSERT_EQ(b.get()->vt, VT_BSTR);
  EXPECT_EQ(Text(b.get()->bstrVal), OLESTR("by reference"));
}

TEST_F(DataObjectTest, ModificationsAndAnnotationsUnpackEveryArray) {
  FILETIME t[2] = {Ft("2024-01-01 00:00:00.000"), Ft("2024-01-01 00:00:01.000")};
  FILETIME m[2] = {Ft("2024-03-01 10:00:00.000"), Ft("2024-03-01 11:00:00.000")};
  WORD q[2] = {192, 24};
  VARIANT v[2] = {DoubleArgument(1), DoubleArgument(2)};
  DWORD e[2] = {2, 4};
  LPWSTR users[2] = {const_cast<LPWSTR>(OLESTR("alice")), nullptr};
  ComPtr<IDispatch> modified;
  ASSERT_EQ(MakeDataObject(OPCHDA_MODIFIEDITEM{9, 2, t, q, v, m, e, users}, &modified), S_OK);
  UniqueVariant o[6];
  ASSERT_EQ(AsData(modified)->UnpackModification(o[0].get(), o[1].get(), o[2].get(), o[3].get(), o[4].get(),
                                                 o[5].get()),
            S_OK);
  // The outputs come in the order times, qualities, values, modification times, edit types, users.
  // Edit types are DWORDs in the record and VT_I4 in the array.
  const VARTYPE types[6] = {VT_DATE, VT_I2, VT_VARIANT, VT_DATE, VT_I4, VT_BSTR};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(o[i].get()->vt, VT_ARRAY | types[i]) << i;
    EXPECT_EQ(ShapeOf(*o[i].get()).lower, 1);
    EXPECT_EQ(ShapeOf(*o[i].get()).count, 2);
  }
  EXPECT_EQ(ElementOf<SHORT>(*o[1].get(), 2), 24);
  EXPECT_EQ(ElementOf<LONG>(*o[4].get(), 1), 2);
  EXPECT_EQ(ElementOf<LONG>(*o[4].get(), 2), 4);
  // The strings are taken into owners, which free them at the end of the test.
  UniqueBstr alice(ElementOf<BSTR>(*o[5].get(), 1));
  UniqueBstr nobody(ElementOf<BSTR>(*o[5].get(), 2));
  EXPECT_EQ(Text(alice.get()), OLESTR("alice"));
  // The null name must become an empty BSTR, not a null one. A length or text comparison alone
  // could not show the difference, so the pointer is checked first.
  ASSERT_NE(nobody.get(), nullptr);
  EXPECT_EQ(nobody.length(), 0u);
  // The expected value goes through the same conversion to local time, so the test holds in
  // whatever zone it runs.
  EXPECT_EQ(ElementOf<DATE>(*o[3].get(), 2), convert::FileTimeToLocalDate(m[1]));

  // A null array of names comes out as empty strings, and so do null texts.
  LPWSTR texts[2] = {nullptr, const_cast<LPWSTR>(OLESTR("note"))};
  ComPtr<IDispatch> annotated;
  ASSERT_EQ(MakeDataObject(OPCHDA_ANNOTATION{9, 2, t, texts, m, nullptr}, &annotated), S_OK);
  UniqueVariant a[4];
  ASSERT_EQ(AsData(annotated)->UnpackAnnotation(a[0].get(), a[1].get(), a[2].get(), a[3].get()), S_OK);
  // The texts come first here, although the record itself starts with the times. Annotation times
  // and users follow.
  const VARTYPE annotationTypes[4] = {VT_BSTR, VT_DATE, VT_DATE, VT_BSTR};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(a[i].get()->vt, VT_ARRAY | annotationTypes[i]) << i;
  UniqueBstr first(ElementOf<BSTR>(*a[0].get(), 1));
  UniqueBstr second(ElementOf<BSTR>(*a[0].get(), 2));
  UniqueBstr user(ElementOf<BSTR>(*a[3].get(), 2));
  ASSERT_NE(first.get(), nullptr);
  EXPECT_EQ(first.length(), 0u);
  EXPECT_EQ(Text(second.get()), OLESTR("note"));
  ASSERT_NE(user.get(), nullptr);
  EXPECT_EQ(user.length(), 0u);
  EXPECT_EQ(ElementOf<DATE>(*a[1].get(), 1), convert::FileTimeToLocalDate(t[0]));
  EXPECT_EQ(ElementOf<DATE>(*a[2].get(), 1), convert::FileTimeToLocalDate(m[0]));
}

// Taking over an item's arrays: the record is left empty (nothing for its owner to free), a value
// by reference becomes its content; a refused record stays whole.
TEST_F(DataObjectTest, AdoptingAnItemTakesItsArraysOver) {
  // The arrays come from the task allocator because the object takes them over and has to free
  // them; arrays on the stack would not do. Passing the record by pointer selects this form, while
  // the other tests pass it by reference and keep their arrays.
  auto* times = static_cast<FILETIME*>(CoTaskMemAlloc(2 * sizeof(FILETIME)));
  auto* qualities = static_cast<WORD*>(CoTaskMemAlloc(2 * sizeof(WORD)));
  auto* values = static_cast<VARIANT*>(CoTaskMemAlloc(2 * sizeof(VARIANT)));
  times[0] = Ft("2024-01-01 00:00:00.000");
  times[1] = Ft("2024-01-01 00:00:01.000");
  qualities[0] = qualities[1] = 192;
  UniqueBstr text(SysAllocString(OLESTR("referred to")));
  values[0] = DoubleArgument(3.0);
  VariantInit(&values[1]);
  values[1].vt = VT_BYREF | VT_BSTR;
  // The reference points to the slot inside text, so text stays the owner of the string and
  // resetting it later takes the target away.
  values[1].pbstrVal = text.put();
  *values[1].pbstrVal = SysAllocString(OLESTR("referred to"));
  OPCHDA_ITEM item{5, 2, 2, times, qualities, values};

  // A reference without a target is refused, and the record stays as it was.
  VARIANT saved = values[1];
  // Only the second value is spoiled. The first is valid, so the refusal must not leave the record
  // partly taken over.
  values[1].pvarVal = nullptr;
  values[1].vt = VT_BYREF | VT_VARIANT;
  ComPtr<IDispatch> object;
  EXPECT_EQ(MakeDataObject(&item, &object), E_FAIL);
  EXPECT_EQ(item.dwCount, 2u);
  EXPECT_EQ(item.pvDataValues, values);
  // The good reference is put back so that the same record can be adopted next.
  values[1] = saved;

  ASSERT_EQ(MakeDataObject(&item, &object), S_OK);
  // From here the three arrays belong to the object. The local pointers still hold the old
  // addresses and must not be used or freed.
  EXPECT_EQ(item.dwCount, 0u);
  EXPECT_EQ(item.pftTimeStamps, nullptr);
  EXPECT_EQ(item.pwQualities, nullptr);
  EXPECT_EQ(item.pvDataValues, nullptr);
  text.reset();  // what the reference pointed to is gone
  UniqueVariant v, t, q;
  ASSERT_EQ(AsData(object)->UnpackData(v.get(), t.get(), q.get()), S_OK);
  UniqueVariant second;
  *second.get() = ElementOf<VARIANT>(*v.get(), 2);
  ASSERT_EQ(second.get()->vt, VT_BSTR);
  EXPECT_EQ(Text(second.get()->bstrVal), OLESTR("referred to"));
  LONG aggregate = 0;
  AsData(object)->get_Aggregate(&aggregate);
  // The plain fields are carried over along with the arrays: the aggregate is the 2 given in the
  // record.
  EXPECT_EQ(aggregate, 2);
}

// A VT_DATE value that is no FILETIME (before 1601) cannot be converted and is handed out as it is.
TEST_F(DataObjectTest, AnUnconvertibleDateValueComesOutUnchanged) {
  FILETIME t[1] = {Ft("2024-01-01 00:00:00.000")};
  WORD q[1] = {192};
  // FILETIME counts from 1601, so a date in 1500 has no counterpart to convert through.
  const DATE old = LocalDate("1500-06-01 12:00:00.000");
  VARIANT v[1] = {DateArgument(old)};
  ComPtr<IDispatch> object;
  ASSERT_EQ(MakeDataObject(OPCHDA_ITEM{1, 0, 1, t, q, v}, &object), S_OK);
  UniqueVariant values, times, qualities;
  ASSERT_EQ(AsData(object)->UnpackData(values.get(), times.get(), qualities.get()), S_OK);
  // A plain VARIANT is enough here, since a VT_DATE owns nothing that would have to be cleared.
  const VARIANT value = ElementOf<VARIANT>(*values.get(), 1);
  EXPECT_EQ(value.vt, VT_DATE);
  // Exact equality is right for this floating-point value because it must be passed on without any
  // arithmetic.
  EXPECT_EQ(value.date, old);
}

// ---- Times in real zones ----

class TokyoData : public InZone<Tokyo> {};
// Berlin changes its offset at 01:00 UTC in spring and in autumn.
class BerlinData : public InZone<Berlin> {};
// New York changes at 02:00 local time, which is 07:00 UTC in March and 06:00 UTC in November.
class NewYorkData : public InZone<NewYork> {};

// Tokyo is nine hours ahead of UTC all year, so 12:00:00.250 must come out as 21:00:00.250 with
// its milliseconds kept.
TEST_F(TokyoData, TimesAndDateValuesComeOutLocalWithMilliseconds) {
  ItemRecord raw;
  ComPtr<IDispatch> object;
  ASSERT_EQ(MakeDataObject(raw.item, &object), S_OK);
  UniqueVariant values, times, qualities;
  ASSERT_EQ(AsData(object)->UnpackData(values.get(), times.get(), qualities.get()), S_OK);
  EXPECT_EQ(DateText(ElementOf<DATE>(*times.get(), 1)), "2024-01-15 21:00:00.250");
  EXPECT_EQ(DateText(ElementOf<DATE>(*times.get(), 3)), "2002-03-01 21:00:00.750");
  // The VT_DATE value, a UTC time, comes out local too.
  EXPECT_EQ(DateText(ElementOf<VARIANT>(*values.get(), 3).date), "2002-03-01 21:00:00.000");

  // The same value as an attribute value is handed out unchanged.
  const OPCHDA_ATTRIBUTE attribute{1, 1, 2, raw.times, &raw.values[2]};
  // The record holds one value, so the pointer to the third VARIANT serves as an array of one. Its
  // timestamp is still converted to local time; only the value keeps 12:00.
  ASSERT_EQ(MakeDataObject(attribute, &object), S_OK);
  UniqueVariant attributeValues, attributeTimes;
  ASSERT_EQ(AsData(object)->UnpackAttribute(attributeValues.get(), attributeTimes.get()), S_OK);
  EXPECT_EQ(DateText(ElementOf<VARIANT>(*attributeValues.get(), 1).date), "2002-03-01 12:00:00.000");
  EXPECT_EQ(DateText(ElementOf<DATE>(*attributeTimes.get(), 1)), "2024-01-15 21:00:00.250");
}

// Values on both sides of a change of offset, each with the offset of its own instant.
void ExpectTimesAcross(const std::vector<std::pair<const char*, const char*>>& cases) {
  // Each case pairs a UTC time with the local time expected for it. One modification record
  // carries every case three times: as timestamp, as modification time and as VT_DATE value.
  std::vector<FILETIME> times;
  std::vector<WORD> qualities(cases.size(), 192);
  for (const auto& c : cases) times.push_back(Ft(c.first));
  // Modification times and VT_DATE values convert the same way.
  std::vector<DWORD> edits(cases.size(), 1);
  std::vector<VARIANT> dateValues;
  for (const auto& c : cases) {
    SYSTEMTIME st = ParseTime(c.first);
    DATE utc = 0;
    // The DATE is made from the UTC fields without a zone conversion, so any shift seen later
    // comes from the object.
    convert::SystemTimeToDate(st, &utc);
    dateValues.push_back(DateArgument(utc));
  }
  const DWORD n = static_cast<DWORD>(cases.size());
  ComPtr<IDispatch> object;
  // The same array is passed for timestamps and modification times. The null array of user names
  // is allowed.
  ASSERT_EQ(MakeDataObject(OPCHDA_MODIFIEDITEM{1, n, times.data(), qualities.data(), dateValues.data(), times.data(),
                                               edits.data(), nullptr},
                           &object),
            S_OK);
  UniqueVariant o[6];
  ASSERT_EQ(AsData(object)->UnpackModification(o[0].get(), o[1].get(), o[2].get(), o[3].get(), o[4].get(),
                                              o[5].get()),
            S_OK);
  for (LONG k = 1; k <= static_cast<LONG>(n); ++k) {
    // The unpacked arrays count from 1 and the cases from 0, so element k belongs to case k - 1.
    const char* expected = cases[k - 1].second;
    EXPECT_EQ(DateText(ElementOf<DATE>(*o[0].get(), k)), expected) << cases[k - 1].first;
    EXPECT_EQ(DateText(ElementOf<DATE>(*o[3].get(), k)), expected) << cases[k - 1].first;
    EXPECT_EQ(DateText(ElementOf<VARIANT>(*o[2].get(), k).date), expected) << cases[k - 1].first;
  }
}

TEST_F(BerlinData, TimesAcrossBothChangesOfOffset) {
  // In March the offset goes from +1 to +2 hours: one millisecond after 01:59:59.999 it is 03:00.
  // In October it goes back, so 00:59:59.999 UTC gives 02:59:59.999 and 01:00 UTC gives 02:00. The
  // local hour from 2 to 3 occurs twice, so the offset has to be chosen from the UTC instant; the
  // local time could not decide it.
  ExpectTimesAcross({
      {"2024-03-31 00:59:59.999", "2024-03-31 01:59:59.999"},
      {"2024-03-31 01:00:00.000", "2024-03-31 03:00:00.000"},
      {"2024-10-27 00:59:59.999", "2024-10-27 02:59:59.999"},
      {"2024-10-27 01:00:00.000", "2024-10-27 02:00:00.000"},
      {"2024-10-27 02:00:00.125", "2024-10-27 03:00:00.125"},
      {"1980-01-01 00:00:00.000", "1980-01-01 01:00:00.000"},
  });
}

TEST_F(NewYorkData, TimesAcrossBothChangesOfOffset) {
  // The offset is -5 hours in winter and -4 in summer. In November 05:59:59.999 UTC is still
  // 01:59:59.999, and a millisecond later it is 01:00 again. The last case crosses into the
  // previous year: 03:00 minus five hours is 22:00 on 31 December.
  ExpectTimesAcross({
      {"2024-03-10 06:59:59.999", "2024-03-10 01:59:59.999"},
      {"2024-03-10 07:00:00.000", "2024-03-10 03:00:00.000"},
      {"2024-11-03 05:59:59.999", "2024-11-03 01:59:59.999"},
      {"2024-11-03 06:00:00.000", "2024-11-03 01:00:00.000"},
      {"2025-01-01 03:00:00.500", "2024-12-31 22:00:00.500"},
  });
}

}  // namespace
}  // namespace tvx::test
