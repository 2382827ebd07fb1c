#include "read/opchda_data.h"

#include <cstring>
#include <new>
#include <utility>

#include "com/error_info.h"
#include "com/hresult_macros.h"
#include "com/text.h"
#include "convert/result_array.h"
#include "convert/time_conversion.h"

namespace tvx::read {

using convert::ResultArray;

namespace {

// Value types whose VARIANT holds no resource: a copy is a copy of the 16 bytes.
bool IsPlainValue(VARTYPE vt) noexcept {
  // The whole type word is compared, so a type combined with VT_BYREF or VT_ARRAY matches no case:
  // VT_I4 | VT_BYREF counts as not plain and goes through the Variant functions. A type that owns
  // memory, such as VT_BSTR, must not be added here, or two VARIANTs would free the same string.
  switch (vt) {
    case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY:
    case VT_DATE: case VT_ERROR: case VT_BOOL: case VT_DECIMAL: case VT_I1: case VT_UI1:
    case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8: case VT_INT: case VT_UINT:
      return true;
    default:
      return false;
  }
}

// A VT_DATE value from the server is a UTC time: the client gets it as local time. A date that
// is no FILETIME (before 1601, or out of the DATE range) is handed out unchanged.
DATE ValueDateToLocal(DATE utc, convert::LocalDateConverter* converter) noexcept {
  SYSTEMTIME st;
  FILETIME ft;
  if (!convert::DateToSystemTime(utc, &st) || !SystemTimeToFileTime(&st, &ft)) return utc;
  return converter->Convert(ft);
}

// Copies the object's values into a result array: plain values by their bytes, the rest with
// VariantCopy; VT_DATE values turned to local time when `localDates`.
HRESULT CopyValuesOut(const VARIANT* values, DWORD count, bool localDates, convert::LocalDateConverter* converter,
                      ResultArray<VT_VARIANT>* out) noexcept {
  VARIANT* const to = out->data();
  for (DWORD i = 0; i < count; ++i) {
    const VARIANT& value = values[i];
    if (IsPlainValue(value.vt)) {
      to[i] = value;
      if (localDates && value.vt == VT_DATE) to[i].date = ValueDateToLocal(value.date, converter);
    } else {
      TVX_RETURN_IF_FAILED(VariantCopy(&to[i], const_cast<VARIANT*>(&value)));
    }
  }
  return S_OK;
}

void TimesOut(const FILETIME* times, DWORD count, convert::LocalDateConverter* converter, ResultArray<VT_DATE>* out) noexcept {
  DATE* const to = out->data();
  for (DWORD i = 0; i < count; ++i) to[i] = converter->Convert(times[i]);
}

void QualitiesOut(const WORD* qualities, DWORD count, ResultArray<VT_I2>* out) noexcept {
  SHORT* const to = out->data();
  // Automation's VT_I2 is signed, so the 16 bits are kept and the number may change: a quality
  // word of 40000 comes out as -25536.
  for (DWORD i = 0; i < count; ++i) to[i] = static_cast<SHORT>(qualities[i]);
}

// Each text as a new BSTR; a null text becomes an empty string.
HRESULT TextsOut(const LPWSTR* texts, DWORD count, ResultArray<VT_BSTR>* out) noexcept {
  for (DWORD i = 0; i < count; ++i) {
    com::UniqueBstr copy;
    // The new string belongs to the local holder until release() passes it to the array, so it has
    // one owner at each step.
    TVX_RETURN_IF_FAILED(com::CopyToBstr(texts[i], com::NullText::kEmpty, &copy));
    (*out)[i] = copy.release();
  }
  return S_OK;
}

}  // namespace

// ---- Creation and fills ----

HRESULT CreateDataObject(com::ComPtr<COPCHDAData>* object) noexcept {
  // The owner's reference is the object's first: it was born with none.
  *object = com::ComPtr<COPCHDAData>::Copy(new (std::nothrow) COPCHDAData());
  return *object ? S_OK : E_OUTOFMEMORY;
}

namespace {

// The fill method is a template argument, so the four copying overloads below share one sequence:
// create, fill, query for IDispatch. `out` is reset first and set last, so it stays null when a
// step fails.
template <class Record, HRESULT (COPCHDAData::*Fill)(const Record&) noexcept>
HRESULT MakeFilled(const Record& record, com::ComPtr<IDispatch>* out) noexcept {
  out->reset();
  com::ComPtr<COPCHDAData> object;
  TVX_RETURN_IF_FAILED(CreateDataObject(&object));
  TVX_RETURN_IF_FAILED((object.get()->*Fill)(record));
  // The query gives the caller a reference of its own; the local one is dropped on return.
  return object->QueryInterface(IID_IDispatch, out->put_void());
}

}  // namespace

HRESULT MakeDataObject(const OPCHDA_ITEM& item, com::ComPtr<IDispatch>* out) noexcept {
  return MakeFilled<OPCHDA_ITEM, &COPCHDAData::FillData>(item, out);
}
HRESULT MakeDataObject(const OPCHDA_ATTRIBUTE& attribute, com::ComPtr<IDispatch>* out) noexcept {
  return MakeFilled<OPCHDA_ATTRIBUTE, &COPCHDAData::FillAttribute>(attribute, out);
}
HRESULT MakeDataObject(const OPCHDA_MODIFIEDITEM& item, com::ComPtr<IDispatch>* out) noexcept {
  return MakeFilled<OPCHDA_MODIFIEDITEM, &COPCHDAData::FillModification>(item, out);
}
HRESULT MakeDataObject(const OPCHDA_ANNOTATION& annotation, com::ComPtr<IDispatch>* out) noexcept {
  return MakeFilled<OPCHDA_ANNOTATION, &COPCHDAData::FillAnnotation>(annotation, out);
}
// Takes the record's arrays over instead of copying them. Passing a pointer rather than a
// reference is what selects this overload. Once AdoptData has succeeded the record is empty, even
// if the interface query after it fails; the values then go with the object.
HRESULT MakeDataObject(OPCHDA_ITEM* item, com::ComPtr<IDispatch>* out) noexcept {
  out->reset();
  com::ComPtr<COPCHDAData> object;
  TVX_RETURN_IF_FAILED(CreateDataObject(&object));
  TVX_RETURN_IF_FAILED(object->AdoptData(item));
  return object->QueryInterface(IID_IDispatch, out->put_void());
}

COPCHDAData::~COPCHDAData() { Clear(); }

HRESULT COPCHDAData::QueryInterfaceImpl(REFIID riid, void** ppv) noexcept {
  IOPCHDA_DataDisp* const self = this;
  ISupportErrorInfo* const errors = this;
  return com::QueryInterfaceFromTable(riid, ppv,
                                      {{&IID_IUnknown, self}, {&IID_IDispatch, self}, {&IID_IOPCHDA_DataDisp, self},
                                       {&IID_ISupportErrorInfo, errors}});
}

void DataValueElement::Clear(VARIANT* value) noexcept {
  if (!IsPlainValue(value->vt)) VariantClear(value);
}

void COPCHDAData::Clear() noexcept {
  m_timeStamps.reset();
  m_qualities.reset();
  m_values.reset();
  m_secondTimes.reset();
  m_editTypes.reset();
  m_texts.reset();
  m_users.reset();
  m_kind = Kind::kData;
  m_clientHandle = 0;
  m_aggregate = -1;
  m_attribute = -1;
  m_dwCount = 0;
}

HRESULT COPCHDAData::AllocateArrays(DWORD count, bool qualities, bool values, bool secondTimes, bool editTypes,
                                    bool texts, bool users) noexcept {
  HRESULT hr = m_timeStamps.Allocate(count);
  if (SUCCEEDED(hr) && qualities) hr = m_qualities.Allocate(count);
  if (SUCCEEDED(hr) && values) hr = m_values.Allocate(count);
  if (SUCCEEDED(hr) && secondTimes) hr = m_secondTimes.Allocate(count);
  if (SUCCEEDED(hr) && editTypes) hr = m_editTypes.Allocate(count);
  if (SUCCEEDED(hr) && texts) hr = m_texts.Allocate(count);
  if (SUCCEEDED(hr) && users) hr = m_users.Allocate(count);
  if (FAILED(hr)) {
    Clear();
    return hr;
  }
  m_dwCount = count;  // every array now holds `count` initialised elements
  return S_OK;
}

HRESULT COPCHDAData::CopyValues(const VARIANT* values) noexcept {
  for (DWORD i = 0; i < m_dwCount; ++i) {
    const VARIANT& value = values[i];
    if (IsPlainValue(value.vt)) {
      m_values[i] = value;
      continue;
    }
    // A value by reference is copied with what it refers to, which must be there.
    if ((value.vt & VT_BYREF) && value.byref == nullptr) return E_FAIL;
    TVX_RETURN_IF_FAILED(VariantCopyInd(&m_values[i], const_cast<VARIANT*>(&value)));
  }
  return S_OK;
}

// Null texts (or a null array) stay null here; Unpack hands them out as empty strings.
HRESULT COPCHDAData::CopyStrings(const LPWSTR* from, LPWSTR* to) noexcept {
  if (!from) return S_OK;
  for (DWORD i = 0; i < m_dwCount; ++i) {
    if (!from[i]) continue;
    to[i] = com::CopyToTaskString(from[i]);
    if (!to[i]) return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT COPCHDAData::FillData(const OPCHDA_ITEM& item) noexcept {
  Clear();
  const DWORD n = item.dwCount;
  if (n > 0 && (!item.pftTimeStamps || !item.pwQualities || !item.pvDataValues)) return E_FAIL;
  TVX_RETURN_IF_FAILED(AllocateArrays(n, true, true, false, false, false, false));
  if (n > 0) {
    std::memcpy(m_timeStamps.data(), item.pftTimeStamps, n * sizeof(FILETIME));
    std::memcpy(m_qualities.data(), item.pwQualities, n * sizeof(WORD));
  }
  const HRESULT hr = CopyValues(item.pvDataValues);
  if (FAILED(hr)) {
    Clear();
    return hr;
  }
  m_kind = Kind::kData;
  m_clientHandle = static_cast<LONG>(item.hClient);
  m_aggregate = static_cast<LONG>(item.haAggregate);
  m_attribute = -1;
  return S_OK;
}

HRESULT COPCHDAData::AdoptData(OPCHDA_ITEM* item) noexcept {
  Clear();
  const DWORD n = item->dwCount;
  if (n > 0 && (!item->pftTimeStamps || !item->pwQualities || !item->pvDataValues)) return E_FAIL;
  // Values by reference first, so that a failure leaves the record whole.
  for (DWORD i = 0; i < n; ++i) {
    VARIANT& value = item->pvDataValues[i];
    if (!(value.vt & VT_BYREF)) continue;
    if (value.byref == nullptr) return E_FAIL;
    VARIANT content;
    VariantInit(&content);
    TVX_RETURN_IF_FAILED(VariantCopyInd(&content, &value));
    value = content;  // a reference owns nothing: overwriting it releases nothing
  }
  m_dwCount = std::exchange(item->dwCount, 0);
  m_timeStamps.reset(std::exchange(item->pftTimeStamps, nullptr), m_dwCount);
  m_qualities.reset(std::exchange(item->pwQualities, nullptr), m_dwCount);
  m_values.reset(std::exchange(item->pvDataValues, nullptr), m_dwCount);
  m_kind = Kind::kData;
  m_clientHandle = static_cast<LONG>(item->hClient);
  m_aggregate = static_cast<LONG>(item->haAggregate);
  m_attribute = -1;
  return S_OK;
}

HRESULT COPCHDAData::FillAttribute(const OPCHDA_ATTRIBUTE& attribute) noexcept {
  Clear();
  const DWORD n = attribute.dwNumValues;
  if (n > 0 && (!attribute.ftTimeStamps || !attribute.vAttributeValues)) return E_FAIL;
  TVX_RETURN_IF_FAILED(AllocateArrays(n, false, true, false, false, false, false));
  if (n > 0) std::memcpy(m_timeStamps.data(), attribute.ftTimeStamps, n * sizeof(FILETIME));
  const HRESULT hr = CopyValues(attribute.vAttributeValues);
  if (FAILED(hr)) {
    Clear();
    return hr;
  }
  m_kind = Kind::kAttribute;
  m_clientHandle = static_cast<LONG>(attribute.hClient);
  m_aggregate = -1;
  m_attribute = static_cast<LONG>(attribute.dwAttributeID);
  return S_OK;
}

HRESULT COPCHDAData::FillModification(const OPCHDA_MODIFIEDITEM& item) noexcept {
  Clear();
  const DWORD n = item.dwCount;
  if (n > 0 && (!item.pftTimeStamps || !item.pwQualities || !item.pvDataValues || !item.pftModificationTime ||
                !item.pEditType))
    return E_FAIL;
  TVX_RETURN_IF_FAILED(AllocateArrays(n, true, true, true, true, false, true));
  if (n > 0) {
    std::memcpy(m_timeStamps.data(), item.pftTimeStamps, n * sizeof(FILETIME));
    std::memcpy(m_qualities.data(), item.pwQualities, n * sizeof(WORD));
    std::memcpy(m_secondTimes.data(), item.pftModificationTime, n * sizeof(FILETIME));
    std::memcpy(m_editTypes.data(), item.pEditType, n * sizeof(DWORD));
  }
  HRESULT hr = CopyValues(item.pvDataValues);
  if (SUCCEEDED(hr)) hr = CopyStrings(item.szUser, m_users.data());
  if (FAILED(hr)) {
    Clear();
    return hr;
  }
  m_kind = Kind::kModification;
  m_clientHandle = static_cast<LONG>(item.hClient);
  m_aggregate = -1;
  m_attribute = -1;
  return S_OK;
}

HRESULT COPCHDAData::FillAnnotation(const OPCHDA_ANNOTATION& annotation) noexcept {
  Clear();
  const DWORD n = annotation.dwNumValues;
  if (n > 0 && (!annotation.ftTimeStamps || !annotation.ftAnnotationTime)) return E_FAIL;
  TVX_RETURN_IF_FAILED(AllocateArrays(n, false, false, true, false, true, true));
  if (n > 0) {
    std::memcpy(m_timeStamps.data(), annotation.ftTimeStamps, n * sizeof(FILETIME));
    std::memcpy(m_secondTimes.data(), annotation.ftAnnotationTime, n * sizeof(FILETIME));
  }
  HRESULT hr = CopyStrings(annotation.szAnnotation, m_texts.data());
  if (SUCCEEDED(hr)) hr = CopyStrings(annotation.szUser, m_users.data());
  if (FAILED(hr)) {
    Clear();
    return hr;
  }
  m_kind = Kind::kAnnotation;
  m_clientHandle = static_cast<LONG>(annotation.hClient);
  m_aggregate = -1;
  m_attribute = -1;
  return S_OK;
}

// ---- Properties ----

HRESULT COPCHDAData::get_Count(LONG* Count) noexcept {
  com::ClearErrorInfo();
  TVX_RETURN_HR_IF(E_INVALIDARG, !Count);
  *Count = static_cast<LONG>(m_dwCount);
  return S_OK;
}

HRESULT COPCHDAData::get_Aggregate(LONG* Aggregate) noexcept {
  com::ClearErrorInfo();
  TVX_RETURN_HR_IF(E_INVALIDARG, !Aggregate);
  *Aggregate = m_aggregate;
  return S_OK;
}

HRESULT COPCHDAData::get_Attribute(LONG* Attribute) noexcept {
  com::ClearErrorInfo();
  TVX_RETURN_HR_IF(E_INVALIDARG, !Attribute);
  *Attribute = m_attribute;
  return S_OK;
}

HRESULT COPCHDAData::get_ClientHandle(LONG* pClientHandle) noexcept {
  com::ClearErrorInfo();
  TVX_RETURN_HR_IF(E_INVALIDARG, !pClientHandle);
  *pClientHandle = m_clientHandle;
  return S_OK;
}

// ---- Unpack ----
// Each builds every array completely, then hands them all out; a failure hands out nothing.

HRESULT COPCHDAData::UnpackData(VARIANT* pValues, VARIANT* pTimeStamps, VARIANT* pQualities) noexcept {
  com::ClearErrorInfo();
  TVX_RETURN_HR_IF(E_INVALIDARG, !pValues || !pTimeStamps || !pQualities);
  TVX_RETURN_HR_IF(E_FAIL, !Holds(Kind::kData));
  ResultArray<VT_VARIANT> values;
  ResultArray<VT_DATE> timeStamps;
  ResultArray<VT_I2> qualities;
  TVX_RETURN_IF_FAILED(values.Create(m_dwCount));
  TVX_RETURN_IF_FAILED(timeStamps.Create(m_dwCount));
  TVX_RETURN_IF_FAILED(qualities.Create(m_dwCount));
  convert::LocalDateConverter converter(m_dwCount);
  TVX_RETURN_IF_FAILED(CopyValuesOut(m_values.data(), m_dwCount, true, &converter, &values));
  TimesOut(m_timeStamps.data(), m_dwCount, &converter, &timeStamps);
  QualitiesOut(m_qualities.data(), m_dwCount, &qualities);
  values.MoveTo(pValues);
  timeStamps.MoveTo(pTimeStamps);
  qualities.MoveTo(pQualities);
  return S_OK;
}

HRESULT COPCHDAData::UnpackAttribute(VARIANT* pValues, VARIANT* pTimeStamps) noexcept {
  com::ClearErrorInfo();
  TVX_RETURN_HR_IF(E_INVALIDARG, !pValues || !pTimeStamps);
  TVX_RETURN_HR_IF(E_FAIL, !Holds(Kind::kAttribute));
  ResultArray<VT_VARIANT> values;
  ResultArray<VT_DATE> timeStamps;
  TVX_RETURN_IF_FAILED(values.Create(m_dwCount));
  TVX_RETURN_IF_FAILED(timeStamps.Create(m_dwCount));
  convert::LocalDateConverter converter(m_dwCount);
  // Attribute values are handed out as they are, VT_DATE ones included.
  TVX_RETURN_IF_FAILED(CopyValuesOut(m_values.data(), m_dwCount, false, &converter, &values));
  TimesOut(m_timeStamps.data(), m_dwCount, &converter, &timeStamps);
  values.MoveTo(pValues);
  timeStamps.MoveTo(pTimeStamps);
  return S_OK;
}

HRESULT COPCHDAData::UnpackAnnotation(VARIANT* pAnnotations, VARIANT* pTimeStamps, VARIANT* pAnnotationTimes,
                                      VARIANT* pUsers) noexcept {
  com::ClearErrorInfo();
  TVX_RETURN_HR_IF(E_INVALIDARG, !pAnnotations || !pTimeStamps || !pAnnotationTimes || !pUsers);
  TVX_RETURN_HR_IF(E_FAIL, !Holds(Kind::kAnnotation));
  ResultArray<VT_BSTR> annotations;
  ResultArray<VT_DATE> timeStamps;
  ResultArray<VT_DATE> annotationTimes;
  ResultArray<VT_BSTR> users;
  TVX_RETURN_IF_FAILED(annotations.Create(m_dwCount));
  TVX_RETURN_IF_FAILED(timeStamps.Create(m_dwCount));
  TVX_RETURN_IF_FAILED(annotationTimes.Create(m_dwCount));
  TVX_RETURN_IF_FAILED(users.Create(m_dwCount));
  TVX_RETURN_IF_FAILED(TextsOut(m_texts.data(), m_dwCount, &annotations));
  TVX_RETURN_IF_FAILED(TextsOut(m_users.data(), m_dwCount, &users));
  convert::LocalDateConverter converter(m_dwCount);
  TimesOut(m_timeStamps.data(), m_dwCount, &converter, &timeStamps);
  TimesOut(m_secondTimes.data(), m_dwCount, &converter, &annotationTimes);
  annotations.MoveTo(pAnnotations);
  timeStamps.MoveTo(pTimeStamps);
  annotationTimes.MoveTo(pAnnotationTimes);
  users.MoveTo(pUsers);
  return S_OK;
}

HRESULT COPCHDAData::UnpackModification(VARIANT* pTimeStamps, VARIANT* pQualities, VARIANT* pValues,
                                        VARIANT* pModificationTimes, VARIANT* pEditTypes, VARIANT* pUsers) noexcept {
  com::ClearErrorInfo();
  TVX_RETURN_HR_IF(E_INVALIDARG,
                   !pTimeStamps || !pQualities || !pValues || !pModificationTimes || !pEditTypes || !pUsers);
  TVX_RETURN_HR_IF(E_FAIL, !Holds(Kind::kModification));
  ResultArray<VT_VARIANT> values;
  ResultArray<VT_DATE> timeStamps;
  ResultArray<VT_I2> qualities;
  ResultArray<VT_DATE> modificationTimes;
  ResultArray<VT_I4> editTypes;
  ResultArray<VT_BSTR> users;
  TVX_RETURN_IF_FAILED(values.Create(m_dwCount));
  TVX_RETURN_IF_FAILED(timeStamps.Create(m_dwCount));
  TVX_RETURN_IF_FAILED(qualities.Create(m_dwCount));
  TVX_RETURN_IF_FAILED(modificationTimes.Create(m_dwCount));
  TVX_RETURN_IF_FAILED(editTypes.Create(m_dwCount));
  TVX_RETURN_IF_FAILED(users.Create(m_dwCount));
  convert::LocalDateConverter converter(m_dwCount);
  TVX_RETURN_IF_FAILED(CopyValuesOut(m_values.data(), m_dwCount, true, &converter, &values));
  TVX_RETURN_IF_FAILED(TextsOut(m_users.data(), m_dwCount, &users));
  TimesOut(m_timeStamps.data(), m_dwCount, &converter, &timeStamps);
  TimesOut(m_secondTimes.data(), m_dwCount, &converter, &modificationTimes);
  QualitiesOut(m_qualities.data(), m_dwCount, &qualities);
  for (DWORD i = 0; i < m_dwCount; ++i) editTypes[i] = static_cast<LONG>(m_editTypes[i]);
  timeStamps.MoveTo(pTimeStamps);
  qualities.MoveTo(pQualities);
  values.MoveTo(pValues);
  modificationTimes.MoveTo(pModificationTimes);
  editTypes.MoveTo(pEditTypes);
  users.MoveTo(pUsers);
  return S_OK;
}

}  // namespace tvx::read
