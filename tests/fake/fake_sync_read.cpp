#include "fake/fake_sync_read.h"

namespace tvx::test {

// Not scripted yet: every member answers E_NOTIMPL.

HRESULT FakeSyncRead::ReadRaw(OPCHDA_TIME*, OPCHDA_TIME*, DWORD, BOOL, BOOL, DWORD, OPCHANDLE*, OPCHDA_ITEM**, HRESULT**) noexcept {
  return E_NOTIMPL;
}

HRESULT FakeSyncRead::ReadProcessed(OPCHDA_TIME*, OPCHDA_TIME*, OPCHDA_TIME, DWORD, OPCHANDLE*, DWORD*, BOOL, OPCHDA_ITEM**, HRESULT**) noexcept {
  return E_NOTIMPL;
}

HRESULT FakeSyncRead::ReadAtTime(BOOL, DWORD, FILETIME*, DWORD, OPCHANDLE*, OPCHDA_ITEM**, HRESULT**) noexcept {
  return E_NOTIMPL;
}

HRESULT FakeSyncRead::ReadModified(OPCHDA_TIME*, OPCHDA_TIME*, DWORD, DWORD, OPCHANDLE*, OPCHDA_MODIFIEDITEM**, HRESULT**) noexcept {
  return E_NOTIMPL;
}

HRESULT FakeSyncRead::ReadAttribute(OPCHDA_TIME*, OPCHDA_TIME*, OPCHANDLE, DWORD, DWORD*, OPCHDA_ATTRIBUTE**, HRESULT**) noexcept {
  return E_NOTIMPL;
}

}  // namespace tvx::test
