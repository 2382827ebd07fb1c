// COPCHDASyncUpdate: the update tear-off: insert, replace and delete history.
#pragma once

#include <windows.h>
#include <ole2.h>

#include "TVXHDAAuto.h"
#include "server/tear_off.h"

namespace tvx::update {

// Forwards each edit of history to the HDA server's IOPCHDA_SyncUpdate in a single call. S_OK
// means only that this call succeeded: single entries can still have failed, so the codes in
// pError must be checked.
class COPCHDASyncUpdate final : public server::TearOff<IOPCHDA_SyncUpdateDisp, IID_IOPCHDA_SyncUpdateDisp> {
 public:
  explicit COPCHDASyncUpdate(server::ServerAccess* server) noexcept : TearOff(server) {}

  HRESULT STDMETHODCALLTYPE get_Capabilities(LONG* pCapabilities) noexcept override;
  // Shares WriteValues with Replace and InsertReplace, so a change to argument handling there
  // affects all three.
  HRESULT STDMETHODCALLTYPE Insert(LONG NumItems, VARIANT ServerHandle, VARIANT TimeStamps, VARIANT DataValues, VARIANT Qualities, VARIANT* pError) noexcept override;
  HRESULT STDMETHODCALLTYPE Replace(LONG NumItems, VARIANT ServerHandle, VARIANT TimeStamps, VARIANT DataValues, VARIANT Qualities, VARIANT* pError) noexcept override;
  HRESULT STDMETHODCALLTYPE InsertReplace(LONG NumItems, VARIANT ServerHandle, VARIANT TimeStamps, VARIANT DataValues, VARIANT Qualities, VARIANT* pError) noexcept override;
  // One time range covers all the handles, so pError gets one code per handle.
  HRESULT STDMETHODCALLTYPE DeleteRaw(VARIANT* StartTime, VARIANT* EndTime, LONG NumItems, VARIANT ServerHandle, VARIANT* pError) noexcept override;
  // Takes one time per handle, unlike DeleteRaw: NumItems = 3 sends three handles with three
  // times.
  HRESULT STDMETHODCALLTYPE DeleteAtTime(LONG NumItems, VARIANT ServerHandle, VARIANT TimeStamps, VARIANT* pError) noexcept override;
};

// The tear-off factory for the server object's table.
HRESULT CreateOPCHDASyncUpdate(server::ServerAccess* server, void** ppv) noexcept;

}  // namespace tvx::update
