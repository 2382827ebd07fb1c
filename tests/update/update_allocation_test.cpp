// Allocation failures (native build): each allocation that an update or annotation member makes,
// the fake HDA server's reply included, fails in turn. The call answers the code of the step that
// failed (E_OUTOFMEMORY for a copy, E_FAIL for a result array), leaks nothing, and once the HDA
// server has applied a call the client is told so: the call succeeds with the server's codes.
#include <functional>

#include "convert/array_argument.h"
#include "convert/item_results.h"
#include "convert/result_array.h"
#include "support/allocation_sweep.h"
#include "update/update_fixture.h"

namespace tvx::test {
namespace {

constexpr DATE kMarch1Noon = 37316.5;
constexpr DATE kMarch2 = 37317.0;

class UpdateAllocationTest : public UpdateTest {
 protected:
  void SetUp() override {
    UpdateTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so without this check
    // the setup here would carry on with a half-built fixture.
    if (HasFatalFailure()) return;
    TVX_REQUIRE_NATIVE_HOOKS();
  }

  // Sweeps one member. `applied` tells how many calls the HDA server has applied so far;
  // `arguments` is how many allocations the member makes before its error array (its argument
  // copies and what it builds from them), each of which fails with E_OUTOFMEMORY. The error array
  // that cannot be created is E_FAIL, and a failure of the HDA server's reply its E_OUTOFMEMORY.
  template <class Call>
  void Sweep(Call call, std::function<size_t()> applied, LONG arguments, std::vector<LONG> expectedCodes) {
    const LONG errorArray = CountAllocations([] { convert::ResultArray<VT_I4>().Create(2); });
    VARIANT errors = UntouchedOutput();
    size_t appliedBefore = applied();
    const int runs = SweepAllocations([&] { return call(&errors); },
                                      [&](HRESULT hr, LONG n) {
                                        const bool serverApplied = applied() > appliedBefore;
                                        appliedBefore = applied();
                                        if (serverApplied) {
                                          EXPECT_EQ(hr, S_OK) << "an applied edit reported as failed";
                                        } else if (n >= arguments && n < arguments + errorArray) {
                                          EXPECT_EQ(hr, E_FAIL) << std::hex << hr;
                                        } else {
                                          EXPECT_EQ(hr, E_OUTOFMEMORY) << std::hex << hr;
                                        }
                                        if (hr == S_OK) {
                                          EXPECT_EQ(LongsOf(errors), expectedCodes);
                                          VariantClear(&errors);
                                          errors = UntouchedOutput();
                                        } else {
                                          EXPECT_TRUE(IsUntouched(errors));
                                        }
                                      });
    EXPECT_GT(runs, 3);
  }

  // The allocations of reading one array argument of two elements as the members read it.
  template <class Array>
  static LONG ReadAllocations(const ClientArray& argument) {
    return CountAllocations([&] {
      Array copy;
      convert::ReadArrayArgument(OLESTR("Arg"), argument.arg(), 2, &copy);
    });
  }

