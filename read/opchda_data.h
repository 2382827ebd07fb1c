// COPCHDAData: the data result object. One per item (per attribute for attribute reads), holding
// its own deep copy of what the HDA server returned for it, of one of four kinds: plain data
// (raw, processed and at-time reads), attribute values, modifications, or annotations. The kind
// is set by the fill, which runs once, before the object is handed out; afterwards the object
// never changes, so any number of threads may read it at once.
//
// The Unpack methods build new arrays (lower bound 1, Count elements) from the unchanged copy:
// every timestamp, modification time and annotation time as a local DATE, and in plain data and
// modifications every VT_DATE value too (taken as a UTC time).
#pragma once

#include <windows.h>
#include <ole2.h>

#include "TVXHDAAuto.h"
#include "com/dual_dispatch.h"
#include "com/error_info.h"
#include "com/free_threaded.h"
#include "com/owners.h"
#include "opchda.h"

namespace tvx::read {

// A stored value: only a value that holds a resource (a string, an array, an interface) is
// cleared; the others are their 16 bytes.
struct DataValueElement {
  static void Clear(VARIANT* value) noexcept;
};

class COPCHDAData final : public com::DualDispatch<IOPCHDA_DataDisp, IID_IOPCHDA_DataDisp>,
                          public com::SupportErrorInfo<IID_IOPCHDA_DataDisp>,
                          public com::FreeThreadedObjectBase {
 public:
  COPCHDAData() noexcept = default;

  TVX_FREE_THREADED_IUNKNOWN_METHODS

  // The fills: each copies one server record into this freshly made object. S_OK; E_OUTOFMEMORY
  // when a copy cannot be made; E_FAIL for a record that claims values but lacks an array that
  // must hold them (only the user-name and annotation-text arrays may be null); the HRESULT of
  // VariantCopyInd for a value that cannot be copied. On failure the object stays empty. A value
  // passed by reference is copied with what it refers to.
  HRESULT FillData(const OPCHDA_ITEM& item) noexcept;
  HRESULT FillAttribute(const OPCHDA_ATTRIBUTE& attribute) noexcept;
  HRESULT FillModification(const OPCHDA_MODIFIEDITEM& item) noexcept;
  HRESULT FillAnnotation(const OPCHDA_ANNOTATION& annotation) noexcept;
  // FillData without copying: the object takes over the record's three arrays (task memory the
  // caller owns, as what an HDA server returns is) and zeroes the record's pointers and count, so
  // that freeing the record afterwards frees nothing. Values by reference are replaced in place
  // by copies of what they refer to. Refusals are those of FillData, and on failure the record
  // is left as it was (still the caller's to free).
  HRESULT AdoptData(OPCHDA_ITEM* item) noexcept;

  // IOPCHDA_DataDisp
  HRESULT STDMETHODCALLTYPE get_Count(LONG* Count) noexcept override;
  HRESULT STDMETHODCALLTYPE get_Aggregate(LONG* Aggregate) noexcept override;
  HRESULT STDMETHODCALLTYPE get_Attribute(LONG* Attribute) noexcept override;
  HRESULT STDMETHODCALLTYPE UnpackData(VARIANT* pValues, VARIANT* pTimeStamps, VARIANT* pQualities) noexcept override;
  HRESULT STDMETHODCALLTYPE UnpackAttribute(VARIANT* pValues, VARIANT* pTimeStamps) noexcept override;
  HRESULT STDMETHODCALLTYPE UnpackAnnotation(VARIANT* pAnnotations, VARIANT* pTimeStamps, VARIANT* pAnnotationTimes,
                                             VARIANT* pUsers) noexcept override;
  HRESULT STDMETHODCALLTYPE get_ClientHandle(LONG* pClientHandle) noexcept override;
  HRESULT STDMETHODCALLTYPE UnpackModification(VARIANT* pTimeStamps, VARIANT* pQualities, VARIANT* pValues,
                                               VARIANT* pModificationTimes, VARIANT* pEditTypes,
                                               VARIANT* pUsers) noexcept override;

 private:
  enum class Kind { kData, kAttribute, kModification, kAnnotation };

  ~COPCHDAData() override;

  HRESULT QueryInterfaceImpl(REFIID riid, void** ppv) noexcept;
  // Room for `count` elements in each array the kind keeps; E_OUTOFMEMORY leaves all empty.
  HRESULT AllocateArrays(DWORD count, bool qualities, bool values, bool secondTimes, bool editTypes,
                         bool texts, bool users) noexcept;
  HRESULT CopyValues(const VARIANT* values) noexcept;
  HRESULT CopyStrings(const LPWSTR* from, LPWSTR* to) noexcept;
  void Clear() noexcept;
  bool Holds(Kind kind) const noexcept { return m_kind == kind && m_dwCount > 0; }

  Kind m_kind = Kind::kData;
  LONG m_clientHandle = 0;
  LONG m_aggregate = -1;
  LONG m_attribute = -1;
  DWORD m_dwCount = 0;                                  // the size of every array the kind keeps
  com::UniqueTaskArray<FILETIME> m_timeStamps;          // UTC: the time of each value (or annotated value)
  com::UniqueTaskArray<WORD> m_qualities;               // data, modifications
  com::UniqueTaskArray<VARIANT, DataValueElement> m_values;  // data, attributes, modifications
  com::UniqueTaskArray<FILETIME> m_secondTimes;         // UTC: when each change was made, or annotation entered
  com::UniqueTaskArray<DWORD> m_editTypes;              // modifications
  com::UniqueTaskArray<LPWSTR, com::TaskStringElement> m_texts;  // annotations; entries may be null
  com::UniqueTaskArray<LPWSTR, com::TaskStringElement> m_users;  // modifications, annotations; entries may be null
};

// A new, empty data object, with reference count 0 and one unit of the module's lock count.
// E_OUTOFMEMORY (and an empty *object) when it cannot be allocated.
HRESULT CreateDataObject(com::ComPtr<COPCHDAData>* object) noexcept;

// A data object made and filled from one server record, handed out as its IDispatch (the only
// reference). The HRESULT of CreateDataObject or of the fill on failure, with *out empty.
HRESULT MakeDataObject(const OPCHDA_ITEM& item, com::ComPtr<IDispatch>* out) noexcept;
HRESULT MakeDataObject(const OPCHDA_ATTRIBUTE& attribute, com::ComPtr<IDispatch>* out) noexcept;
HRESULT MakeDataObject(const OPCHDA_MODIFIEDITEM& item, com::ComPtr<IDispatch>* out) noexcept;
HRESULT MakeDataObject(const OPCHDA_ANNOTATION& annotation, com::ComPtr<IDispatch>* out) noexcept;
// The same from an item record whose arrays the object takes over (AdoptData).
HRESULT MakeDataObject(OPCHDA_ITEM* item, com::ComPtr<IDispatch>* out) noexcept;

}  // namespace tvx::read
