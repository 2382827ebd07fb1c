// HistoryValue: one value as the sample historian stores it. It reads like a VARIANT (its type is
// a VARTYPE and it copies out into a VARIANT) but keeps texts in ordinary heap memory, not in
// BSTRs: the store lives for the whole process, and what it holds must not show up in the
// live-allocation counts of the task allocator that every test checks.
//
// Types held: VT_EMPTY, VT_NULL, the integer types (VT_I1..VT_UI8, VT_INT, VT_UINT), VT_R4,
// VT_R8, VT_CY, VT_DATE, VT_BOOL, VT_ERROR, VT_DECIMAL and VT_BSTR. Never VT_BYREF, arrays or
// interface pointers.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include "com/text.h"

namespace tvx::sim {

using com::OleString;

class HistoryValue {
 public:
  HistoryValue() noexcept;  // VT_EMPTY
  ~HistoryValue();
  // Copies may throw std::bad_alloc (a text is copied); moves do not.
  HistoryValue(const HistoryValue& other);
  HistoryValue& operator=(const HistoryValue& other);
  HistoryValue(HistoryValue&& other) noexcept;
  HistoryValue& operator=(HistoryValue&& other) noexcept;

  static HistoryValue Number(double value) noexcept;    // VT_R8
  // Makes this value the number `value` (VT_R8) in place.
  void SetNumber(double value) noexcept {
    Clear();
    m_value.vt = VT_R8;
    m_value.dblVal = value;
  }
  static HistoryValue Boolean(bool value) noexcept;     // VT_BOOL
  static HistoryValue Text(OleString text);             // VT_BSTR; may throw std::bad_alloc

  // A copy of a plain VARIANT (one of the types above, not by reference). DISP_E_BADVARTYPE for
  // any other type, E_OUTOFMEMORY when a text cannot be copied; *out is unchanged on failure.
  static HRESULT FromVariant(const VARIANT& source, HistoryValue* out) noexcept;

  VARTYPE Type() const noexcept { return m_value.vt; }

  // Writes a copy into *target, which is overwritten without being cleared (pass a VARIANT that
  // holds nothing, e.g. one from VariantInit or from zeroed task memory). A text becomes a new
  // BSTR; E_OUTOFMEMORY (and *target VT_EMPTY) when it cannot be allocated.
  HRESULT CopyTo(VARIANT* target) const noexcept;

  // The value as a double for the numeric types, VT_CY and VT_DATE. False (and *number
  // untouched) for texts, Booleans, VT_EMPTY, VT_NULL and VT_ERROR.
  bool ToDouble(double* number) const noexcept;

  // The Boolean of a VT_BOOL value (false for every other type).
  bool AsBoolean() const noexcept { return m_value.vt == VT_BOOL && m_value.boolVal != VARIANT_FALSE; }

  // The text of a VT_BSTR value; null for every other type.
  const OleString* AsText() const noexcept;

  // Same type and same value (texts compared by their characters).
  bool operator==(const HistoryValue& other) const noexcept;
  bool operator!=(const HistoryValue& other) const noexcept { return !(*this == other); }

 private:
  void Clear() noexcept;

  // The value itself for every type but VT_BSTR; for VT_BSTR, vt is VT_BSTR and byref points to
  // the OleString this object owns.
  VARIANT m_value;
};

}  // namespace tvx::sim
