// CTVXHDASimAnnotations: IOPCHDA_SyncAnnotations of one CTVXHDASimServer session. It is a part
// of the session: AddRef and Release go to the session and QueryInterface answers for it, so the
// part lives exactly as long as the session does.
#pragma once

#include <windows.h>
#include <ole2.h>

#include "opchda.h"

namespace tvx::sim {

class CTVXHDASimServer;

class CTVXHDASimAnnotations final : public IOPCHDA_SyncAnnotations {
 public:
  // `session` owns this part and is not AddRef-ed by it.
  explicit CTVXHDASimAnnotations(CTVXHDASimServer* session) noexcept : m_pSession(session) {}
  CTVXHDASimAnnotations(const CTVXHDASimAnnotations&) = delete;
  CTVXHDASimAnnotations& operator=(const CTVXHDASimAnnotations&) = delete;

  // IUnknown, delegated to the session
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override;
  ULONG STDMETHODCALLTYPE AddRef() noexcept override;
  ULONG STDMETHODCALLTYPE Release() noexcept override;

  // IOPCHDA_SyncAnnotations
  HRESULT STDMETHODCALLTYPE QueryCapabilities(DWORD* pdwCapabilities) noexcept override;
  HRESULT STDMETHODCALLTYPE Read(OPCHDA_TIME* htStartTime, OPCHDA_TIME* htEndTime, DWORD dwNumItems, OPCHANDLE* phServer, OPCHDA_ANNOTATION** ppAnnotationValues, HRESULT** ppErrors) noexcept override;
  HRESULT STDMETHODCALLTYPE Insert(DWORD dwNumItems, OPCHANDLE* phServer, FILETIME* ftTimeStamps, OPCHDA_ANNOTATION* pAnnotationValues, HRESULT** ppErrors) noexcept override;

 private:
  CTVXHDASimServer* const m_pSession;
};

}  // namespace tvx::sim
