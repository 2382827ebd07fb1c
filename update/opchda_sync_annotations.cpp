// COPCHDASyncAnnotations: annotation capabilities, reading annotations into data objects, and
// inserting one annotation per item. The order of steps is that of the other sub-interfaces:
// pointer arguments, the HDA server's IOPCHDA_SyncAnnotations, time and array arguments, the
// result arrays, the one call into the HDA server, the results.
#include "update/opchda_sync_annotations.h"

#include "com/error_info.h"
#include "com/hresult_macros.h"
#include "update/capabilities.h"
#include "com/owners.h"
#include "convert/array_argument.h"
#include "convert/hda_reply.h"
#include "convert/historian_error.h"
#include "convert/item_results.h"
#include "convert/time_conversion.h"
#include "read/opchda_data.h"
#include "update/per_entry_errors.h"

namespace tvx::update {

using com::ComPtr;
using convert::FileTimeArray;
using convert::HandleArray;
using convert::HdaItemReply;
using convert::ItemResults;
using convert::ReadArrayArgument;
using convert::ResultArray;
using convert::StringArray;

namespace {

// The records Insert sends: one annotation per item, every pointer into the method's own arrays.
// The annotation time (left to the historian) is zero and no user name is sent (a null entry).
class InsertRecords {
 public:
  HRESULT Build(FileTimeArray& times, StringArray& texts) noexcept {
    const ULONG count = times.size();
    TVX_RETURN_IF_FAILED(records_.Allocate(count));
    TVX_RETURN_IF_FAILED(annotationTimes_.Allocate(count));
    TVX_RETURN_IF_FAILED(users_.Allocate(count));
    for (ULONG k = 0; k < count; ++k) {
      OPCHDA_ANNOTATION& record = records_[k];
      record.hClient = 0;
      record.dwNumValues = 1;
      record.ftTimeStamps = &times[k];
      record.szAnnotation = &texts[k];  // never null: a null text was read as an empty string
      record.ftAnnotationTime = &annotationTimes_[k];
      record.szUser = &users_[k];
    }
    return S_OK;
  }
  OPCHDA_ANNOTATION* data() const noexcept { return records_.data(); }

 private:
  // Every pointer in the records points into the method's arrays: the records own nothing.
  com::UniqueTaskArray<OPCHDA_ANNOTATION> records_;
  com::UniqueTaskArray<FILETIME> annotationTimes_;
  com::UniqueTaskArray<LPWSTR> users_;
};

}  // namespace

HRESULT CreateOPCHDASyncAnnotations(server::ServerAccess* server, void** ppv) noexcept {
  return COPCHDASyncAnnotations::Create<COPCHDASyncAnnotations>(server, ppv);
}

HRESULT COPCHDASyncAnnotations::get_Capabilities(LONG* pCapabilities) noexcept {
  com::ClearErrorInfo();
  return ReadCapabilities<IOPCHDA_SyncAnnotations>(server(), pCapabilities);
}

// StartTime and EndTime are [in, out] in the type library but are never written back.
HRESULT COPCHDASyncAnnotations::Read(VARIANT* StartTime, VARIANT* EndTime, LONG NumItems,
                                     VARIANT ServerHandle, VARIANT* pData, VARIANT* pError) noexcept {
  com::ClearErrorInfo();
  if (!StartTime || !EndTime || !pData || !pError) return E_INVALIDARG;
  ComPtr<IOPCHDA_SyncAnnotations> annotations;
  TVX_RETURN_IF_FAILED(server().AcquireServerSubInterface(&annotations));

  OPCHDA_TIME start = {};
  OPCHDA_TIME end = {};
  TVX_RETURN_IF_FAILED(convert::ReadTimeArgument(OLESTR("StartTime"), StartTime, &start));
  TVX_RETURN_IF_FAILED(convert::ReadTimeArgument(OLESTR("EndTime"), EndTime, &end));
  HandleArray handles;
  TVX_RETURN_IF_FAILED(ReadArrayArgument(OLESTR("ServerHandle"), ServerHandle, NumItems, &handles));

  // Both result arrays exist before the HDA server is called: afterwards only a data object can
  // fail to be made, and that is reported in its item's error element.
  ItemResults results;
  TVX_RETURN_IF_FAILED(results.Create(NumItems));

  HdaItemReply<OPCHDA_ANNOTATION> reply;
  const HRESULT served = annotations->Read(&start, &end, handles.size(), handles.data(), reply.records_put(),
                                           reply.errors_put());
  if (FAILED(served)) {
    return convert::ReportHistorianFailure(annotations.get(), served,
                                           {{OLESTR("StartTime"), &start}, {OLESTR("EndTime"), &end}});
  }
  return results.Finish(
      served, &reply,
      [](OPCHDA_ANNOTATION* record, ComPtr<IDispatch>* object) { return read::MakeDataObject(*record, object); },
      pData, pError);
}

HRESULT COPCHDASyncAnnotations::Insert(LONG NumItems, VARIANT ServerHandle, VARIANT TimeStamps,
                                       VARIANT Annotation, VARIANT* pError) noexcept {
  com::ClearErrorInfo();
  if (!pError) return E_INVALIDARG;
  ComPtr<IOPCHDA_SyncAnnotations> annotations;
  TVX_RETURN_IF_FAILED(server().AcquireServerSubInterface(&annotations));

  HandleArray handles;
  TVX_RETURN_IF_FAILED(ReadArrayArgument(OLESTR("ServerHandle"), ServerHandle, NumItems, &handles));
  // Both types are tested before an element of either array is read.
  if (TimeStamps.vt != (VT_ARRAY | VT_DATE)) {
    return convert::ReportArrayProblem(E_INVALIDARG, OLESTR("TimeStamps"), VT_DATE, NumItems, 0);
  }
  if (Annotation.vt != (VT_ARRAY | VT_BSTR)) {
    return convert::ReportArrayProblem(E_INVALIDARG, OLESTR("Annotation"), VT_BSTR, NumItems, 0);
  }
  FileTimeArray times;
  TVX_RETURN_IF_FAILED(ReadArrayArgument(OLESTR("TimeStamps"), TimeStamps, NumItems, &times));
  StringArray texts;  // the method's own copies, freed when it returns
  TVX_RETURN_IF_FAILED(ReadArrayArgument(OLESTR("Annotation"), Annotation, NumItems, &texts));
  InsertRecords records;
  TVX_RETURN_IF_FAILED(records.Build(times, texts));

  ResultArray<VT_I4> errors;
  TVX_RETURN_IF_FAILED(CreateEntryErrors(NumItems, &errors));
  com::UniqueTaskArray<HRESULT> serverErrors;
  const HRESULT hr = annotations->Insert(handles.size(), handles.data(), times.data(), records.data(),
                                         serverErrors.put());
  return FinishEntryErrors(annotations.get(), hr, &serverErrors, &errors, pError);
}

}  // namespace tvx::update
