/*
 * Reads the names of one GetEnum into a collection and serves them to scripts. CreateFilled drains
 * the string enumerator first and builds the object only when every name is in hand, so get_Count
 * and get__NewEnum read a fixed list without calling the server. get_CurrentPosition is different:
 * it asks the live browser, and after a ChangeBrowsePosition its answer may no longer be the
 * branch the names came from.
 */
#include "browse/opchda_enum_item_ids.h"

#include <new>
#include <utility>

#include "browse/browse_errors.h"
#include "com/array_enumerator.h"
#include "com/error_info.h"
#include "com/hresult_macros.h"
#include "com/object_factory.h"
#include "com/text.h"

namespace tvx::browse {

namespace {

// The collection's names as IEnumVARIANT hands them out: each Next gives the caller its own
// copy of the string.
struct NamePolicy {
  using Interface = IEnumVARIANT;
  using Element = VARIANT;
  static const IID& Iid() { return IID_IEnumVARIANT; }
  // VariantCopy clears its destination before writing, so a slot must pass through here before
  // Copy; leftover bytes could otherwise be taken for a string to free.
  static void Init(VARIANT* out) { VariantInit(out); }
  // For a VT_BSTR this allocates a new string, so it can fail with E_OUTOFMEMORY.
  static HRESULT Copy(const VARIANT& from, VARIANT* out) {
    return VariantCopy(out, const_cast<VARIANT*>(&from));  // read only
  }
  static void Clear(VARIANT* e) { VariantClear(e); }
};

// What the filling names when memory runs out.
constexpr LPCOLESTR kCollection = OLESTR("the collection of the names");

}  // namespace

// Shares browser and historian with the browser object by reference, but takes over names and list
// from the caller.
COPCHDAEnumItemIDs::COPCHDAEnumItemIDs(com::AgileReference* browser, com::AgileReference* historian,
                                       com::ComPtr<com::AgileReference> names, ItemIdList list) noexcept
    : m_pBrowser(com::ComPtr<com::AgileReference>::Copy(browser)),
      m_pHistorian(com::ComPtr<com::AgileReference>::Copy(historian)),
      m_pEnumString(std::move(names)),
      m_names(std::move(list)) {}

HRESULT COPCHDAEnumItemIDs::CreateFilled(com::AgileReference* browser, com::AgileReference* historian,
                                         IEnumString* names, com::ComPtr<IOPCHDA_EnumItemIDsDisp>* out) noexcept {
  out->reset();
  if (!browser || !names) return E_FAIL;  // the browser's own mistake: it checks both first
  ItemIdList list;
  // Kept in its own variable because S_OK or S_FALSE has to survive the later steps and be
  // returned at the end. A failure has already been described by ReadAllNames.
  const HRESULT filled = ReadAllNames(names, historian, &list);
  if (FAILED(filled)) return filled;
  // Keeping the enumerator fails only for lack of memory.
  com::ComPtr<com::AgileReference> keptNames;
  if (FAILED(com::AgileReference::Create(names, IID_IEnumString, &keptNames))) return ReportOutOfMemory(kCollection);
  // The list and the kept enumerator are moved in, so if this step fails they are released along
  // with everything else and *out stays empty.
  const HRESULT made = com::CreateAndQuery(
      new (std::nothrow) COPCHDAEnumItemIDs(browser, historian, std::move(keptNames), std::move(list)),
      IID_IOPCHDA_EnumItemIDsDisp, out->put_void());
  if (FAILED(made)) return ReportOutOfMemory(kCollection);
  return filled;
}

HRESULT COPCHDAEnumItemIDs::QueryInterfaceImpl(REFIID riid, void** ppv) noexcept {
  IOPCHDA_EnumItemIDsDisp* const dual = this;
  ISupportErrorInfo* const errors = this;
  return com::QueryInterfaceFromTable(riid, ppv,
                                      {{&IID_IUnknown, dual},
                                       {&IID_IDispatch, dual},
                                       {&IID_IOPCHDA_EnumItemIDsDisp, dual},
                                       {&IID_ISupportErrorInfo, errors}});
}

HRESULT COPCHDAEnumItemIDs::get_CurrentPosition(BSTR* CurrentPosition) noexcept {
  com::ClearErrorInfo();
  if (!CurrentPosition) return ReportNoResultPlace(OLESTR("CurrentPosition"));
  com::ComPtr<IOPCHDA_Browser> browser;
  // Resolved anew at each call, since the calling thread may be in another apartment than the one
  // that filled the collection.
  const HRESULT reached = m_pBrowser->Resolve(&browser);
  if (FAILED(reached)) return ReportBrowserUnreachable(reached);
  com::UniqueTaskMem<OLECHAR> position;
  const HRESULT served = browser->GetBranchPosition(position.put());
  if (FAILED(served)) return ReportHistorianRefusal(m_pHistorian.get(), served);
  // A server that gives no text for its position is at the root.
  com::UniqueBstr copy;
  if (FAILED(com::CopyToBstr(position.get(), com::NullText::kEmpty, &copy))) {
    return ReportOutOfMemory(OLESTR("the text of the branch position"));
  }
  *CurrentPosition = copy.release();
  return S_OK;
}

// The cast cannot turn negative: ItemIdList stops growing at 0x7FFFFFFF / sizeof(VARIANT) entries,
// which is 89478485 for a 24-byte VARIANT.
HRESULT COPCHDAEnumItemIDs::get_Count(LONG* pCount) noexcept {
  com::ClearErrorInfo();
  if (!pCount) return ReportNoResultPlace(OLESTR("pCount"));
  *pCount = static_cast<LONG>(m_names.count());
  return S_OK;
}

HRESULT COPCHDAEnumItemIDs::get__NewEnum(IUnknown** ppUnk) noexcept {
  com::ClearErrorInfo();
  if (!ppUnk) return ReportNoResultPlace(OLESTR("ppUnk"));
  *ppUnk = nullptr;
  // The enumerator reads m_names in place, so it needs this object alive; m_names is const, so the
  // array never moves under it. The cast picks one of the several bases that lead to IUnknown.
  IUnknown* const keeper = static_cast<IOPCHDA_EnumItemIDsDisp*>(this);
  // Every call makes a separate enumerator, so nested For Each loops over one collection keep
  // their own positions.
  const HRESULT made = com::CreateAndQuery(
      com::ArrayEnumerator<NamePolicy>::Create(m_names.items(), m_names.count(), keeper),
      IID_IEnumVARIANT, reinterpret_cast<void**>(ppUnk));
  if (FAILED(made)) return ReportOutOfMemory(OLESTR("an enumerator of the names (For Each)"));
  return S_OK;
}

}  // namespace tvx::browse
