// The sample historian's edits and annotations, driven through IOPCHDA_SyncUpdate and
// IOPCHDA_SyncAnnotations of a session, checked against the store and its modification log.
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <vector>

#include "TVXHDASim.h"
#include "com/owners.h"
#include "hda/hda_codes.h"
#include "opchda.h"
#include "sim/demo_plant.h"
#include "sim/history_store.h"
#include "sim/sim_server.h"
#include "support/leak_check.h"
#include "support/automation_arguments.h"

namespace {

using tvx::test::DoubleArgument;
using tvx::test::BstrArgument;

using namespace tvx::sim;
using namespace tvx::hda;
using tvx::com::ComPtr;
using tvx::com::OleString;
using tvx::com::UniqueBstr;
using tvx::com::UniqueTaskMem;

constexpr ULONGLONG kMinute = 60 * kTicksPerSecond;
// Boiler pressure has a value every minute from the demo start; Bench.Empty has none.
constexpr ULONGLONG kT0 = demo::kDemoStart + 10 * kMinute;

// The zeroed record leaves bString false, which marks the time as given by ftTime and not by a
// text.
OPCHDA_TIME TimeRecord(ULONGLONG ticks) {
  OPCHDA_TIME t{};
  t.ftTime = ToFileTime(ticks);
  return t;
}

// The record borrows the text without copying it, so the text must outlive the record; the tests
// pass literals. The cast is needed because szTime is declared non-const.
OPCHDA_TIME TextRecord(LPCWSTR text) {
  OPCHDA_TIME t{};
  t.bString = TRUE;
  t.szTime = const_cast<LPWSTR>(text);
  return t;
}

// Gives each test a session with a client name and handles to four items of the demo plant, and
// puts the shared history back afterwards so that the tests do not depend on their order.
class SimUpdateTest : public tvx::test::LeakCheckedTest {
 protected:
  void SetUp() override {
    LeakCheckedTest::SetUp();
    ASSERT_EQ(CTVXHDASimServer::Create(IID_IOPCHDA_Server, server_.put_void()), S_OK);
    ASSERT_EQ(server_->QueryInterface(IID_IOPCHDA_SyncUpdate, update_.put_void()), S_OK);
    ASSERT_EQ(server_->QueryInterface(IID_IOPCHDA_SyncAnnotations, annotations_.put_void()), S_OK);
    ComPtr<IOPCCommon> common;
    ASSERT_EQ(server_->QueryInterface(IID_IOPCCommon, common.put_void()), S_OK);
    // Set before the first edit, because this name is what the log and the annotations later show
    // as their user.
    ASSERT_EQ(common->SetClientName(OLESTR("unit-test client")), S_OK);
    const LPCWSTR ids[] = {demo::kBoilerPressure, demo::kBenchEmpty, demo::kSiteCalibration, demo::kTurbineMode};
    // The caller's own numbers for the items, in the order of ids. The annotation test gets them
    // back as hClient: 1 for the pressure item and 2 for the empty one.
    OPCHANDLE clients[] = {1, 2, 3, 4};
    UniqueTaskMem<OPCHANDLE> handles;
    UniqueTaskMem<HRESULT> errors;
    ASSERT_EQ(server_->GetItemHandles(4, const_cast<LPWSTR*>(ids), clients, handles.put(), errors.put()), S_OK);
    // The returned array is parallel to ids, so these indexes and the order of the list above must
    // change together.
    pressure_ = handles[0];
    empty_ = handles[1];
    readOnly_ = handles[2];
    mode_ = handles[3];
  }
  void TearDown() override {
    ComPtr<ITVXHDASimControl> control;
    ASSERT_EQ(server_->QueryInterface(IID_ITVXHDASimControl, control.put_void()), S_OK);
    // The history is held by the process-wide store and survives the session, so inserted values,
    // log entries and annotations would otherwise turn up in the next test.
    EXPECT_EQ(control->ResetHistory(), S_OK);
    control.reset();
    // The members live as long as the fixture object, so without these resets the session would
    // still be alive while the base class does its teardown.
    update_.reset();
    annotations_.reset();
    server_.reset();
    LeakCheckedTest::TearDown();
  }

