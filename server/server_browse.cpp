// COPCHDAServer: CreateBrowser, which hands out a browser over the HDA server's namespace.
#include "server/opchda_server.h"

#include "browse/opchda_browser.h"
#include "com/error_info.h"
#include "com/hresult_macros.h"
#include "com/object_factory.h"
#include "convert/array_argument.h"
#include "convert/historian_error.h"
#include "convert/result_array.h"

namespace tvx::server {

using com::ComPtr;

// The arrays are checked before anything else, so bad arrays on an unconnected object give
// E_INVALIDARG. The error array and the browser object are made before the HDA server is asked
// for its browser, so that a browser the historian made is never lost to a failed allocation;
// the outputs are written last, and only on success.
HRESULT COPCHDAServer::CreateBrowser(LONG NumFilters, SAFEARRAY** AttrID, SAFEARRAY** Operator,
                                     SAFEARRAY** Filter, short* pNameSpaceType, SAFEARRAY** Errors,
                                     IOPCHDA_BrowserDisp** ppBrowser) noexcept {
  com::ClearErrorInfo();
  if (!AttrID || !Operator || !Filter) return E_INVALIDARG;
  TVX_RETURN_IF_FAILED(convert::CheckArrayShape(OLESTR("AttrID"), *AttrID, VT_I4, NumFilters));
  TVX_RETURN_IF_FAILED(convert::CheckArrayShape(OLESTR("Operator"), *Operator, VT_I2, NumFilters));
  TVX_RETURN_IF_FAILED(convert::CheckArrayShape(OLESTR("Filter"), *Filter, VT_VARIANT, NumFilters));
  if (!ppBrowser || !Errors || !pNameSpaceType) return E_INVALIDARG;
  *ppBrowser = nullptr;

  const ULONG count = static_cast<ULONG>(NumFilters);
  convert::HandleArray attributes;
  convert::WordArray operators;
  convert::VariantArray filters;
  TVX_RETURN_IF_FAILED(convert::ReadCheckedArray(OLESTR("AttrID"), *AttrID, NumFilters, &attributes));
  TVX_RETURN_IF_FAILED(convert::ReadCheckedArray(OLESTR("Operator"), *Operator, NumFilters, &operators));
  TVX_RETURN_IF_FAILED(convert::ReadCheckedArray(OLESTR("Filter"), *Filter, NumFilters, &filters));

  ComPtr<IOPCHDA_Server> server;
  TVX_RETURN_IF_FAILED(AcquireHDAServer(&server));

  convert::ResultArray<VT_I4> errors;
  TVX_RETURN_IF_FAILED(errors.Create(count));
  browse::COPCHDABrowser* const browserObject = browse::COPCHDABrowser::Create();
  ComPtr<IOPCHDA_BrowserDisp> browser;
  TVX_RETURN_IF_FAILED(com::CreateAndQuery(browserObject, IID_IOPCHDA_BrowserDisp, browser.put_void()));

  ComPtr<IOPCHDA_Browser> serverBrowser;
  WORD namespaceType = 0;
  com::UniqueTaskArray<HRESULT> filterErrors;
  const HRESULT hr = server->CreateBrowse(count, attributes.data(), operators.data(), filters.data(),
                                          serverBrowser.put(), &namespaceType, filterErrors.put());
  // The HDA server's own failure code is not passed on, only its text.
  if (FAILED(hr)) return convert::ReportHistorianFailure(server.get(), hr, E_FAIL);
  filterErrors.SetCount(count);
  // A success without a browser, or without the codes of the filters, breaks the contract.
  if (!serverBrowser || (count > 0 && !filterErrors)) return E_FAIL;

  TVX_RETURN_IF_FAILED(browserObject->AttachServerBrowser(serverBrowser.get(), server.get()));
  for (ULONG i = 0; i < count; ++i) errors[i] = filterErrors[i];

  *pNameSpaceType = static_cast<short>(namespaceType);
  errors.MoveTo(Errors);
  *ppBrowser = browser.release();
  return S_OK;
}

}  // namespace tvx::server
