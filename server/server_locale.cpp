// COPCHDAServer: locale, client name and error texts, passed through to the HDA server's
// IOPCCommon. Nothing is kept here: locale and client name are state of the HDA server's session.
#include "server/opchda_server.h"

#include "com/error_info.h"
#include "com/hresult_macros.h"
#include "convert/historian_error.h"
#include "convert/result_array.h"

namespace tvx::server {

using com::ComPtr;
using com::UniqueTaskMem;

HRESULT COPCHDAServer::get_LocaleID(LONG* LocaleID) noexcept {
  com::ClearErrorInfo();
  TVX_RETURN_HR_IF(E_INVALIDARG, !LocaleID);
  ComPtr<IOPCCommon> common;
  TVX_RETURN_IF_FAILED(AcquireServerSubInterface(&common));
  LCID lcid = 0;
  const HRESULT asked = common->GetLocaleID(&lcid);
  if (FAILED(asked)) return convert::ReportHistorianFailure(common.get(), asked, E_FAIL, OLESTR("LocaleID"));
  *LocaleID = static_cast<LONG>(lcid);
  return S_OK;
}

HRESULT COPCHDAServer::put_LocaleID(LONG LocaleID) noexcept {
  com::ClearErrorInfo();
  ComPtr<IOPCCommon> common;
  TVX_RETURN_IF_FAILED(AcquireServerSubInterface(&common));
  // A locale the HDA server refuses, with whatever code, is E_FAIL to the client.
  const HRESULT set = common->SetLocaleID(static_cast<LCID>(LocaleID));
  if (FAILED(set)) return convert::ReportHistorianFailure(common.get(), set, E_FAIL, OLESTR("LocaleID"));
  return S_OK;
}

HRESULT COPCHDAServer::GetErrorString(LONG ErrorCode, VARIANT /*LocaleID*/,
                                      BSTR* ErrorString) noexcept {
  com::ClearErrorInfo();
  // The optional locale plays no part: the text comes in the locale set at the HDA server.
  TVX_RETURN_HR_IF(E_INVALIDARG, !ErrorString);
  *ErrorString = nullptr;
  ComPtr<IOPCCommon> common;
  TVX_RETURN_IF_FAILED(AcquireServerSubInterface(&common));
  UniqueTaskMem<OLECHAR> text;
  const HRESULT hr = common->GetErrorString(static_cast<HRESULT>(ErrorCode), text.put());
  if (FAILED(hr)) {
    com::MessageText description;
    description.Append(OLESTR("the historian has no text for the code ")).AppendCode(ErrorCode)
        .Append(OLESTR(": ")).AppendSystemText(hr);
    return com::ReportError(hr, description);
  }
  // The server's text is not a BSTR; a null one becomes an empty string.
  BSTR copy = SysAllocString(text ? text.get() : OLESTR(""));
  TVX_RETURN_IF_NULL_ALLOC(copy);
  *ErrorString = copy;
  return hr;  // success codes pass unchanged
}

HRESULT COPCHDAServer::put_ClientName(BSTR ClientName) noexcept {
  com::ClearErrorInfo();
  ComPtr<IOPCCommon> common;
  TVX_RETURN_IF_FAILED(AcquireServerSubInterface(&common));
  const HRESULT named = common->SetClientName(ClientName);
  if (FAILED(named)) return convert::ReportHistorianFailure(common.get(), named, E_FAIL, OLESTR("ClientName"));
  return S_OK;
}

HRESULT COPCHDAServer::QueryAvailableLocaleIDs(VARIANT* pLocaleID) noexcept {
  com::ClearErrorInfo();
  TVX_RETURN_HR_IF(E_INVALIDARG, !pLocaleID);
  ComPtr<IOPCCommon> common;
  TVX_RETURN_IF_FAILED(AcquireServerSubInterface(&common));
  DWORD count = 0;
  com::UniqueTaskArray<LCID> locales;
  const HRESULT hr = common->QueryAvailableLocaleIDs(&count, locales.put());
  if (FAILED(hr)) return convert::ReportHistorianFailure(common.get(), hr);
  locales.SetCount(count);
  TVX_RETURN_HR_IF(E_FAIL, count > 0x7FFFFFFF || (count > 0 && !locales));

  convert::ResultArray<VT_I4> result;
  TVX_RETURN_IF_FAILED(result.Create(count));
  for (ULONG i = 0; i < count; ++i) result[i] = static_cast<LONG>(locales[i]);
  // Written without reading what the VARIANT held (an [out] argument).
  result.MoveTo(pLocaleID);
  return S_OK;
}

}  // namespace tvx::server
