// The common tail of the update and annotation-insert calls: the HDA server hands back one
// HRESULT per entry in task memory, and the client gets them as a VT_I4 array (lower bound 1).
//
// The client's array is created before the HDA server is called (CreateEntryErrors), so once the
// historian has applied an edit nothing can fail for lack of memory and report the edit as
// failed. FinishEntryErrors then copies the codes and hands the array over.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <initializer_list>

#include "com/owners.h"
#include "convert/historian_error.h"
#include "convert/result_array.h"

namespace tvx::update {

// The client's error array for `count` entries; E_FAIL when it cannot be created. A negative
// count never gets here: the array arguments were read (and a negative count refused) first.
inline HRESULT CreateEntryErrors(LONG count, convert::ResultArray<VT_I4>* errors) noexcept {
  if (count < 0) return E_INVALIDARG;
  return errors->Create(static_cast<ULONG>(count));
}

// `hr` is what the HDA server call returned and `serverErrors` what it handed back:
//   - a failure is returned unchanged and pError is not written; the contract says that the
//     server allocated nothing then, so nothing is freed;
//   - a success with a null code array where entries are due breaks the contract: E_FAIL;
//   - otherwise the codes are copied unchanged (success codes included), the array goes to
//     pError and the call answers S_OK, whatever success code the server gave.
// The server's code array is freed on every path that received one.
// A failure is described with the historian's text for it (convert/historian_error.h).
inline HRESULT FinishEntryErrors(IUnknown* historian, HRESULT hr, com::UniqueTaskArray<HRESULT>* serverErrors,
                                 convert::ResultArray<VT_I4>* errors, VARIANT* pError,
                                 std::initializer_list<convert::SentTime> times = {}) noexcept {
  if (FAILED(hr)) {
    serverErrors->release();
    return convert::ReportHistorianFailure(historian, hr, times);
  }
  const ULONG count = errors->size();
  serverErrors->SetCount(count);
  if (count > 0 && !*serverErrors) return E_FAIL;
  for (ULONG i = 0; i < count; ++i) (*errors)[i] = static_cast<LONG>((*serverErrors)[i]);
  serverErrors->reset();
  errors->MoveTo(pError);
  return S_OK;
}

}  // namespace tvx::update
