// What the thread's error object says after a failure of one of TVXHDAAuto's objects.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include "com/owners.h"
#include "com/text.h"

namespace tvx::test {

// The description of the thread's error object after a failure of `object`, which says that its
// interface `iid` describes its failures and names TVXHDAAuto as the source; empty without an
// error object. The error object is taken, so the thread is left without one.
inline com::OleString ErrorDescription(IUnknown* object, REFIID iid) {
  com::ComPtr<ISupportErrorInfo> support;
  EXPECT_EQ(object->QueryInterface(IID_ISupportErrorInfo, support.put_void()), S_OK);
  if (support) {
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(iid), S_OK);
  }
  com::ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.put()) != S_OK || !info) return com::OleString();
  com::UniqueBstr source;
  EXPECT_EQ(info->GetSource(source.put()), S_OK);
  EXPECT_EQ(com::ToOleString(source.get()), OLESTR("Quenvale.TarvixHDAAuto"));
  com::UniqueBstr description;
  EXPECT_EQ(info->GetDescription(description.put()), S_OK);
  return com::ToOleString(description.get());
}

}  // namespace tvx::test
