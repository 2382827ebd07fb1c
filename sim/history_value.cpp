/*
 * Keeps one value in a VARIANT whose text case is private: under VT_BSTR the byref field points to
 * a heap OleString, not to a BSTR. Values come in through the factories or FromVariant, which
 * turns a BSTR into such a string, and go out through CopyTo, which builds a new BSTR. For this
 * reason m_value must not be passed to VariantClear or copied out bitwise while it holds a text.
 * The other held types are plain data, so a struct copy is enough for them.
 */
#include "sim/history_value.h"

#include <cstring>
#include <new>
#include <utility>

namespace tvx::sim {

namespace {

// VT_BSTR is missing because FromVariant handles it beforehand. A type with VT_BYREF or VT_ARRAY
// set matches no case, since the flag changes the number.
bool IsPlainScalar(VARTYPE vt) noexcept {
  switch (vt) {
    case VT_EMPTY: case VT_NULL:
    case VT_I1: case VT_I2: case VT_I4: case VT_I8:
    case VT_UI1: case VT_UI2: case VT_UI4: case VT_UI8:
    case VT_INT: case VT_UINT:
    case VT_R4: case VT_R8: case VT_CY: case VT_DATE:
    case VT_BOOL: case VT_ERROR: case VT_DECIMAL:
      return true;
    default:
      return false;
  }
}

// Call this only when vt is VT_BSTR; for other types the same union bytes hold a number.
OleString* TextOf(const VARIANT& v) noexcept { return static_cast<OleString*>(v.byref); }

}  // namespace

HistoryValue::HistoryValue() noexcept { std::memset(&m_value, 0, sizeof m_value); }

HistoryValue::~HistoryValue() { Clear(); }

void HistoryValue::Clear() noexcept {
  // The zeroing below also drops the deleted pointer, so a second Clear or the destructor finds
  // VT_EMPTY and frees nothing.
  if (m_value.vt == VT_BSTR) delete TextOf(m_value);
  std::memset(&m_value, 0, sizeof m_value);
}

// Delegating first makes this a valid VT_EMPTY object, so the Clear inside the assignment finds no
// stray pointer.
HistoryValue::HistoryValue(const HistoryValue& other) : HistoryValue() { *this = other; }

HistoryValue& HistoryValue::operator=(const HistoryValue& other) {
  if (this == &other) return *this;
  if (other.m_value.vt == VT_BSTR) {
    auto* text = new OleString(*TextOf(other.m_value));  // may throw; *this unchanged then
    Clear();
    m_value.vt = VT_BSTR;
    m_value.byref = text;
  } else {
    Clear();
    m_value = other.m_value;
  }
  return *this;
}

HistoryValue::HistoryValue(HistoryValue&& other) noexcept {
  m_value = other.m_value;
  // The source becomes VT_EMPTY, or both destructors would delete the same text.
  std::memset(&other.m_value, 0, sizeof other.m_value);
}

HistoryValue& HistoryValue::operator=(HistoryValue&& other) noexcept {
  if (this != &other) {
    Clear();
    m_value = other.m_value;
    std::memset(&other.m_value, 0, sizeof other.m_value);
  }
  return *this;
}

HistoryValue HistoryValue::Number(double value) noexcept {
  HistoryValue result;
  result.m_value.vt = VT_R8;
  result.m_value.dblVal = value;
  return result;
}

HistoryValue HistoryValue::Boolean(bool value) noexcept {
  HistoryValue result;
  result.m_value.vt = VT_BOOL;
  result.m_value.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return result;
}

HistoryValue HistoryValue::Text(OleString text) {
  HistoryValue result;
  // Allocated before vt is set: if new throws, result is still VT_EMPTY and its destructor deletes
  // nothing.
  result.m_value.byref = new OleString(std::move(text));
  result.m_value.vt = VT_BSTR;
  return result;
}

HRESULT HistoryValue::FromVariant(const VARIANT& source, HistoryValue* out) noexcept {
  if (source.vt == VT_BSTR) {
    // Text builds the whole new value before the move assignment touches *out, so a throw leaves
    // *out as it was.
    try {
      *out = Text(com::ToOleString(source.bstrVal));
      return S_OK;
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }
  if (!IsPlainScalar(source.vt)) return DISP_E_BADVARTYPE;
  out->Clear();
  out->m_value = source;
  return S_OK;
}

HRESULT HistoryValue::CopyTo(VARIANT* target) const noexcept {
  if (m_value.vt != VT_BSTR) {
    *target = m_value;
    return S_OK;
  }
  const OleString& text = *TextOf(m_value);
  // Makes the target VT_EMPTY before the allocation, which is the state it keeps on failure.
  VariantInit(target);
  // The explicit length keeps null characters inside the text.
  BSTR copy = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  if (!copy) return E_OUTOFMEMORY;
  target->vt = VT_BSTR;
  target->bstrVal = copy;
  return S_OK;
}

bool HistoryValue::ToDouble(double* number) const noexcept {
  switch (m_value.vt) {
    case VT_I1: *number = m_value.cVal; return true;
    case VT_I2: *number = m_value.iVal; return true;
    case VT_I4: *number = m_value.lVal; return true;
    // Integers beyond 2^53 may be rounded here, as a double has 53 significant bits.
    case VT_I8: *number = static_cast<double>(m_value.llVal); return true;
    case VT_UI1: *number = m_value.bVal; return true;
    case VT_UI2: *number = m_value.uiVal; return true;
    case VT_UI4: *number = m_value.ulVal; return true;
    case VT_UI8: *number = static_cast<double>(m_value.ullVal); return true;
    case VT_INT: *number = m_value.intVal; return true;
    case VT_UINT: *number = m_value.uintVal; return true;
    case VT_R4: *number = m_value.fltVal; return true;
    case VT_R8: *number = m_value.dblVal; return true;
    case VT_DATE: *number = m_value.date; return true;
    // VT_CY is an integer count of ten-thousandths: 12500 gives 1.25.
    case VT_CY: *number = static_cast<double>(m_value.cyVal.int64) / 10000.0; return true;
    case VT_DECIMAL: {
      const DECIMAL& d = m_value.decVal;
      // The magnitude is the 96-bit integer Hi32 * 2^64 + Lo64, divided by ten once per scale
      // step: Lo64 12345 with scale 2 gives 123.45.
      double value = static_cast<double>(d.Hi32) * 18446744073709551616.0 +
                     static_cast<double>(d.Lo64);
      for (int i = 0; i < d.scale; ++i) value /= 10.0;
      *number = d.sign ? -value : value;
      return true;
    }
    default:
      return false;
  }
}

const OleString* HistoryValue::AsText() const noexcept {
  return m_value.vt == VT_BSTR ? TextOf(m_value) : nullptr;
}

bool HistoryValue::operator==(const HistoryValue& other) const noexcept {
  // No conversion takes place: VT_I4 1 and VT_R8 1.0 are unequal.
  if (m_value.vt != other.m_value.vt) return false;
  if (m_value.vt == VT_BSTR) return *TextOf(m_value) == *TextOf(other.m_value);
  switch (m_value.vt) {
    case VT_EMPTY: case VT_NULL: return true;
    // Signed and unsigned types of one width can share a case, because vt already matches and
    // equal bits then mean equal values.
    case VT_I1: case VT_UI1: return m_value.bVal == other.m_value.bVal;
    case VT_I2: case VT_UI2: case VT_BOOL: return m_value.uiVal == other.m_value.uiVal;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_ERROR:
      return m_value.ulVal == other.m_value.ulVal;
    case VT_R4: return m_value.fltVal == other.m_value.fltVal;
    case VT_R8: return m_value.dblVal == other.m_value.dblVal;
    case VT_DATE: return m_value.date == other.m_value.date;
    case VT_I8: case VT_UI8: case VT_CY: return m_value.ullVal == other.m_value.ullVal;
    case VT_DECIMAL: return std::memcmp(&m_value, &other.m_value, sizeof m_value) == 0;
    default: return false;
  }
}

}  // namespace tvx::sim
