#include "fake/fake_event_search.h"

namespace tvx::test {

// Not scripted yet: every member answers E_NOTIMPL.

HRESULT FakeEventSearch::SearchRead(OPCHDA_TIME*, OPCHDA_TIME*, DWORD, DWORD, DWORD*, VARIANT*, DWORD*, HRESULT**, DWORD*, ONEVENTSTRUCT**) noexcept {
  return E_NOTIMPL;
}

}  // namespace tvx::test
