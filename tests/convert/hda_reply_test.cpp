// The owners of what an HDA server returns: every string, VARIANT and array of a filled record is
// given back (the leak check of every test proves it), the records of failed items are neither
// read nor freed, and a reply whose call failed frees only its arrays.
#include <cstring>
#include <utility>

#include <gtest/gtest.h>

#include "com/text.h"
#include "convert/hda_reply.h"
#include "support/leak_check.h"

namespace tvx::test {
namespace {

using convert::HdaItemReply;
using convert::HdaRecordArray;
using convert::TaskStringArray;

// Task memory for `count` elements, zeroed, as an HDA server allocates what it returns.
template <class T>
T* TaskArray(ULONG count) {
  void* block = CoTaskMemAlloc(count * sizeof(T));
  EXPECT_NE(block, nullptr);
  std::memset(block, 0, count * sizeof(T));
  return static_cast<T*>(block);
}

VARIANT* TextValues(ULONG count) {
  VARIANT* values = TaskArray<VARIANT>(count);
  for (ULONG i = 0; i < count; ++i) {
    values[i].vt = VT_BSTR;
    values[i].bstrVal = SysAllocString(OLESTR("value"));
  }
  return values;
}

LPWSTR* Texts(ULONG count) {
  LPWSTR* texts = TaskArray<LPWSTR>(count);
  for (ULONG i = 0; i < count; ++i) texts[i] = com::CopyToTaskString(OLESTR("text"));
  return texts;
}

void FillItem(OPCHDA_ITEM* item, DWORD count) {
  item->dwCount = count;
  item->pftTimeStamps = TaskArray<FILETIME>(count);
  item->pwQualities = TaskArray<WORD>(count);
  item->pvDataValues = TextValues(count);
}

// What a server call does with the two [out] pointers it is given (both taken before the call, as
// in a call's argument list).
template <class Record>
void Fill(HdaItemReply<Record>* reply, Record* records, HRESULT* errors) {
  Record** recordsOut = reply->records_put();
  HRESULT** errorsOut = reply->errors_put();
  *recordsOut = records;
  *errorsOut = errors;
}

// A record that a server left as it was because the item failed: its pointers are not to be
// touched (reading or freeing them would crash or corrupt the heap).
void FillGarbage(void* record, size_t size) { std::memset(record, 0xA5, size); }

class HdaReplyTest : public LeakCheckedTest {};

TEST_F(HdaReplyTest, ItemReplyClearsOnlyTheRecordsOfItemsThatSucceeded) {
  HdaItemReply<OPCHDA_ITEM> reply;
  OPCHDA_ITEM** records = reply.records_put();
  HRESULT** errors = reply.errors_put();
  // What the server call hands back: item 0 filled, item 1 failed (garbage), item 2 filled with
  // a success code other than S_OK, item 3 filled with no values.
  *records = TaskArray<OPCHDA_ITEM>(4);
  *errors = TaskArray<HRESULT>(4);
  FillItem(&(*records)[0], 2);
  FillGarbage(&(*records)[1], sizeof(OPCHDA_ITEM));
  FillItem(&(*records)[2], 1);
  (*errors)[0] = S_OK;
  (*errors)[1] = static_cast<HRESULT>(0xC0040001);
  (*errors)[2] = S_FALSE;
  (*errors)[3] = S_OK;
  reply.SetCount(4);

  EXPECT_EQ(reply.count(), 4u);
  EXPECT_TRUE(reply.Filled(0));
  EXPECT_FALSE(reply.Filled(1));
  EXPECT_TRUE(reply.Filled(2));
  EXPECT_TRUE(reply.Filled(3));
  EXPECT_EQ(reply.records()[2].dwCount, 1u);
  reply.reset();
  EXPECT_EQ(reply.records(), nullptr);
  EXPECT_EQ(reply.errors(), nullptr);
  EXPECT_EQ(reply.count(), 0u);
}

TEST_F(HdaReplyTest, EveryRecordKindIsClearedWhole) {
  {
    HdaItemReply<OPCHDA_ATTRIBUTE> reply;
    Fill(&reply, TaskArray<OPCHDA_ATTRIBUTE>(2), TaskArray<HRESULT>(2));
    OPCHDA_ATTRIBUTE& a = reply.records()[0];
    a.dwNumValues = 2;
    a.ftTimeStamps = TaskArray<FILETIME>(2);
    a.vAttributeValues = TextValues(2);
    FillGarbage(&reply.records()[1], sizeof(OPCHDA_ATTRIBUTE));
    reply.errors()[1] = E_FAIL;
    reply.SetCount(2);
  }
  {
    HdaItemReply<OPCHDA_MODIFIEDITEM> reply;
    Fill(&reply, TaskArray<OPCHDA_MODIFIEDITEM>(2), TaskArray<HRESULT>(2));
    OPCHDA_MODIFIEDITEM& m = reply.records()[1];
    m.dwCount = 3;
    m.pftTimeStamps = TaskArray<FILETIME>(3);
    m.pwQualities = TaskArray<WORD>(3);
    m.pvDataValues = TextValues(3);
    m.pftModificationTime = TaskArray<FILETIME>(3);
    m.pEditType = TaskArray<DWORD>(3);
    m.szUser = Texts(3);
    CoTaskMemFree(std::exchange(m.szUser[1], nullptr));  // a null string in the array is passed over
    FillGarbage(&reply.records()[0], sizeof(OPCHDA_MODIFIEDITEM));
    reply.errors()[0] = static_cast<HRESULT>(0xC0040007);
    reply.SetCount(2);
  }
  {
    HdaItemReply<OPCHDA_ANNOTATION> reply;
    Fill(&reply, TaskArray<OPCHDA_ANNOTATION>(1), TaskArray<HRESULT>(1));
    OPCHDA_ANNOTATION& n = reply.records()[0];
    n.dwNumValues = 2;
    n.ftTimeStamps = TaskArray<FILETIME>(2);
    n.szAnnotation = Texts(2);
    n.ftAnnotationTime = TaskArray<FILETIME>(2);
    n.szUser = Texts(2);
    reply.SetCount(1);
  }
  {
    HdaRecordArray<ONEVENTSTRUCT> events;
    *events.put() = TaskArray<ONEVENTSTRUCT>(2);
    ONEVENTSTRUCT& e = events[0];
    e.szSource = com::CopyToTaskString(OLESTR("source"));
    e.szMessage = com::CopyToTaskString(OLESTR("message"));
    e.szConditionName = com::CopyToTaskString(OLESTR("condition"));
    e.szSubconditionName = com::CopyToTaskString(OLESTR("sub"));
    e.szActorID = com::CopyToTaskString(OLESTR("actor"));
    e.dwNumEventAttrs = 2;
    e.pEventAttributes = TextValues(2);
    events.SetCount(2);  // the second record has only null pointers
    EXPECT_EQ(events.size(), 2u);
    EXPECT_EQ(events.data(), &events[0]);
  }
  // The leak check at the end proves every block above was given back.
}

TEST_F(HdaReplyTest, ClearingARecordZeroesWhatItFreed) {
  OPCHDA_ITEM item{};
  FillItem(&item, 2);
  convert::ClearHdaRecord(&item);
  EXPECT_EQ(item.dwCount, 0u);
  EXPECT_EQ(item.pftTimeStamps, nullptr);
  EXPECT_EQ(item.pwQualities, nullptr);
  EXPECT_EQ(item.pvDataValues, nullptr);
  convert::ClearHdaRecord(&item);  // a second clear does nothing
}

TEST_F(HdaReplyTest, FailedCallOrBrokenReplyFreesOnlyTheArrays) {
  {
    // The call failed: SetCount never came, so no record is read, whatever the server left.
    HdaItemReply<OPCHDA_ITEM> reply;
    Fill(&reply, TaskArray<OPCHDA_ITEM>(1), TaskArray<HRESULT>(1));
    FillGarbage(reply.records(), sizeof(OPCHDA_ITEM));
  }
  {
    // Success without an error array breaks the contract: which records are filled is not known,
    // so none is read.
    HdaItemReply<OPCHDA_ITEM> reply;
    Fill(&reply, TaskArray<OPCHDA_ITEM>(1), static_cast<HRESULT*>(nullptr));
    FillGarbage(reply.records(), sizeof(OPCHDA_ITEM));
    reply.SetCount(1);
    EXPECT_FALSE(reply.Filled(0));
  }
  {
    // Null arrays with a count: nothing to free.
    HdaItemReply<OPCHDA_ITEM> reply;
    reply.SetCount(3);
    HdaRecordArray<ONEVENTSTRUCT> events;
    events.SetCount(3);
  }
}

TEST_F(HdaReplyTest, TaskStringArrayFreesEachStringThenTheArray) {
  TaskStringArray strings;
  *strings.put() = Texts(3);
  CoTaskMemFree(std::exchange(strings[2], nullptr));
  strings.SetCount(3);
  EXPECT_EQ(com::OleString(strings[0]), OLESTR("text"));
  // put() for the next call gives the first reply back.
  LPWSTR** again = strings.put();
  EXPECT_EQ(*again, nullptr);
  *again = Texts(1);
  strings.SetCount(1);
}

}  // namespace
}  // namespace tvx::test
