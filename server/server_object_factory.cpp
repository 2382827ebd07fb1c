/*
 * Makes a COPCHDAServer and queries it, refusing a null ppv before anything is created.
 */
#include "server/server_object_factory.h"

#include "com/object_factory.h"
#include "server/opchda_server.h"

HRESULT CreateServerObject(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  return tvx::com::CreateAndQuery(tvx::server::COPCHDAServer::Create(), riid, ppv);
}