  // Dereferences the lookup result at once, so it is meant for ids that the demo plant is known to
  // contain.
  static HistoryItem& Item(LPCOLESTR id) { return *HistoryStore::Instance().FindItem(id); }
  // The read lock ends with the call, which lets a test note the size as a baseline and then edit
  // the same item. A test that already holds the item's lock reads modifications directly instead.
  static size_t LogSize(LPCOLESTR id) {
    ReadLockedHistory history(Item(id));
    return history->modifications.size();
  }
  // The pointer leads into the history itself, so it may be used only while the caller's
  // ReadLockedHistory is in scope.
  static const StoredValue* ValueAt(const ItemHistory& history, ULONGLONG time) { return history.Find(time); }

  // Calls Insert, Replace or InsertReplace with the entries and returns the codes.
  enum class Method { kInsert, kReplace, kInsertReplace };
  // Entry k is made up of element k of every vector, and the number of handles sets the count, so
  // the other vectors must be at least as long. They are taken by value because the interface
  // wants non-const arrays. Text values stay with the caller; nothing here clears the variants.
  HRESULT Write(Method method, std::vector<OPCHANDLE> handles, std::vector<ULONGLONG> times,
                std::vector<VARIANT> values, std::vector<DWORD> qualities, std::vector<HRESULT>* codes) {
    std::vector<FILETIME> fileTimes;
    for (ULONGLONG t : times) fileTimes.push_back(ToFileTime(t));
    UniqueTaskMem<HRESULT> errors;
    const DWORD n = static_cast<DWORD>(handles.size());
    HRESULT hr = E_UNEXPECTED;
    switch (method) {
      case Method::kInsert:
        hr = update_->Insert(n, handles.data(), fileTimes.data(), values.data(), qualities.data(), errors.put());
        break;
      case Method::kReplace:
        hr = update_->Replace(n, handles.data(), fileTimes.data(), values.data(), qualities.data(), errors.put());
        break;
      case Method::kInsertReplace:
        hr = update_->InsertReplace(n, handles.data(), fileTimes.data(), values.data(), qualities.data(),
                                    errors.put());
        break;
    }
    codes->clear();
    // S_FALSE passes SUCCEEDED, so the codes of a partly refused call are copied too. After a real
    // failure there is no array to read and codes stays empty.
    if (SUCCEEDED(hr)) codes->assign(errors.get(), errors.get() + handles.size());
    return hr;
  }

