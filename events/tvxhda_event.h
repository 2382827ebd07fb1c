// CTVXHDAEvent: one stored event message, as the HDA server's event search returned it, shown to
// Automation clients as read-only properties (ITVXHDA_EventDisp). Only the event search makes
// these objects; each copies everything it keeps from the server's record, so it stays valid after
// the record is freed, and never changes after it was filled.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <memory>

#include "TVXHDAAuto.h"
#include "com/dual_dispatch.h"
#include "com/error_info.h"
#include "com/free_threaded.h"
#include "com/owners.h"
#include "com/text.h"
#include "opchda.h"

namespace tvx::events {

class CTVXHDAEvent final : public com::DualDispatch<ITVXHDA_EventDisp, IID_ITVXHDA_EventDisp>,
                           public com::SupportErrorInfo<IID_ITVXHDA_EventDisp>,
                           public com::FreeThreadedObjectBase {
 public:
  // A new object filled from `record` (which stays the caller's), handed out through *out with
  // its first reference. E_OUTOFMEMORY, and a null *out, when the object or any of its copies
  // cannot be made; E_INVALIDARG for a null out.
  static HRESULT Create(const ONEVENTSTRUCT& record, IDispatch** out) noexcept;

  TVX_FREE_THREADED_IUNKNOWN_METHODS

  // ITVXHDA_EventDisp. Every getter answers E_INVALIDARG for a null pVal; a text or array getter
  // that cannot make its copy answers E_OUTOFMEMORY and leaves *pVal as it was.
  HRESULT STDMETHODCALLTYPE get_Source(BSTR* pVal) noexcept override;
  HRESULT STDMETHODCALLTYPE get_Time(DATE* pVal) noexcept override;
  HRESULT STDMETHODCALLTYPE get_Message(BSTR* pVal) noexcept override;
  HRESULT STDMETHODCALLTYPE get_EventCategory(LONG* pVal) noexcept override;
  HRESULT STDMETHODCALLTYPE get_Severity(LONG* pVal) noexcept override;
  HRESULT STDMETHODCALLTYPE get_OpcEventAttributeIDs(VARIANT* pVal) noexcept override;
  HRESULT STDMETHODCALLTYPE get_ConditionName(BSTR* pVal) noexcept override;
  HRESULT STDMETHODCALLTYPE get_SubConditionName(BSTR* pVal) noexcept override;
  HRESULT STDMETHODCALLTYPE get_ChangeActiveState(LONG* pVal) noexcept override;
  HRESULT STDMETHODCALLTYPE get_ChangeAckState(LONG* pVal) noexcept override;
  HRESULT STDMETHODCALLTYPE get_ChangeEnableState(LONG* pVal) noexcept override;
  HRESULT STDMETHODCALLTYPE get_ChangeQuality(LONG* pVal) noexcept override;
  HRESULT STDMETHODCALLTYPE get_ChangeServerity(LONG* pVal) noexcept override;
  HRESULT STDMETHODCALLTYPE get_ChangeSubCondition(LONG* pVal) noexcept override;
  HRESULT STDMETHODCALLTYPE get_ChangeMessage(LONG* pVal) noexcept override;
  HRESULT STDMETHODCALLTYPE get_ChangeAttribute(LONG* pVal) noexcept override;
  HRESULT STDMETHODCALLTYPE get_ConditionEnabled(LONG* pVal) noexcept override;
  HRESULT STDMETHODCALLTYPE get_ConditionAcknowledged(LONG* pVal) noexcept override;
  HRESULT STDMETHODCALLTYPE get_Quality(LONG* pVal) noexcept override;
  HRESULT STDMETHODCALLTYPE get_AckRequired(LONG* pVal) noexcept override;
  HRESULT STDMETHODCALLTYPE get_ActiveTime(DATE* pVal) noexcept override;
  HRESULT STDMETHODCALLTYPE get_Cookie(LONG* pVal) noexcept override;
  HRESULT STDMETHODCALLTYPE get_ActorID(BSTR* pVal) noexcept override;
  HRESULT STDMETHODCALLTYPE get_ConditionActive(LONG* pVal) noexcept override;
  HRESULT STDMETHODCALLTYPE get_FileTimeActive(BSTR* pVal) noexcept override;

  // The text FileTimeActive shows for a UTC time: its local time, e.g. "Tue Mar 05 14:07:09 2002"
  // (24 characters, English names, milliseconds dropped), in the zone offset of that instant.
  // Empty for a zero time and for one whose local time cannot be written in this form.
  static com::OleString ActiveTimeText(const FILETIME& utc);

 private:
  CTVXHDAEvent() noexcept = default;
  ~CTVXHDAEvent() override = default;

  HRESULT QueryInterfaceImpl(REFIID riid, void** ppv) noexcept;
  // Copies the record into this (fresh) object. E_OUTOFMEMORY when a copy cannot be made.
  HRESULT FillEvent(const ONEVENTSTRUCT& record) noexcept;

  WORD m_wChangeMask = 0;  // the change flags, one bit each
  WORD m_wNewState = 0;    // the condition flags, one bit each
  com::UniqueBstr m_bstrSource;
  DATE m_dtTime = 0.0;
  com::UniqueBstr m_bstrMessage;
  DWORD m_dwEventCategory = 0;
  DWORD m_dwSeverity = 0;
  com::UniqueBstr m_bstrConditionName;
  com::UniqueBstr m_bstrSubConditionName;
  WORD m_wQuality = 0;
  BOOL m_bAckRequired = FALSE;
  DATE m_dtActiveTime = 0.0;
  FILETIME m_ftActiveTime = {};
  DWORD m_dwCookie = 0;
  DWORD m_dwNumEventAttrs = 0;
  std::unique_ptr<com::UniqueVariant[]> m_attributes;
  com::UniqueBstr m_bstrActorID;
};

}  // namespace tvx::events
