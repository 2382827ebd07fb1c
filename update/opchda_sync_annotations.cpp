// COPCHDASyncAnnotations: annotation capabilities, reading annotations into data objects, and
// inserting one annotation per item. The order of steps is that of the other sub-interfaces:
// pointer arguments, the HDA server's IOPCHDA_SyncAnnotations, time and array arguments, the
// result arrays, the one call into the HDA server, the results.
#include "update/opchda_sync_annotations.h"

#include <cstring>
#include <new>

#include "com/error_info.h"
#include "com/hresult_macros.h"
#include "update/capabilities.h"
#include "com/owners.h"
#include "convert/array_argument.h"
#include "convert/hda_reply.h"
#include "convert/time_conversion.h"
#include "read/opchda_data.h"
#include "update/per_entry_errors.h"

namespace tvx::update {

using com::ComPtr;
using com::UniqueTaskMem;
using convert::FileTimeArray;
using convert::HandleArray;
using convert::HdaItemReply;
using convert::ReadArrayArgument;
using convert::ResultArray;
using convert::StringArray;

namespace {

// `count` zeroed elements of task memory (at least one, so the pointer handed to the HDA server
// is never null). E_OUTOFMEMORY when the size overflows or the memory cannot be had.
template <class T>
HRESULT AllocateZeroed(ULONG count, UniqueTaskMem<T>* out) noexcept {
  const size_t slots = count > 0 ? count : 1;
  if (slots > static_cast<size_t>(-1) / sizeof(T)) return E_OUTOFMEMORY;
  out->reset(static_cast<T*>(CoTaskMemAlloc(slots * sizeof(T))));
  if (!*out) return E_OUTOFMEMORY;
  std::memset(static_cast<void*>(out->get()), 0, slots * sizeof(T));
  return S_OK;
}

// The records Insert sends: one annotation per item, every pointer into the method's own arrays.
// The annotation time (left to the historian) is zero and no user name is sent (a null entry).
class InsertRecords {
 public:
  HRESULT Build(FileTimeArray& times, StringArray& texts) noexcept {
    const ULONG count = times.size();
    TVX_RETURN_IF_FAILED(AllocateZeroed(count, &records_));
    TVX_RETURN_IF_FAILED(AllocateZeroed(count, &annotationTimes_));
    TVX_RETURN_IF_FAILED(AllocateZeroed(count, &users_));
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
  OPCHDA_ANNOTATION* data() const noexcept { return records_.get(); }

 private:
  UniqueTaskMem<OPCHDA_ANNOTATION> records_;
  UniqueTaskMem<FILETIME> annotationTimes_;
  UniqueTaskMem<LPWSTR> users_;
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
  const ULONG count = handles.size();

  // Both result arrays exist before the HDA server is called: afterwards only a data object can
  // fail to be made, and that is reported in its item's error element.
  ResultArray<VT_DISPATCH> data;
  TVX_RETURN_IF_FAILED(data.Create(count));
  ResultArray<VT_I4> errors;
  TVX_RETURN_IF_FAILED(errors.Create(count));

  HdaItemReply<OPCHDA_ANNOTATION> reply;
  OPCHDA_ANNOTATION** records = reply.records_put();
  HRESULT** codes = reply.errors_put();
  const HRESULT served = annotations->Read(&start, &end, count, handles.data(), records, codes);
  if (FAILED(served)) {
    return convert::ReportHistorianFailure(annotations.get(), served,
                                           {{OLESTR("StartTime"), &start}, {OLESTR("EndTime"), &end}});
  }
  if (count > 0 && (!reply.records() || !reply.errors())) return E_FAIL;  // the owner frees what came
  reply.SetCount(count);

  for (ULONG i = 0; i < count; ++i) {
    errors[i] = static_cast<LONG>(reply.errors()[i]);
    if (!reply.Filled(i)) continue;  // a failed item's record is neither read nor freed
    ComPtr<IDispatch> object;
    const HRESULT made = read::MakeDataObject(reply.records()[i], &object);
    if (FAILED(made)) {
      errors[i] = static_cast<LONG>(made);  // E_OUTOFMEMORY, or E_FAIL for a broken record
      continue;
    }
    data[i] = object.release();  // the array holds the object's only reference
  }
  data.MoveTo(pData);
  errors.MoveTo(pError);
  return S_OK;  // the reply's records and arrays are freed by its owner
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
  UniqueTaskMem<HRESULT> serverErrors;
  const HRESULT hr = annotations->Insert(handles.size(), handles.data(), times.data(), records.data(),
                                         serverErrors.put());
  return FinishEntryErrors(annotations.get(), hr, &serverErrors, &errors, pError);
}

}  // namespace tvx::update
