// The sample historian's store: the demo plant, lookups, locked access and reset.
#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

#include "hda/hda_codes.h"
#include "sim/demo_plant.h"
#include "sim/history_store.h"
#include "support/leak_check.h"

namespace {

using namespace tvx::sim;
using tvx::com::OleString;

// Tests the demo plant's shared store: what it loads, how items are found, what a reset restores,
// and how the lock guards keep threads apart. Tests that use the shared store see the same
// HistoryStore instance, so TearDown resets its history to keep one test's changes out of the
// next. Histories are read through ReadLockedHistory and changed through WriteLockedHistory, and a
// guard's scope decides how long the lock is held. The test of first locks builds new items of its
// own, and the last test only converts values to and from VARIANTs.
class HistoryStoreTest : public tvx::test::LeakCheckedTest {
 protected:
  // The reset runs before the base TearDown, so that whatever a test added to the shared store is
  // given up before the leak check ends.
  void TearDown() override {
    HistoryStore::Instance().ResetHistory();
    LeakCheckedTest::TearDown();
  }
  HistoryStore& store_ = HistoryStore::Instance();
};

TEST_F(HistoryStoreTest, DemoPlantHasAWeekOfOrderedHistoryInAHierarchy) {
  ASSERT_GE(store_.ItemCount(), 24u);
  bool sawText = false, sawBoolean = false, sawStepped = false, sawReadOnly = false;
  bool sawBad = false, sawUncertain = false;
  for (size_t i = 0; i < store_.ItemCount(); ++i) {
    HistoryItem* item = store_.ItemAt(i);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Index(), i);
    EXPECT_EQ(store_.FindItem(item->ItemId().c_str()), item);
    EXPECT_EQ(item->ItemId().compare(0, 6, OLESTR("Plant.")), 0);
    EXPECT_GT(item->BranchLength(), 0u);
    const ItemAttributes& a = item->Attributes();
    sawText |= a.dataType == VT_BSTR;
    sawBoolean |= a.dataType == VT_BOOL;
    sawStepped |= a.stepped;
    sawReadOnly |= a.readOnly;
    ReadLockedHistory history(*item);
    // Starting at 1 pairs each value with the one before it, and an empty history skips the loop.
    // The comparison is strict, so two values with the same time fail as well.
    for (size_t k = 1; k < history->values.size(); ++k)
      ASSERT_LT(history->values[k - 1].time, history->values[k].time) << "item " << i;
    for (const StoredValue& v : history->values) {
      ASSERT_EQ(v.value.Type(), a.dataType);
      // The mask keeps only the main quality bits, so a bad value counts as bad whatever its
      // substatus.
      sawBad |= (v.quality & tvx::hda::OPC_QUALITY_MASK) == tvx::hda::OPC_QUALITY_BAD;
      sawUncertain |= (v.quality & tvx::hda::OPC_QUALITY_MASK) == tvx::hda::OPC_QUALITY_UNCERTAIN;
    }
  }
  EXPECT_TRUE(sawText && sawBoolean && sawStepped && sawReadOnly && sawBad && sawUncertain);

  HistoryItem* temperature = store_.FindItem(demo::kBoilerTemperature);
  ASSERT_NE(temperature, nullptr);
  EXPECT_EQ(OleString(temperature->LeafName()), OLESTR("Temperature"));
  // BranchLength leaves out the last dot: for Plant.Boiler.Temperature it is 12, the length of
  // Plant.Boiler.
  EXPECT_EQ(temperature->ItemId().substr(0, temperature->BranchLength()), OLESTR("Plant.Boiler"));
  {
    ReadLockedHistory history(*temperature);
    EXPECT_EQ(history->values.front().time, demo::kDemoStart);
    EXPECT_GE(history->values.back().time - history->values.front().time,
              7 * 86400ULL * kTicksPerSecond);
    EXPECT_FALSE(history->modifications.empty());
    EXPECT_FALSE(history->annotations.empty());
  }
  ReadLockedHistory bench(*store_.FindItem(demo::kBenchSignal));
  EXPECT_GE(bench->values.size(), demo::kBenchSignalCount);
  ReadLockedHistory empty(*store_.FindItem(demo::kBenchEmpty));
  EXPECT_TRUE(empty->values.empty());
  EXPECT_TRUE(store_.FindItem(demo::kSiteCalibration)->Attributes().readOnly);
}

TEST_F(HistoryStoreTest, FindsItemsByExactId) {
  EXPECT_NE(store_.FindItem(OLESTR("Plant.Boiler.Pressure")), nullptr);
  // Differs from the ID above only in case, so the lookup must compare case exactly.
  EXPECT_EQ(store_.FindItem(OLESTR("plant.boiler.pressure")), nullptr);
  EXPECT_EQ(store_.FindItem(OLESTR("Plant.Boiler")), nullptr);  // a branch, not an item
  EXPECT_EQ(store_.FindItem(OLESTR("")), nullptr);
  EXPECT_EQ(store_.FindItem(nullptr), nullptr);
  // One past the last index gives null, not an access beyond the list.
  EXPECT_EQ(store_.ItemAt(store_.ItemCount()), nullptr);
}

