// The five reads. Each checks its pointer arguments, acquires the HDA server's read interface,
// reads its time and array arguments (every shape checked before anything is allocated), makes
// its two result arrays, calls the HDA server once, and turns each item of the reply into a data
// result object. The results are handed out only when everything is built; a failing call leaves
// pData and pError as they were. StartTime and EndTime are never written back.
#include "read/opchda_sync_read.h"

#include <initializer_list>

#include "com/error_info.h"
#include "com/hresult_macros.h"
#include "convert/array_argument.h"
#include "convert/hda_reply.h"
#include "convert/historian_error.h"
#include "convert/item_results.h"
#include "convert/time_conversion.h"
#include "read/opchda_data.h"

namespace tvx::read {

using com::ComPtr;
using convert::FlagArgument;
using convert::HdaItemReply;
using convert::ItemResults;
using convert::ReadArrayArgument;

HRESULT CreateOPCHDASyncRead(server::ServerAccess* server, void** ppv) noexcept {
  return COPCHDASyncRead::Create<COPCHDASyncRead>(server, ppv);
}

namespace {

// The data object of one item of a reply: an item record's arrays are taken over, the other
// records are copied.
HRESULT MakeItemObject(OPCHDA_ITEM* record, ComPtr<IDispatch>* object) noexcept {
  return MakeDataObject(record, object);
}
template <class Record>
HRESULT MakeItemObject(const Record* record, ComPtr<IDispatch>* object) noexcept {
  return MakeDataObject(*record, object);
}

// The reply of one call into the client's results: a failure unchanged, described with the
// historian's text (and the time texts sent); a success as S_OK.
template <class Record>
HRESULT FinishRead(IUnknown* historian, HRESULT served, std::initializer_list<convert::SentTime> times,
                   HdaItemReply<Record>* reply, ItemResults* results, VARIANT* pData, VARIANT* pError) noexcept {
  if (FAILED(served)) return convert::ReportHistorianFailure(historian, served, times);
  return results->Finish(
      served, reply, [](Record* record, ComPtr<IDispatch>* object) { return MakeItemObject(record, object); }, pData,
      pError);
}

// The vt and shape of an array argument of 32-bit values, before any element of it or of the
// arguments after it is read.
HRESULT CheckLongArray(LPCOLESTR name, const VARIANT& argument, LONG count) noexcept {
  if (argument.vt != (VT_ARRAY | VT_I4) || FAILED(convert::CheckArrayArgumentShape(argument.parray, VT_I4, count))) {
    return convert::ReportArrayProblem(E_INVALIDARG, name, VT_I4, count, 0);
  }
  return S_OK;
}

}  // namespace

HRESULT COPCHDASyncRead::ReadRaw(VARIANT* StartTime, VARIANT* EndTime, LONG NumValues, LONG Bounds, LONG Annotations,
                                 LONG NumItems, VARIANT ServerHandle, VARIANT* pData, VARIANT* pError) noexcept {
  com::ClearErrorInfo();
  TVX_RETURN_HR_IF(E_INVALIDARG, !StartTime || !EndTime || !pData || !pError);
  ComPtr<IOPCHDA_SyncRead> reader;
  TVX_RETURN_IF_FAILED(server().AcquireServerSubInterface(&reader));
  OPCHDA_TIME start{};
  OPCHDA_TIME end{};
  TVX_RETURN_IF_FAILED(convert::ReadTimeArgument(OLESTR("StartTime"), StartTime, &start));
  TVX_RETURN_IF_FAILED(convert::ReadTimeArgument(OLESTR("EndTime"), EndTime, &end));
  convert::HandleArray handles;
  TVX_RETURN_IF_FAILED(ReadArrayArgument(OLESTR("ServerHandle"), ServerHandle, NumItems, &handles));
  ItemResults results;
  TVX_RETURN_IF_FAILED(results.Create(NumItems));

  HdaItemReply<OPCHDA_ITEM> reply;
  const HRESULT served = reader->ReadRaw(&start, &end, static_cast<DWORD>(NumValues), FlagArgument(Bounds),
                                         FlagArgument(Annotations), static_cast<DWORD>(NumItems), handles.data(),
                                         reply.records_put(), reply.errors_put());
  return FinishRead(reader.get(), served, {{OLESTR("StartTime"), &start}, {OLESTR("EndTime"), &end}}, &reply,
                    &results, pData, pError);
}

HRESULT COPCHDASyncRead::ReadProcessed(VARIANT* StartTime, VARIANT* EndTime, VARIANT ResampleInterval,
                                       LONG IncludeTimeStamps, LONG NumItems, VARIANT ServerHandle, VARIANT Aggregate,
                                       VARIANT* pData, VARIANT* pError) noexcept {
  com::ClearErrorInfo();
  TVX_RETURN_HR_IF(E_INVALIDARG, !StartTime || !EndTime || !pData || !pError);
  ComPtr<IOPCHDA_SyncRead> reader;
  TVX_RETURN_IF_FAILED(server().AcquireServerSubInterface(&reader));
  OPCHDA_TIME start{};
  OPCHDA_TIME end{};
  OPCHDA_TIME interval{};
  TVX_RETURN_IF_FAILED(convert::ReadTimeArgument(OLESTR("StartTime"), StartTime, &start));
  TVX_RETURN_IF_FAILED(convert::ReadTimeArgument(OLESTR("EndTime"), EndTime, &end));
  // A DATE interval goes as the point in time it names, read as local time like the others; a
  // text as the text.
  TVX_RETURN_IF_FAILED(convert::ReadTimeArgument(OLESTR("ResampleInterval"), &ResampleInterval, &interval));
  TVX_RETURN_IF_FAILED(CheckLongArray(OLESTR("ServerHandle"), ServerHandle, NumItems));
  TVX_RETURN_IF_FAILED(CheckLongArray(OLESTR("Aggregate"), Aggregate, NumItems));
  convert::HandleArray handles;
  convert::HandleArray aggregates;
  TVX_RETURN_IF_FAILED(ReadArrayArgument(OLESTR("ServerHandle"), ServerHandle, NumItems, &handles));
  TVX_RETURN_IF_FAILED(ReadArrayArgument(OLESTR("Aggregate"), Aggregate, NumItems, &aggregates));
  ItemResults results;
  TVX_RETURN_IF_FAILED(results.Create(NumItems));

  HdaItemReply<OPCHDA_ITEM> reply;
  const HRESULT served = reader->ReadProcessed(&start, &end, interval, static_cast<DWORD>(NumItems), handles.data(),
                                               aggregates.data(), FlagArgument(IncludeTimeStamps),
                                               reply.records_put(), reply.errors_put());
  return FinishRead(reader.get(), served, {{OLESTR("StartTime"), &start}, {OLESTR("EndTime"), &end}}, &reply,
                    &results, pData, pError);
}

HRESULT COPCHDASyncRead::ReadAtTime(LONG Annotations, LONG NumTimeStamps, VARIANT TimeStamps, LONG NumItems,
                                    VARIANT ServerHandle, VARIANT* pData, VARIANT* pError) noexcept {
  com::ClearErrorInfo();
  TVX_RETURN_HR_IF(E_INVALIDARG, !pData || !pError);
  ComPtr<IOPCHDA_SyncRead> reader;
  TVX_RETURN_IF_FAILED(server().AcquireServerSubInterface(&reader));
  convert::FileTimeArray times;
  TVX_RETURN_IF_FAILED(ReadArrayArgument(OLESTR("TimeStamps"), TimeStamps, NumTimeStamps, &times));
  convert::HandleArray handles;
  TVX_RETURN_IF_FAILED(ReadArrayArgument(OLESTR("ServerHandle"), ServerHandle, NumItems, &handles));
  ItemResults results;
  TVX_RETURN_IF_FAILED(results.Create(NumItems));

  // NumTimeStamps governs only the times; the results have one element per item.
  HdaItemReply<OPCHDA_ITEM> reply;
  const HRESULT served =
      reader->ReadAtTime(FlagArgument(Annotations), static_cast<DWORD>(NumTimeStamps), times.data(),
                         static_cast<DWORD>(NumItems), handles.data(), reply.records_put(), reply.errors_put());
  return FinishRead(reader.get(), served, {}, &reply, &results, pData, pError);
}

HRESULT COPCHDASyncRead::ReadModified(VARIANT* StartTime, VARIANT* EndTime, LONG NumValues, LONG NumItems,
                                      VARIANT ServerHandle, VARIANT* pData, VARIANT* pError) noexcept {
  com::ClearErrorInfo();
  TVX_RETURN_HR_IF(E_INVALIDARG, !StartTime || !EndTime || !pData || !pError);
  ComPtr<IOPCHDA_SyncRead> reader;
  TVX_RETURN_IF_FAILED(server().AcquireServerSubInterface(&reader));
  OPCHDA_TIME start{};
  OPCHDA_TIME end{};
  TVX_RETURN_IF_FAILED(convert::ReadTimeArgument(OLESTR("StartTime"), StartTime, &start));
  TVX_RETURN_IF_FAILED(convert::ReadTimeArgument(OLESTR("EndTime"), EndTime, &end));
  convert::HandleArray handles;
  TVX_RETURN_IF_FAILED(ReadArrayArgument(OLESTR("ServerHandle"), ServerHandle, NumItems, &handles));
  ItemResults results;
  TVX_RETURN_IF_FAILED(results.Create(NumItems));

  HdaItemReply<OPCHDA_MODIFIEDITEM> reply;
  const HRESULT served = reader->ReadModified(&start, &end, static_cast<DWORD>(NumValues),
                                              static_cast<DWORD>(NumItems), handles.data(), reply.records_put(),
                                              reply.errors_put());
  return FinishRead(reader.get(), served, {{OLESTR("StartTime"), &start}, {OLESTR("EndTime"), &end}}, &reply,
                    &results, pData, pError);
}

HRESULT COPCHDASyncRead::ReadAttribute(VARIANT* StartTime, VARIANT* EndTime, LONG ServerHandle, LONG NumAttributes,
                                       VARIANT AttributeIDs, VARIANT* pData, VARIANT* pError) noexcept {
  com::ClearErrorInfo();
  TVX_RETURN_HR_IF(E_INVALIDARG, !StartTime || !EndTime || !pData || !pError);
  ComPtr<IOPCHDA_SyncRead> reader;
  TVX_RETURN_IF_FAILED(server().AcquireServerSubInterface(&reader));
  OPCHDA_TIME start{};
  OPCHDA_TIME end{};
  TVX_RETURN_IF_FAILED(convert::ReadTimeArgument(OLESTR("StartTime"), StartTime, &start));
  // An empty end text tells the HDA server that there is no end time (an all-zero record).
  TVX_RETURN_IF_FAILED(convert::ReadOptionalEndTimeArgument(OLESTR("EndTime"), EndTime, &end));
  convert::HandleArray attributes;
  TVX_RETURN_IF_FAILED(ReadArrayArgument(OLESTR("AttributeIDs"), AttributeIDs, NumAttributes, &attributes));
  ItemResults results;
  TVX_RETURN_IF_FAILED(results.Create(NumAttributes));

  // One item, one result per requested attribute.
  HdaItemReply<OPCHDA_ATTRIBUTE> reply;
  const HRESULT served = reader->ReadAttribute(&start, &end, static_cast<OPCHANDLE>(ServerHandle),
                                               static_cast<DWORD>(NumAttributes), attributes.data(),
                                               reply.records_put(), reply.errors_put());
  return FinishRead(reader.get(), served, {{OLESTR("StartTime"), &start}, {OLESTR("EndTime"), &end}}, &reply,
                    &results, pData, pError);
}

}  // namespace tvx::read
