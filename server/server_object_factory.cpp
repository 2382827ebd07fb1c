#include "server/server_object_factory.h"

#include "server/opchda_server.h"

HRESULT CreateServerObject(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  tvx::server::COPCHDAServer* object = tvx::server::COPCHDAServer::Create();
  if (!object) return E_OUTOFMEMORY;
  // The query gives the first reference; when it fails, the Release destroys the object again.
  object->AddRef();
  const HRESULT hr = object->QueryInterface(riid, ppv);
  object->Release();
  return hr;
}
