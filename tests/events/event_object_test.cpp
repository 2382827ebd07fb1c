// The event record object filled from one record: every property, read-only copies, the null and
// empty cases, and allocation failures.
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <vector>

#include <gtest/gtest.h>

#include "com/module_lock.h"
#include "com/owners.h"
#include "events/tvxhda_event.h"
#include "fake/fake_event_search.h"
#include "support/leak_check.h"
#include "support/time_text.h"

namespace tvx::test {
namespace {

using com::ComPtr;
using com::UniqueBstr;
using com::UniqueVariant;
using events::CTVXHDAEvent;
using Text = std::basic_string<OLECHAR>;

// SysStringLen reads the length stored with the BSTR, so embedded null characters stay in the
// comparison. A null BSTR becomes empty text, which hides the difference between null and empty
// from callers.
Text TextOf(BSTR text) { return text ? Text(text, SysStringLen(text)) : Text(); }

// Create hands out an IDispatch, which is queried here for the interface the tests call. A failure
// is recorded but does not stop the test: the result is then an empty pointer, so callers check it
// before using it.
ComPtr<ITVXHDA_EventDisp> MakeEvent(const ONEVENTSTRUCT& record) {
  ComPtr<IDispatch> dispatch;
  EXPECT_EQ(CTVXHDAEvent::Create(record, dispatch.put()), S_OK);
  ComPtr<ITVXHDA_EventDisp> event;
  if (dispatch) {
    EXPECT_EQ(dispatch.As(IID_ITVXHDA_EventDisp, &event), S_OK);
  }
  return event;
}

LONG Flag(ITVXHDA_EventDisp* event, HRESULT (STDMETHODCALLTYPE ITVXHDA_EventDisp::*getter)(LONG*)) {
  // No test in this file expects -7, so a getter that returns S_OK without writing its output
  // shows up as a wrong value.
  LONG value = -7;
  EXPECT_EQ((event->*getter)(&value), S_OK);
  return value;
}

Text TextProperty(ITVXHDA_EventDisp* event, HRESULT (STDMETHODCALLTYPE ITVXHDA_EventDisp::*getter)(BSTR*)) {
  UniqueBstr text;
  EXPECT_EQ((event->*getter)(text.put()), S_OK);
  // TextOf turns null into empty text, so without this check a null BSTR would pass for an empty
  // property.
  EXPECT_NE(text.get(), nullptr) << "a text property is never a null BSTR";
  return TextOf(text.get());
}

// The module lock count is read after the base set-up and compared before the base tear-down. By
// then the locals of the test body are destroyed, so a difference means that the body left a lock
// behind.
class EventObject : public LeakCheckedTest {
 protected:
  void SetUp() override {
    LeakCheckedTest::SetUp();
    locks_ = com::ModuleLockCount();
  }
  void TearDown() override {
    EXPECT_EQ(com::ModuleLockCount(), locks_);
    LeakCheckedTest::TearDown();
  }
  LONG locks_ = 0;
};

// A record that owns nothing: texts and attributes live in the test.
struct RecordFixture {
  OLECHAR source[32] = OLESTR("Plant.Boiler.Temperature");
  OLECHAR message[32] = OLESTR("Temperature high");
  OLECHAR condition[16] = OLESTR("HighTemp");
  OLECHAR actor[16] = OLESTR("operator1");
  VARIANT attributes[3];
  // This member owns the string and attributes[1] only borrows it. The attributes are therefore
  // not cleared with VariantClear, which would free the string a second time.
  UniqueBstr attributeText{SysAllocString(OLESTR("limit"))};
  ONEVENTSTRUCT record{};

