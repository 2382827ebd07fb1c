// FormatMessageW for the system's texts of the common COM and Win32 codes.
#include <windows.h>

namespace {

// Turns a fixed set of COM and Win32 codes into English text. FormatMessageW checks the request,
// has FindMessage search the table, and copies the text into the caller's buffer; failures return
// 0 and set the last error.
struct Message {
  DWORD code;  // an HRESULT, or a Win32 code (which also stands for its HRESULT_FROM_WIN32 form)
  const char16_t* text;
};

// Searched from the top. Win32 errors must be entered by their plain code, since FindMessage
// strips the HRESULT form before comparing.
constexpr Message kMessages[] = {
    {0x80004001, u"Not implemented\r\n"},
    {0x80004002, u"No such interface supported\r\n"},
    {0x80004003, u"Invalid pointer\r\n"},
    {0x80004004, u"Operation aborted\r\n"},
    {0x80004005, u"Unspecified error\r\n"},
    {0x8000FFFF, u"Catastrophic failure\r\n"},
    {0x80020003, u"Member not found.\r\n"},
    {0x80020005, u"Type mismatch.\r\n"},
    {0x8002000E, u"Invalid number of parameters.\r\n"},
    {0x80040110, u"Class does not support aggregation (or class object is remote)\r\n"},
    {0x80040111, u"ClassFactory cannot supply requested class\r\n"},
    {0x80040154, u"Class not registered\r\n"},
    {0x800401F0, u"CoInitialize has not been called.\r\n"},
    {0x800401F3, u"Invalid class string\r\n"},
    {0x80080005, u"Server execution failed\r\n"},
    {ERROR_FILE_NOT_FOUND, u"The system cannot find the file specified.\r\n"},
    {ERROR_PATH_NOT_FOUND, u"The system cannot find the path specified.\r\n"},
    {ERROR_ACCESS_DENIED, u"Access is denied.\r\n"},
    {ERROR_NOT_ENOUGH_MEMORY, u"Not enough memory resources are available to process this command.\r\n"},
    {ERROR_OUTOFMEMORY, u"Not enough memory resources are available to complete this operation.\r\n"},
    {ERROR_BAD_NETPATH, u"The network path was not found.\r\n"},
    {ERROR_INVALID_PARAMETER, u"The parameter is incorrect.\r\n"},
    {ERROR_MOD_NOT_FOUND, u"The specified module could not be found.\r\n"},
    {1722, u"The RPC server is unavailable.\r\n"},
};

const char16_t* FindMessage(DWORD code) noexcept {
  // HRESULT_FROM_WIN32 codes are looked up as their Win32 code.
  if ((code & 0xFFFF0000u) == 0x80070000u) code &= 0xFFFFu;
  // For example 0x80070005 has become 5 here and finds the entry for ERROR_ACCESS_DENIED.
  for (const Message& message : kMessages) {
    if (message.code == code) return message.text;
  }
  return nullptr;
}

}  // namespace

EXTERN_C DWORD WINAPI FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD,
                                     LPWSTR lpBuffer, DWORD nSize, void*) {
  const DWORD supported = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  // Both flags are required and no others are accepted, apart from the line width bits, which are
  // masked out and have no effect on the text.
  if ((dwFlags & ~FORMAT_MESSAGE_MAX_WIDTH_MASK) != supported || lpSource || !lpBuffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const char16_t* const text = FindMessage(dwMessageId);
  if (!text) {
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return 0;
  }
  DWORD length = 0;
  while (text[length] != 0) ++length;
  // Room for the terminator is required: "Invalid pointer" with its line break is 17 characters,
  // so nSize must be at least 18. Nothing is written when it is too small.
  if (length + 1 > nSize) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // The loop includes the terminator, while the returned length does not.
  for (DWORD i = 0; i <= length; ++i) lpBuffer[i] = text[i];
  return length;
}
