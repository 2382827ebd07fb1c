// The sample historian's IOPCShutdown connection point. It is a part of its CTVXHDASimServer:
// AddRef and Release go to the server, so the point lives exactly as long as the server does and
// hands out the server's container. Its own QueryInterface answers IUnknown and IConnectionPoint.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <ocidl.h>

#include <vector>

#include "com/owners.h"
#include "com/sink_list.h"
#include "opchda.h"

namespace tvx::sim {

class CTVXHDASimShutdownPoint final : public IConnectionPoint {
 public:
  // `container` owns this point and is not AddRef-ed by it.
  explicit CTVXHDASimShutdownPoint(IConnectionPointContainer* container) noexcept;
  ~CTVXHDASimShutdownPoint() = default;
  CTVXHDASimShutdownPoint(const CTVXHDASimShutdownPoint&) = delete;
  CTVXHDASimShutdownPoint& operator=(const CTVXHDASimShutdownPoint&) = delete;

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override;
  ULONG STDMETHODCALLTYPE AddRef() noexcept override;
  ULONG STDMETHODCALLTYPE Release() noexcept override;

  // IConnectionPoint
  HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* pIID) noexcept override;
  HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** ppCPC) noexcept override;
  HRESULT STDMETHODCALLTYPE Advise(IUnknown* pUnkSink, DWORD* pdwCookie) noexcept override;
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD dwCookie) noexcept override;
  HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** ppEnum) noexcept override;

  // Appends the advised sinks, in slot order, each with its own reference. E_OUTOFMEMORY
  // leaves *sinks as it was.
  HRESULT CopySinks(std::vector<com::ComPtr<IOPCShutdown>>* sinks) noexcept;

 private:
  IConnectionPointContainer* const m_pContainer;
  com::SinkList m_sinks;  // each entry queried for IOPCShutdown
};

}  // namespace tvx::sim
