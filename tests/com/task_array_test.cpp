// The owner of counted task-memory arrays: zero-filled storage that is never null, elements
// cleared by the policy up to the count the owner holds and no further, and hand-offs that leave
// nothing behind (the leak check of every test proves what was freed).
#include <gtest/gtest.h>

#include "com/owners.h"
#include "support/allocation_sweep.h"
#include "support/leak_check.h"

namespace tvx::test {
namespace {

using com::UniqueTaskArray;

// Counts the elements cleared that held something (a zero-filled one holds nothing).
struct CountingElement {
  static int cleared;
  static void Clear(LONG* element) noexcept {
    if (*element != 0) ++cleared;
    *element = 0;
  }
};
int CountingElement::cleared = 0;

class TaskArrayTest : public LeakCheckedTest {
 protected:
  void SetUp() override {
    LeakCheckedTest::SetUp();
    CountingElement::cleared = 0;
  }
};

TEST_F(TaskArrayTest, AllocateGivesZeroFilledStorageThatIsNeverNull) {
  for (ULONG count : {0u, 1u, 5u}) {
    UniqueTaskArray<VARIANT, com::VariantElement> values;
    ASSERT_EQ(values.Allocate(count), S_OK);
    ASSERT_NE(values.data(), nullptr);
    EXPECT_EQ(values.size(), count);
    for (ULONG i = 0; i < count; ++i) EXPECT_EQ(values[i].vt, VT_EMPTY);
    if (count > 0) {
      values[0].vt = VT_BSTR;
      values[0].bstrVal = SysAllocString(OLESTR("freed by the policy"));
    }
  }
  // A size that overflows is refused before anything is allocated.
  struct Huge {
    char bytes[static_cast<size_t>(-1) / 0xFFFF0000u + 1];
  };
  UniqueTaskArray<Huge> huge;
  EXPECT_EQ(huge.Allocate(0xFFFFFFFF), E_OUTOFMEMORY);
  EXPECT_FALSE(huge);
}

TEST_F(TaskArrayTest, OnlyTheElementsOfTheCountAreCleared) {
  {
    // What a call hands out through put(): the owner clears what SetCount declares.
    UniqueTaskArray<LONG, CountingElement> reply;
    LONG** out = reply.put();
    *out = static_cast<LONG*>(CoTaskMemAlloc(4 * sizeof(LONG)));
    (*out)[0] = 1;
    (*out)[1] = 2;
    (*out)[2] = 0x5EED;  // garbage past the count: never read
    (*out)[3] = 0x5EED;
    EXPECT_EQ(reply.size(), 0u);
    reply.SetCount(2);
    EXPECT_EQ(reply.size(), 2u);
  }
  EXPECT_EQ(CountingElement::cleared, 2);
  {
    // A count with nothing held stays 0.
    UniqueTaskArray<LONG, CountingElement> nothing;
    nothing.SetCount(3);
    EXPECT_EQ(nothing.size(), 0u);
    EXPECT_FALSE(nothing);
  }
  EXPECT_EQ(CountingElement::cleared, 2);
}

TEST_F(TaskArrayTest, ReleaseAndMoveHandTheElementsOn) {
  UniqueTaskArray<LONG, CountingElement> first;
  ASSERT_EQ(first.Allocate(2), S_OK);
  first[0] = 7;
  first[1] = 8;
  UniqueTaskArray<LONG, CountingElement> second = std::move(first);
  EXPECT_FALSE(first);
  EXPECT_EQ(first.size(), 0u);
  EXPECT_EQ(second.size(), 2u);
  const ULONG count = second.size();
  LONG* const raw = second.release();
  EXPECT_FALSE(second);
  EXPECT_EQ(CountingElement::cleared, 0);
  UniqueTaskArray<LONG, CountingElement> adopted;
  adopted.reset(raw, count);
  EXPECT_EQ(adopted[1], 8);
  adopted.reset();
  EXPECT_EQ(CountingElement::cleared, 2);
}

TEST_F(TaskArrayTest, AFailedAllocationLeavesTheOwnerEmpty) {
  TVX_REQUIRE_NATIVE_HOOKS();
  UniqueTaskArray<LONG, CountingElement> values;
  ASSERT_EQ(values.Allocate(1), S_OK);
  values[0] = 1;
  SweepAllocations([&] { return values.Allocate(3); },
                   [&](HRESULT hr, LONG n) {
                     EXPECT_EQ(hr, n < 1 ? E_OUTOFMEMORY : S_OK);
                     EXPECT_EQ(static_cast<bool>(values), hr == S_OK);
                     EXPECT_EQ(values.size(), hr == S_OK ? 3u : 0u);
                   });
  EXPECT_EQ(CountingElement::cleared, 1);  // what was held before the first Allocate
}

}  // namespace
}  // namespace tvx::test