TEST_F(HistoryStoreTest, ResetHistoryRestoresWhatWasLoaded) {
  HistoryItem* item = store_.FindItem(demo::kTurbineMode);
  std::vector<StoredValue> before;
  {
    ReadLockedHistory history(*item);
    // A copy of its own, because the clear below empties the stored values that it is compared
    // with later.
    before = history->values;
  }
  {
    WriteLockedHistory history(*item);
    ASSERT_TRUE(history);
    history->values.clear();
    history->annotations.push_back({demo::kDemoStart, OLESTR("note"), demo::kDemoStart, SharedText(OLESTR("me"))});
  }
  { EXPECT_TRUE(ReadLockedHistory(*item)->values.empty()); }
  store_.ResetHistory();
  ReadLockedHistory history(*item);
  ASSERT_EQ(history->values.size(), before.size());
  for (size_t k = 0; k < before.size(); ++k) {
    EXPECT_EQ(history->values[k].time, before[k].time);
    EXPECT_EQ(history->values[k].value, before[k].value);
  }
  // The count had grown by the pushed note, so 1 shows that a reset also drops additions.
  EXPECT_EQ(history->annotations.size(), 1u);
}

TEST_F(HistoryStoreTest, ReadersAndWritersOfOneItemDoNotRace) {
  HistoryItem* item = store_.FindItem(demo::kBenchSparse);
  std::atomic<bool> sorted{true};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // `t` is captured by value because the loop changes it while the threads start. The rest can
    // go by reference, as the joins come before those locals end.
    threads.emplace_back([&, t] {
      for (int k = 0; k < 200; ++k) {
        if (t == 0) {
          WriteLockedHistory history(*item);
          // Each insert gets a time one tick later than the last, so the writer never repeats a
          // time of its own. LowerBound finds the place that keeps the order the readers check.
          const ULONGLONG time = demo::kDemoStart + 1 + static_cast<ULONGLONG>(k);
          history->values.insert(history->values.begin() + history->LowerBound(time),
                                 StoredValue{time, HistoryValue::Number(k), 192});
        } else {
          ReadLockedHistory history(*item);
          for (size_t i = 1; i < history->values.size(); ++i)
            if (history->values[i - 1].time >= history->values[i].time) sorted = false;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_TRUE(sorted);
}

// Readers and writers that reach a new item's lock together, at its very first use and after:
// a writer is alone inside and a reader never meets one. (A lock that set itself up on its first
// use let threads in unlocked there, and spoilt its counts for the rest of the run.)
TEST_F(HistoryStoreTest, TheFirstLocksOfANewItemKeepWritersAlone) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 20;
  int spoilt = 0;
  for (int round = 0; round < kRounds; ++round) {
    // An item has its first lock only once, so each round needs a new one.
    HistoryItem item(OLESTR("Fresh.Item"), ItemAttributes{}, ItemHistory{});
    std::atomic<int> starting{kThreads}, readers{0}, writers{0};
    std::atomic<bool> met{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        --starting;  // all set off together, to meet at the lock's first use
        while (starting.load() > 0) std::this_thread::yield();
        for (int k = 0; k < 100; ++k) {
          if (t % 2) {
            WriteLockedHistory history(item);
            // The increment returns the new count, so 1 means no other writer is inside. Readers
            // and writers both count themselves in before they look, so of two that overlap at
            // least one sees the other.
            if (++writers != 1 || readers.load() != 0) met = true;
            history->annotations.push_back({static_cast<ULONGLONG>(k), OLESTR("note"), 0, SharedText()});
            // Counted out while the guard still holds the lock; otherwise the next thread in could
            // see a writer that has already left.
            --writers;
          } else {
            ReadLockedHistory history(item);
            ++readers;
            if (writers.load() != 0) met = true;
            for (const Annotation& a : history->annotations)
              if (a.text.size() != 4) met = true;
            --readers;
          }
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    if (met) ++spoilt;
  }
  EXPECT_EQ(spoilt, 0) << "rounds of " << kRounds << " in which a writer met another thread inside";
}

TEST_F(HistoryStoreTest, ValuesCopyOutAsVariants) {
  VARIANT v;
  VariantInit(&v);
  ASSERT_EQ(HistoryValue::Text(OLESTR("a \"b\"")).CopyTo(&v), S_OK);
  ASSERT_EQ(v.vt, VT_BSTR);
  EXPECT_EQ(OleString(v.bstrVal), OLESTR("a \"b\""));
  VariantClear(&v);
  HistoryValue copy;
  // VariantClear has left `v` as VT_EMPTY, which converts without an error.
  ASSERT_EQ(HistoryValue::FromVariant(v, &copy), S_OK);  // VT_EMPTY
  EXPECT_EQ(copy.Type(), VT_EMPTY);
  v.vt = VT_I2;
  v.iVal = -7;
  ASSERT_EQ(HistoryValue::FromVariant(v, &copy), S_OK);
  double number = 0;
  EXPECT_TRUE(copy.ToDouble(&number));
  EXPECT_EQ(number, -7.0);
  v.vt = VT_BYREF | VT_I2;
  EXPECT_EQ(HistoryValue::FromVariant(v, &copy), DISP_E_BADVARTYPE);
  // Still the type from the VT_I2 conversion: a refused variant leaves the target as it was.
  EXPECT_EQ(copy.Type(), VT_I2);
}

}  // namespace