  // The record points into this fixture's own arrays, so the fixture must outlive each use of the
  // record. A copied fixture would hold a record that still points into the original.
  RecordFixture() {
    for (VARIANT& v : attributes) VariantInit(&v);
    V_VT(&attributes[0]) = VT_I4;
    V_I4(&attributes[0]) = 42;
    V_VT(&attributes[1]) = VT_BSTR;
    V_BSTR(&attributes[1]) = attributeText.get();
    V_VT(&attributes[2]) = VT_R8;
    V_R8(&attributes[2]) = 2.5;
    // Both masks carry two bits (0x0081 is 0x0080 + 0x0001, 0x0003 is 0x0002 + 0x0001), so a
    // getter that compared the whole mask with its bit, instead of testing that bit, would read 0
    // here.
    record.wChangeMask = 0x0081;
    record.wNewState = 0x0003;
    record.szSource = source;
    record.ftTime = UtcFileTime("2024-01-15 08:30:00.000");
    record.szMessage = message;
    record.dwEventType = 4;
    record.dwEventCategory = 12;
    record.dwSeverity = 700;
    record.szConditionName = condition;
    // The one text left null: it has to read as empty text, and it is why the allocation test
    // counts four texts and not five.
    record.szSubconditionName = nullptr;
    record.wQuality = 0x00C0;
    // A value other than 0 and 1 shows that the property passes the number on and does not reduce
    // it to a flag.
    record.bAckRequired = 5;
    record.ftActiveTime = UtcFileTime("2024-01-15 08:29:59.000");
    record.dwCookie = 0x80000001u;
    record.dwNumEventAttrs = 3;
    record.pEventAttributes = attributes;
    record.szActorID = actor;
  }
};

TEST_F(EventObject, EveryPropertyComesFromTheRecord) {
  RecordFixture f;
  ComPtr<ITVXHDA_EventDisp> event = MakeEvent(f.record);
  ASSERT_TRUE(event);
  EXPECT_EQ(TextProperty(event.get(), &ITVXHDA_EventDisp::get_Source), Text(OLESTR("Plant.Boiler.Temperature")));
  EXPECT_EQ(TextProperty(event.get(), &ITVXHDA_EventDisp::get_Message), Text(OLESTR("Temperature high")));
  EXPECT_EQ(TextProperty(event.get(), &ITVXHDA_EventDisp::get_ConditionName), Text(OLESTR("HighTemp")));
  EXPECT_EQ(TextProperty(event.get(), &ITVXHDA_EventDisp::get_SubConditionName), Text());
  EXPECT_EQ(TextProperty(event.get(), &ITVXHDA_EventDisp::get_ActorID), Text(OLESTR("operator1")));
  EXPECT_EQ(Flag(event.get(), &ITVXHDA_EventDisp::get_EventCategory), 12);
  EXPECT_EQ(Flag(event.get(), &ITVXHDA_EventDisp::get_Severity), 700);
  EXPECT_EQ(Flag(event.get(), &ITVXHDA_EventDisp::get_Quality), 192);
  EXPECT_EQ(Flag(event.get(), &ITVXHDA_EventDisp::get_AckRequired), 5);
  // The cookie is a DWORD in the record and a LONG in the property. With the top bit set, the same
  // 32 bits read as -2147483647, and no range check may refuse them.
  EXPECT_EQ(Flag(event.get(), &ITVXHDA_EventDisp::get_Cookie), static_cast<LONG>(0x80000001u));
  // Change mask 0x0081: active state and attribute; new state 0x0003: enabled and active.
  EXPECT_EQ(Flag(event.get(), &ITVXHDA_EventDisp::get_ChangeActiveState), 1);
  EXPECT_EQ(Flag(event.get(), &ITVXHDA_EventDisp::get_ChangeAttribute), 1);
  EXPECT_EQ(Flag(event.get(), &ITVXHDA_EventDisp::get_ChangeAckState), 0);
  EXPECT_EQ(Flag(event.get(), &ITVXHDA_EventDisp::get_ChangeMessage), 0);
  EXPECT_EQ(Flag(event.get(), &ITVXHDA_EventDisp::get_ConditionEnabled), 1);
  EXPECT_EQ(Flag(event.get(), &ITVXHDA_EventDisp::get_ConditionActive), 1);
  EXPECT_EQ(Flag(event.get(), &ITVXHDA_EventDisp::get_ConditionAcknowledged), 0);

  // The attribute values, copies in record order at indices 1..3; changing the array handed out
  // changes nothing inside the object.
  for (int round = 0; round < 2; ++round) {
    // Each round asks the object for a new array. The second round must find 42 again although the
    // first one wrote 0 into its copy.
    UniqueVariant values;
    ASSERT_EQ(event->get_OpcEventAttributeIDs(values.put()), S_OK);
    ASSERT_EQ(V_VT(values.get()), VT_ARRAY | VT_VARIANT);
    SAFEARRAY* array = V_ARRAY(values.get());
    LONG lower = 0, upper = 0;
    ASSERT_EQ(SafeArrayGetLBound(array, 1, &lower), S_OK);
    ASSERT_EQ(SafeArrayGetUBound(array, 1, &upper), S_OK);
    EXPECT_EQ(lower, 1);
    EXPECT_EQ(upper, 3);
    VARIANT* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(array, reinterpret_cast<void**>(&data)), S_OK);
    // The data pointer starts at the first element whatever the lower bound is, so data[0] is the
    // element a client reads at index 1.
    EXPECT_EQ(V_VT(&data[0]), VT_I4);
    EXPECT_EQ(V_I4(&data[0]), 42);
    ASSERT_EQ(V_VT(&data[1]), VT_BSTR);
    EXPECT_EQ(TextOf(V_BSTR(&data[1])), Text(OLESTR("limit")));
    // Equal text at a different address shows that the string was duplicated. A shared pointer
    // would be freed both by the array and by the fixture.
    EXPECT_NE(V_BSTR(&data[1]), f.attributeText.get());
    EXPECT_EQ(V_VT(&data[2]), VT_R8);
    EXPECT_EQ(V_R8(&data[2]), 2.5);
    V_I4(&data[0]) = 0;  // the client's copy
    // The lock has to be given back before the variant goes away, because a locked SAFEARRAY
    // cannot be destroyed.
    SafeArrayUnaccessData(array);
  }
}

// One event is made per row with a single bit set, and all eleven flags are read from it, 121
// reads in total. This finds a getter that tests a wrong bit as well as one that looks in the
// wrong mask.
TEST_F(EventObject, EachMaskBitSetsExactlyItsFlag) {
  using Getter = HRESULT (STDMETHODCALLTYPE ITVXHDA_EventDisp::*)(LONG*);
  struct Row {
    bool change;  // a bit of the change mask (else of the new state)
    WORD bit;
    Getter getter;
  };
  const Row rows[] = {
      {true, 0x0001, &ITVXHDA_EventDisp::get_ChangeActiveState},
      {true, 0x0002, &ITVXHDA_EventDisp::get_ChangeAckState},
      {true, 0x0004, &ITVXHDA_EventDisp::get_ChangeEnableState},
      {true, 0x0008, &ITVXHDA_EventDisp::get_ChangeQuality},
      {true, 0x0010, &ITVXHDA_EventDisp::get_ChangeServerity},
      {true, 0x0020, &ITVXHDA_EventDisp::get_ChangeSubCondition},
      {true, 0x0040, &ITVXHDA_EventDisp::get_ChangeMessage},
      {true, 0x0080, &ITVXHDA_EventDisp::get_ChangeAttribute},
      {false, 0x0001, &ITVXHDA_EventDisp::get_ConditionEnabled},
      {false, 0x0002, &ITVXHDA_EventDisp::get_ConditionActive},
      {false, 0x0004, &ITVXHDA_EventDisp::get_ConditionAcknowledged},
  };
  for (const Row& row : rows) {
    ONEVENTSTRUCT record{};
    (row.change ? record.wChangeMask : record.wNewState) = row.bit;
    ComPtr<ITVXHDA_EventDisp> event = MakeEvent(record);
    ASSERT_TRUE(event);
    for (const Row& other : rows) {
      SCOPED_TRACE(::testing::Message() << (row.change ? "change " : "state ") << row.bit << " read as "
                                        << (other.change ? "change " : "state ") << other.bit);
      // Rows are told apart by address because the bit alone is ambiguous: 0x0001 stands in the
      // table once for the change mask and once for the new state.
      EXPECT_EQ(Flag(event.get(), other.getter), &other == &row ? 1 : 0);
    }
  }
}

TEST_F(EventObject, AnEmptyRecordReadsAsEmptyTextsAndNoAttributes) {
  RecordFixture f;
  ONEVENTSTRUCT record{};
  record.dwNumEventAttrs = 3;  // a count without an array: no attributes
  const ONEVENTSTRUCT* records[] = {&record};
  // A shallow copy: its text and attribute pointers still lead into f, which has to stay alive as
  // long as this record is used.
  ONEVENTSTRUCT zeroCount = f.record;
  zeroCount.dwNumEventAttrs = 0;  // an array with a zero count
  // The cast gives both list elements the same pointer type; without it the element type of the
  // braced list could not be deduced.
  for (const ONEVENTSTRUCT* r : {records[0], static_cast<const ONEVENTSTRUCT*>(&zeroCount)}) {
    ComPtr<ITVXHDA_EventDisp> event = MakeEvent(*r);
    ASSERT_TRUE(event);
    UniqueVariant values;
    ASSERT_EQ(event->get_OpcEventAttributeIDs(values.put()), S_OK);
    ASSERT_EQ(V_VT(values.get()), VT_ARRAY | VT_VARIANT);
    LONG lower = 0, upper = 0;
    ASSERT_EQ(SafeArrayGetLBound(V_ARRAY(values.get()), 1, &lower), S_OK);
    ASSERT_EQ(SafeArrayGetUBound(V_ARRAY(values.get()), 1, &upper), S_OK);
    EXPECT_EQ(lower, 1);
    // Bounds 1 to 0 describe an array without elements (0 - 1 + 1 = 0), so a client loop from the
    // lower to the upper bound runs zero times.
    EXPECT_EQ(upper, 0);
  }
  ComPtr<ITVXHDA_EventDisp> event = MakeEvent(record);
  // The active time is in the list too: a zero FILETIME has to read as empty text, not as a date
  // in 1601.
  for (auto getter : {&ITVXHDA_EventDisp::get_Source, &ITVXHDA_EventDisp::get_Message,
                      &ITVXHDA_EventDisp::get_ConditionName, &ITVXHDA_EventDisp::get_SubConditionName,
                      &ITVXHDA_EventDisp::get_ActorID, &ITVXHDA_EventDisp::get_FileTimeActive}) {
    EXPECT_EQ(TextProperty(event.get(), getter), Text());
  }
}

TEST_F(EventObject, AttributesPassedByReferenceAreCopiedWithTheirContent) {
  UniqueBstr text(SysAllocString(OLESTR("by reference")));
  LONG number = 17;
  VARIANT attributes[2];
  VariantInit(&attributes[0]);
  VariantInit(&attributes[1]);
  V_VT(&attributes[0]) = VT_BYREF | VT_I4;
  V_I4REF(&attributes[0]) = &number;
  // A by-reference BSTR needs the address of a BSTR variable. This one holds a second copy of the
  // pointer; the string still belongs to text.
  BSTR held = text.get();
  V_VT(&attributes[1]) = VT_BYREF | VT_BSTR;
  V_BSTRREF(&attributes[1]) = &held;
  ONEVENTSTRUCT record{};
  record.dwNumEventAttrs = 2;
  record.pEventAttributes = attributes;
  ComPtr<ITVXHDA_EventDisp> event = MakeEvent(record);
  number = 0;  // the object keeps what the record held at the fill
  UniqueVariant values;
  ASSERT_EQ(event->get_OpcEventAttributeIDs(values.put()), S_OK);
  VARIANT* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(V_ARRAY(values.get()), reinterpret_cast<void**>(&data)), S_OK);
  // The type comes back without VT_BYREF and the value is 17, not the 0 written after the fill, so
  // the reference was resolved while the object was being made.
  EXPECT_EQ(V_VT(&data[0]), VT_I4);
  EXPECT_EQ(V_I4(&data[0]), 17);
  ASSERT_EQ(V_VT(&data[1]), VT_BSTR);
  EXPECT_EQ(TextOf(V_BSTR(&data[1])), Text(OLESTR("by reference")));
  SafeArrayUnaccessData(V_ARRAY(values.get()));
}

