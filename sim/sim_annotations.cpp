// CTVXHDASimAnnotations: IOPCHDA_SyncAnnotations (annotations of the history store).
#include "sim/sim_annotations.h"

#include "sim/sim_server.h"

namespace tvx::sim {

HRESULT STDMETHODCALLTYPE CTVXHDASimAnnotations::QueryInterface(REFIID riid, void** ppv) noexcept {
  return static_cast<IOPCHDA_Server*>(m_pSession)->QueryInterface(riid, ppv);
}

ULONG STDMETHODCALLTYPE CTVXHDASimAnnotations::AddRef() noexcept {
  return static_cast<IOPCHDA_Server*>(m_pSession)->AddRef();
}

ULONG STDMETHODCALLTYPE CTVXHDASimAnnotations::Release() noexcept {
  return static_cast<IOPCHDA_Server*>(m_pSession)->Release();
}

HRESULT STDMETHODCALLTYPE CTVXHDASimAnnotations::QueryCapabilities(DWORD*) noexcept {
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CTVXHDASimAnnotations::Read(OPCHDA_TIME*, OPCHDA_TIME*, DWORD, OPCHANDLE*, OPCHDA_ANNOTATION**, HRESULT**) noexcept {
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CTVXHDASimAnnotations::Insert(DWORD, OPCHANDLE*, FILETIME*, OPCHDA_ANNOTATION*, HRESULT**) noexcept {
  return E_NOTIMPL;
}

}  // namespace tvx::sim
