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

// Task memory for `count` elements, zero-filled (VT_EMPTY, null pointers); never null on
// success, even for a count of 0.
template <class T>
HRESULT AllocateZeroed(DWORD count, T** out) noexcept {
  *out = nullptr;
  const size_t slots = count > 0 ? count : 1;
  if (slots > static_cast<size_t>(-1) / sizeof(T)) return E_OUTOFMEMORY;
  void* memory = CoTaskMemAlloc(slots * sizeof(T));
  if (!memory) return E_OUTOFMEMORY;
  std::memset(memory, 0, slots * sizeof(T));
  *out = static_cast<T*>(memory);
  return S_OK;
}

// Value types whose VARIANT holds no resource: a copy is a copy of the 16 bytes.
bool IsPlainValue(VARTYPE vt) noexcept {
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
  for (DWORD i = 0; i < count; ++i) to[i] = static_cast<SHORT>(qualities[i]);
}

// Each text as a new BSTR; a null text becomes an empty string.
HRESULT TextsOut(const LPWSTR* texts, DWORD count, ResultArray<VT_BSTR>* out) noexcept {
  for (DWORD i = 0; i < count; ++i) {
    com::UniqueBstr copy;
    TVX_RETURN_IF_FAILED(com::CopyToBstr(texts[i], com::NullText::kEmpty, &copy));
    (*out)[i] = copy.release();
  }
  return S_OK;
}

}  // namespace

// ---- Creation and fills ----

HRESULT CreateDataObject(com::ComPtr<COPCHDAData>* object) noexcept {
  object->reset();
  COPCHDAData* created = new (std::nothrow) COPCHDAData();
  if (!created) return E_OUTOFMEMORY;
  created->AddRef();
  object->reset(created);
  return S_OK;
}