// The null calls cover different kinds of output, among them BSTR, DATE, LONG and VARIANT, and
// Create itself. The interface check includes one that the object must refuse.
TEST_F(EventObject, AnswersItsInterfacesAndRefusesNullOutputs) {
  RecordFixture f;
  ComPtr<ITVXHDA_EventDisp> event = MakeEvent(f.record);
  ComPtr<IUnknown> unknown;
  ComPtr<IDispatch> dispatch;
  ComPtr<IConnectionPointContainer> other;
  EXPECT_EQ(event.As(IID_IUnknown, &unknown), S_OK);
  EXPECT_EQ(event.As(IID_IDispatch, &dispatch), S_OK);
  EXPECT_EQ(event.As(IID_IConnectionPointContainer, &other), E_NOINTERFACE);
  EXPECT_EQ(event->get_Source(nullptr), E_INVALIDARG);
  EXPECT_EQ(event->get_Time(nullptr), E_INVALIDARG);
  EXPECT_EQ(event->get_Severity(nullptr), E_INVALIDARG);
  EXPECT_EQ(event->get_OpcEventAttributeIDs(nullptr), E_INVALIDARG);
  EXPECT_EQ(event->get_ConditionActive(nullptr), E_INVALIDARG);
  EXPECT_EQ(event->get_ActiveTime(nullptr), E_INVALIDARG);
  EXPECT_EQ(event->get_FileTimeActive(nullptr), E_INVALIDARG);
  EXPECT_EQ(CTVXHDAEvent::Create(f.record, nullptr), E_INVALIDARG);
}