  ClientArray handles = ClientArray::Longs({11, 22});
  ClientArray times = ClientArray::Dates({kMarch1Noon, kMarch2});
  UniqueBstr text = Bstr(OLESTR("open"));
  ClientArray values = ClientArray::Variants({DoubleArgument(1.5), BstrArgument(text.get())});
  ClientArray qualities = ClientArray::Longs({192, 192});
  ClientArray texts = ClientArray::Strings({OLESTR("checked"), nullptr});
};

TEST_F(UpdateAllocationTest, EveryUpdateMemberFailsCleanly) {
  const HRESULT kExists = static_cast<HRESULT>(0xC004100B);
  fakeUpdate().script().errors = {S_OK, kExists};
  auto applied = [&] { return fakeUpdate().AppliedCalls(); };
  const std::vector<LONG> codes = {0, kExists};
  const LONG writes = ReadAllocations<convert::HandleArray>(handles) + ReadAllocations<convert::FileTimeArray>(times) +
                      ReadAllocations<convert::VariantArray>(values) + ReadAllocations<convert::HandleArray>(qualities);
  Sweep([&](VARIANT* e) { return update_->Insert(2, handles.arg(), times.arg(), values.arg(), qualities.arg(), e); },
        applied, writes, codes);
  Sweep([&](VARIANT* e) { return update_->Replace(2, handles.arg(), times.arg(), values.arg(), qualities.arg(), e); },
        applied, writes, codes);
  Sweep([&](VARIANT* e) {
          return update_->InsertReplace(2, handles.arg(), times.arg(), values.arg(), qualities.arg(), e);
        },
        applied, writes, codes);
  UniqueBstr startText = Bstr(OLESTR("NOW-1H"));
  VARIANT start = BstrArgument(startText.get());
  VARIANT end = DateArgument(kMarch2);
  Sweep([&](VARIANT* e) { return update_->DeleteRaw(&start, &end, 2, handles.arg(), e); }, applied,
        ReadAllocations<convert::HandleArray>(handles), codes);
  Sweep([&](VARIANT* e) { return update_->DeleteAtTime(2, handles.arg(), times.arg(), e); }, applied,
        ReadAllocations<convert::HandleArray>(handles) + ReadAllocations<convert::FileTimeArray>(times), codes);
}

TEST_F(UpdateAllocationTest, AnnotationInsertFailsCleanly) {
  fakeAnnotations().script().insertErrors = {S_OK, static_cast<HRESULT>(0xC0040001)};
  // The arguments, then the three arrays of the records sent.
  const LONG records = CountAllocations([] {
    com::UniqueTaskArray<OPCHDA_ANNOTATION> annotations;
    com::UniqueTaskArray<FILETIME> times;
    com::UniqueTaskArray<LPWSTR> users;
    annotations.Allocate(2);
    times.Allocate(2);
    users.Allocate(2);
  });
  const LONG arguments =
      ReadAllocations<convert::HandleArray>(handles) + ReadAllocations<convert::FileTimeArray>(times) +
      ReadAllocations<convert::StringArray>(texts);
  Sweep([&](VARIANT* e) { return annotations_->Insert(2, handles.arg(), times.arg(), texts.arg(), e); },
        [&] { return fakeAnnotations().AppliedCalls(); }, arguments + records, {0, static_cast<LONG>(0xC0040001)});
}

TEST_F(UpdateAllocationTest, AnnotationReadFailsCleanly) {
  FakeAnnotationItem item;
  item.annotations = {{UtcFileTime(kMarch1Noon), OleString(OLESTR("checked")), UtcFileTime(kMarch2),
                       OleString(OLESTR("bob"))}};
  FakeAnnotationItem failed;
  failed.code = static_cast<HRESULT>(0xC0040001);
  fakeAnnotations().script().items = {item, failed};
  VARIANT start = DateArgument(kMarch1Noon);
  VARIANT end = DateArgument(kMarch2);
  VARIANT data = UntouchedOutput(), errors = UntouchedOutput();
  const LONG arguments = ReadAllocations<convert::HandleArray>(handles);
  const LONG resultArrays = CountAllocations([] { convert::ItemResults().Create(2); });
  const int runs = SweepAllocations(
      [&] { return annotations_->Read(&start, &end, 2, handles.arg(), &data, &errors); },
      [&](HRESULT hr, LONG n) {
        if (n < arguments) {
          ASSERT_EQ(hr, E_OUTOFMEMORY);
        } else if (n < arguments + resultArrays) {
          ASSERT_EQ(hr, E_FAIL);
        } else if (FAILED(hr)) {
          // Past the result arrays only the fake's reply can fail the call: a data object that
          // cannot be made is reported in its item's code.
          ASSERT_EQ(hr, E_OUTOFMEMORY);
        }
        if (hr != S_OK) {
          EXPECT_TRUE(IsUntouched(data));
          EXPECT_TRUE(IsUntouched(errors));
          return;
        }
        const std::vector<LONG> codes = LongsOf(errors);
        ASSERT_EQ(codes.size(), 2u);
        // The object that could not be made says so in its error element.
        EXPECT_TRUE(codes[0] == S_OK || codes[0] == E_OUTOFMEMORY) << std::hex << codes[0];
        EXPECT_EQ(codes[1], static_cast<LONG>(0xC0040001));
        LONG index = 1;
        IDispatch* object = nullptr;
        SafeArrayGetElement(V_ARRAY(&data), &index, &object);
        EXPECT_EQ(object != nullptr, codes[0] == S_OK);
        if (object) object->Release();
        VariantClear(&data);
        VariantClear(&errors);
        data = UntouchedOutput();
        errors = UntouchedOutput();
      });
  EXPECT_GT(runs, 5);
}

}  // namespace
}  // namespace tvx::test
