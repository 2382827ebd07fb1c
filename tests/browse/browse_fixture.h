// What the browsing tests share: a server object connected to the fake HDA server, typed arrays
// as a VB-family caller builds them, and CreateBrowser with its outputs in owners.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "TVXHDAAuto.h"
#include "com/owners.h"
#include "tests/server/server_fixture.h"
#include "support/automation_arguments.h"
#include "support/error_description.h"

namespace tvx::test {

using com::UniqueSafeArray;
using com::UniqueVariant;

// A one-dimensional array of `type` with lower bound `lower`, holding `values` (VARIANTs copied).
template <class T>
UniqueSafeArray TypedArray(VARTYPE type, LONG lower, const std::vector<T>& values) {
  UniqueSafeArray array(SafeArrayCreateVector(type, lower, static_cast<ULONG>(values.size())));
  EXPECT_TRUE(array);
  for (size_t i = 0; i < values.size(); ++i) {
    LONG index = lower + static_cast<LONG>(i);
    if constexpr (std::is_same_v<T, VARIANT>) {
      EXPECT_EQ(SafeArrayPutElement(array.get(), &index, const_cast<VARIANT*>(&values[i])), S_OK);
    } else {
      T value = values[i];
      EXPECT_EQ(SafeArrayPutElement(array.get(), &index, &value), S_OK);
    }
  }
  return array;
}

inline UniqueSafeArray LongArray(LONG lower, const std::vector<LONG>& values) {
  return TypedArray(VT_I4, lower, values);
}
inline UniqueSafeArray ShortArray(LONG lower, const std::vector<SHORT>& values) {
  return TypedArray(VT_I2, lower, values);
}
inline UniqueSafeArray VariantArray(LONG lower, const std::vector<VARIANT>& values) {
  return TypedArray(VT_VARIANT, lower, values);
}

// CreateBrowser's three outputs.
struct BrowserReply {
  HRESULT hr = E_UNEXPECTED;
  short namespaceType = -7;     // stays -7 when not written
  UniqueSafeArray errors;       // stays empty when not written
  ComPtr<IOPCHDA_BrowserDisp> browser;
};

// The elements of a VT_I4 array, with a check of its shape (one dimension, lower bound 1).
inline std::vector<LONG> LongElements(SAFEARRAY* array) {
  std::vector<LONG> values;
  if (!array) return values;
  EXPECT_EQ(SafeArrayGetDim(array), 1u);
  LONG lower = 0, upper = 0;
  SafeArrayGetLBound(array, 1, &lower);
  SafeArrayGetUBound(array, 1, &upper);
  EXPECT_EQ(lower, 1);
  for (LONG i = lower; i <= upper; ++i) {
    LONG value = 0;
    SafeArrayGetElement(array, &i, &value);
    values.push_back(value);
  }
  return values;
}

class BrowseTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(ConnectFake(), S_OK);
  }
  void TearDown() override {
    if (server_) server_->Disconnect();
    ServerTest::TearDown();
    EXPECT_EQ(browsers().liveBrowsers, 0) << "a browser of the fake is still held";
    EXPECT_EQ(browsers().liveEnumerators, 0) << "a string enumerator of the fake is still held";
  }

  FakeCreateBrowseScript& browseScript() { return script().createBrowse; }
  FakeBrowserScript& browserScript() { return *script().createBrowse.browser; }
  FakeCreateBrowseRecord& browseRecord() { return record().createBrowse; }
  FakeBrowserRecord& browsers() { return *record().createBrowse.browsers; }

  BrowserReply CreateBrowser(LONG count, SAFEARRAY* attributes, SAFEARRAY* operators, SAFEARRAY* filters) {
    BrowserReply reply;
    SAFEARRAY* errors = nullptr;
    IOPCHDA_BrowserDisp* browser = nullptr;
    reply.hr = server_->CreateBrowser(count, &attributes, &operators, &filters, &reply.namespaceType, &errors,
                                      &browser);
    reply.errors.reset(errors);
    reply.browser.reset(browser);
    return reply;
  }

  // A browser without filters.
  ComPtr<IOPCHDA_BrowserDisp> NewBrowser() {
    UniqueSafeArray attributes = LongArray(1, {});
    UniqueSafeArray operators = ShortArray(1, {});
    UniqueSafeArray filters = VariantArray(1, {});
    BrowserReply reply = CreateBrowser(0, attributes.get(), operators.get(), filters.get());
    EXPECT_EQ(reply.hr, S_OK);
    return std::move(reply.browser);
  }

  // GetEnum's collection, as its dual interface.
  ComPtr<IOPCHDA_EnumItemIDsDisp> Collection(IOPCHDA_BrowserDisp* browser, short type, HRESULT expected = S_FALSE) {
    ComPtr<IDispatch> collection;
    EXPECT_EQ(browser->GetEnum(type, collection.put()), expected);
    ComPtr<IOPCHDA_EnumItemIDsDisp> typed;
    if (collection) {
      EXPECT_EQ(collection.As(IID_IOPCHDA_EnumItemIDsDisp, &typed), S_OK);
    }
    return typed;
  }
};

// The names an IEnumVARIANT hands out, one Next at a time, until it reports the end.
inline std::vector<OleString> WalkNames(IEnumVARIANT* names) {
  std::vector<OleString> walked;
  for (;;) {
    VARIANT item;
    VariantInit(&item);
    ULONG fetched = 7;
    const HRESULT hr = names->Next(1, &item, &fetched);
    if (hr != S_OK) {
      EXPECT_EQ(hr, S_FALSE);
      EXPECT_EQ(fetched, 0u);
      EXPECT_EQ(item.vt, VT_EMPTY);
      return walked;
    }
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(item.vt, VT_BSTR);
    walked.push_back(Text(item.bstrVal));
    VariantClear(&item);
  }
}

inline ComPtr<IEnumVARIANT> NewEnum(IOPCHDA_EnumItemIDsDisp* collection) {
  ComPtr<IUnknown> unknown;
  EXPECT_EQ(collection->get__NewEnum(unknown.put()), S_OK);
  ComPtr<IEnumVARIANT> names;
  if (unknown) {
    EXPECT_EQ(unknown.As(IID_IEnumVARIANT, &names), S_OK);
  }
  return names;
}

}  // namespace tvx::test
