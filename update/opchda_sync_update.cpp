// COPCHDASyncUpdate: each member checks its pointer arguments, obtains the HDA server's
// IOPCHDA_SyncUpdate, reads its time and array arguments (in the order of the member's
// parameters), creates the client's error array, makes its one call into the HDA server and hands
// the per-entry codes back. Nothing reaches the HDA server before every argument was accepted.
#include "update/opchda_sync_update.h"

#include "com/error_info.h"
#include "com/hresult_macros.h"
#include "update/capabilities.h"
#include "com/owners.h"
#include "convert/array_argument.h"
#include "convert/time_conversion.h"
#include "update/per_entry_errors.h"

namespace tvx::update {

using com::ComPtr;
using convert::FileTimeArray;
using convert::HandleArray;
using convert::ReadArrayArgument;
using convert::ResultArray;
using convert::VariantArray;

namespace {

// Which of the three value-writing calls of IOPCHDA_SyncUpdate a member makes; they take the
// same arguments.
enum class WriteCall { kInsert, kReplace, kInsertReplace };

HRESULT CallWrite(IOPCHDA_SyncUpdate* update, WriteCall call, DWORD count, OPCHANDLE* handles,
                  FILETIME* times, VARIANT* values, DWORD* qualities, HRESULT** errors) noexcept {
  switch (call) {
    case WriteCall::kInsert: return update->Insert(count, handles, times, values, qualities, errors);
    case WriteCall::kReplace: return update->Replace(count, handles, times, values, qualities, errors);
    case WriteCall::kInsertReplace:
      return update->InsertReplace(count, handles, times, values, qualities, errors);
  }
  return E_UNEXPECTED;
}

// Insert, Replace and InsertReplace differ only in the HDA server's method they call.
HRESULT WriteValues(server::ServerAccess& server, WriteCall call, LONG NumItems,
                    const VARIANT& ServerHandle, const VARIANT& TimeStamps,
                    const VARIANT& DataValues, const VARIANT& Qualities, VARIANT* pError) noexcept {
  if (!pError) return E_INVALIDARG;
  ComPtr<IOPCHDA_SyncUpdate> update;
  TVX_RETURN_IF_FAILED(server.AcquireServerSubInterface(&update));

  HandleArray handles;
  TVX_RETURN_IF_FAILED(ReadArrayArgument(OLESTR("ServerHandle"), ServerHandle, NumItems, &handles));
  FileTimeArray times;
  TVX_RETURN_IF_FAILED(ReadArrayArgument(OLESTR("TimeStamps"), TimeStamps, NumItems, &times));
  VariantArray values;  // the method's own copies, cleared when it returns
  TVX_RETURN_IF_FAILED(ReadArrayArgument(OLESTR("DataValues"), DataValues, NumItems, &values));
  HandleArray qualities;  // 32-bit quality words, bits unchanged
  TVX_RETURN_IF_FAILED(ReadArrayArgument(OLESTR("Qualities"), Qualities, NumItems, &qualities));

  ResultArray<VT_I4> errors;
  TVX_RETURN_IF_FAILED(CreateEntryErrors(NumItems, &errors));
  com::UniqueTaskArray<HRESULT> serverErrors;
  const HRESULT hr = CallWrite(update.get(), call, handles.size(), handles.data(), times.data(),
                               values.data(), qualities.data(), serverErrors.put());
  return FinishEntryErrors(update.get(), hr, &serverErrors, &errors, pError);
}

}  // namespace

HRESULT CreateOPCHDASyncUpdate(server::ServerAccess* server, void** ppv) noexcept {
  return COPCHDASyncUpdate::Create<COPCHDASyncUpdate>(server, ppv);
}

HRESULT COPCHDASyncUpdate::get_Capabilities(LONG* pCapabilities) noexcept {
  com::ClearErrorInfo();
  return ReadCapabilities<IOPCHDA_SyncUpdate>(server(), pCapabilities);
}

HRESULT COPCHDASyncUpdate::Insert(LONG NumItems, VARIANT ServerHandle, VARIANT TimeStamps,
                                  VARIANT DataValues, VARIANT Qualities, VARIANT* pError) noexcept {
  com::ClearErrorInfo();
  return WriteValues(server(), WriteCall::kInsert, NumItems, ServerHandle, TimeStamps,
                     DataValues, Qualities, pError);
}

HRESULT COPCHDASyncUpdate::Replace(LONG NumItems, VARIANT ServerHandle, VARIANT TimeStamps,
                                   VARIANT DataValues, VARIANT Qualities, VARIANT* pError) noexcept {
  com::ClearErrorInfo();
  return WriteValues(server(), WriteCall::kReplace, NumItems, ServerHandle, TimeStamps,
                     DataValues, Qualities, pError);
}

HRESULT COPCHDASyncUpdate::InsertReplace(LONG NumItems, VARIANT ServerHandle, VARIANT TimeStamps,
                                         VARIANT DataValues, VARIANT Qualities,
                                         VARIANT* pError) noexcept {
  com::ClearErrorInfo();
  return WriteValues(server(), WriteCall::kInsertReplace, NumItems, ServerHandle,
                     TimeStamps, DataValues, Qualities, pError);
}

// StartTime and EndTime are [in, out] in the type library but are never written: the records
// handed to the HDA server are [in], and a text time points into the client's own BSTR.
HRESULT COPCHDASyncUpdate::DeleteRaw(VARIANT* StartTime, VARIANT* EndTime, LONG NumItems,
                                     VARIANT ServerHandle, VARIANT* pError) noexcept {
  com::ClearErrorInfo();
  if (!StartTime || !EndTime || !pError) return E_INVALIDARG;
  ComPtr<IOPCHDA_SyncUpdate> update;
  TVX_RETURN_IF_FAILED(server().AcquireServerSubInterface(&update));

  OPCHDA_TIME start = {};
  OPCHDA_TIME end = {};
  TVX_RETURN_IF_FAILED(convert::ReadTimeArgument(OLESTR("StartTime"), StartTime, &start));
  TVX_RETURN_IF_FAILED(convert::ReadTimeArgument(OLESTR("EndTime"), EndTime, &end));
  HandleArray handles;
  TVX_RETURN_IF_FAILED(ReadArrayArgument(OLESTR("ServerHandle"), ServerHandle, NumItems, &handles));

  ResultArray<VT_I4> errors;
  TVX_RETURN_IF_FAILED(CreateEntryErrors(NumItems, &errors));
  com::UniqueTaskArray<HRESULT> serverErrors;
  const HRESULT hr = update->DeleteRaw(&start, &end, handles.size(), handles.data(), serverErrors.put());
  return FinishEntryErrors(update.get(), hr, &serverErrors, &errors, pError,
                           {{OLESTR("StartTime"), &start}, {OLESTR("EndTime"), &end}});
}

HRESULT COPCHDASyncUpdate::DeleteAtTime(LONG NumItems, VARIANT ServerHandle, VARIANT TimeStamps,
                                        VARIANT* pError) noexcept {
  com::ClearErrorInfo();
  if (!pError) return E_INVALIDARG;
  ComPtr<IOPCHDA_SyncUpdate> update;
  TVX_RETURN_IF_FAILED(server().AcquireServerSubInterface(&update));

  HandleArray handles;
  TVX_RETURN_IF_FAILED(ReadArrayArgument(OLESTR("ServerHandle"), ServerHandle, NumItems, &handles));
  FileTimeArray times;
  TVX_RETURN_IF_FAILED(ReadArrayArgument(OLESTR("TimeStamps"), TimeStamps, NumItems, &times));

  ResultArray<VT_I4> errors;
  TVX_RETURN_IF_FAILED(CreateEntryErrors(NumItems, &errors));
  com::UniqueTaskArray<HRESULT> serverErrors;
  const HRESULT hr = update->DeleteAtTime(handles.size(), handles.data(), times.data(), serverErrors.put());
  return FinishEntryErrors(update.get(), hr, &serverErrors, &errors, pError);
}

}  // namespace tvx::update
