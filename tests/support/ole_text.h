// OLECHAR text for tests: ASCII literals and GUIDs in their braced form.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <string>

#include "com/text.h"

namespace tvx::test {

using OleString = tvx::com::OleString;

// The ASCII text in UTF-16.
inline OleString Ole(const char* ascii) {
  OleString text;
  for (; *ascii; ++ascii) text.push_back(static_cast<OLECHAR>(*ascii));
  return text;
}

// The registry form of a GUID: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
inline OleString GuidText(REFGUID guid) {
  OLECHAR text[40];
  const int length = StringFromGUID2(guid, text, 40);
  return length > 0 ? OleString(text, static_cast<size_t>(length - 1)) : OleString();
}

}  // namespace tvx::test
