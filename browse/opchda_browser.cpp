/*
 * Forwards Automation calls to the HDA server's browser and turns the answers into BSTRs or a
 * collection. AttachServerBrowser must have succeeded first; after that, each browsing method
 * clears the old error object, takes the server browser for the calling apartment through
 * ServerBrowser, and makes its call. The browse position lives in the server's browser, not here,
 * so a ChangeBrowsePosition affects later calls and also the CurrentPosition of collections
 * already handed out.
 */
#include "browse/opchda_browser.h"

#include <new>

#include "browse/branch_argument.h"
#include "browse/browse_errors.h"
#include "browse/opchda_enum_item_ids.h"
#include "com/error_info.h"
#include "com/hresult_macros.h"
#include "com/text.h"

namespace tvx::browse {

COPCHDABrowser* COPCHDABrowser::Create() noexcept { return new (std::nothrow) COPCHDABrowser(); }

// Must run in the apartment the two pointers belong to, since AgileReference records the current
// one as their home. A null pointer gives E_INVALIDARG. If the historian cannot be kept,
// m_pBrowser stays empty and ServerBrowser answers E_FAIL.
HRESULT COPCHDABrowser::AttachServerBrowser(IOPCHDA_Browser* browser, IUnknown* historian) noexcept {
  TVX_RETURN_IF_FAILED(com::AgileReference::Create(historian, IID_IUnknown, &m_pHistorian));
  return com::AgileReference::Create(browser, IID_IOPCHDA_Browser, &m_pBrowser);
}

HRESULT COPCHDABrowser::HistorianFailure(HRESULT hr) const noexcept {
  return ReportHistorianRefusal(m_pHistorian.get(), hr);
}

// On success *out owns a reference of its own, which the calling method drops when it returns; it
// must not be stored, as it is valid for this apartment only.
HRESULT COPCHDABrowser::ServerBrowser(com::ComPtr<IOPCHDA_Browser>* out) const noexcept {
  out->reset();
  if (!m_pBrowser) return E_FAIL;
  const HRESULT reached = m_pBrowser->Resolve(out);
  if (FAILED(reached)) return ReportBrowserUnreachable(reached);
  return S_OK;
}

HRESULT COPCHDABrowser::QueryInterfaceImpl(REFIID riid, void** ppv) noexcept {
  // The object has several COM bases at different addresses, so the table needs pointers already
  // converted to the right one. IUnknown goes through the same base every time, which COM's
  // identity rule requires.
  IOPCHDA_BrowserDisp* const dual = this;
  ISupportErrorInfo* const errors = this;
  return com::QueryInterfaceFromTable(riid, ppv,
                                      {{&IID_IUnknown, dual},
                                       {&IID_IDispatch, dual},
                                       {&IID_IOPCHDA_BrowserDisp, dual},
                                       {&IID_ISupportErrorInfo, errors}});
}

HRESULT COPCHDABrowser::Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                               VARIANT* result, EXCEPINFO* exception, UINT* argError) noexcept {
  // Has to outlive the Dispatch::Invoke below, because the forwarded DISPPARAMS may point into
  // this object.
  BranchArguments arguments;
  // Tests the bit rather than equality: script engines may send DISPATCH_METHOD |
  // DISPATCH_PROPERTYGET, that is 3, for a plain method call.
  if (id == kDispidChangeBrowsePosition && (flags & DISPATCH_METHOD)) {
    TVX_RETURN_IF_FAILED(arguments.Prepare(params));
    params = arguments.params();
  }
  return Dispatch::Invoke(id, riid, lcid, flags, params, result, exception, argError);
}

HRESULT COPCHDABrowser::GetEnum(short BrowseType, IDispatch** EnumString) noexcept {
  com::ClearErrorInfo();
  if (!EnumString) return E_FAIL;
  com::ComPtr<IOPCHDA_Browser> browser;
  TVX_RETURN_IF_FAILED(ServerBrowser(&browser));
  *EnumString = nullptr;
  com::ComPtr<IEnumString> names;
  // A BrowseType of -1 is sent as 0xFFFFFFFF, not as 0x0000FFFF.
  const DWORD browseType = static_cast<DWORD>(static_cast<LONG>(BrowseType));
  const HRESULT served = browser->GetEnum(browseType, names.put());
  if (FAILED(served)) return HistorianFailure(served);
  // A server that succeeds without an enumerator breaks its contract.
  if (!names) return ReportNoNameList();
  com::ComPtr<IOPCHDA_EnumItemIDsDisp> collection;
  // The collection is given the AgileReference, not the pointer resolved above, so that it can be
  // used from other apartments later.
  const HRESULT filled =
      COPCHDAEnumItemIDs::CreateFilled(m_pBrowser.get(), m_pHistorian.get(), names.get(), &collection);
  if (FAILED(filled)) return filled;
  *EnumString = collection.release();  // IOPCHDA_EnumItemIDsDisp is an IDispatch
  // This can be S_FALSE with *EnumString set. A branch without names also ends here, with a
  // collection whose Count is 0.
  return filled;
}

HRESULT COPCHDABrowser::ChangeBrowsePosition(short BrowseDirection, BSTR Branch) noexcept {
  com::ClearErrorInfo();
  com::ComPtr<IOPCHDA_Browser> browser;
  TVX_RETURN_IF_FAILED(ServerBrowser(&browser));
  const DWORD direction = static_cast<DWORD>(static_cast<LONG>(BrowseDirection));
  const HRESULT moved = browser->ChangeBrowsePosition(direction, Branch ? Branch : OLESTR(""));
  if (FAILED(moved)) return HistorianFailure(moved);
  return S_OK;
}

HRESULT COPCHDABrowser::GetItemID(BSTR Node, BSTR* ItemID) noexcept {
  com::ClearErrorInfo();
  if (!ItemID) return E_INVALIDARG;
  com::ComPtr<IOPCHDA_Browser> browser;
  TVX_RETURN_IF_FAILED(ServerBrowser(&browser));
  // The server's text is task memory, freed here on every path; the caller gets a separate BSTR,
  // stored only once the copy has succeeded.
  com::UniqueTaskMem<OLECHAR> itemId;
  const HRESULT served = browser->GetItemID(Node, itemId.put());
  if (FAILED(served)) return HistorianFailure(served);
  // An item ID is due on success.
  if (!itemId) return E_FAIL;
  com::UniqueBstr copy;
  TVX_RETURN_IF_FAILED(com::CopyToBstr(itemId.get(), com::NullText::kEmpty, &copy));
  *ItemID = copy.release();
  return S_OK;
}

HRESULT COPCHDABrowser::get_BranchPosition(BSTR* pBranchPosition) noexcept {
  com::ClearErrorInfo();
  if (!pBranchPosition) return E_FAIL;
  com::ComPtr<IOPCHDA_Browser> browser;
  TVX_RETURN_IF_FAILED(ServerBrowser(&browser));
  com::UniqueTaskMem<OLECHAR> position;
  const HRESULT served = browser->GetBranchPosition(position.put());
  if (FAILED(served)) return HistorianFailure(served);
  // A server that gives no text for its position is at the root.
  com::UniqueBstr copy;
  TVX_RETURN_IF_FAILED(com::CopyToBstr(position.get(), com::NullText::kEmpty, &copy));
  *pBranchPosition = copy.release();
  return S_OK;
}

}  // namespace tvx::browse
