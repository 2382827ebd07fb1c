// One attribute filter of a browse: an attribute of the catalogue, an operator and a value to
// compare each item's attribute value with. Numbers (and the data type and Boolean attributes)
// are compared as numbers after the filter value is coerced to a number; texts are compared
// character by character (a surrogate pair is one character, after every other) without regard
// to case. An item without a value for the attribute (a normal range that was not given) matches
// no filter on it.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include "sim/history_item.h"

namespace tvx::sim {

// The operators, as the browse filter codes number them.
enum class FilterOperator : WORD {
  kEqual = 1,
  kLess = 2,
  kLessEqual = 3,
  kGreater = 4,
  kGreaterEqual = 5,
  kNotEqual = 6,
};

class BrowseFilter {
 public:
  // Prepares the filter. OPC_E_UNKNOWNATTRID for an attribute outside the catalogue,
  // E_INVALIDARG for an operator outside 1..6, OPC_E_INVALIDDATATYPE for a value that cannot be
  // coerced to the attribute's type, E_OUTOFMEMORY.
  HRESULT Prepare(DWORD attributeId, WORD op, const VARIANT& value) noexcept;

  // True when the item's value of the attribute stands in the operator's relation to the
  // filter value. Only for a prepared filter.
  bool Matches(const HistoryItem& item) const noexcept;

 private:
  enum class Kind { kNumber, kText };

  DWORD m_attributeId = 0;
  FilterOperator m_operator = FilterOperator::kEqual;
  Kind m_kind = Kind::kNumber;
  double m_number = 0.0;
  OleString m_text;
};

}  // namespace tvx::sim