  ComPtr<IOPCHDA_Server> server_;
  ComPtr<IOPCHDA_SyncUpdate> update_;
  ComPtr<IOPCHDA_SyncAnnotations> annotations_;
  OPCHANDLE pressure_ = 0, empty_ = 0, readOnly_ = 0, mode_ = 0;
};

TEST_F(SimUpdateTest, CapabilitiesCoverEveryEditAndBothAnnotationMembers) {
  DWORD capabilities = 0;
  EXPECT_EQ(update_->QueryCapabilities(&capabilities), S_OK);
  // Five bits for the five edits: insert, replace, insert-replace, delete raw and delete at time.
  // The 0x03 further down covers the two annotation members, read and insert.
  EXPECT_EQ(capabilities, 0x1Fu);
  EXPECT_EQ(annotations_->QueryCapabilities(&capabilities), S_OK);
  EXPECT_EQ(capabilities, 0x03u);
}

TEST_F(SimUpdateTest, InsertAppliesEntriesInOrderWithACodeEach) {
  // With the reading taken after the call it encloses the modification time, which the server
  // stamps itself.
  const FILETIME before = CurrentUtcFileTime();
  // The BSTRs stay with these owners, which outlive the call.
  UniqueBstr word(SysAllocString(OLESTR("abc")));
  UniqueBstr digits(SysAllocString(OLESTR("7.25")));
  std::vector<HRESULT> codes;
  // The same new time twice: the first inserts, the second finds it there.
  EXPECT_EQ(Write(Method::kInsert, {empty_, empty_, pressure_, 0xBAD, readOnly_, empty_, empty_},
                  {kT0, kT0, kT0, kT0, kT0, kT0 + kMinute, kT0 + 2 * kMinute},
                  {DoubleArgument(1.5), DoubleArgument(2.5), DoubleArgument(3), DoubleArgument(4), DoubleArgument(5), BstrArgument(word.get()), BstrArgument(digits.get())},
                  {0x00450040, 192, 192, 192, 192, 192, 192}, &codes),
            S_FALSE);
  // A refused entry does not stop those after it. Pressure already has a value at kT0, 0xBAD is no
  // handle, the calibration item may not be written, and "abc" is no number while "7.25" is. The
  // mixture makes the overall result S_FALSE.
  EXPECT_EQ(codes, (std::vector<HRESULT>{S_OK, OPC_E_DATAEXISTS, OPC_E_DATAEXISTS, OPC_E_INVALIDHANDLE,
                                         OPC_E_BADRIGHTS, OPC_E_BADTYPE, S_OK}));
  const FILETIME after = CurrentUtcFileTime();

  ReadLockedHistory history(Item(demo::kBenchEmpty));
  // Only the first and the last entry got through to this item, at kT0 and two minutes later. The
  // refused ones left neither a value nor, as checked below, a log entry.
  ASSERT_EQ(history->values.size(), 2u);
  const StoredValue* first = ValueAt(*history, kT0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->value, HistoryValue::Number(1.5));
  EXPECT_EQ(first->quality, 0x00450040u);  // all 32 bits kept
  EXPECT_EQ(ValueAt(*history, kT0 + 2 * kMinute)->value, HistoryValue::Number(7.25));  // a text coerced
  ASSERT_EQ(history->modifications.size(), 2u);
  const Modification& logged = history->modifications[0];
  EXPECT_EQ(logged.valueTime, kT0);
  EXPECT_EQ(logged.value, HistoryValue::Number(1.5));  // an insert logs the new value
  EXPECT_EQ(logged.quality, 0x00450040u);
  EXPECT_EQ(logged.editType, OPCHDA_INSERT);
  EXPECT_EQ(logged.user.Text(), OLESTR("unit-test client"));
  EXPECT_GE(logged.modificationTime, ToTicks(before));
  EXPECT_LE(logged.modificationTime, ToTicks(after));
}

TEST_F(SimUpdateTest, ReplaceAndInsertReplaceLogWhatTheySuperseded) {
  double previous = 0;
  DWORD previousQuality = 0;
  {
    // Notes the demo value before it is overwritten. The block gives the read lock back before the
    // edits below have to change the same item.
    ReadLockedHistory history(Item(demo::kBoilerPressure));
    ASSERT_TRUE(history->Find(kT0)->value.ToDouble(&previous));
    previousQuality = history->Find(kT0)->quality;
  }
  const size_t logBefore = LogSize(demo::kBoilerPressure);
  std::vector<HRESULT> codes;
  EXPECT_EQ(Write(Method::kReplace, {pressure_, empty_}, {kT0, kT0}, {DoubleArgument(9.5), DoubleArgument(1)},
                  {0x80000040, 192}, &codes),
            S_FALSE);
  // Replace needs an existing value. The empty item has none at kT0, so it is refused and adds
  // nothing to the log.
  EXPECT_EQ(codes, (std::vector<HRESULT>{S_OK, OPC_E_NODATAEXISTS}));
  // Insert-replace: a success either way, with the code that says which.
  EXPECT_EQ(Write(Method::kInsertReplace, {pressure_, pressure_}, {kT0, kT0 + 30 * kTicksPerSecond},
                  {DoubleArgument(10.5), DoubleArgument(11.5)}, {192, 192}, &codes),
            S_OK);
  // Pressure has values on whole minutes. The one at kT0 is therefore replaced, while half a
  // minute later there is nothing yet and the value is inserted.
  EXPECT_EQ(codes, (std::vector<HRESULT>{OPC_S_REPLACED, OPC_S_INSERTED}));

  ReadLockedHistory history(Item(demo::kBoilerPressure));
  EXPECT_EQ(history->Find(kT0)->value, HistoryValue::Number(10.5));
  EXPECT_EQ(history->Find(kT0 + 30 * kTicksPerSecond)->value, HistoryValue::Number(11.5));
  // Three entries for four attempts: the replace, the insert-replace that replaced and the one
  // that inserted. The refused replace went to another item and logged nothing.
  ASSERT_EQ(history->modifications.size(), logBefore + 3);
  const Modification& replaced = history->modifications[logBefore];
  EXPECT_EQ(replaced.editType, OPCHDA_REPLACE);
  EXPECT_EQ(replaced.value, HistoryValue::Number(previous));
  EXPECT_EQ(replaced.quality, previousQuality);
  const Modification& replacedAgain = history->modifications[logBefore + 1];
  EXPECT_EQ(replacedAgain.editType, OPCHDA_INSERTREPLACE);
  // The value of the moment and not the demo one: the first replace had put 9.5 there, and 10.5
  // then superseded it.
  EXPECT_EQ(replacedAgain.value, HistoryValue::Number(9.5));
  EXPECT_EQ(replacedAgain.quality, 0x80000040u);
  const Modification& inserted = history->modifications[logBefore + 2];
  EXPECT_EQ(inserted.editType, OPCHDA_INSERTREPLACE);
  // Nothing was superseded here, so the entry holds the new value, as for a plain insert. The edit
  // type is the same in both cases; it names the call and not its effect.
  EXPECT_EQ(inserted.value, HistoryValue::Number(11.5));
}

TEST_F(SimUpdateTest, DeletesRemoveAndLogTheValues) {
  // The lambda runs on the spot, so its read lock is released before the deletes begin.
  const size_t valuesBefore = [] {
    ReadLockedHistory history(Item(demo::kBoilerPressure));
    return history->values.size();
  }();
  const size_t logBefore = LogSize(demo::kBoilerPressure);
  // The second time is a single tick past an existing value: deleting at a time needs an exact
  // match and does not take the nearest one.
  FILETIME times[] = {ToFileTime(kT0), ToFileTime(kT0 + 1)};
  OPCHANDLE handles[] = {pressure_, pressure_};
  UniqueTaskMem<HRESULT> errors;
  EXPECT_EQ(update_->DeleteAtTime(2, handles, times, errors.put()), S_FALSE);
  EXPECT_EQ(errors[0], S_OK);
  EXPECT_EQ(errors[1], OPC_E_NODATAEXISTS);

  // [start, end): the values at +20 .. +24 minutes, not the one at +25.
  OPCHDA_TIME start = TimeRecord(kT0 + 10 * kMinute);
  // kT0 is ten minutes after the demo start, so this end, fifteen minutes further on, is the value
  // at +25 that has to survive.
  OPCHDA_TIME end = TimeRecord(kT0 + 15 * kMinute);
  // Equal to the start, and as the end is excluded such a range contains nothing, not even the
  // value at the start.
  OPCHDA_TIME emptyEnd = TimeRecord(kT0 + 10 * kMinute);
  OPCHANDLE items[] = {pressure_, empty_, readOnly_, 0xBAD};
  EXPECT_EQ(update_->DeleteRaw(&start, &end, 4, items, errors.put()), S_FALSE);
  EXPECT_EQ(errors[0], S_OK);
  EXPECT_EQ(errors[1], OPC_S_NODATA);
  EXPECT_EQ(errors[2], OPC_E_BADRIGHTS);
  EXPECT_EQ(errors[3], OPC_E_INVALIDHANDLE);
  // OPC_S_NODATA is a success code, so a call in which it is the only code returns S_OK. The
  // S_FALSE before came from the bad rights and the bad handle.
  EXPECT_EQ(update_->DeleteRaw(&start, &emptyEnd, 1, items, errors.put()), S_OK);
  EXPECT_EQ(errors[0], OPC_S_NODATA);

  ReadLockedHistory history(Item(demo::kBoilerPressure));
  // Six are gone: one from DeleteAtTime and the five at +20, +21, +22, +23 and +24 minutes.
  EXPECT_EQ(history->values.size(), valuesBefore - 6);
  EXPECT_EQ(history->Find(kT0), nullptr);
  EXPECT_EQ(history->Find(kT0 + 10 * kMinute), nullptr);
  EXPECT_EQ(history->Find(kT0 + 14 * kMinute), nullptr);
  EXPECT_NE(history->Find(kT0 + 15 * kMinute), nullptr);
  ASSERT_EQ(history->modifications.size(), logBefore + 6);
  // Every entry of the session's edits holds the one copy of its client name.
  const OleString& user = history->modifications[logBefore].user.Text();
  EXPECT_EQ(user, OLESTR("unit-test client"));
  for (size_t i = logBefore; i < history->modifications.size(); ++i) {
    EXPECT_EQ(history->modifications[i].editType, OPCHDA_DELETE);
    EXPECT_EQ(history->modifications[i].value.Type(), VT_R8);  // the value deleted
    // Compares the addresses of the characters, not the texts: equal names stored as separate
    // copies would fail here.
    EXPECT_EQ(history->modifications[i].user.Text().data(), user.data()) << i;
  }
  // Entries follow the order of the edits. The one at logBefore is the delete at kT0, and the
  // range starts right after it with its earliest value.
  EXPECT_EQ(history->modifications[logBefore + 1].valueTime, kT0 + 10 * kMinute);
}

TEST_F(SimUpdateTest, DeleteRawTakesRelativeTimesAndRefusesBadOnes) {
  // The demo history lies in the past: a range from a week after its end to now holds nothing.
  OPCHDA_TIME start = TextRecord(OLESTR("NOW-1D"));
  OPCHDA_TIME end = TextRecord(OLESTR("NOW"));
  OPCHDA_TIME bad = TextRecord(OLESTR("YESTERDAY"));
  OPCHANDLE items[] = {pressure_};
  UniqueTaskMem<HRESULT> errors;
  ASSERT_EQ(update_->DeleteRaw(&start, &end, 1, items, errors.put()), S_OK);
  EXPECT_EQ(errors[0], OPC_S_NODATA);
  const size_t logBefore = LogSize(demo::kBoilerPressure);
  EXPECT_EQ(update_->DeleteRaw(&bad, &end, 1, items, errors.put()), E_INVALIDARG);
  // A time that cannot be understood refuses the whole call before any item is looked at, so there
  // are no codes per item.
  EXPECT_EQ(errors.get(), nullptr);
  EXPECT_EQ(LogSize(demo::kBoilerPressure), logBefore);
}

TEST_F(SimUpdateTest, ResetHistoryPutsValuesAndLogBack) {
  std::vector<HRESULT> codes;
  // Gives the reset something to undo. The item has no demo values, so after the reset both its
  // values and its log must be empty.
  ASSERT_EQ(Write(Method::kInsert, {empty_}, {kT0}, {DoubleArgument(1)}, {192}, &codes), S_OK);
  ComPtr<ITVXHDASimControl> control;
  ASSERT_EQ(server_->QueryInterface(IID_ITVXHDASimControl, control.put_void()), S_OK);
  EXPECT_EQ(control->ResetHistory(), S_OK);
  ReadLockedHistory history(Item(demo::kBenchEmpty));
  EXPECT_TRUE(history->values.empty());
  EXPECT_TRUE(history->modifications.empty());
}

TEST_F(SimUpdateTest, ModifiedReadsReturnTheLoggedEdits) {
  std::vector<HRESULT> codes;
  // The quality has a bit above the low 16 to show the narrowing: 0x00010040 is stored whole but
  // is read back below as 0x0040.
  ASSERT_EQ(Write(Method::kInsert, {empty_}, {kT0}, {DoubleArgument(4)}, {0x00010040}, &codes), S_OK);
  ASSERT_EQ(Write(Method::kReplace, {empty_}, {kT0}, {DoubleArgument(5)}, {192}, &codes), S_OK);
  ComPtr<IOPCHDA_SyncRead> read;
  ASSERT_EQ(server_->QueryInterface(IID_IOPCHDA_SyncRead, read.put_void()), S_OK);
  OPCHDA_TIME start = TimeRecord(kT0);
  OPCHDA_TIME end = TimeRecord(kT0 + kMinute);
  OPCHANDLE items[] = {empty_};
  UniqueTaskMem<OPCHDA_MODIFIEDITEM> result;
  UniqueTaskMem<HRESULT> errors;
  // With 0 as the number of values both logged edits come back, so it sets no limit that would cut
  // the list short.
  ASSERT_EQ(read->ReadModified(&start, &end, 0, 1, items, result.put(), errors.put()), S_OK);
  OPCHDA_MODIFIEDITEM& got = result[0];
  ASSERT_EQ(got.dwCount, 2u);
  EXPECT_EQ(got.pEditType[0], OPCHDA_INSERT);
  EXPECT_EQ(got.pEditType[1], OPCHDA_REPLACE);
  EXPECT_EQ(got.pwQualities[0], 0x0040);  // the low 16 bits of the stored quality
  EXPECT_EQ(V_R8(&got.pvDataValues[1]), 4.0);  // what the replace superseded
  // The texts and variants have to be released before the arrays that hold their addresses. The
  // owner of result frees only the outer record, so the nested blocks are left to the caller.
  for (DWORD i = 0; i < got.dwCount; ++i) {
    EXPECT_EQ(OleString(got.szUser[i]), OLESTR("unit-test client"));
    VariantClear(&got.pvDataValues[i]);
    CoTaskMemFree(got.szUser[i]);
  }
  CoTaskMemFree(got.pftTimeStamps);
  CoTaskMemFree(got.pwQualities);
  CoTaskMemFree(got.pvDataValues);
  CoTaskMemFree(got.pftModificationTime);
  CoTaskMemFree(got.pEditType);
  CoTaskMemFree(got.szUser);
}

TEST_F(SimUpdateTest, AFailedCodeArrayChangesNothing) {
  TVX_REQUIRE_NATIVE_HOOKS();
  std::vector<HRESULT> codes;
  {
    // Makes the array of codes unobtainable. The call has to find that out before its first edit,
    // since afterwards it could no longer report what it had done.
    tvx::test::ScopedAllocationFailure failure(0);
    EXPECT_EQ(Write(Method::kInsert, {empty_}, {kT0}, {DoubleArgument(1)}, {192}, &codes), E_OUTOFMEMORY);
  }
  {
    tvx::test::ScopedAllocationFailure failure(0);
    // The range spans the whole demo history, so if the delete had begun despite the failure, the
    // value at the very start would be gone.
    OPCHDA_TIME start = TimeRecord(demo::kDemoStart);
    OPCHDA_TIME end = TimeRecord(demo::kDemoEnd);
    OPCHANDLE items[] = {pressure_};
    UniqueTaskMem<HRESULT> errors;
    EXPECT_EQ(update_->DeleteRaw(&start, &end, 1, items, errors.put()), E_OUTOFMEMORY);
  }
  // An insert that had gone ahead would have left a log entry for this item, which starts with
  // none.
  EXPECT_EQ(LogSize(demo::kBenchEmpty), 0u);
  ReadLockedHistory history(Item(demo::kBoilerPressure));
  EXPECT_NE(history->Find(demo::kDemoStart), nullptr);
}

TEST_F(SimUpdateTest, AnnotationsAreInsertedAndReadOverARange) {
  UniqueBstr note(SysAllocString(OLESTR("valve checked")));
  UniqueBstr second(SysAllocString(OLESTR("and again")));
  FILETIME valueTimes[] = {ToFileTime(kT0), ToFileTime(kT0), ToFileTime(kT0 + kMinute), ToFileTime(kT0)};
  FILETIME zero{};
  LPWSTR texts[] = {note.get(), second.get(), nullptr, note.get()};
  LPWSTR noUser = nullptr;
  OPCHDA_ANNOTATION records[4] = {};
  // Each record carries a single annotation for the value time given beside it. All four share a
  // zero annotation time and a null user, which leaves both to the server: it stamps the current
  // time and uses the session's client name.
  for (int k = 0; k < 4; ++k) records[k] = {0, 1, &valueTimes[k], &texts[k], &zero, &noUser};
  // Two at one time, one a minute later (its text null), one for an unknown handle.
  OPCHANDLE handles[] = {pressure_, pressure_, pressure_, 0xBAD};
  UniqueTaskMem<HRESULT> errors;
  const FILETIME before = CurrentUtcFileTime();
  ASSERT_EQ(annotations_->Insert(4, handles, valueTimes, records, errors.put()), S_FALSE);
  EXPECT_EQ(errors[0], S_OK);
  EXPECT_EQ(errors[2], S_OK);
  EXPECT_EQ(errors[3], OPC_E_INVALIDHANDLE);
  {
    // Those that name no user share the session's one copy of its client name.
    ReadLockedHistory history(Item(demo::kBoilerPressure));
    // Three of the four were stored; the one with the unknown handle has no item to go to.
    ASSERT_EQ(history->annotations.size(), 3u);
    for (const Annotation& a : history->annotations)
      EXPECT_EQ(a.user.Text().data(), history->annotations[0].user.Text().data());
  }

  OPCHDA_TIME start = TimeRecord(kT0);
  OPCHDA_TIME end = TimeRecord(kT0 + 2 * kMinute);
  OPCHANDLE read[] = {pressure_, empty_, 0xBAD};
  UniqueTaskMem<OPCHDA_ANNOTATION> result;
  ASSERT_EQ(annotations_->Read(&start, &end, 3, read, result.put(), errors.put()), S_FALSE);
  EXPECT_EQ(errors[0], S_OK);
  EXPECT_EQ(errors[1], OPC_S_NODATA);
  EXPECT_EQ(errors[2], OPC_E_INVALIDHANDLE);
  const OPCHDA_ANNOTATION& got = result[0];
  EXPECT_EQ(got.hClient, 1u);
  EXPECT_EQ(result[1].hClient, 2u);
  // Items without data and unknown handles get a record with a count of 0, so only the first
  // record has nested blocks to free.
  EXPECT_EQ(result[1].dwNumValues, 0u);
  EXPECT_EQ(result[2].dwNumValues, 0u);
  ASSERT_EQ(got.dwNumValues, 3u);
  // In value-time order, those at one time in the order they were inserted.
  EXPECT_EQ(OleString(got.szAnnotation[0]), OLESTR("valve checked"));
  EXPECT_EQ(OleString(got.szAnnotation[1]), OLESTR("and again"));
  // The annotation was inserted with a null text and comes back as an empty one, so a reader
  // always finds a string here.
  EXPECT_EQ(OleString(got.szAnnotation[2]), OLESTR(""));
  EXPECT_EQ(ToTicks(got.ftTimeStamps[1]), kT0);
  EXPECT_EQ(ToTicks(got.ftTimeStamps[2]), kT0 + kMinute);
  for (DWORD i = 0; i < 3; ++i) {
    EXPECT_EQ(OleString(got.szUser[i]), OLESTR("unit-test client"));
    // The zero time in the record was replaced with the time of the insert. Had it been stored as
    // given, it would lie far before this reading.
    EXPECT_GE(ToTicks(got.ftAnnotationTime[i]), ToTicks(before));
    CoTaskMemFree(got.szAnnotation[i]);
    CoTaskMemFree(got.szUser[i]);
  }
  // These addresses exist only in the record that result owns, so the blocks must be freed before
  // result is filled again below.
  CoTaskMemFree(got.ftTimeStamps);
  CoTaskMemFree(got.szAnnotation);
  CoTaskMemFree(got.ftAnnotationTime);
  CoTaskMemFree(got.szUser);

  // A range that ends at the first annotation's time holds none of them.
  OPCHDA_TIME early = TimeRecord(kT0 - kMinute);
  ASSERT_EQ(annotations_->Read(&early, &start, 1, read, result.put(), errors.put()), S_OK);
  // The former start now serves as the end, giving the range from kT0 less one minute up to but
  // not including kT0, where the first two annotations lie.
  EXPECT_EQ(errors[0], OPC_S_NODATA);
}

}  // namespace