namespace {

template <class Record, HRESULT (COPCHDAData::*Fill)(const Record&) noexcept>
HRESULT MakeFilled(const Record& record, com::ComPtr<IDispatch>* out) noexcept {
  out->reset();
  com::ComPtr<COPCHDAData> object;
  TVX_RETURN_IF_FAILED(CreateDataObject(&object));
  TVX_RETURN_IF_FAILED((object.get()->*Fill)(record));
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

void COPCHDAData::Clear() noexcept {
  if (values_) {
    for (DWORD i = 0; i < count_; ++i) {
      if (!IsPlainValue(values_[i].vt)) VariantClear(&values_[i]);
    }
  }
  for (LPWSTR* strings : {texts_, users_}) {
    if (strings) {
      for (DWORD i = 0; i < count_; ++i) CoTaskMemFree(strings[i]);
    }
  }
  CoTaskMemFree(timeStamps_);
  CoTaskMemFree(qualities_);
  CoTaskMemFree(values_);
  CoTaskMemFree(secondTimes_);
  CoTaskMemFree(editTypes_);
  CoTaskMemFree(texts_);
  CoTaskMemFree(users_);
  timeStamps_ = nullptr;
  qualities_ = nullptr;
  values_ = nullptr;
  secondTimes_ = nullptr;
  editTypes_ = nullptr;
  texts_ = nullptr;
  users_ = nullptr;
  kind_ = Kind::kData;
  clientHandle_ = 0;
  aggregate_ = -1;
  attribute_ = -1;
  count_ = 0;
}

HRESULT COPCHDAData::AllocateArrays(DWORD count, bool qualities, bool values, bool secondTimes, bool editTypes,
                                    bool texts, bool users) noexcept {
  HRESULT hr = AllocateZeroed(count, &timeStamps_);
  if (SUCCEEDED(hr) && qualities) hr = AllocateZeroed(count, &qualities_);
  if (SUCCEEDED(hr) && values) hr = AllocateZeroed(count, &values_);
  if (SUCCEEDED(hr) && secondTimes) hr = AllocateZeroed(count, &secondTimes_);
  if (SUCCEEDED(hr) && editTypes) hr = AllocateZeroed(count, &editTypes_);
  if (SUCCEEDED(hr) && texts) hr = AllocateZeroed(count, &texts_);
  if (SUCCEEDED(hr) && users) hr = AllocateZeroed(count, &users_);
  if (FAILED(hr)) {
    Clear();
    return hr;
  }
  count_ = count;  // every array now holds `count` initialised elements
  return S_OK;
}

HRESULT COPCHDAData::CopyValues(const VARIANT* values) noexcept {
  for (DWORD i = 0; i < count_; ++i) {
    const VARIANT& value = values[i];
    if (IsPlainValue(value.vt)) {
      values_[i] = value;
      continue;
    }
    // A value by reference is copied with what it refers to, which must be there.
    if ((value.vt & VT_BYREF) && value.byref == nullptr) return E_FAIL;
    TVX_RETURN_IF_FAILED(VariantCopyInd(&values_[i], const_cast<VARIANT*>(&value)));
  }
  return S_OK;
}

// Null texts (or a null array) stay null here; Unpack hands them out as empty strings.
HRESULT COPCHDAData::CopyStrings(const LPWSTR* from, LPWSTR* to) noexcept {
  if (!from) return S_OK;
  for (DWORD i = 0; i < count_; ++i) {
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
    std::memcpy(timeStamps_, item.pftTimeStamps, n * sizeof(FILETIME));
    std::memcpy(qualities_, item.pwQualities, n * sizeof(WORD));
  }
  const HRESULT hr = CopyValues(item.pvDataValues);
  if (FAILED(hr)) {
    Clear();
    return hr;
  }
  kind_ = Kind::kData;
  clientHandle_ = static_cast<LONG>(item.hClient);
  aggregate_ = static_cast<LONG>(item.haAggregate);
  attribute_ = -1;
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
  timeStamps_ = std::exchange(item->pftTimeStamps, nullptr);
  qualities_ = std::exchange(item->pwQualities, nullptr);
  values_ = std::exchange(item->pvDataValues, nullptr);
  count_ = std::exchange(item->dwCount, 0);
  kind_ = Kind::kData;
  clientHandle_ = static_cast<LONG>(item->hClient);
  aggregate_ = static_cast<LONG>(item->haAggregate);
  attribute_ = -1;
  return S_OK;
}

HRESULT COPCHDAData::FillAttribute(const OPCHDA_ATTRIBUTE& attribute) noexcept {
  Clear();
  const DWORD n = attribute.dwNumValues;
  if (n > 0 && (!attribute.ftTimeStamps || !attribute.vAttributeValues)) return E_FAIL;
  TVX_RETURN_IF_FAILED(AllocateArrays(n, false, true, false, false, false, false));
  if (n > 0) std::memcpy(timeStamps_, attribute.ftTimeStamps, n * sizeof(FILETIME));
  const HRESULT hr = CopyValues(attribute.vAttributeValues);
  if (FAILED(hr)) {
    Clear();
    return hr;
  }
  kind_ = Kind::kAttribute;
  clientHandle_ = static_cast<LONG>(attribute.hClient);
  aggregate_ = -1;
  attribute_ = static_cast<LONG>(attribute.dwAttributeID);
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
    std::memcpy(timeStamps_, item.pftTimeStamps, n * sizeof(FILETIME));
    std::memcpy(qualities_, item.pwQualities, n * sizeof(WORD));
    std::memcpy(secondTimes_, item.pftModificationTime, n * sizeof(FILETIME));
    std::memcpy(editTypes_, item.pEditType, n * sizeof(DWORD));
  }
  HRESULT hr = CopyValues(item.pvDataValues);
  if (SUCCEEDED(hr)) hr = CopyStrings(item.szUser, users_);
  if (FAILED(hr)) {
    Clear();
    return hr;
  }
  kind_ = Kind::kModification;
  clientHandle_ = static_cast<LONG>(item.hClient);
  aggregate_ = -1;
  attribute_ = -1;
  return S_OK;
}

HRESULT COPCHDAData::FillAnnotation(const OPCHDA_ANNOTATION& annotation) noexcept {
  Clear();
  const DWORD n = annotation.dwNumValues;
  if (n > 0 && (!annotation.ftTimeStamps || !annotation.ftAnnotationTime)) return E_FAIL;
  TVX_RETURN_IF_FAILED(AllocateArrays(n, false, false, true, false, true, true));
  if (n > 0) {
    std::memcpy(timeStamps_, annotation.ftTimeStamps, n * sizeof(FILETIME));
    std::memcpy(secondTimes_, annotation.ftAnnotationTime, n * sizeof(FILETIME));
  }
  HRESULT hr = CopyStrings(annotation.szAnnotation, texts_);
  if (SUCCEEDED(hr)) hr = CopyStrings(annotation.szUser, users_);
  if (FAILED(hr)) {
    Clear();
    return hr;
  }
  kind_ = Kind::kAnnotation;
  clientHandle_ = static_cast<LONG>(annotation.hClient);
  aggregate_ = -1;
  attribute_ = -1;
  return S_OK;
}

// ---- Properties ----

HRESULT COPCHDAData::get_Count(LONG* Count) noexcept {
  com::ClearErrorInfo();
  TVX_RETURN_HR_IF(E_INVALIDARG, !Count);
  *Count = static_cast<LONG>(count_);
  return S_OK;
}

HRESULT COPCHDAData::get_Aggregate(LONG* Aggregate) noexcept {
  com::ClearErrorInfo();
  TVX_RETURN_HR_IF(E_INVALIDARG, !Aggregate);
  *Aggregate = aggregate_;
  return S_OK;
}

HRESULT COPCHDAData::get_Attribute(LONG* Attribute) noexcept {
  com::ClearErrorInfo();
  TVX_RETURN_HR_IF(E_INVALIDARG, !Attribute);
  *Attribute = attribute_;
  return S_OK;
}

HRESULT COPCHDAData::get_ClientHandle(LONG* pClientHandle) noexcept {
  com::ClearErrorInfo();
  TVX_RETURN_HR_IF(E_INVALIDARG, !pClientHandle);
  *pClientHandle = clientHandle_;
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
  TVX_RETURN_IF_FAILED(values.Create(count_));
  TVX_RETURN_IF_FAILED(timeStamps.Create(count_));
  TVX_RETURN_IF_FAILED(qualities.Create(count_));
  convert::LocalDateConverter converter;
  TVX_RETURN_IF_FAILED(CopyValuesOut(values_, count_, true, &converter, &values));
  TimesOut(timeStamps_, count_, &converter, &timeStamps);
  QualitiesOut(qualities_, count_, &qualities);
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
  TVX_RETURN_IF_FAILED(values.Create(count_));
  TVX_RETURN_IF_FAILED(timeStamps.Create(count_));
  convert::LocalDateConverter converter;
  // Attribute values are handed out as they are, VT_DATE ones included.
  TVX_RETURN_IF_FAILED(CopyValuesOut(values_, count_, false, &converter, &values));
  TimesOut(timeStamps_, count_, &converter, &timeStamps);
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
  TVX_RETURN_IF_FAILED(annotations.Create(count_));
  TVX_RETURN_IF_FAILED(timeStamps.Create(count_));
  TVX_RETURN_IF_FAILED(annotationTimes.Create(count_));
  TVX_RETURN_IF_FAILED(users.Create(count_));
  TVX_RETURN_IF_FAILED(TextsOut(texts_, count_, &annotations));
  TVX_RETURN_IF_FAILED(TextsOut(users_, count_, &users));
  convert::LocalDateConverter converter;
  TimesOut(timeStamps_, count_, &converter, &timeStamps);
  TimesOut(secondTimes_, count_, &converter, &annotationTimes);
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
  TVX_RETURN_IF_FAILED(values.Create(count_));
  TVX_RETURN_IF_FAILED(timeStamps.Create(count_));
  TVX_RETURN_IF_FAILED(qualities.Create(count_));
  TVX_RETURN_IF_FAILED(modificationTimes.Create(count_));
  TVX_RETURN_IF_FAILED(editTypes.Create(count_));
  TVX_RETURN_IF_FAILED(users.Create(count_));
  convert::LocalDateConverter converter;
  TVX_RETURN_IF_FAILED(CopyValuesOut(values_, count_, true, &converter, &values));
  TVX_RETURN_IF_FAILED(TextsOut(users_, count_, &users));
  TimesOut(timeStamps_, count_, &converter, &timeStamps);
  TimesOut(secondTimes_, count_, &converter, &modificationTimes);
  QualitiesOut(qualities_, count_, &qualities);
  for (DWORD i = 0; i < count_; ++i) editTypes[i] = static_cast<LONG>(editTypes_[i]);
  timeStamps.MoveTo(pTimeStamps);
  qualities.MoveTo(pQualities);
  values.MoveTo(pValues);
  modificationTimes.MoveTo(pModificationTimes);
  editTypes.MoveTo(pEditTypes);
  users.MoveTo(pUsers);
  return S_OK;
}

}  // namespace tvx::read
