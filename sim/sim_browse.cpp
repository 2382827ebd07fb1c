// CTVXHDASimServer: CreateBrowse (IOPCHDA_Server). The browser it hands out is
// CTVXHDASimBrowser (sim_browser.h), over a snapshot of the historian's namespace.
#include <new>

#include "com/hresult_macros.h"
#include "sim/browse_filter.h"
#include "sim/history_store.h"
#include "sim/sim_browser.h"
#include "sim/sim_server.h"
#include "sim/task_array.h"

namespace tvx::sim {

namespace {

constexpr WORD kHierarchicalNamespace = 1;

// Every branch path of the store's items, each once, in the order the items first name them,
// and the IDs of the items that pass every prepared filter.
HRESULT BuildBrowseSpace(const HistoryStore& store, const std::vector<BrowseFilter>& filters,
                         std::shared_ptr<const BrowseSpace>* out) noexcept {
  try {
    auto space = std::make_shared<BrowseSpace>();
    for (size_t i = 0; i < store.ItemCount(); ++i) {
      const HistoryItem& item = *store.ItemAt(i);
      const OleString& id = item.ItemId();
      // The branch of the item and every branch above it.
      for (size_t end = id.find(OLECHAR('.')); end != OleString::npos && end <= item.BranchLength();
           end = id.find(OLECHAR('.'), end + 1)) {
        OleString branch = id.substr(0, end);
        bool known = false;
        for (const OleString& b : space->branches) known = known || b == branch;
        if (!known) space->branches.push_back(std::move(branch));
      }
      bool matches = true;
      for (const BrowseFilter& filter : filters) matches = matches && filter.Matches(item);
      if (matches) space->itemIds.push_back(id);
    }
    *out = std::move(space);
    return S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace

HRESULT STDMETHODCALLTYPE CTVXHDASimServer::CreateBrowse(DWORD dwCount, DWORD* pdwAttrID, WORD* pwOperator,
                                                         VARIANT* vFilter, IOPCHDA_Browser** pphBrowser,
                                                         WORD* pwNamespaceType, HRESULT** ppErrors) noexcept {
  return CreateStoreBrowser(HistoryStore::Instance(), dwCount, pdwAttrID, pwOperator, vFilter, pphBrowser,
                            pwNamespaceType, ppErrors);
}

// A filter that cannot be prepared fails alone: its code goes in its place of the error array,
// the browser applies the others, and the call answers S_FALSE.
HRESULT CreateStoreBrowser(const HistoryStore& store, DWORD dwCount, DWORD* pdwAttrID, WORD* pwOperator,
                           VARIANT* vFilter, IOPCHDA_Browser** pphBrowser, WORD* pwNamespaceType,
                           HRESULT** ppErrors) noexcept {
  if (!pphBrowser || !pwNamespaceType || !ppErrors) return E_INVALIDARG;
  *pphBrowser = nullptr;
  *ppErrors = nullptr;
  if (dwCount > 0 && (!pdwAttrID || !pwOperator || !vFilter)) return E_INVALIDARG;

  com::UniqueTaskMem<HRESULT> errors = AllocateTaskArray<HRESULT>(dwCount);
  if (!errors) return E_OUTOFMEMORY;
  std::vector<BrowseFilter> filters;
  bool someFailed = false;
  try {
    filters.reserve(dwCount);
    for (DWORD i = 0; i < dwCount; ++i) {
      BrowseFilter filter;
      errors[i] = filter.Prepare(pdwAttrID[i], pwOperator[i], vFilter[i]);
      if (errors[i] == E_OUTOFMEMORY) return E_OUTOFMEMORY;
      if (FAILED(errors[i])) {
        someFailed = true;
        continue;
      }
      filters.push_back(std::move(filter));
    }
  } catch (...) {
    return E_OUTOFMEMORY;
  }

  std::shared_ptr<const BrowseSpace> space;
  TVX_RETURN_IF_FAILED(BuildBrowseSpace(store, filters, &space));
  com::ComPtr<IOPCHDA_Browser> browser;
  TVX_RETURN_IF_FAILED(CTVXHDASimBrowser::Create(std::move(space), browser.put()));

  *pwNamespaceType = kHierarchicalNamespace;
  *ppErrors = errors.release();
  *pphBrowser = browser.release();
  return someFailed ? S_FALSE : S_OK;
}

}  // namespace tvx::sim
