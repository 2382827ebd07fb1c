#include "convert/historian_error.h"

#include "com/error_info.h"
#include "com/owners.h"

namespace tvx::convert {

HRESULT ReportHistorianFailure(IUnknown* historian, HRESULT hr, HRESULT returned, LPCOLESTR what) noexcept {
  com::MessageText text;
  if (what) text.Append(what).Append(OLESTR(": "));
  com::ComPtr<IOPCCommon> common;
  com::UniqueTaskMem<OLECHAR> own;
  if (historian && SUCCEEDED(historian->QueryInterface(IID_IOPCCommon, common.put_void())) && common) {
    LPWSTR described = nullptr;
    if (SUCCEEDED(common->GetErrorString(hr, &described))) own.reset(described);
  }
  // The historian's text without the line end a message table may add.
  OLECHAR* const ownText = own.get();
  size_t length = 0;
  while (ownText && ownText[length] != 0) ++length;
  while (length > 0 && (ownText[length - 1] == '\n' || ownText[length - 1] == '\r' || ownText[length - 1] == ' ')) {
    ownText[--length] = 0;
  }
  if (length > 0) {
    text.Append(ownText);
  } else {
    text.AppendSystemText(hr);
  }
  return com::ReportError(returned, text);
}

}  // namespace tvx::convert
