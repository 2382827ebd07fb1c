// COPCHDABrowser: the browser object that the server object's CreateBrowser hands out
// (IOPCHDA_BrowserDisp). A thin adapter over the HDA server's own browser: it converts the
// Automation arguments, forwards each call and copies the server's task-allocated texts into
// BSTRs. It holds exactly one reference on the HDA server's browser, set before the object is
// handed out and only read afterwards (so it is free-threaded without a lock), and none on the
// server object: Disconnect leaves it working for as long as the HDA server's browser answers.
//
// Every apartment of the process reaches it directly (it aggregates the free-threaded
// marshaler); the HDA server's browser is kept as an AgileReference and taken out for the
// calling apartment at each call.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include "TVXHDAAuto.h"
#include "com/agile_reference.h"
#include "com/dual_dispatch.h"
#include "com/error_info.h"
#include "com/free_threaded.h"
#include "com/owners.h"
#include "opchda.h"

namespace tvx::browse {

class COPCHDABrowser final : public com::DualDispatch<IOPCHDA_BrowserDisp, IID_IOPCHDA_BrowserDisp>,
                             public com::SupportErrorInfo<IID_IOPCHDA_BrowserDisp>,
                             public com::FreeThreadedObjectBase {
 public:
  using Dispatch = com::DualDispatch<IOPCHDA_BrowserDisp, IID_IOPCHDA_BrowserDisp>;

  // A new browser object with reference count 0 and no server browser yet; null when out of
  // memory.
  static COPCHDABrowser* Create() noexcept;

  // Keeps the HDA server's browser and the HDA server itself, whose texts describe the browser's
  // failures (pointers of the calling apartment). Called once, before the object is handed out.
  // E_OUTOFMEMORY, or the Global Interface Table's failure.
  HRESULT AttachServerBrowser(IOPCHDA_Browser* browser, IUnknown* historian) noexcept;

  TVX_FREE_THREADED_IUNKNOWN_METHODS
  HRESULT QueryInterfaceImpl(REFIID riid, void** ppv) noexcept;

  // IDispatch: an omitted Branch of ChangeBrowsePosition becomes an empty string before the type
  // information sees the call; everything else goes to it unchanged.
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* exception, UINT* argError) noexcept override;

  // The names of `BrowseType` (sign-extended, passed on unchanged) at the server browser's
  // position, as a new item-ID collection. S_FALSE at the usual end of the names.
  HRESULT STDMETHODCALLTYPE GetEnum(short BrowseType, IDispatch** EnumString) noexcept override;
  // Moves the HDA server's browser (the direction sign-extended and passed on unchanged, a null
  // Branch sent as an empty string); the server's failure is returned, any success as S_OK.
  HRESULT STDMETHODCALLTYPE ChangeBrowsePosition(short BrowseDirection, BSTR Branch) noexcept override;
  // The full item ID of a name at the position (a null Node is sent as a null string).
  HRESULT STDMETHODCALLTYPE GetItemID(BSTR Node, BSTR* ItemID) noexcept override;
  // The browser's branch position (an empty text at the root).
  HRESULT STDMETHODCALLTYPE get_BranchPosition(BSTR* pBranchPosition) noexcept override;

  // The DISPID of ChangeBrowsePosition in the type library.
  static constexpr DISPID kDispidChangeBrowsePosition = 0x60020001;

 private:
  COPCHDABrowser() noexcept = default;
  ~COPCHDABrowser() override = default;

  // The HDA server's browser for the calling apartment; E_FAIL while there is none, the failure
  // (described) when it cannot be reached from here.
  HRESULT ServerBrowser(com::ComPtr<IOPCHDA_Browser>* out) const noexcept;

  // A failing call of the server browser, described by the historian's own text for `hr`.
  HRESULT HistorianFailure(HRESULT hr) const noexcept;

  com::ComPtr<com::AgileReference> m_pBrowser;    // IOPCHDA_Browser
  com::ComPtr<com::AgileReference> m_pHistorian;  // IUnknown of the HDA server
};

}  // namespace tvx::browse
