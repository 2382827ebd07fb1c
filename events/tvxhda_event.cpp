/*
 * Turns one ONEVENTSTRUCT into a COM object that Automation clients read through getters. Create
 * allocates the object and has FillEvent copy the record's texts, attribute values, times and
 * numbers into members; after that the getters work from those members, so the record need not
 * outlive Create. Small helpers hold the getters' shared body: clear the error info, refuse a null
 * pointer, then write the result. The active time is kept both as a local DATE and as the raw
 * FILETIME, from which a text form is built on request.
 */
#include "events/tvxhda_event.h"

#include <new>

#include "com/error_info.h"
#include "convert/result_array.h"
#include "convert/time_conversion.h"

namespace tvx::events {

namespace {

// Bits of the record's change mask and new state.
constexpr WORD kChangeActiveState = 0x0001;
constexpr WORD kChangeAckState = 0x0002;
constexpr WORD kChangeEnableState = 0x0004;
constexpr WORD kChangeQuality = 0x0008;
constexpr WORD kChangeSeverity = 0x0010;
constexpr WORD kChangeSubCondition = 0x0020;
constexpr WORD kChangeMessage = 0x0040;
constexpr WORD kChangeAttribute = 0x0080;
// These bits are tested against the new state, not the change mask, and their order differs:
// 0x0001 means enabled here but a change of the active state above. A flag must be paired with its
// own word.
constexpr WORD kConditionEnabled = 0x0001;
constexpr WORD kConditionActive = 0x0002;
constexpr WORD kConditionAcknowledged = 0x0004;

// A record's text (null stays null: the getters hand it out as an empty string).
HRESULT CopyText(LPCWSTR text, com::UniqueBstr* out) noexcept {
  return com::CopyToBstr(text, com::NullText::kNull, out);
}

// The getters' bodies; each starts the member afresh (com/error_info.h).

// A new BSTR for a getter: a null stored text becomes an empty one. Written only on success.
HRESULT GetText(const com::UniqueBstr& text, BSTR* pVal) noexcept {
  com::ClearErrorInfo();
  if (!pVal) return E_INVALIDARG;
  // The local owner frees the copy on an early return; release() passes it to the caller, who must
  // free the BSTR.
  com::UniqueBstr copy;
  if (FAILED(com::CopyBstr(text.get(), com::NullText::kEmpty, &copy))) return E_OUTOFMEMORY;
  *pVal = copy.release();
  return S_OK;
}

HRESULT GetNumber(LONG value, LONG* pVal) noexcept {
  com::ClearErrorInfo();
  if (!pVal) return E_INVALIDARG;
  *pVal = value;
  return S_OK;
}

// Reduces the bit to 1 or 0 whatever its position: bits 0x0005 with flag 0x0004 give 1, not 4, and
// with flag 0x0002 give 0. The null check is GetNumber's.
HRESULT GetFlag(WORD bits, WORD flag, LONG* pVal) noexcept {
  return GetNumber((bits & flag) != 0 ? 1 : 0, pVal);
}

HRESULT GetDate(DATE value, DATE* pVal) noexcept {
  com::ClearErrorInfo();
  if (!pVal) return E_INVALIDARG;
  *pVal = value;
  return S_OK;
}

// A copy of a value from the HDA server, a by-reference one with its content. Out of memory is
// reported; a value that cannot be copied for another reason (a type the runtime does not know)
// is kept as VT_ERROR carrying the reason, as the record did hold a value there.
HRESULT CopyAttribute(const VARIANT& from, VARIANT* to) noexcept {
  // VariantCopyInd clears its destination first, so `to` must already be an initialised VARIANT.
  const HRESULT hr = VariantCopyInd(to, const_cast<VARIANT*>(&from));  // read only
  if (SUCCEEDED(hr)) return S_OK;
  if (hr == E_OUTOFMEMORY) return hr;
  // The element stays in the array, so later attributes keep their positions. An unknown type, for
  // instance, becomes VT_ERROR holding DISP_E_BADVARTYPE.
  VariantInit(to);
  V_VT(to) = VT_ERROR;
  V_ERROR(to) = hr;
  return S_OK;
}

bool IsZero(const FILETIME& ft) noexcept { return ft.dwLowDateTime == 0 && ft.dwHighDateTime == 0; }

// Day of the week (0 = Sunday) of a Gregorian date.
int DayOfWeek(int year, int month, int day) noexcept {
  // Indexed by month - 1 without a check: the caller must have made sure that the month is 1 to
  // 12.
  static const int kMonthOffset[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February count as the end of the previous year, which puts the leap day last. So
  // 2000-01-01 is computed with 1999: 1999 + 499 - 19 + 4 + 0 + 1 = 2484, and 2484 % 7 = 6, a
  // Saturday.
  if (month < 3) year -= 1;
  return (year + year / 4 - year / 100 + year / 400 + kMonthOffset[month - 1] + day) % 7;
}

// Fills from the right, so short numbers get leading zeros (7 in two digits is "07") and digits
// that do not fit are dropped at the left. `digits` must not exceed the buffer's 8. The append may
// throw when memory runs out.
void PutDigits(com::OleString* text, unsigned value, int digits) {
  OLECHAR buffer[8];
  for (int i = digits - 1; i >= 0; --i) {
    buffer[i] = static_cast<OLECHAR>('0' + value % 10);
    value /= 10;
  }
  text->append(buffer, static_cast<size_t>(digits));
}

}  // namespace

HRESULT CTVXHDAEvent::Create(const ONEVENTSTRUCT& record, IDispatch** out) noexcept {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  // The owner's reference is the object's first: it was born with none.
  com::ComPtr<CTVXHDAEvent> object = com::ComPtr<CTVXHDAEvent>::Copy(new (std::nothrow) CTVXHDAEvent());
  if (!object) return E_OUTOFMEMORY;
  const HRESULT hr = object->FillEvent(record);
  // A partly filled object is dropped here along with the reference held by `object`, and *out
  // stays null.
  if (FAILED(hr)) return hr;
  *out = static_cast<ITVXHDA_EventDisp*>(object.release());
  return S_OK;
}

HRESULT CTVXHDAEvent::QueryInterfaceImpl(REFIID riid, void** ppv) noexcept {
  auto* self = static_cast<ITVXHDA_EventDisp*>(this);
  // The conversion to this base yields the address of its own vtable pointer, which is what a
  // caller asking for ISupportErrorInfo must receive; `self` would be the wrong one.
  ISupportErrorInfo* const errors = this;
  return com::QueryInterfaceFromTable(riid, ppv,
                                      {{&IID_IUnknown, self}, {&IID_IDispatch, self},
                                       {&IID_ITVXHDA_EventDisp, self}, {&IID_ISupportErrorInfo, errors}});
}

// Meant for a fresh object: a failure returns at once and leaves the members filled so far, which
// Create then discards.
HRESULT CTVXHDAEvent::FillEvent(const ONEVENTSTRUCT& record) noexcept {
  if (FAILED(CopyText(record.szSource, &m_bstrSource)) ||
      FAILED(CopyText(record.szMessage, &m_bstrMessage)) ||
      FAILED(CopyText(record.szConditionName, &m_bstrConditionName)) ||
      FAILED(CopyText(record.szSubconditionName, &m_bstrSubConditionName)) ||
      FAILED(CopyText(record.szActorID, &m_bstrActorID))) {
    return E_OUTOFMEMORY;
  }
  // A count without values (a null array) is no values.
  const DWORD count = record.pEventAttributes ? record.dwNumEventAttrs : 0;
  if (count > 0) {
    m_attributes.reset(new (std::nothrow) com::UniqueVariant[count]);
    if (!m_attributes) return E_OUTOFMEMORY;
    for (DWORD i = 0; i < count; ++i) {
      if (FAILED(CopyAttribute(record.pEventAttributes[i], m_attributes[i].get()))) return E_OUTOFMEMORY;
    }
  }
  // Set only once every element is filled, so the count never covers an element that was not
  // copied.
  m_dwNumEventAttrs = count;
  m_wChangeMask = record.wChangeMask;
  m_wNewState = record.wNewState;
  m_dtTime = convert::FileTimeToLocalDate(record.ftTime);
  m_dtActiveTime = convert::FileTimeToLocalDate(record.ftActiveTime);
  // The UTC value is kept beside the DATE because ActiveTimeText needs to recognise a zero time,
  // which the converted DATE no longer shows as such.
  m_ftActiveTime = record.ftActiveTime;
  m_dwEventCategory = record.dwEventCategory;
  m_dwSeverity = record.dwSeverity;
  m_wQuality = record.wQuality;
  m_bAckRequired = record.bAckRequired;
  m_dwCookie = record.dwCookie;
  return S_OK;
}

// Builds a fixed 24-character text with English names in any locale, such as "Fri Mar 01 09:05:07
// 2024", in local time and without milliseconds. A zero or unconvertible time gives an empty text.
// May throw when memory runs out.
com::OleString CTVXHDAEvent::ActiveTimeText(const FILETIME& utc) {
  static const char kDays[] = "SunMonTueWedThuFriSat";
  static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  SYSTEMTIME local;
  // Zero is tested first because it would otherwise be converted as the first instant of 1601.
  if (IsZero(utc) || !convert::FileTimeToLocalSystemTime(utc, &local)) return com::OleString();
  // Keeps the month within both tables and the year within four digits.
  if (local.wYear < 1 || local.wYear > 9999 || local.wMonth < 1 || local.wMonth > 12) {
    return com::OleString();
  }
  com::OleString text;
  text.reserve(24);
  const int day = DayOfWeek(local.wYear, local.wMonth, local.wDay);
  // Names are three letters each, so day 5 starts at index 15, "Fri".
  for (int i = 0; i < 3; ++i) text.push_back(static_cast<OLECHAR>(kDays[day * 3 + i]));
  text.push_back(static_cast<OLECHAR>(' '));
  for (int i = 0; i < 3; ++i) text.push_back(static_cast<OLECHAR>(kMonths[(local.wMonth - 1) * 3 + i]));
  text.push_back(static_cast<OLECHAR>(' '));
  PutDigits(&text, local.wDay, 2);
  text.push_back(static_cast<OLECHAR>(' '));
  PutDigits(&text, local.wHour, 2);
  text.push_back(static_cast<OLECHAR>(':'));
  PutDigits(&text, local.wMinute, 2);
  text.push_back(static_cast<OLECHAR>(':'));
  PutDigits(&text, local.wSecond, 2);
  text.push_back(static_cast<OLECHAR>(' '));
  PutDigits(&text, local.wYear, 4);
  return text;
}

HRESULT CTVXHDAEvent::get_Source(BSTR* pVal) noexcept { return GetText(m_bstrSource, pVal); }
HRESULT CTVXHDAEvent::get_Time(DATE* pVal) noexcept { return GetDate(m_dtTime, pVal); }
HRESULT CTVXHDAEvent::get_Message(BSTR* pVal) noexcept { return GetText(m_bstrMessage, pVal); }
HRESULT CTVXHDAEvent::get_EventCategory(LONG* pVal) noexcept {
  // The cast keeps the bits, so a value above 0x7FFFFFFF reads as negative.
  return GetNumber(static_cast<LONG>(m_dwEventCategory), pVal);
}
HRESULT CTVXHDAEvent::get_Severity(LONG* pVal) noexcept { return GetNumber(static_cast<LONG>(m_dwSeverity), pVal); }

// Hands out the attribute values that FillEvent stored, in the record's order, as an array of
// VARIANTs.
HRESULT CTVXHDAEvent::get_OpcEventAttributeIDs(VARIANT* pVal) noexcept {
  com::ClearErrorInfo();
  if (!pVal) return E_INVALIDARG;
  convert::ResultArray<VT_VARIANT> values;
  if (FAILED(values.Create(m_dwNumEventAttrs))) return E_OUTOFMEMORY;
  for (DWORD i = 0; i < m_dwNumEventAttrs; ++i) {
    // Each call makes its own copies, so a client may change or free its array without touching
    // the event. *pVal is written only after the last copy succeeded.
    if (FAILED(VariantCopy(&values[i], m_attributes[i].get()))) return E_OUTOFMEMORY;
  }
  values.MoveTo(pVal);
  return S_OK;
}

HRESULT CTVXHDAEvent::get_ConditionName(BSTR* pVal) noexcept { return GetText(m_bstrConditionName, pVal); }
HRESULT CTVXHDAEvent::get_SubConditionName(BSTR* pVal) noexcept { return GetText(m_bstrSubConditionName, pVal); }
HRESULT CTVXHDAEvent::get_ChangeActiveState(LONG* pVal) noexcept { return GetFlag(m_wChangeMask, kChangeActiveState, pVal); }
HRESULT CTVXHDAEvent::get_ChangeAckState(LONG* pVal) noexcept { return GetFlag(m_wChangeMask, kChangeAckState, pVal); }
HRESULT CTVXHDAEvent::get_ChangeEnableState(LONG* pVal) noexcept { return GetFlag(m_wChangeMask, kChangeEnableState, pVal); }
HRESULT CTVXHDAEvent::get_ChangeQuality(LONG* pVal) noexcept { return GetFlag(m_wChangeMask, kChangeQuality, pVal); }
HRESULT CTVXHDAEvent::get_ChangeServerity(LONG* pVal) noexcept { return GetFlag(m_wChangeMask, kChangeSeverity, pVal); }
HRESULT CTVXHDAEvent::get_ChangeSubCondition(LONG* pVal) noexcept { return GetFlag(m_wChangeMask, kChangeSubCondition, pVal); }
HRESULT CTVXHDAEvent::get_ChangeMessage(LONG* pVal) noexcept { return GetFlag(m_wChangeMask, kChangeMessage, pVal); }
HRESULT CTVXHDAEvent::get_ChangeAttribute(LONG* pVal) noexcept { return GetFlag(m_wChangeMask, kChangeAttribute, pVal); }
HRESULT CTVXHDAEvent::get_ConditionEnabled(LONG* pVal) noexcept { return GetFlag(m_wNewState, kConditionEnabled, pVal); }
HRESULT CTVXHDAEvent::get_ConditionAcknowledged(LONG* pVal) noexcept {
  return GetFlag(m_wNewState, kConditionAcknowledged, pVal);
}
HRESULT CTVXHDAEvent::get_Quality(LONG* pVal) noexcept { return GetNumber(m_wQuality, pVal); }
// Passed on without GetFlag's reduction to 0 or 1.
HRESULT CTVXHDAEvent::get_AckRequired(LONG* pVal) noexcept { return GetNumber(m_bAckRequired, pVal); }
HRESULT CTVXHDAEvent::get_ActiveTime(DATE* pVal) noexcept { return GetDate(m_dtActiveTime, pVal); }
HRESULT CTVXHDAEvent::get_Cookie(LONG* pVal) noexcept { return GetNumber(static_cast<LONG>(m_dwCookie), pVal); }
HRESULT CTVXHDAEvent::get_ActorID(BSTR* pVal) noexcept { return GetText(m_bstrActorID, pVal); }
HRESULT CTVXHDAEvent::get_ConditionActive(LONG* pVal) noexcept { return GetFlag(m_wNewState, kConditionActive, pVal); }

HRESULT CTVXHDAEvent::get_FileTimeActive(BSTR* pVal) noexcept {
  com::ClearErrorInfo();
  if (!pVal) return E_INVALIDARG;
  // Building the text can throw, and an exception leaving a noexcept method would end the process.
  try {
    const com::OleString text = ActiveTimeText(m_ftActiveTime);
    BSTR copy = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    // An empty text still yields a valid BSTR of length zero, so null here means only that the
    // allocation failed.
    if (!copy) return E_OUTOFMEMORY;
    *pVal = copy;
    return S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace tvx::events
