// CTVXHDASimBrowser: the namespace browser that the sample historian's CreateBrowse hands out
// (IOPCHDA_Browser). The namespace is the one that the item IDs make: their '.'-separated parts
// before the last are the branch path, the last is the leaf. The browser works on a snapshot
// taken at its creation (every branch of the historian, and the items that passed the browse's
// filters), so it needs no session: each browser is independent and keeps working after the
// session that made it is released. Its position is its only changing state, guarded by a lock
// (the browser is free-threaded).
//
//   GetEnum            1 branch: child branch names; 2 leaf: leaf names at the position;
//                      3 flat: full IDs of the items at and below the position;
//                      4 items: full IDs of the items at the position
//   ChangeBrowsePosition  1 up; 2 down into a child branch by name; 3 to a full branch path
//                      (empty: the root)
//   GetItemID          the full ID of a leaf or child branch name at the position
//   GetBranchPosition  the full path of the position (empty at the root)
#pragma once

#include <windows.h>
#include <ole2.h>

#include <memory>
#include <vector>

#include "com/critical_section.h"
#include "com/free_threaded.h"
#include "opchda.h"
#include "sim/history_item.h"

namespace tvx::sim {

// What a browser browses: every branch path, and the items it shows, each once, in the
// historian's order.
struct BrowseSpace {
  std::vector<OleString> branches;
  std::vector<OleString> itemIds;
};

class HistoryStore;

// CreateBrowse over the items of `store` (the session's CreateBrowse uses the process's store).
HRESULT CreateStoreBrowser(const HistoryStore& store, DWORD dwCount, DWORD* pdwAttrID, WORD* pwOperator,
                           VARIANT* vFilter, IOPCHDA_Browser** pphBrowser, WORD* pwNamespaceType,
                           HRESULT** ppErrors) noexcept;

class CTVXHDASimBrowser final : public com::FreeThreadedObjectBase, public IOPCHDA_Browser {
 public:
  // A new browser at the root of `space`, its first reference in *out. E_OUTOFMEMORY.
  static HRESULT Create(std::shared_ptr<const BrowseSpace> space, IOPCHDA_Browser** out) noexcept;

  TVX_FREE_THREADED_IUNKNOWN_METHODS
  HRESULT QueryInterfaceImpl(REFIID riid, void** ppv) noexcept;

  HRESULT STDMETHODCALLTYPE GetEnum(DWORD dwBrowseType, IEnumString** ppIEnumString) noexcept override;
  HRESULT STDMETHODCALLTYPE ChangeBrowsePosition(DWORD dwBrowseDirection, LPCWSTR szString) noexcept override;
  HRESULT STDMETHODCALLTYPE GetItemID(LPCWSTR szNode, LPWSTR* pszItemID) noexcept override;
  HRESULT STDMETHODCALLTYPE GetBranchPosition(LPWSTR* pszBranchPos) noexcept override;

 private:
  explicit CTVXHDASimBrowser(std::shared_ptr<const BrowseSpace> space) noexcept;
  ~CTVXHDASimBrowser() override = default;

  bool IsBranch(const OleString& path) const noexcept;
  // A copy of the position; false when out of memory.
  bool CopyPosition(OleString* position) const noexcept;

  const std::shared_ptr<const BrowseSpace> m_space;
  mutable com::CriticalSection m_lock;  // guards m_position
  OleString m_position;
};

}  // namespace tvx::sim
