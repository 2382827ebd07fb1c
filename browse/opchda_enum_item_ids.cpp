#include "browse/opchda_enum_item_ids.h"

#include <new>
#include <utility>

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
  static void Init(VARIANT* out) { VariantInit(out); }
  static HRESULT Copy(const VARIANT& from, VARIANT* out) {
    return VariantCopy(out, const_cast<VARIANT*>(&from));  // read only
  }
  static void Clear(VARIANT* e) { VariantClear(e); }
};

}  // namespace

COPCHDAEnumItemIDs::COPCHDAEnumItemIDs(com::AgileReference* browser, com::ComPtr<com::AgileReference> names,
                                       ItemIdList list) noexcept
    : m_pBrowser(com::ComPtr<com::AgileReference>::Copy(browser)),
      m_pEnumString(std::move(names)),
      m_names(std::move(list)) {}

HRESULT COPCHDAEnumItemIDs::CreateFilled(com::AgileReference* browser, IEnumString* names,
                                         com::ComPtr<IOPCHDA_EnumItemIDsDisp>* out) noexcept {
  out->reset();
  if (!browser || !names) return E_FAIL;
  ItemIdList list;
  const HRESULT filled = ReadAllNames(names, &list);
  if (FAILED(filled)) return filled;
  com::ComPtr<com::AgileReference> keptNames;
  TVX_RETURN_IF_FAILED(com::AgileReference::Create(names, IID_IEnumString, &keptNames));
  TVX_RETURN_IF_FAILED(com::CreateAndQuery(new (std::nothrow) COPCHDAEnumItemIDs(browser, std::move(keptNames), std::move(list)),
                                           IID_IOPCHDA_EnumItemIDsDisp, out->put_void()));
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
  if (!CurrentPosition) return E_INVALIDARG;
  com::ComPtr<IOPCHDA_Browser> browser;
  TVX_RETURN_IF_FAILED(m_pBrowser->Resolve(&browser));
  com::UniqueTaskMem<OLECHAR> position;
  TVX_RETURN_IF_FAILED(browser->GetBranchPosition(position.put()));
  // A server that gives no text for its position is at the root.
  com::UniqueBstr copy;
  TVX_RETURN_IF_FAILED(com::CopyToBstr(position.get(), com::NullText::kEmpty, &copy));
  *CurrentPosition = copy.release();
  return S_OK;
}

HRESULT COPCHDAEnumItemIDs::get_Count(LONG* pCount) noexcept {
  com::ClearErrorInfo();
  if (!pCount) return E_INVALIDARG;
  *pCount = static_cast<LONG>(m_names.count());
  return S_OK;
}

HRESULT COPCHDAEnumItemIDs::get__NewEnum(IUnknown** ppUnk) noexcept {
  com::ClearErrorInfo();
  if (!ppUnk) return E_INVALIDARG;
  *ppUnk = nullptr;
  IUnknown* const keeper = static_cast<IOPCHDA_EnumItemIDsDisp*>(this);
  return com::CreateAndQuery(
      com::ArrayEnumerator<NamePolicy>::Create(m_names.items(), m_names.count(), keeper),
      IID_IEnumVARIANT, reinterpret_cast<void**>(ppUnk));
}

}  // namespace tvx::browse
