// COPCHDAEnumItemIDs: the item-ID collection that a browser's GetEnum returns
// (IOPCHDA_EnumItemIDsDisp). It holds every name that the HDA server's string enumerator
// delivered for that one call, filled completely before the collection is handed out and never
// changed afterwards, so it is free-threaded without a lock.
//
// _NewEnum hands out an IEnumVARIANT over the collection's own names: the enumerator (and each of
// its clones) holds a reference on the collection, which keeps the names alive for as long as
// any enumerator needs them, after the client let go of the collection too.
//
// The collection keeps the HDA server's browser and string enumerator it was filled from (as
// AgileReferences: every apartment of the process reaches the collection directly);
// CurrentPosition asks that browser, taken for the calling apartment, for its branch position.
// It needs no server object; it keeps the HDA server, whose texts describe the failures of its
// browser and enumerator (every failure comes with an error object, com/error_info.h).
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include "TVXHDAAuto.h"
#include "browse/item_id_list.h"
#include "com/agile_reference.h"
#include "com/dual_dispatch.h"
#include "com/error_info.h"
#include "com/free_threaded.h"
#include "com/owners.h"
#include "opchda.h"

namespace tvx::browse {

class COPCHDAEnumItemIDs final
    : public com::DualDispatch<IOPCHDA_EnumItemIDsDisp, IID_IOPCHDA_EnumItemIDsDisp>,
      public com::SupportErrorInfo<IID_IOPCHDA_EnumItemIDsDisp>,
      public com::FreeThreadedObjectBase {
 public:
  // Reads every name from `names` and hands a new collection over them, sharing `browser` (the
  // HDA server's browser) and `historian` (the HDA server; may be null) and keeping `names`, to
  // *out. The result is the last Next's success code (S_FALSE at the usual end of the names, S_OK
  // when the enumerator ended by fetching nothing with S_OK). On failure (the enumerator's
  // failure, E_FAIL for a reply that breaks its contract, E_OUTOFMEMORY), described, *out is
  // empty and no collection remains.
  static HRESULT CreateFilled(com::AgileReference* browser, com::AgileReference* historian, IEnumString* names,
                              com::ComPtr<IOPCHDA_EnumItemIDsDisp>* out) noexcept;

  TVX_FREE_THREADED_IUNKNOWN_METHODS
  HRESULT QueryInterfaceImpl(REFIID riid, void** ppv) noexcept;

  // The HDA server browser's current branch position (an empty text at the root).
  HRESULT STDMETHODCALLTYPE get_CurrentPosition(BSTR* CurrentPosition) noexcept override;
  // The number of names.
  HRESULT STDMETHODCALLTYPE get_Count(LONG* pCount) noexcept override;
  // A new IEnumVARIANT over the names (VT_BSTR each), at the first name.
  HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown** ppUnk) noexcept override;

 private:
  COPCHDAEnumItemIDs(com::AgileReference* browser, com::AgileReference* historian,
                     com::ComPtr<com::AgileReference> names, ItemIdList list) noexcept;
  ~COPCHDAEnumItemIDs() override = default;

  const com::ComPtr<com::AgileReference> m_pBrowser;      // IOPCHDA_Browser
  const com::ComPtr<com::AgileReference> m_pHistorian;    // IUnknown of the HDA server, or null
  const com::ComPtr<com::AgileReference> m_pEnumString;  // IEnumString, not called again after the filling
  const ItemIdList m_names;
};

}  // namespace tvx::browse