// Native hooks: every allocation of the fill and of the getters fails in turn. The fill then
// gives E_OUTOFMEMORY and no object; a getter gives E_OUTOFMEMORY and leaves its output alone.
TEST_F(EventObject, AllocationFailuresAreReportedNeverHidden) {
  TVX_REQUIRE_NATIVE_HOOKS();
  RecordFixture f;
  int failures = 0;
  // n is the zero-based number of the allocation that fails. The loop ends at the first n that the
  // fill does not reach; 100 only bounds it.
  for (LONG n = 0; n < 100; ++n) {
    const LONG before = AllocationCount();
    ComPtr<IDispatch> dispatch;
    HRESULT hr;
    {
      // The scope holds nothing but the call under test, so the allocations of the expectations
      // below fall outside the injected failure.
      ScopedAllocationFailure failure(n);
      hr = CTVXHDAEvent::Create(f.record, dispatch.put());
    }
    // A failed attempt counts as well: with n = 0 the first one gives 1 > 0. A fill with five
    // allocations is reached for n = 4 (5 > 4) but not for n = 5, where it must succeed.
    const bool reached = AllocationCount() - before > n;
    if (!reached) {
      EXPECT_EQ(hr, S_OK);
      break;
    }
    ++failures;
    EXPECT_EQ(hr, E_OUTOFMEMORY) << "allocation " << n;
    EXPECT_FALSE(dispatch);
  }
  // Guards against an empty pass: if no allocation were seen, the loop would stop at n = 0 without
  // having tested a failure.
  EXPECT_GE(failures, 5);  // four texts and the attribute string

  ComPtr<ITVXHDA_EventDisp> event = MakeEvent(f.record);
  for (LONG n = 0; n < 3; ++n) {
    // A marker that is compared but never dereferenced; it shows whether a failing getter wrote to
    // its output.
    BSTR text = reinterpret_cast<BSTR>(0x1);
    VARIANT values;
    VariantInit(&values);
    V_VT(&values) = VT_I2;
    {
      ScopedAllocationFailure failure(n);
      const HRESULT source = event->get_Source(&text);
      // Returning a non-empty text takes at least one allocation, so n = 0 has to fail. For a
      // larger n the getter may finish before the failure is due.
      EXPECT_TRUE(source == E_OUTOFMEMORY || (source == S_OK && n > 0));
      if (source == S_OK) SysFreeString(text);
      else EXPECT_EQ(text, reinterpret_cast<BSTR>(0x1));
    }
    {
      ScopedAllocationFailure failure(n);
      const HRESULT hr = event->get_OpcEventAttributeIDs(&values);
      if (hr == S_OK) VariantClear(&values);
      else {
        EXPECT_EQ(hr, E_OUTOFMEMORY);
        EXPECT_EQ(V_VT(&values), VT_I2);
      }
    }
    {
      ScopedAllocationFailure failure(n);
      // The marker is set again because a successful get_Source above leaves text pointing to a
      // freed string.
      text = reinterpret_cast<BSTR>(0x1);
      const HRESULT hr = event->get_FileTimeActive(&text);
      if (hr == S_OK) SysFreeString(text);
      else {
        EXPECT_EQ(hr, E_OUTOFMEMORY);
        EXPECT_EQ(text, reinterpret_cast<BSTR>(0x1));
      }
    }
  }
}

}  // namespace
}  // namespace tvx::test
