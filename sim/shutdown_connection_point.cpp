/*
 * Collects the IOPCShutdown sinks that clients advise and copies them out for a shutdown
 * announcement. Connection calls go to m_sinks, while reference counting goes to the container, so
 * the point has no count of its own.
 */
#include "sim/shutdown_connection_point.h"

#include "com/hresult_macros.h"
#include "com/object_base.h"

namespace tvx::sim {

// The pointer is kept uncounted because the container owns this point: a counted reference would
// form a cycle that keeps the container alive forever.
CTVXHDASimShutdownPoint::CTVXHDASimShutdownPoint(IConnectionPointContainer* container) noexcept
    : m_pContainer(container) {}

HRESULT STDMETHODCALLTYPE CTVXHDASimShutdownPoint::QueryInterface(REFIID riid, void** ppv) noexcept {
  return com::QueryInterfaceFromTable(riid, ppv,
                                      {{&IID_IUnknown, this}, {&IID_IConnectionPoint, this}});
}

ULONG STDMETHODCALLTYPE CTVXHDASimShutdownPoint::AddRef() noexcept { return m_pContainer->AddRef(); }

ULONG STDMETHODCALLTYPE CTVXHDASimShutdownPoint::Release() noexcept { return m_pContainer->Release(); }

HRESULT STDMETHODCALLTYPE CTVXHDASimShutdownPoint::GetConnectionInterface(IID* pIID) noexcept {
  TVX_RETURN_HR_IF(E_POINTER, !pIID);
  *pIID = IID_IOPCShutdown;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CTVXHDASimShutdownPoint::GetConnectionPointContainer(
    IConnectionPointContainer** ppCPC) noexcept {
  TVX_RETURN_HR_IF(E_POINTER, !ppCPC);
  // This reference belongs to the caller, who must release it.
  m_pContainer->AddRef();
  *ppCPC = m_pContainer;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CTVXHDASimShutdownPoint::Advise(IUnknown* pUnkSink, DWORD* pdwCookie) noexcept {
  return m_sinks.Advise(pUnkSink, IID_IOPCShutdown, IID_IOPCShutdown, pdwCookie);
}

HRESULT STDMETHODCALLTYPE CTVXHDASimShutdownPoint::Unadvise(DWORD dwCookie) noexcept {
  return m_sinks.Unadvise(dwCookie);
}

HRESULT STDMETHODCALLTYPE CTVXHDASimShutdownPoint::EnumConnections(IEnumConnections** ppEnum) noexcept {
  return m_sinks.EnumConnections(ppEnum);
}

HRESULT CTVXHDASimShutdownPoint::CopySinks(std::vector<com::ComPtr<IOPCShutdown>>* sinks) noexcept {
  com::ConnectionArray connections;
  TVX_RETURN_IF_FAILED(m_sinks.Snapshot(&connections));
  const size_t before = sinks->size();
  try {
    // Reserving first means the push_back calls below, which stand outside the try, never
    // reallocate and so cannot throw out of this noexcept method. With 2 sinks present and 3
    // connections it makes room for 5. A failure here comes before anything is appended.
    sinks->reserve(before + connections.size());
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  // Each entry was queried for IOPCShutdown at Advise.
  for (ULONG i = 0; i < connections.size(); ++i) {
    sinks->push_back(com::ComPtr<IOPCShutdown>::Copy(static_cast<IOPCShutdown*>(connections[i].pUnk)));
  }
  return S_OK;
}

}  // namespace tvx::sim
