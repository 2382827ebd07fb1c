// Allocation failures (native build): each task allocation that a read (the DLL's and the fake
// server's), a fill or an Unpack makes fails in turn. The call answers with the code of the step
// that failed, hands out whole results or none, and leaks nothing.
#include <functional>

#include "convert/array_argument.h"
#include "convert/item_results.h"
#include "convert/result_array.h"
#include "read/opchda_data.h"
#include "read_fixture.h"
#include "support/allocation_sweep.h"

namespace tvx::test {
namespace {

// Makes a reply with two entries in each array, complete enough for one script to serve all five
// reads: the attribute ID, second times, edit types and users are there for the reads that need
// more than times, qualities and values. The second user has no text.
FakeItemReply Item(OPCHANDLE client) {
  FakeItemReply item;
  item.client = client;
  item.attributeId = 4;
  item.times = {Ft("2024-05-01 00:00:00.000"), Ft("2024-05-01 00:00:01.000")};
  item.qualities = {192, 192};
  item.values = {Number(1.0), TextValue(OLESTR("a text value"))};
  item.values[1].byReference = true;  // so that taking the values over copies one
  item.secondTimes = item.times;
  item.editTypes = {1, 2};
  item.users = {{false, OLESTR("someone")}, {true, {}}};
  return item;
}

// Runs these tests only where allocations can be made to fail.
class ReadAllocationTest : public ReadTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because TearDown dereferences record_ and runs even when SetUp
    // ends early.
    ReadTest::SetUp();
    TVX_REQUIRE_NATIVE_HOOKS();
  }
};

TEST_F(ReadAllocationTest, EveryReadFailsCleanlyAtEveryAllocation) {
  FakeItemReply failed;
  failed.code = static_cast<HRESULT>(0xC0040007);
  script().result = S_FALSE;
  script().items = {Item(1), failed, Item(3)};
  VARIANT start = DateArgument(LocalDate("2024-05-01 00:00:00.000"));
  UniqueBstr endText(SysAllocString(OLESTR("NOW")));
  VARIANT end = BstrArgument(endText.get());
  VARIANT interval = DateArgument(1.0 / 24);
  UniqueVariant handles = Longs({1, 2, 3});
  UniqueVariant aggregates = Longs({3, 3, 3});
  UniqueVariant times = Dates({LocalDate("2024-05-01 00:00:00.000")});
  VARIANT data = UntouchedOutput();
  VARIANT errors = UntouchedOutput();

  const std::function<HRESULT()> reads[] = {
      [&] { return read_->ReadRaw(&start, &end, 0, 0, 0, 3, *handles.get(), &data, &errors); },
      [&] {
        return read_->ReadProcessed(&start, &end, interval, 0, 3, *handles.get(), *aggregates.get(), &data, &errors);
      },
      [&] { return read_->ReadAtTime(0, 1, *times.get(), 3, *handles.get(), &data, &errors); },
      [&] { return read_->ReadModified(&start, &end, 0, 3, *handles.get(), &data, &errors); },
      [&] { return read_->ReadAttribute(&start, &end, 1, 3, *handles.get(), &data, &errors); },
  };
  // The allocations of each read's array arguments (copies: E_OUTOFMEMORY), then those of its two
  // result arrays (E_FAIL).
  const auto readHandles = [&](LONG count) {
    convert::HandleArray copy;
    convert::ReadArrayArgument(OLESTR("Arg"), *handles.get(), count, &copy);
  };
  const LONG handleCopies = CountAllocations([&] { readHandles(3); });
  const LONG arguments[] = {
      handleCopies,
      2 * handleCopies,
      handleCopies + CountAllocations([&] {
        convert::FileTimeArray copy;
        convert::ReadArrayArgument(OLESTR("Arg"), *times.get(), 1, &copy);
      }),
      handleCopies,
      handleCopies,
  };
  const LONG resultArrays = CountAllocations([] { convert::ItemResults().Create(3); });
  for (size_t r = 0; r < 5; ++r) {
    SCOPED_TRACE(r);
    int successes = 0;
    int itemFailures = 0;
    const int runs = SweepAllocations(reads[r], [&](HRESULT hr, LONG n) {
      if (n < arguments[r]) {
        EXPECT_EQ(hr, E_OUTOFMEMORY) << std::hex << hr;
      } else if (n < arguments[r] + resultArrays) {
        EXPECT_EQ(hr, E_FAIL) << std::hex << hr;
      } else if (FAILED(hr)) {
        // Past the result arrays only the fake's reply can fail the call: a data object that
        // cannot be made is reported in its item's code.
        EXPECT_EQ(hr, E_OUTOFMEMORY) << std::hex << hr;
      }
      if (FAILED(hr)) {
        EXPECT_TRUE(IsUntouched(data));
        EXPECT_TRUE(IsUntouched(errors));
        return;
      }
      ++successes;
      for (LONG k = 1; k <= 3; ++k) {
        const LONG code = ElementOf<LONG>(errors, k);
        const bool object = static_cast<bool>(DispatchAt(data, k));
        if (k == 2) {
          EXPECT_EQ(code, static_cast<LONG>(0xC0040007));
        } else {
          // A data object that could not be made shows as E_OUTOFMEMORY for its item.
          EXPECT_TRUE(code == S_OK || code == E_OUTOFMEMORY) << std::hex << code;
          if (code == E_OUTOFMEMORY) ++itemFailures;
        }
        EXPECT_EQ(object, code == S_OK) << k;
      }
      VariantClear(&data);
      VariantClear(&errors);
      data = UntouchedOutput();
      errors = UntouchedOutput();
    });
    EXPECT_GT(runs, 10);
    EXPECT_GT(successes, 1);
    EXPECT_GT(itemFailures, 0);
  }
}

