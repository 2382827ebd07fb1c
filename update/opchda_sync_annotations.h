// COPCHDASyncAnnotations: the annotation tear-off: read and insert annotations.
#pragma once

#include <windows.h>
#include <ole2.h>

#include "TVXHDAAuto.h"
#include "server/tear_off.h"

namespace tvx::update {

class COPCHDASyncAnnotations final : public server::TearOff<IOPCHDA_SyncAnnotationsDisp, IID_IOPCHDA_SyncAnnotationsDisp> {
 public:
  explicit COPCHDASyncAnnotations(server::ServerAccess* server) noexcept : TearOff(server) {}

  HRESULT STDMETHODCALLTYPE get_Capabilities(LONG* pCapabilities) noexcept override;
  HRESULT STDMETHODCALLTYPE Read(VARIANT* StartTime, VARIANT* EndTime, LONG NumItems, VARIANT ServerHandle, VARIANT* pData, VARIANT* pError) noexcept override;
  HRESULT STDMETHODCALLTYPE Insert(LONG NumItems, VARIANT ServerHandle, VARIANT TimeStamps, VARIANT Annotation, VARIANT* pError) noexcept override;
};

// The tear-off factory for the server object's table.
HRESULT CreateOPCHDASyncAnnotations(server::ServerAccess* server, void** ppv) noexcept;

}  // namespace tvx::update
