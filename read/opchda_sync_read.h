// COPCHDASyncRead: the read tear-off: raw, processed, at-time, modified and attribute history.
#pragma once

#include <windows.h>
#include <ole2.h>

#include "TVXHDAAuto.h"
#include "server/tear_off.h"

namespace tvx::read {

// Each method is one blocking call that keeps nothing on the object: the HDA server's interface,
// the converted arguments and the results live only for that call. S_OK means the server's reply
// was turned into results, not that each item succeeded. A caller must therefore check pError
// element by element, since a failed item has its code there and an empty element at the same
// position in pData.
class COPCHDASyncRead final : public server::TearOff<IOPCHDA_SyncReadDisp, IID_IOPCHDA_SyncReadDisp> {
 public:
  explicit COPCHDASyncRead(server::ServerAccess* server) noexcept : TearOff(server) {}

  HRESULT STDMETHODCALLTYPE ReadRaw(VARIANT* StartTime, VARIANT* EndTime, LONG NumValues, LONG Bounds, LONG Annotations, LONG NumItems, VARIANT ServerHandle, VARIANT* pData, VARIANT* pError) noexcept override;
  HRESULT STDMETHODCALLTYPE ReadProcessed(VARIANT* StartTime, VARIANT* EndTime, VARIANT ResampleInterval, LONG IncludeTimeStamps, LONG NumItems, VARIANT ServerHandle, VARIANT Aggregate, VARIANT* pData, VARIANT* pError) noexcept override;
  HRESULT STDMETHODCALLTYPE ReadAtTime(LONG Annotations, LONG NumTimeStamps, VARIANT TimeStamps, LONG NumItems, VARIANT ServerHandle, VARIANT* pData, VARIANT* pError) noexcept override;
  HRESULT STDMETHODCALLTYPE ReadModified(VARIANT* StartTime, VARIANT* EndTime, LONG NumValues, LONG NumItems, VARIANT ServerHandle, VARIANT* pData, VARIANT* pError) noexcept override;
  // Both result arrays are sized by NumAttributes, not by a number of items, and an empty text is
  // accepted as EndTime.
  HRESULT STDMETHODCALLTYPE ReadAttribute(VARIANT* StartTime, VARIANT* EndTime, LONG ServerHandle, LONG NumAttributes, VARIANT AttributeIDs, VARIANT* pData, VARIANT* pError) noexcept override;
};

// The tear-off factory for the server object's table.
HRESULT CreateOPCHDASyncRead(server::ServerAccess* server, void** ppv) noexcept;

}  // namespace tvx::read
