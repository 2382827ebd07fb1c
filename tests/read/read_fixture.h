// What the read tests share: a server object connected to the fake HDA server with its read
// sub-interface, array arguments in the shapes clients build, and readers for result arrays.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "TVXHDAAuto.h"
#include "com/module_lock.h"
#include "com/owners.h"
#include "convert/time_conversion.h"
#include "fake/fake_hda_server.h"
#include "server/server_fixture.h"
#include "server/server_object_factory.h"
#include "support/automation_arguments.h"
#include "support/leak_check.h"
#include "support/time_text.h"

namespace tvx::test {

using com::ComPtr;
using com::UniqueBstr;
using com::UniqueSafeArray;
using com::UniqueVariant;

// A one-dimensional array of `vt` with the given lower bound, filled from `values`.
template <class T>
UniqueVariant ArrayArgument(VARTYPE vt, const std::vector<T>& values, LONG lowerBound = 1) {
  UniqueVariant argument;
  SAFEARRAY* array = SafeArrayCreateVector(vt, lowerBound, static_cast<ULONG>(values.size()));
  for (size_t i = 0; i < values.size(); ++i) {
    LONG index = lowerBound + static_cast<LONG>(i);
    T value = values[i];
    SafeArrayPutElement(array, &index, &value);
  }
  argument.get()->vt = VT_ARRAY | vt;
  argument.get()->parray = array;
  return argument;
}

inline UniqueVariant Longs(const std::vector<LONG>& values, LONG lowerBound = 1) {
  return ArrayArgument(VT_I4, values, lowerBound);
}
inline UniqueVariant Dates(const std::vector<DATE>& values, LONG lowerBound = 1) {
  return ArrayArgument(VT_DATE, values, lowerBound);
}

// The bounds and element count of a one-dimensional result array.
struct Shape {
  LONG lower = 0;
  LONG count = -1;
};
inline Shape ShapeOf(const VARIANT& result) {
  Shape shape;
  if (!(result.vt & VT_ARRAY) || !result.parray || SafeArrayGetDim(result.parray) != 1) return shape;
  LONG upper = 0;
  SafeArrayGetLBound(result.parray, 1, &shape.lower);
  SafeArrayGetUBound(result.parray, 1, &upper);
  shape.count = upper - shape.lower + 1;
  return shape;
}

// Element k (from 1) of a result array, copied out.
template <class T>
T ElementOf(const VARIANT& result, LONG k) {
  T value{};
  SafeArrayGetElement(result.parray, &k, &value);
  return value;
}

inline ComPtr<IDispatch> DispatchAt(const VARIANT& result, LONG k) {
  return ComPtr<IDispatch>(ElementOf<IDispatch*>(result, k));
}

inline ComPtr<IOPCHDA_DataDisp> DataAt(const VARIANT& result, LONG k) {
  ComPtr<IDispatch> object = DispatchAt(result, k);
  ComPtr<IOPCHDA_DataDisp> data;
  if (object) object.As(IID_IOPCHDA_DataDisp, &data);
  return data;
}

inline FILETIME Ft(const char* utc) { return UtcFileTime(utc); }

// A DATE of a local wall-clock time, as a client builds it.
inline DATE LocalDate(const char* local) {
  DATE date = 0.0;
  convert::SystemTimeToDate(ParseTime(local), &date);
  return date;
}

// A server object connected to a fake HDA server, and its read sub-interface.
class ReadTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(ConnectFake(), S_OK);
    ASSERT_EQ(server_.As(IID_IOPCHDA_SyncReadDisp, &read_), S_OK);
  }

  void TearDown() override {
    read_.reset();
    if (server_) server_->Disconnect();
    ServerTest::TearDown();
  }

  FakeReadScript& script() { return fake_->syncRead().script(); }
  std::vector<FakeReadCall> calls() { return fake_->syncRead().calls(); }
  size_t callCount() { return fake_->syncRead().callCount(); }

  ComPtr<IOPCHDA_SyncReadDisp> read_;
};

}  // namespace tvx::test
