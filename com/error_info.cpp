#include "com/error_info.h"

namespace tvx::com {

MessageText& MessageText::AppendNumber(LONGLONG value) noexcept {
  OLECHAR digits[24];
  int n = 0;
  const bool negative = value < 0;
  ULONGLONG magnitude = negative ? 0 - static_cast<ULONGLONG>(value) : static_cast<ULONGLONG>(value);
  do {
    digits[n++] = static_cast<OLECHAR>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) digits[n++] = '-';
  OLECHAR reversed[24];
  for (int i = 0; i < n; ++i) reversed[i] = digits[n - 1 - i];
  reversed[n] = 0;
  return Append(reversed);
}

MessageText& MessageText::AppendCode(HRESULT code) noexcept {
  OLECHAR hex[11] = {'0', 'x'};
  const ULONG value = static_cast<ULONG>(code);
  for (int i = 0; i < 8; ++i) {
    const ULONG digit = (value >> (28 - 4 * i)) & 0xF;
    hex[2 + i] = static_cast<OLECHAR>(digit < 10 ? '0' + digit : 'A' + digit - 10);
  }
  hex[10] = 0;
  return Append(hex);
}

MessageText& MessageText::AppendSystemText(HRESULT code) noexcept {
  WCHAR buffer[256];
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                static_cast<DWORD>(code), 0, buffer, 256, nullptr);
  // Without the line end (and the full stop before it, so that the text can go on).
  while (length > 0 && (buffer[length - 1] == '\n' || buffer[length - 1] == '\r' || buffer[length - 1] == ' ' ||
                        buffer[length - 1] == '.')) {
    --length;
  }
  if (length == 0) return Append(OLESTR("error ")).AppendCode(code);
  buffer[length] = 0;
  return Append(buffer);
}

HRESULT ReportError(HRESULT hr, LPCOLESTR description, LPCOLESTR source) noexcept {
  ClearErrorInfo();
  ComPtr<ICreateErrorInfo> created;
  if (FAILED(CreateErrorInfo(created.put())) || !created) return hr;
  created->SetSource(const_cast<LPOLESTR>(source));
  created->SetDescription(const_cast<LPOLESTR>(description));
  ComPtr<IErrorInfo> info;
  if (SUCCEEDED(created->QueryInterface(IID_IErrorInfo, info.put_void())) && info) SetErrorInfo(0, info.get());
  return hr;
}

HRESULT ReportError(HRESULT hr, const MessageText& description, LPCOLESTR source) noexcept {
  return ReportError(hr, description.get(), source);
}

HRESULT FillExceptionFromErrorInfo(HRESULT hr, EXCEPINFO* exception, LPCOLESTR fallbackSource) noexcept {
  if (!exception) return hr;
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.put()) != S_OK) info.reset();
  if (info) {
    if (!exception->bstrSource) info->GetSource(&exception->bstrSource);
    if (!exception->bstrDescription) info->GetDescription(&exception->bstrDescription);
    if (!exception->bstrHelpFile) {
      info->GetHelpFile(&exception->bstrHelpFile);
      info->GetHelpContext(&exception->dwHelpContext);
    }
  }
  if (!exception->bstrSource) exception->bstrSource = SysAllocString(fallbackSource);
  if (!exception->bstrDescription) {
    MessageText text;
    text.AppendSystemText(hr);
    exception->bstrDescription = SysAllocString(text.get());
  }
  exception->wCode = 0;
  exception->scode = hr;
  return DISP_E_EXCEPTION;
}

}  // namespace tvx::com
