#include "fake/fake_sync_update.h"

namespace tvx::test {

// Not scripted yet: every member answers E_NOTIMPL.

HRESULT FakeSyncUpdate::QueryCapabilities(DWORD*) noexcept {
  return E_NOTIMPL;
}

HRESULT FakeSyncUpdate::Insert(DWORD, OPCHANDLE*, FILETIME*, VARIANT*, DWORD*, HRESULT**) noexcept {
  return E_NOTIMPL;
}

HRESULT FakeSyncUpdate::Replace(DWORD, OPCHANDLE*, FILETIME*, VARIANT*, DWORD*, HRESULT**) noexcept {
  return E_NOTIMPL;
}

HRESULT FakeSyncUpdate::InsertReplace(DWORD, OPCHANDLE*, FILETIME*, VARIANT*, DWORD*, HRESULT**) noexcept {
  return E_NOTIMPL;
}

HRESULT FakeSyncUpdate::DeleteRaw(OPCHDA_TIME*, OPCHDA_TIME*, DWORD, OPCHANDLE*, HRESULT**) noexcept {
  return E_NOTIMPL;
}

HRESULT FakeSyncUpdate::DeleteAtTime(DWORD, OPCHANDLE*, FILETIME*, HRESULT**) noexcept {
  return E_NOTIMPL;
}

}  // namespace tvx::test
