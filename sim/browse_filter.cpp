#include "sim/browse_filter.h"

#include <optional>

#include "com/owners.h"
#include "hda/hda_codes.h"
#include "sim/sim_catalogue.h"

namespace tvx::sim {

namespace {

using namespace tvx::hda;

// Case folding for the comparison of texts: ASCII and Latin-1 letters.
OLECHAR Fold(OLECHAR c) noexcept {
  if (c >= 'a' && c <= 'z') return static_cast<OLECHAR>(c - 'a' + 'A');
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<OLECHAR>(c - 0x20);
  return c;
}

// A code unit's place in the order of characters: the surrogates, of which the characters from
// U+10000 on are made, come after U+E000..U+FFFF, so that texts sort by character, not by code
// unit.
unsigned CharacterOrder(OLECHAR c) noexcept {
  if (c >= 0xE000) return c - 0x800u;
  if (c >= 0xD800) return c + 0x2000u;
  return c;
}

// -1, 0 or 1 as `left` sorts before, with or after `right`, character by character, letters
// compared without case.
int CompareFolded(const OleString& left, const OleString& right) noexcept {
  const size_t common = left.size() < right.size() ? left.size() : right.size();
  for (size_t i = 0; i < common; ++i) {
    const unsigned a = CharacterOrder(Fold(left[i]));
    const unsigned b = CharacterOrder(Fold(right[i]));
    if (a != b) return a < b ? -1 : 1;
  }
  if (left.size() == right.size()) return 0;
  return left.size() < right.size() ? -1 : 1;
}

// The item's value of a numeric attribute, when it has one.
std::optional<double> NumberOf(const HistoryItem& item, DWORD attributeId) noexcept {
  const ItemAttributes& a = item.Attributes();
  switch (attributeId) {
    case OPCHDA_DATA_TYPE: return static_cast<double>(a.dataType);
    case OPCHDA_STEPPED: return a.stepped ? -1.0 : 0.0;  // VARIANT_TRUE
    case OPCHDA_ARCHIVING: return a.archiving ? -1.0 : 0.0;
    case OPCHDA_NORMAL_MAXIMUM: return a.normalMaximum;
    case OPCHDA_NORMAL_MINIMUM: return a.normalMinimum;
    default: return std::nullopt;
  }
}

// The item's value of a text attribute.
const OleString* TextOf(const HistoryItem& item, DWORD attributeId) noexcept {
  const ItemAttributes& a = item.Attributes();
  switch (attributeId) {
    case OPCHDA_DESCRIPTION: return &a.description;
    case OPCHDA_ENG_UNITS: return &a.engUnits;
    case OPCHDA_ITEMID: return &item.ItemId();
    default: return nullptr;
  }
}

template <class T>
bool Compare(FilterOperator op, const T& left, const T& right) noexcept {
  switch (op) {
    case FilterOperator::kEqual: return left == right;
    case FilterOperator::kLess: return left < right;
    case FilterOperator::kLessEqual: return left <= right;
    case FilterOperator::kGreater: return left > right;
    case FilterOperator::kGreaterEqual: return left >= right;
    case FilterOperator::kNotEqual: return left != right;
  }
  return false;
}

}  // namespace

HRESULT BrowseFilter::Prepare(DWORD attributeId, WORD op, const VARIANT& value) noexcept {
  const AttributeEntry* const attribute = FindAttribute(attributeId);
  if (!attribute) return OPC_E_UNKNOWNATTRID;
  if (op < static_cast<WORD>(FilterOperator::kEqual) || op > static_cast<WORD>(FilterOperator::kNotEqual)) {
    return E_INVALIDARG;
  }
  m_attributeId = attributeId;
  m_operator = static_cast<FilterOperator>(op);
  m_kind = attribute->dataType == VT_BSTR ? Kind::kText : Kind::kNumber;

  // The value is coerced to the attribute's own type (so that a Boolean attribute takes what
  // reads as a Boolean), and a number then compared as a double.
  com::UniqueVariant coerced;
  const VARTYPE target =
      attribute->dataType == VT_BOOL || m_kind == Kind::kText ? attribute->dataType : static_cast<VARTYPE>(VT_R8);
  const HRESULT hr = VariantChangeType(coerced.get(), const_cast<VARIANT*>(&value), 0, target);
  if (hr == E_OUTOFMEMORY) return hr;
  if (FAILED(hr)) return OPC_E_INVALIDDATATYPE;
  if (m_kind == Kind::kNumber) {
    m_number = target == VT_BOOL ? static_cast<double>(coerced.get()->boolVal) : coerced.get()->dblVal;
    return S_OK;
  }
  try {
    const BSTR text = coerced.get()->bstrVal;
    m_text.assign(text ? text : OLESTR(""), SysStringLen(text));
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

bool BrowseFilter::Matches(const HistoryItem& item) const noexcept {
  if (m_kind == Kind::kNumber) {
    const std::optional<double> number = NumberOf(item, m_attributeId);
    return number && Compare(m_operator, *number, m_number);
  }
  const OleString* const text = TextOf(item, m_attributeId);
  return text && Compare(m_operator, CompareFolded(*text, m_text), 0);
}

}  // namespace tvx::sim
