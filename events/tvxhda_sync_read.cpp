#include "events/tvxhda_sync_read.h"

#include "com/error_info.h"
#include "com/hresult_macros.h"
#include "com/owners.h"
#include "convert/array_argument.h"
#include "convert/hda_reply.h"
#include "convert/historian_error.h"
#include "convert/item_results.h"
#include "convert/result_array.h"
#include "convert/time_conversion.h"
#include "events/tvxhda_event.h"

namespace tvx::events {

namespace {

// A success code of the vendor interface whose meaning is the HDA server's: it comes with no
// events for the client. Its records, if the server reported any, are not ours to read or free.
constexpr HRESULT kNoEventsStatus = static_cast<HRESULT>(0x00048B00L);

}  // namespace

HRESULT CreateTVXHDASyncRead(server::ServerAccess* server, void** ppv) noexcept {
  return CTVXHDASyncRead::Create<CTVXHDASyncRead>(server, ppv);
}

HRESULT CTVXHDASyncRead::SearchRead(VARIANT* StartTime, VARIANT* EndTime, LONG NumValues, LONG NumFilters,
                                    VARIANT SearchID, VARIANT SearchString, VARIANT SearchCategory,
                                    VARIANT* pError, LONG* pCount, VARIANT* pEvent) noexcept {
  com::ClearErrorInfo();
  if (!StartTime || !EndTime || !pEvent || !pCount || !pError) return E_INVALIDARG;

  com::ComPtr<ITVXHDA_SyncRead> events;
  TVX_RETURN_IF_FAILED(server().AcquireServerSubInterface(&events));

  OPCHDA_TIME start{};
  OPCHDA_TIME end{};
  TVX_RETURN_IF_FAILED(convert::ReadTimeArgument(OLESTR("StartTime"), StartTime, &start));
  TVX_RETURN_IF_FAILED(convert::ReadTimeArgument(OLESTR("EndTime"), EndTime, &end));

  // Counts are refused before any element is read.
  if (NumValues < 0) return com::ReportError(E_INVALIDARG, OLESTR("NumValues: the count must not be negative"));
  if (NumFilters < 0) return com::ReportError(E_INVALIDARG, OLESTR("NumFilters: the count must not be negative"));
  convert::HandleArray searchIds;
  convert::VariantArray searchValues;
  convert::HandleArray categories;
  TVX_RETURN_IF_FAILED(convert::ReadArrayArgument(OLESTR("SearchID"), SearchID, NumFilters, &searchIds));
  TVX_RETURN_IF_FAILED(convert::ReadArrayArgument(OLESTR("SearchString"), SearchString, NumFilters, &searchValues));
  TVX_RETURN_IF_FAILED(convert::ReadArrayArgument(OLESTR("SearchCategory"), SearchCategory, NumFilters, &categories));

  // The error array's size is known: it exists before the HDA server is asked anything.
  const ULONG filters = static_cast<ULONG>(NumFilters);
  convert::ResultArray<VT_I4> errors;
  TVX_RETURN_IF_FAILED(errors.Create(filters));

  com::UniqueTaskArray<HRESULT> serverErrors;
  convert::HdaRecordArray<ONEVENTSTRUCT> records;
  DWORD replyCount = 0;
  const HRESULT status = events->SearchRead(&start, &end, static_cast<DWORD>(NumValues), filters, searchIds.data(),
                                            searchValues.data(), categories.data(), serverErrors.put(), &replyCount,
                                            records.put());
  if (FAILED(status)) {
    // A failing server allocated nothing: whatever its out-parameters hold is not ours to free.
    serverErrors.release();
    records.release();
    return convert::ReportHistorianFailure(events.get(), status,
                                           {{OLESTR("StartTime"), &start}, {OLESTR("EndTime"), &end}});
  }
  const bool withEvents = status != kNoEventsStatus;
  if (withEvents) {
    records.SetCount(replyCount);
  } else {
    records.release();
  }
  const ULONG count = withEvents ? replyCount : 0;

  // A success without the arrays it promises breaks the server's contract.
  TVX_RETURN_HR_IF(E_FAIL, filters > 0 && !serverErrors);
  TVX_RETURN_HR_IF(E_FAIL, count > 0 && !records);
  TVX_RETURN_HR_IF(E_FAIL, count > static_cast<ULONG>(0x7FFFFFFF));

  convert::ResultArray<VT_DISPATCH> eventObjects;
  TVX_RETURN_IF_FAILED(eventObjects.Create(count));
  for (ULONG k = 0; k < filters; ++k) errors[k] = serverErrors[k];
  // An event that cannot be shown whole fails the search: no half-filled or missing event is
  // handed out as a success.
  TVX_RETURN_IF_FAILED(convert::FillObjects(
      records.data(),
      [](ONEVENTSTRUCT* record, com::ComPtr<IDispatch>* object) {
        return CTVXHDAEvent::Create(*record, object->put());
      },
      &eventObjects));

  *pCount = static_cast<LONG>(count);
  errors.MoveTo(pError);
  eventObjects.MoveTo(pEvent);
  return status;
}

}  // namespace tvx::events
