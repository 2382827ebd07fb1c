// CTVXHDASyncRead: the event-search tear-off: searches the historian's stored event messages.
#pragma once

#include <windows.h>
#include <ole2.h>

#include "TVXHDAAuto.h"
#include "server/tear_off.h"

namespace tvx::events {

class CTVXHDASyncRead final : public server::TearOff<ITVXHDA_SyncReadDisp, IID_ITVXHDA_SyncReadDisp> {
 public:
  explicit CTVXHDASyncRead(server::ServerAccess* server) noexcept : TearOff(server) {}

  HRESULT STDMETHODCALLTYPE SearchRead(VARIANT* StartTime, VARIANT* EndTime, LONG NumValues, LONG NumFilters, VARIANT SearchID, VARIANT SearchString, VARIANT SearchCategory, VARIANT* pError, LONG* pCount, VARIANT* pEvent) noexcept override;
};

// The tear-off factory for the server object's table.
HRESULT CreateTVXHDASyncRead(server::ServerAccess* server, void** ppv) noexcept;

}  // namespace tvx::events
