// Allocation failures (native build): each allocation that an update or annotation insert makes,
// the fake HDA server's reply included, fails in turn. The call answers S_OK or E_OUTOFMEMORY,
// leaks nothing, and once the HDA server has applied a call the client is told so: the call
// succeeds with the server's codes.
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

  // Sweeps one member. `applied` tells how many calls the HDA server has applied so far.
  template <class Call>
  void Sweep(Call call, std::function<size_t()> applied, std::vector<LONG> expectedCodes) {
    VARIANT errors = Untouched();
    // The fake's count runs on across all sweeps in a test, so the starting value is read here and
    // not taken as 0.
    size_t appliedBefore = applied();
    const int runs = SweepAllocations([&] { return call(&errors); },
                                      [&](HRESULT hr) {
                                        // The count is compared with the one after the previous
                                        // run. A step from 4 to 5, for example, means this run's
                                        // edit took effect on the server, so reporting an error
                                        // could lead the client to send it again.
                                        const bool serverApplied = applied() > appliedBefore;
                                        appliedBefore = applied();
                                        if (serverApplied) {
                                          EXPECT_EQ(hr, S_OK) << "an applied edit reported as failed";
                                        } else {
                                          // If the server applied nothing, the call must have
                                          // failed, and running out of memory is the one cause
                                          // that the sweep introduces.
                                          EXPECT_EQ(hr, E_OUTOFMEMORY) << std::hex << hr;
                                        }
                                        if (hr == S_OK) {
                                          EXPECT_EQ(LongsOf(errors), expectedCodes);
                                          // The result array is freed and the marker restored
                                          // before the next run. Otherwise the array would leak
                                          // and a later failure would be checked against an old
                                          // result.
                                          VariantClear(&errors);
                                          errors = Untouched();
                                        } else {
                                          EXPECT_TRUE(IsUntouched(errors));
                                        }
                                      });
    // A sweep of very few runs would mean that hardly any allocation was made to fail, and the
    // checks above would then prove little.
    EXPECT_GT(runs, 3);
  }

  // These arguments are built with the fixture, before a sweep starts, so their own allocations
  // are not among those made to fail. As values borrows text, text has to be declared first.
  ClientArray handles = ClientArray::Longs({11, 22});
  ClientArray times = ClientArray::Dates({kMarch1Noon, kMarch2});
  UniqueBstr text = Bstr(OLESTR("open"));
  ClientArray values = ClientArray::Variants({R8(1.5), BstrArgument(text.get())});
  ClientArray qualities = ClientArray::Longs({192, 192});
  ClientArray texts = ClientArray::Strings({OLESTR("checked"), nullptr});
};

TEST_F(UpdateAllocationTest, EveryUpdateMemberFailsCleanly) {
  const HRESULT kExists = static_cast<HRESULT>(0xC004100B);
  fakeUpdate().script().errors = {S_OK, kExists};
  // The lambda reads the live count each time it is called. A number copied here would make every
  // run look as if nothing had been applied.
  auto applied = [&] { return fakeUpdate().AppliedCalls(); };
  const std::vector<LONG> codes = {0, kExists};
  Sweep([&](VARIANT* e) { return update_->Insert(2, handles.arg(), times.arg(), values.arg(), qualities.arg(), e); },
        applied, codes);
  Sweep([&](VARIANT* e) { return update_->Replace(2, handles.arg(), times.arg(), values.arg(), qualities.arg(), e); },
        applied, codes);
  Sweep([&](VARIANT* e) {
          return update_->InsertReplace(2, handles.arg(), times.arg(), values.arg(), qualities.arg(), e);
        },
        applied, codes);
  UniqueBstr startText = Bstr(OLESTR("NOW-1H"));
  VARIANT start = BstrArgument(startText.get());
  VARIANT end = DateArgument(kMarch2);
  Sweep([&](VARIANT* e) { return update_->DeleteRaw(&start, &end, 2, handles.arg(), e); }, applied, codes);
  Sweep([&](VARIANT* e) { return update_->DeleteAtTime(2, handles.arg(), times.arg(), e); }, applied, codes);
}

TEST_F(UpdateAllocationTest, AnnotationInsertFailsCleanly) {
  fakeAnnotations().script().insertErrors = {S_OK, static_cast<HRESULT>(0xC0040001)};
  Sweep([&](VARIANT* e) { return annotations_->Insert(2, handles.arg(), times.arg(), texts.arg(), e); },
        [&] { return fakeAnnotations().AppliedCalls(); }, {0, static_cast<LONG>(0xC0040001)});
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
  // Read has two outputs and may succeed with an item in error, which Sweep does not allow for, so
  // this test drives the allocation sweep with checks of its own.
  VARIANT data = Untouched(), errors = Untouched();
  const int runs = SweepAllocations(
      [&] { return annotations_->Read(&start, &end, 2, handles.arg(), &data, &errors); },
      [&](HRESULT hr) {
        ASSERT_TRUE(hr == S_OK || hr == E_OUTOFMEMORY) << std::hex << hr;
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
        // The result array starts at index 1, so this is the first item. The object must be there
        // exactly when its code is S_OK: an object beside an error code, or a null beside S_OK,
        // fails the comparison below.
        LONG index = 1;
        IDispatch* object = nullptr;
        SafeArrayGetElement(V_ARRAY(&data), &index, &object);
        EXPECT_EQ(object != nullptr, codes[0] == S_OK);
        // SafeArrayGetElement added a reference for the caller. It is given back here, before the
        // array drops its own, so that the object does not outlive the run.
        if (object) object->Release();
        VariantClear(&data);
        VariantClear(&errors);
        data = Untouched();
        errors = Untouched();
      });
  EXPECT_GT(runs, 5);
}

}  // namespace
}  // namespace tvx::test