// The Unpacks of one object of each kind: every array and copy made, or nothing handed out.
TEST_F(ReadAllocationTest, EveryUnpackHandsOutAllOrNothing) {
  FILETIME t[2] = {Ft("2024-05-01 00:00:00.000"), Ft("2024-05-01 00:00:01.000")};
  WORD q[2] = {192, 192};
  UniqueBstr text(SysAllocString(OLESTR("value")));
  VARIANT v[2];
  VariantInit(&v[0]);
  v[0].vt = VT_R8;
  v[0].dblVal = 1;
  VariantInit(&v[1]);
  v[1].vt = VT_BSTR;
  v[1].bstrVal = text.get();
  DWORD e[2] = {1, 2};
  LPWSTR users[2] = {const_cast<LPWSTR>(OLESTR("user")), nullptr};
  ComPtr<IDispatch> objects[4];
  ASSERT_EQ(read::MakeDataObject(OPCHDA_ITEM{1, 2, 2, t, q, v}, &objects[0]), S_OK);
  ASSERT_EQ(read::MakeDataObject(OPCHDA_ATTRIBUTE{1, 2, 3, t, v}, &objects[1]), S_OK);
  ASSERT_EQ(read::MakeDataObject(OPCHDA_MODIFIEDITEM{1, 2, t, q, v, t, e, users}, &objects[2]), S_OK);
  ASSERT_EQ(read::MakeDataObject(OPCHDA_ANNOTATION{1, 2, t, users, t, users}, &objects[3]), S_OK);

  VARIANT out[6];
  const auto reset = [&] {
    for (VARIANT& o : out) {
      if (!IsUntouched(o)) VariantClear(&o);
      o = UntouchedOutput();
    }
  };
  reset();
  const int outputs[4] = {3, 2, 6, 4};
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    ComPtr<IOPCHDA_DataDisp> data;
    ASSERT_EQ(objects[k].As(IID_IOPCHDA_DataDisp, &data), S_OK);
    const std::function<HRESULT()> unpack = [&, k] {
      switch (k) {
        case 0: return data->UnpackData(&out[0], &out[1], &out[2]);
        case 1: return data->UnpackAttribute(&out[0], &out[1]);
        case 2: return data->UnpackModification(&out[0], &out[1], &out[2], &out[3], &out[4], &out[5]);
        default: return data->UnpackAnnotation(&out[0], &out[1], &out[2], &out[3]);
      }
    };
    // Every array is created before anything is copied into one: a failure among the arrays
    // is E_FAIL, one among the copies E_OUTOFMEMORY.
    const LONG arrays = outputs[k] * CountAllocations([] { convert::ResultArray<VT_DATE>().Create(2); });
    const LONG all = CountAllocations([&] {
      unpack();
      reset();
    });
    const int runs = SweepAllocations(unpack, [&](HRESULT hr, LONG n) {
      EXPECT_EQ(hr, n < arrays ? E_FAIL : n < all ? E_OUTOFMEMORY : S_OK) << std::hex << hr;
      for (int i = 0; i < outputs[k]; ++i) {
        EXPECT_EQ(IsUntouched(out[i]), FAILED(hr)) << i;
        if (SUCCEEDED(hr)) {
          EXPECT_EQ(ShapeOf(out[i]).count, 2);
        }
      }
      reset();
    });
    EXPECT_GT(runs, outputs[k]);
  }
}

TEST_F(ReadAllocationTest, FillsReportOutOfMemory) {
  FILETIME t[2] = {Ft("2024-05-01 00:00:00.000"), Ft("2024-05-01 00:00:01.000")};
  WORD q[2] = {192, 192};
  UniqueBstr text(SysAllocString(OLESTR("value")));
  VARIANT v[2];
  VariantInit(&v[0]);
  VariantInit(&v[1]);
  v[1].vt = VT_BSTR;
  v[1].bstrVal = text.get();
  DWORD e[2] = {1, 2};
  LPWSTR users[2] = {const_cast<LPWSTR>(OLESTR("user")), nullptr};
  const std::function<HRESULT(ComPtr<IDispatch>*)> fills[] = {
      [&](ComPtr<IDispatch>* o) { return read::MakeDataObject(OPCHDA_ITEM{1, 2, 2, t, q, v}, o); },
      [&](ComPtr<IDispatch>* o) { return read::MakeDataObject(OPCHDA_ATTRIBUTE{1, 2, 3, t, v}, o); },
      [&](ComPtr<IDispatch>* o) { return read::MakeDataObject(OPCHDA_MODIFIEDITEM{1, 2, t, q, v, t, e, users}, o); },
      [&](ComPtr<IDispatch>* o) { return read::MakeDataObject(OPCHDA_ANNOTATION{1, 2, t, users, t, users}, o); },
  };
  for (const auto& fill : fills) {
    ComPtr<IDispatch> object;
    const LONG all = CountAllocations([&] {
      fill(&object);
      object.reset();
    });
    SweepAllocations([&] { return fill(&object); },
                     [&](HRESULT hr, LONG n) {
                       EXPECT_EQ(hr, n < all ? E_OUTOFMEMORY : S_OK) << std::hex << hr;
                       EXPECT_EQ(static_cast<bool>(object), hr == S_OK);
                       object.reset();
                     });
  }
}

}  // namespace
}  // namespace tvx::test
