// COPCHDAServer: item handles and the attribute and aggregate catalogues.
//
// Every method checks its arguments completely before it reaches the HDA server, and creates its
// result arrays before the call: once the HDA server has made handles (or released them), nothing
// can fail any more, so no handle is left unreported. Outputs are written last, only on success.
#include "server/opchda_server.h"

#include "com/error_info.h"
#include "com/hresult_macros.h"
#include "convert/array_argument.h"
#include "convert/hda_reply.h"
#include "convert/historian_error.h"
#include "convert/result_array.h"

namespace tvx::server {

using com::ComPtr;
using com::UniqueTaskArray;
using convert::CheckArrayShape;
using convert::ReadCheckedArray;
using convert::ResultArray;

namespace {

// The per-item errors of a successful call into the result array.
void CopyErrors(const UniqueTaskArray<HRESULT>& from, ResultArray<VT_I4>* to) noexcept {
  for (ULONG i = 0; i < to->size(); ++i) (*to)[i] = from[i];
}

// A catalogue text as a new BSTR; the HDA server's texts are not BSTRs, and a null one becomes an
// empty string.
HRESULT CopyCatalogueText(LPCWSTR text, BSTR* out) noexcept {
  *out = SysAllocString(text ? text : OLESTR(""));
  // The source is never null here, so a null BSTR can only mean that memory ran out.
  return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

HRESULT COPCHDAServer::GetItemHandles(LONG NumItems, SAFEARRAY** ItemIDs, SAFEARRAY** ClientHandles,
                                      SAFEARRAY** ServerHandles, SAFEARRAY** Errors) noexcept {
  com::ClearErrorInfo();
  TVX_RETURN_HR_IF(E_INVALIDARG, !ItemIDs || !*ItemIDs || !ClientHandles || !*ClientHandles ||
                                     !ServerHandles || !Errors);
  TVX_RETURN_IF_FAILED(CheckArrayShape(OLESTR("ItemIDs"), *ItemIDs, VT_BSTR, NumItems));
  TVX_RETURN_IF_FAILED(CheckArrayShape(OLESTR("ClientHandles"), *ClientHandles, VT_I4, NumItems));
  ComPtr<IOPCHDA_Server> server;
  TVX_RETURN_IF_FAILED(AcquireHDAServer(&server));

  convert::StringArray itemIds;  // a null BSTR is sent as an empty string
  TVX_RETURN_IF_FAILED(ReadCheckedArray(OLESTR("ItemIDs"), *ItemIDs, NumItems, &itemIds));
  convert::HandleArray clientHandles;
  TVX_RETURN_IF_FAILED(ReadCheckedArray(OLESTR("ClientHandles"), *ClientHandles, NumItems, &clientHandles));
  ResultArray<VT_I4> serverHandles;
  TVX_RETURN_IF_FAILED(serverHandles.Create(static_cast<ULONG>(NumItems)));
  ResultArray<VT_I4> errors;
  TVX_RETURN_IF_FAILED(errors.Create(static_cast<ULONG>(NumItems)));

  UniqueTaskArray<OPCHANDLE> replyHandles;
  UniqueTaskArray<HRESULT> replyErrors;
  const HRESULT hr = server->GetItemHandles(static_cast<DWORD>(NumItems), itemIds.data(),
                                            clientHandles.data(), replyHandles.put(),
                                            replyErrors.put());
  if (FAILED(hr)) return convert::ReportHistorianFailure(server.get(), hr, E_FAIL);
  replyHandles.SetCount(static_cast<ULONG>(NumItems));
  replyErrors.SetCount(static_cast<ULONG>(NumItems));
  TVX_RETURN_HR_IF(E_FAIL, NumItems > 0 && (!replyHandles || !replyErrors));

  for (ULONG i = 0; i < serverHandles.size(); ++i) serverHandles[i] = static_cast<LONG>(replyHandles[i]);
  CopyErrors(replyErrors, &errors);
  serverHandles.MoveTo(ServerHandles);
  errors.MoveTo(Errors);
  return S_OK;
}

HRESULT COPCHDAServer::ReleaseItemHandles(LONG NumItems, SAFEARRAY** ServerHandles,
                                          SAFEARRAY** Errors) noexcept {
  com::ClearErrorInfo();
  TVX_RETURN_HR_IF(E_INVALIDARG, !ServerHandles || !*ServerHandles || !Errors);
  TVX_RETURN_IF_FAILED(CheckArrayShape(OLESTR("ServerHandles"), *ServerHandles, VT_I4, NumItems));
  ComPtr<IOPCHDA_Server> server;
  TVX_RETURN_IF_FAILED(AcquireHDAServer(&server));

  convert::HandleArray handles;
  TVX_RETURN_IF_FAILED(ReadCheckedArray(OLESTR("ServerHandles"), *ServerHandles, NumItems, &handles));
  ResultArray<VT_I4> errors;
  TVX_RETURN_IF_FAILED(errors.Create(static_cast<ULONG>(NumItems)));

  UniqueTaskArray<HRESULT> replyErrors;
  const HRESULT hr = server->ReleaseItemHandles(static_cast<DWORD>(NumItems), handles.data(),
                                                replyErrors.put());
  if (FAILED(hr)) return convert::ReportHistorianFailure(server.get(), hr, E_FAIL);
  replyErrors.SetCount(static_cast<ULONG>(NumItems));
  TVX_RETURN_HR_IF(E_FAIL, NumItems > 0 && !replyErrors);

  CopyErrors(replyErrors, &errors);
  errors.MoveTo(Errors);
  return S_OK;
}

HRESULT COPCHDAServer::ValidateItemHandles(LONG NumItems, SAFEARRAY** ItemIDs,
                                           SAFEARRAY** Errors) noexcept {
  com::ClearErrorInfo();
  TVX_RETURN_HR_IF(E_INVALIDARG, !ItemIDs || !*ItemIDs || !Errors);
  TVX_RETURN_IF_FAILED(CheckArrayShape(OLESTR("ItemIDs"), *ItemIDs, VT_BSTR, NumItems));
  ComPtr<IOPCHDA_Server> server;
  TVX_RETURN_IF_FAILED(AcquireHDAServer(&server));

  convert::StringArray itemIds;
  TVX_RETURN_IF_FAILED(ReadCheckedArray(OLESTR("ItemIDs"), *ItemIDs, NumItems, &itemIds));
  ResultArray<VT_I4> errors;
  TVX_RETURN_IF_FAILED(errors.Create(static_cast<ULONG>(NumItems)));

  UniqueTaskArray<HRESULT> replyErrors;
  const HRESULT hr =
      server->ValidateItemIDs(static_cast<DWORD>(NumItems), itemIds.data(), replyErrors.put());
  if (FAILED(hr)) return convert::ReportHistorianFailure(server.get(), hr, E_FAIL);
  replyErrors.SetCount(static_cast<ULONG>(NumItems));
  TVX_RETURN_HR_IF(E_FAIL, NumItems > 0 && !replyErrors);

  CopyErrors(replyErrors, &errors);
  errors.MoveTo(Errors);
  return S_OK;
}

HRESULT COPCHDAServer::GetItemAttributes(LONG* NumAttrs, SAFEARRAY** AttrID, SAFEARRAY** AttrName,
                                         SAFEARRAY** AttrDesc, SAFEARRAY** AttrDataType) noexcept {
  com::ClearErrorInfo();
  TVX_RETURN_HR_IF(E_INVALIDARG, !NumAttrs || !AttrID || !AttrName || !AttrDesc || !AttrDataType);
  ComPtr<IOPCHDA_Server> server;
  TVX_RETURN_IF_FAILED(AcquireHDAServer(&server));

  DWORD count = 0;
  UniqueTaskArray<DWORD> replyIds;
  convert::TaskStringArray replyNames;
  convert::TaskStringArray replyDescriptions;
  UniqueTaskArray<VARTYPE> replyTypes;
  const HRESULT hr = server->GetItemAttributes(&count, replyIds.put(), replyNames.put(),
                                               replyDescriptions.put(), replyTypes.put());
  if (FAILED(hr)) return convert::ReportHistorianFailure(server.get(), hr, E_FAIL);
  replyIds.SetCount(count);
  replyNames.SetCount(count);
  replyDescriptions.SetCount(count);
  replyTypes.SetCount(count);
  TVX_RETURN_HR_IF(E_FAIL, count > 0x7FFFFFFF);
  TVX_RETURN_HR_IF(E_FAIL, count > 0 && (!replyIds || !replyNames ||
                                          !replyDescriptions || !replyTypes));

  // Every array is built before any is handed out: a failure stores nothing.
  const LONG n = static_cast<LONG>(count);
  ResultArray<VT_I4> ids;
  ResultArray<VT_BSTR> names;
  ResultArray<VT_BSTR> descriptions;
  ResultArray<VT_I2> types;
  TVX_RETURN_IF_FAILED(ids.Create(count));
  TVX_RETURN_IF_FAILED(names.Create(count));
  TVX_RETURN_IF_FAILED(descriptions.Create(count));
  TVX_RETURN_IF_FAILED(types.Create(count));
  for (ULONG i = 0; i < count; ++i) {
    ids[i] = static_cast<LONG>(replyIds[i]);
    TVX_RETURN_IF_FAILED(CopyCatalogueText(replyNames[i], &names[i]));
    TVX_RETURN_IF_FAILED(CopyCatalogueText(replyDescriptions[i], &descriptions[i]));
    types[i] = static_cast<SHORT>(replyTypes[i]);
  }
  *NumAttrs = n;
  ids.MoveTo(AttrID);
  names.MoveTo(AttrName);
  descriptions.MoveTo(AttrDesc);
  types.MoveTo(AttrDataType);
  return S_OK;
}

HRESULT COPCHDAServer::GetAggregates(LONG* NumAggrs, SAFEARRAY** AggrID, SAFEARRAY** AggrName,
                                     SAFEARRAY** AggrDesc) noexcept {
  com::ClearErrorInfo();
  TVX_RETURN_HR_IF(E_INVALIDARG, !NumAggrs || !AggrID || !AggrName || !AggrDesc);
  ComPtr<IOPCHDA_Server> server;
  TVX_RETURN_IF_FAILED(AcquireHDAServer(&server));

  DWORD count = 0;
  UniqueTaskArray<DWORD> replyIds;
  convert::TaskStringArray replyNames;
  convert::TaskStringArray replyDescriptions;
  const HRESULT hr =
      server->GetAggregates(&count, replyIds.put(), replyNames.put(), replyDescriptions.put());
  if (FAILED(hr)) return convert::ReportHistorianFailure(server.get(), hr, E_FAIL);
  replyIds.SetCount(count);
  replyNames.SetCount(count);
  replyDescriptions.SetCount(count);
  TVX_RETURN_HR_IF(E_FAIL, count > 0x7FFFFFFF);
  TVX_RETURN_HR_IF(E_FAIL,
                   count > 0 && (!replyIds || !replyNames || !replyDescriptions));

  const LONG n = static_cast<LONG>(count);
  ResultArray<VT_I4> ids;
  ResultArray<VT_BSTR> names;
  ResultArray<VT_BSTR> descriptions;
  TVX_RETURN_IF_FAILED(ids.Create(count));
  TVX_RETURN_IF_FAILED(names.Create(count));
  TVX_RETURN_IF_FAILED(descriptions.Create(count));
  for (ULONG i = 0; i < count; ++i) {
    ids[i] = static_cast<LONG>(replyIds[i]);
    TVX_RETURN_IF_FAILED(CopyCatalogueText(replyNames[i], &names[i]));
    TVX_RETURN_IF_FAILED(CopyCatalogueText(replyDescriptions[i], &descriptions[i]));
  }
  *NumAggrs = n;
  ids.MoveTo(AggrID);
  names.MoveTo(AggrName);
  descriptions.MoveTo(AggrDesc);
  return S_OK;
}

}  // namespace tvx::server
