#include "fake/fake_sync_annotations.h"

namespace tvx::test {

// Not scripted yet: every member answers E_NOTIMPL.

HRESULT FakeSyncAnnotations::QueryCapabilities(DWORD*) noexcept {
  return E_NOTIMPL;
}

HRESULT FakeSyncAnnotations::Read(OPCHDA_TIME*, OPCHDA_TIME*, DWORD, OPCHANDLE*, OPCHDA_ANNOTATION**, HRESULT**) noexcept {
  return E_NOTIMPL;
}

HRESULT FakeSyncAnnotations::Insert(DWORD, OPCHANDLE*, FILETIME*, OPCHDA_ANNOTATION*, HRESULT**) noexcept {
  return E_NOTIMPL;
}

}  // namespace tvx::test
