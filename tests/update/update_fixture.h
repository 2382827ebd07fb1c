// What the update and annotation tests share: a server object connected to the fake HDA server,
// its two tear-offs, and client arrays in the shapes Automation callers build.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <vector>

#include <gtest/gtest.h>

#include "server/server_fixture.h"
#include "support/automation_arguments.h"

namespace tvx::test {

using com::UniqueSafeArray;
using com::UniqueVariant;

// A client's one-dimensional array of `vt` with the given lower bound. arg() borrows it as a
// by-value VARIANT argument (VT_ARRAY | vt).
class ClientArray {
 public:
  ClientArray(VARTYPE vt, LONG lowerBound, ULONG count)
      : vt_(vt), array_(SafeArrayCreateVector(vt, lowerBound, count)) {}

  static ClientArray Longs(const std::vector<LONG>& items, LONG lowerBound = 1) {
    ClientArray a(VT_I4, lowerBound, static_cast<ULONG>(items.size()));
    for (size_t i = 0; i < items.size(); ++i) a.Put(i, &const_cast<LONG&>(items[i]));
    return a;
  }
  static ClientArray Dates(const std::vector<DATE>& items, LONG lowerBound = 1) {
    ClientArray a(VT_DATE, lowerBound, static_cast<ULONG>(items.size()));
    for (size_t i = 0; i < items.size(); ++i) a.Put(i, &const_cast<DATE&>(items[i]));
    return a;
  }
  // Values as they are (borrowed: SafeArrayPutElement copies them).
  static ClientArray Variants(const std::vector<VARIANT>& items, LONG lowerBound = 1) {
    ClientArray a(VT_VARIANT, lowerBound, static_cast<ULONG>(items.size()));
    for (size_t i = 0; i < items.size(); ++i) a.Put(i, &const_cast<VARIANT&>(items[i]));
    return a;
  }
  // Texts; a null entry stays a null BSTR.
  static ClientArray Strings(const std::vector<LPCOLESTR>& items, LONG lowerBound = 1) {
    ClientArray a(VT_BSTR, lowerBound, static_cast<ULONG>(items.size()));
    for (size_t i = 0; i < items.size(); ++i) {
      if (!items[i]) continue;
      UniqueBstr text(SysAllocString(items[i]));
      a.Put(i, text.get());
    }
    return a;
  }

  VARIANT arg() const {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = static_cast<VARTYPE>(VT_ARRAY | vt_);
    V_ARRAY(&v) = array_.get();
    return v;
  }
  SAFEARRAY* get() const { return array_.get(); }

 private:
  void Put(size_t i, void* element) {
    LONG lower = 0;
    SafeArrayGetLBound(array_.get(), 1, &lower);
    LONG index = lower + static_cast<LONG>(i);
    EXPECT_EQ(SafeArrayPutElement(array_.get(), &index, element), S_OK);
  }

  VARTYPE vt_;
  UniqueSafeArray array_;
};

// The LONG elements of a VT_ARRAY | VT_I4 result, with a check of its shape (one dimension,
// lower bound 1).
inline std::vector<LONG> LongsOf(const VARIANT& result) {
  std::vector<LONG> items;
  EXPECT_EQ(V_VT(&result), VT_ARRAY | VT_I4);
  if (V_VT(&result) != (VT_ARRAY | VT_I4) || !V_ARRAY(&result)) return items;
  SAFEARRAY* array = V_ARRAY(&result);
  EXPECT_EQ(SafeArrayGetDim(array), 1u);
  LONG lower = 0, upper = 0;
  SafeArrayGetLBound(array, 1, &lower);
  SafeArrayGetUBound(array, 1, &upper);
  EXPECT_EQ(lower, 1);
  for (LONG i = lower; i <= upper; ++i) {
    LONG item = 0;
    SafeArrayGetElement(array, &i, &item);
    items.push_back(item);
  }
  return items;
}

// FILETIME of a DATE in UTC (the tests run with TZ=UTC): days since 1899-12-30 to 100 ns units
// since 1601-01-01.
inline FILETIME UtcFileTime(DATE date) {
  const double kDaysFrom1601To1899 = 109205.0;
  const ULONGLONG ticks = static_cast<ULONGLONG>((date + kDaysFrom1601To1899) * 864000000000.0 + 0.5);
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return ft;
}

// A server object connected to the fake HDA server, with its update and annotation tear-offs.
class UpdateTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_EQ(ConnectFake(), S_OK);
    ASSERT_EQ(server_.As(IID_IOPCHDA_SyncUpdateDisp, &update_), S_OK);
    ASSERT_EQ(server_.As(IID_IOPCHDA_SyncAnnotationsDisp, &annotations_), S_OK);
  }
  void TearDown() override {
    update_.reset();
    annotations_.reset();
    if (server_) server_->Disconnect();
    ServerTest::TearDown();
  }

  FakeSyncUpdate& fakeUpdate() { return fake_->syncUpdate(); }
  FakeSyncAnnotations& fakeAnnotations() { return fake_->syncAnnotations(); }

  ComPtr<IOPCHDA_SyncUpdateDisp> update_;
  ComPtr<IOPCHDA_SyncAnnotationsDisp> annotations_;
};

}  // namespace tvx::test
