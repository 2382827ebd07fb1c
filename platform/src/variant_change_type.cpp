// VariantChangeType(Ex): coercion between the numeric types, text, VT_EMPTY and objects.
// Numbers travel through one intermediate form (signed, unsigned, real or currency) so that
// every source meets every target with one range check. Text is read and written in the
// invariant form (digits, '.', exponent 'E'), whatever the LCID.
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include <windows.h>
#include <oleauto.h>

#include "oleauto_internal.h"

namespace {

using tvx::platform::IsValidVariantType;

// INT64_MAX and UINT64_MAX have no exact double and would round up to these powers of two. Range
// checks on reals therefore compare with a strict "<" against them before any cast to an integer.
constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr double kTwoTo64 = 18446744073709551616.0;
// Currency is a fixed-point integer with four decimals, so 1.25 is held as 12500.
constexpr int64_t kCurrencyScale = 10000;
// The range of DATE: 1 January 100 to 31 December 9999 (whole days before and after day 0).
constexpr double kMinDate = -657434.0;
// Both limits are whole days. Coerce widens each by just under one day so that a time of day on
// the first or last date still fits.
constexpr double kMaxDate = 2958465.0;

// A tagged value: only the field that belongs to kind means anything. Unsigned exists for values
// above INT64_MAX, and currency keeps its scaled integer so that it never has to pass through a
// double on its way to another exact type.
struct Number {
  enum Kind { kSigned, kUnsigned, kReal, kCurrency } kind = kSigned;
  int64_t s = 0;   // kSigned; kCurrency (scaled by 10000)
  uint64_t u = 0;  // kUnsigned
  double r = 0;    // kReal
};

Number Signed(int64_t v) { Number n; n.kind = Number::kSigned; n.s = v; return n; }
Number Unsigned(uint64_t v) { Number n; n.kind = Number::kUnsigned; n.u = v; return n; }
Number Real(double v) { Number n; n.kind = Number::kReal; n.r = v; return n; }
Number Currency(int64_t v) { Number n; n.kind = Number::kCurrency; n.s = v; return n; }

bool IsSpace(OLECHAR c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The BSTR's text without surrounding white space, as ASCII; false if it holds anything else.
bool TrimmedAscii(BSTR text, std::string* out) {
  // SysStringLen gives 0 for a null BSTR, so null text takes the same path as empty text: neither
  // loop reads a character and the result is an empty string.
  const UINT length = SysStringLen(text);
  UINT begin = 0, end = length;
  while (begin < end && IsSpace(text[begin])) ++begin;
  while (end > begin && IsSpace(text[end - 1])) --end;
  out->clear();
  for (UINT i = begin; i < end; ++i) {
    // Embedded zeros are refused along with non-ASCII characters, which makes the narrowing cast
    // below lossless.
    if (text[i] == 0 || text[i] > 0x7F) return false;
    out->push_back(static_cast<char>(text[i]));
  }
  return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// [+|-]digits[.digits][(e|E)[+|-]digits], with at least one digit before the exponent and
// optional thousands separators, between optional white space.
HRESULT ParseNumber(BSTR text, Number* number) {
  std::string s;
  // Empty or all-blank text is a type mismatch, unlike VT_EMPTY, which NumberFrom reads as 0.
  if (!TrimmedAscii(text, &s) || s.empty()) return DISP_E_TYPEMISMATCH;
  size_t i = 0;
  const bool negative = s[i] == '-';
  if (s[i] == '+' || s[i] == '-') ++i;
  // Thousands separators may group the integer digits ("1,000"): each ',' between two digits
  // before the decimal point is dropped.
  for (size_t j = i; j < s.size() && (IsDigit(s[j]) || s[j] == ',');) {
    // After an erase j stays put, because the next digit has moved into its place. "1,234,567"
    // becomes "1234567", and group lengths are not checked, so "1,2" becomes "12". In "1,,000"
    // neither comma has a digit on both sides; both stay, and the full-length check further down
    // refuses the text.
    if (s[j] == ',' && j > i && IsDigit(s[j - 1]) && j + 1 < s.size() && IsDigit(s[j + 1])) {
      s.erase(j, 1);
    } else {
      ++j;
    }
  }
  // Taken only after the separators are gone, since erasing characters would shift any index
  // recorded earlier.
  const size_t digitsBegin = i;
  size_t digits = 0;
  while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  const size_t integerEnd = i;
  bool integral = true;
  if (i < s.size() && s[i] == '.') {
    integral = false;
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  }
  // The count covers both sides of the point, so "5." and ".5" pass while ".", "-" and "e5" do
  // not.
  if (digits == 0) return DISP_E_TYPEMISMATCH;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    integral = false;
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exponentDigits = 0;
    while (i < s.size() && IsDigit(s[i])) ++i, ++exponentDigits;
    if (exponentDigits == 0) return DISP_E_TYPEMISMATCH;
  }
  // Anything left over, such as a second point, a stray comma or a unit after the digits, makes
  // the whole text invalid rather than being ignored.
  if (i != s.size()) return DISP_E_TYPEMISMATCH;

  if (integral) {
    // Whole numbers are parsed as integers because a double holds only 53 significant bits;
    // 9007199254740993 would otherwise come back as 9007199254740992.
    uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(s.data() + digitsBegin, s.data() + integerEnd, magnitude);
    if (ec == std::errc() && end == s.data() + integerEnd) {
      if (!negative) {
        *number = magnitude <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                      ? Signed(static_cast<int64_t>(magnitude))
                      : Unsigned(magnitude);
        return S_OK;
      }
      // The negative range reaches one further than the positive one. For "-9223372036854775808"
      // the magnitude is 2^63, and subtracting it from 0 in unsigned arithmetic avoids the
      // overflow that negating a signed value would cause.
      if (magnitude <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1) {
        *number = Signed(static_cast<int64_t>(0 - magnitude));
        return S_OK;
      }
    }
    // Too long for 64 bits: read as a real, which the target's range check then refuses.
  }
  // std::from_chars accepts a leading '-' but not a '+', so a plus sign has to be skipped by hand.
  const size_t realBegin = (s[0] == '+') ? 1 : 0;
  double value = 0;
  const auto [end, ec] = std::from_chars(s.data() + realBegin, s.data() + s.size(), value);
  if (ec == std::errc::result_out_of_range) return DISP_E_OVERFLOW;
  if (ec != std::errc() || end != s.data() + s.size()) return DISP_E_TYPEMISMATCH;
  *number = Real(value);
  return S_OK;
}

HRESULT NumberFrom(const VARIANT& v, Number* n) {
  switch (v.vt) {
    // VT_EMPTY counts as zero, whereas VT_NULL reaches the default case and is refused.
    case VT_EMPTY: *n = Signed(0); return S_OK;
    case VT_I1: *n = Signed(v.cVal); return S_OK;
    case VT_UI1: *n = Signed(v.bVal); return S_OK;
    case VT_I2: *n = Signed(v.iVal); return S_OK;
    case VT_UI2: *n = Signed(v.uiVal); return S_OK;
    case VT_I4: *n = Signed(v.lVal); return S_OK;
    // Every 32-bit unsigned value fits in int64_t, so of the integer types only VT_UI8 needs the
    // unsigned kind.
    case VT_UI4: *n = Signed(v.ulVal); return S_OK;
    case VT_INT: *n = Signed(v.intVal); return S_OK;
    case VT_UINT: *n = Signed(v.uintVal); return S_OK;
    case VT_I8: *n = Signed(v.llVal); return S_OK;
    case VT_UI8: *n = Unsigned(v.ullVal); return S_OK;
    // VARIANT_TRUE is -1, so a true value becomes -1 in a real or currency target.
    case VT_BOOL: *n = Signed(v.boolVal); return S_OK;
    case VT_R4: *n = Real(v.fltVal); return S_OK;
    case VT_R8: *n = Real(v.dblVal); return S_OK;
    case VT_DATE: *n = Real(v.date); return S_OK;
    case VT_CY: *n = Currency(v.cyVal.int64); return S_OK;
    case VT_BSTR: return ParseNumber(v.bstrVal, n);
    default: return DISP_E_TYPEMISMATCH;
  }
}

// Rounds currency to a whole number, half to even.
int64_t RoundCurrency(int64_t scaled) {
  // Division truncates toward zero and the remainder takes the sign of the dividend. 25000 (2.5)
  // gives 2 with rest 5000, an exact half, and stays 2 because 2 is even; 35000 gives 4, and
  // -35000 goes from -3 to -4.
  int64_t whole = scaled / kCurrencyScale;
  const int64_t rest = scaled % kCurrencyScale;
  const int64_t half = kCurrencyScale / 2;
  const int64_t magnitude = rest < 0 ? -rest : rest;
  if (magnitude > half || (magnitude == half && (whole % 2 != 0))) whole += (rest < 0) ? -1 : 1;
  return whole;
}

HRESULT ToSigned(const Number& n, int64_t lo, int64_t hi, int64_t* out) {
  int64_t value = 0;
  switch (n.kind) {
    case Number::kSigned: value = n.s; break;
    case Number::kCurrency: value = RoundCurrency(n.s); break;
    case Number::kUnsigned:
      // Comparing as unsigned comes before the cast, which could otherwise turn a large value
      // negative. The cast of hi relies on callers passing a non-negative upper bound, as
      // IntegerTo does.
      if (n.u > static_cast<uint64_t>(hi)) return DISP_E_OVERFLOW;
      value = static_cast<int64_t>(n.u);
      break;
    case Number::kReal: {
      const double rounded = std::nearbyint(n.r);  // the default mode rounds half to even
      // Written as a negated "inside the range" test so that NaN, for which each comparison is
      // false, is refused too. It must precede the cast, because converting an out-of-range double
      // to an integer is undefined behaviour.
      if (!(rounded >= -kTwoTo63 && rounded < kTwoTo63)) return DISP_E_OVERFLOW;
      value = static_cast<int64_t>(rounded);
      break;
    }
  }
  // Bounds are applied after rounding: for VT_I1, 127.4 becomes 127 and fits, while 127.5 becomes
  // 128 and overflows.
  if (value < lo || value > hi) return DISP_E_OVERFLOW;
  *out = value;
  return S_OK;
}

HRESULT ToUnsigned(const Number& n, uint64_t hi, uint64_t* out) {
  uint64_t value = 0;
  switch (n.kind) {
    case Number::kUnsigned: value = n.u; break;
    case Number::kSigned:
    case Number::kCurrency: {
      const int64_t s = n.kind == Number::kSigned ? n.s : RoundCurrency(n.s);
      // The sign is tested after rounding, so currency -0.5 rounds to 0 and is accepted, while
      // -0.5001 rounds to -1 and overflows.
      if (s < 0) return DISP_E_OVERFLOW;
      value = static_cast<uint64_t>(s);
      break;
    }
    case Number::kReal: {
      const double rounded = std::nearbyint(n.r);
      // A small negative real such as -0.4 rounds to -0.0, which compares equal to 0 and passes.
      // NaN fails the test.
      if (!(rounded >= 0 && rounded < kTwoTo64)) return DISP_E_OVERFLOW;
      value = static_cast<uint64_t>(rounded);
      break;
    }
  }
  if (value > hi) return DISP_E_OVERFLOW;
  *out = value;
  return S_OK;
}

double ToDouble(const Number& n) {
  switch (n.kind) {
    case Number::kSigned: return static_cast<double>(n.s);
    case Number::kUnsigned: return static_cast<double>(n.u);
    case Number::kCurrency: return static_cast<double>(n.s) / kCurrencyScale;
    case Number::kReal: break;
  }
  return n.r;
}

HRESULT ToCurrency(const Number& n, int64_t* out) {
  // The largest whole number that can be scaled without overflow, 922337203685477. It is tested
  // before the multiplication, since signed overflow is undefined.
  constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / kCurrencyScale;
  switch (n.kind) {
    case Number::kCurrency: *out = n.s; return S_OK;
    case Number::kSigned:
      if (n.s > kLimit || n.s < -kLimit) return DISP_E_OVERFLOW;
      *out = n.s * kCurrencyScale;
      return S_OK;
    case Number::kUnsigned:
      if (n.u > static_cast<uint64_t>(kLimit)) return DISP_E_OVERFLOW;
      *out = static_cast<int64_t>(n.u) * kCurrencyScale;
      return S_OK;
    case Number::kReal: {
      // Scaling comes before rounding, so the fourth decimal is the one rounded and the range
      // check sees the number that will be stored.
      const double scaled = std::nearbyint(n.r * kCurrencyScale);
      if (!(scaled >= -kTwoTo63 && scaled < kTwoTo63)) return DISP_E_OVERFLOW;
      *out = static_cast<int64_t>(scaled);
      return S_OK;
    }
  }
  return DISP_E_TYPEMISMATCH;
}

bool IsTrue(const Number& n) {
  switch (n.kind) {
    case Number::kSigned:
    // Currency is tested unrounded, so even 0.0001, stored as 1, is true.
    case Number::kCurrency: return n.s != 0;
    case Number::kUnsigned: return n.u != 0;
    case Number::kReal: break;
  }
  return n.r != 0;
}

bool EqualsIgnoringAsciiCase(const std::string& text, const char* word) {
  size_t i = 0;
  for (; word[i]; ++i) {
    if (i >= text.size()) return false;
    char c = text[i];
    // Only the text is folded to lower case, so word must be given in lower case.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  // The text must end where the word does; otherwise "trueish" would match "true".
  return i == text.size();
}

HRESULT BoolFrom(const VARIANT& v, VARIANT_BOOL* out) {
  if (v.vt == VT_BSTR) {
    std::string s;
    // Text that is neither word falls through to the numeric reading, so "0" is false and "2.5" is
    // true. Text that cannot be trimmed to ASCII is refused there as a type mismatch.
    if (TrimmedAscii(v.bstrVal, &s)) {
      if (EqualsIgnoringAsciiCase(s, "true")) { *out = VARIANT_TRUE; return S_OK; }
      if (EqualsIgnoringAsciiCase(s, "false")) { *out = VARIANT_FALSE; return S_OK; }
    }
  }
  Number n;
  const HRESULT hr = NumberFrom(v, &n);
  if (FAILED(hr)) return hr;
  *out = IsTrue(n) ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT MakeBstr(const std::string& ascii, VARIANT* result) {
  // A null source makes SysAllocStringLen allocate room for the characters plus a terminator,
  // leaving the characters to be filled in. An empty string still yields a real, non-null BSTR,
  // which result then owns.
  BSTR text = SysAllocStringLen(nullptr, static_cast<UINT>(ascii.size()));
  if (!text) return E_OUTOFMEMORY;
  for (size_t i = 0; i < ascii.size(); ++i) text[i] = static_cast<OLECHAR>(ascii[i]);
  result->vt = VT_BSTR;
  result->bstrVal = text;
  return S_OK;
}

// %G-style: `digits` significant digits, exponent form for very large and small magnitudes,
// upper-case 'E'.
std::string FormatReal(double value, int digits) {
  char buffer[64];
  // The general format drops trailing zeros and is independent of the locale: 2.5 gives "2.5", and
  // 1e20 with 15 digits gives "1e+20", whose 'e' is then raised to upper case.
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general, digits);
  std::string s(buffer, ec == std::errc() ? end : buffer);
  for (char& c : s) {
    if (c == 'e') c = 'E';
  }
  return s;
}

std::string FormatCurrency(int64_t scaled) {
  const bool negative = scaled < 0;
  // Negating in unsigned arithmetic keeps the most negative currency value correct, as its
  // magnitude does not fit in int64_t.
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
  std::string s = std::to_string(magnitude / kCurrencyScale);
  uint64_t fraction = magnitude % kCurrencyScale;
  if (fraction != 0) {
    std::string digits = std::to_string(fraction);
    // Leading zeros carry the place value and must be restored before the trailing ones are cut:
    // scaled 500 leaves fraction "500", padded to "0500" and trimmed to "05", giving "0.05".
    digits.insert(0, 4 - digits.size(), '0');
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    s += "." + digits;
  }
  return negative ? "-" + s : s;
}

HRESULT BstrFrom(const VARIANT& v, USHORT flags, VARIANT* result) {
  switch (v.vt) {
    case VT_EMPTY: return MakeBstr("", result);
    case VT_BOOL:
      if (flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL)) {
        return MakeBstr(v.boolVal ? "True" : "False", result);
      }
      // Without either flag the number itself is written, so VARIANT_TRUE becomes "-1".
      return MakeBstr(std::to_string(v.boolVal), result);
    // Seven digits hide the noise of widening a float to double: 0.1f is about 0.10000000149 and
    // still prints as "0.1".
    case VT_R4: return MakeBstr(FormatReal(v.fltVal, 7), result);
    case VT_R8: return MakeBstr(FormatReal(v.dblVal, 15), result);
    case VT_CY: return MakeBstr(FormatCurrency(v.cyVal.int64), result);
    case VT_UI8: return MakeBstr(std::to_string(v.ullVal), result);
    case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4: case VT_INT:
    case VT_UINT: case VT_I8: {
      Number n;
      // The result needs no check, since each type listed in these cases converts without failing
      // and as kSigned, which is why n.s can be read directly. VT_UI8 has its own case because it
      // uses n.u.
      NumberFrom(v, &n);
      return MakeBstr(std::to_string(n.s), result);
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

HRESULT IntegerTo(const Number& n, VARTYPE vt, VARIANT* result) {
  int64_t s = 0;
  uint64_t u = 0;
  HRESULT hr = S_OK;
  switch (vt) {
    case VT_I1: hr = ToSigned(n, INT8_MIN, INT8_MAX, &s); result->cVal = static_cast<CHAR>(s); break;
    case VT_I2: hr = ToSigned(n, INT16_MIN, INT16_MAX, &s); result->iVal = static_cast<SHORT>(s); break;
    case VT_I4: hr = ToSigned(n, INT32_MIN, INT32_MAX, &s); result->lVal = static_cast<LONG>(s); break;
    case VT_INT: hr = ToSigned(n, INT32_MIN, INT32_MAX, &s); result->intVal = static_cast<INT>(s); break;
    case VT_I8: hr = ToSigned(n, INT64_MIN, INT64_MAX, &s); result->llVal = s; break;
    case VT_UI1: hr = ToUnsigned(n, UINT8_MAX, &u); result->bVal = static_cast<BYTE>(u); break;
    case VT_UI2: hr = ToUnsigned(n, UINT16_MAX, &u); result->uiVal = static_cast<USHORT>(u); break;
    case VT_UI4: hr = ToUnsigned(n, UINT32_MAX, &u); result->ulVal = static_cast<ULONG>(u); break;
    case VT_UINT: hr = ToUnsigned(n, UINT32_MAX, &u); result->uintVal = static_cast<UINT>(u); break;
    case VT_UI8: hr = ToUnsigned(n, UINT64_MAX, &u); result->ullVal = u; break;
    default: return DISP_E_TYPEMISMATCH;
  }
  // The type tag is set only on success. After a failed conversion the field holds 0 and result is
  // still VT_EMPTY, so the caller can clear it without harm.
  if (SUCCEEDED(hr)) result->vt = vt;
  return hr;
}

bool IsIntegerType(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_I2: case VT_I4: case VT_INT: case VT_I8:
    case VT_UI1: case VT_UI2: case VT_UI4: case VT_UINT: case VT_UI8:
      return true;
    default:
      return false;
  }
}

// Bytes of the integer types; 0 for the others.
size_t IntegerSize(VARTYPE vt) {
  // VT_BOOL and VT_ERROR give 0 here although they have a size in memory. That keeps them out of
  // the same-size bit copy in Coerce.
  switch (vt) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: return 2;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: return 4;
    case VT_I8: case VT_UI8: return 8;
    default: return 0;
  }
}

// The low `size` bytes of a two's-complement value into the target's field.
HRESULT TruncateTo(int64_t value, VARTYPE vt, VARIANT* result) {
  // Signed and unsigned members of one size share storage in the VARIANT, so writing the unsigned
  // one serves both target types.
  switch (IntegerSize(vt)) {
    case 1: result->bVal = static_cast<BYTE>(value); break;
    case 2: result->uiVal = static_cast<USHORT>(value); break;
    case 4: result->ulVal = static_cast<ULONG>(value); break;
    case 8: result->ullVal = static_cast<ULONGLONG>(value); break;
    default: return DISP_E_TYPEMISMATCH;
  }
  result->vt = vt;
  return S_OK;
}

// result (VT_EMPTY on entry) receives value coerced to vt. value is not consumed.
HRESULT Coerce(const VARIANT& value, USHORT flags, VARTYPE vt, VARIANT* result) {
  // An equal type is copied, not converted, so strings, arrays and objects get an owned copy or
  // reference of their own. This is also the only way an array target succeeds; other array
  // requests end in the default case.
  if (value.vt == vt) return VariantCopy(result, &value);
  // Between the signed and unsigned integer of one size, and from VT_BOOL to any integer, the
  // bits are kept as they are (VARIANT_TRUE becomes 0xFF, 0xFFFF, ...), not range-checked.
  if (IntegerSize(vt) != 0 && IntegerSize(vt) == IntegerSize(value.vt)) {
    // The copy takes just the bytes that belong to the type, because the rest of the union may
    // hold leftovers. A VT_I4 of -1 becomes a VT_UI4 of 4294967295.
    int64_t bits = 0;
    std::memcpy(&bits, &value.llVal, IntegerSize(vt));
    return TruncateTo(bits, vt, result);
  }
  if (IntegerSize(vt) != 0 && value.vt == VT_BOOL) return TruncateTo(value.boolVal, vt, result);
  if (IsIntegerType(vt)) {
    Number n;
    const HRESULT hr = NumberFrom(value, &n);
    if (FAILED(hr)) return hr;
    return IntegerTo(n, vt, result);
  }
  switch (vt) {
    // Any value may become empty or null; null itself becomes nothing else.
    case VT_EMPTY:
      // result is already VT_EMPTY, so success needs no assignment.
      return value.vt == VT_NULL ? DISP_E_TYPEMISMATCH : S_OK;
    case VT_NULL:
      result->vt = VT_NULL;
      return S_OK;
    case VT_BSTR:
      return BstrFrom(value, flags, result);
    case VT_BOOL: {
      const HRESULT hr = BoolFrom(value, &result->boolVal);
      if (SUCCEEDED(hr)) result->vt = VT_BOOL;
      return hr;
    }
    case VT_R4:
    case VT_R8:
    case VT_DATE: {
      if (value.vt == VT_BSTR && (vt == VT_DATE)) return DISP_E_TYPEMISMATCH;  // no date text natively
      Number n;
      const HRESULT hr = NumberFrom(value, &n);
      if (FAILED(hr)) return hr;
      const double d = ToDouble(n);
      if (vt == VT_R4) {
        // Only finite values are tested against the float range; infinities and NaN pass through
        // to the float as they are.
        if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) return DISP_E_OVERFLOW;
        result->fltVal = static_cast<float>(d);
      } else if (vt == VT_DATE) {
        // The open bounds admit a time on the outermost days: 2958465.75 is 18:00 on 31 December
        // 9999, while 2958466 is refused. NaN fails both comparisons.
        if (!(d > kMinDate - 1.0 && d < kMaxDate + 1.0)) return DISP_E_OVERFLOW;
        result->date = d;
      } else {
        result->dblVal = d;
      }
      result->vt = vt;
      return S_OK;
    }
    case VT_CY: {
      Number n;
      HRESULT hr = NumberFrom(value, &n);
      if (SUCCEEDED(hr)) hr = ToCurrency(n, &result->cyVal.int64);
      if (SUCCEEDED(hr)) result->vt = VT_CY;
      return hr;
    }
    case VT_UNKNOWN:
    case VT_DISPATCH: {
      if (value.vt != VT_UNKNOWN && value.vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
      // A null object pointer stays a null pointer of the requested type, as there is nothing to
      // query.
      if (!value.punkVal) {
        result->vt = vt;
        result->punkVal = nullptr;
        return S_OK;
      }
      void* object = nullptr;
      // QueryInterface returns a reference that is already counted. result takes it over without
      // another AddRef, and the caller's clearing of value releases the original one.
      const HRESULT hr = value.punkVal->QueryInterface(vt == VT_UNKNOWN ? IID_IUnknown : IID_IDispatch, &object);
      if (FAILED(hr)) return hr;
      result->vt = vt;
      result->punkVal = static_cast<IUnknown*>(object);
      return S_OK;
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

// Replaces an object in *value by its value property (DISPID_VALUE).
HRESULT FetchValueProperty(LCID lcid, VARIANT* value) {
  IDispatch* object = value->pdispVal;
  if (!object) return DISP_E_TYPEMISMATCH;
  DISPPARAMS noArguments = {nullptr, nullptr, 0, 0};
  VARIANT property;
  // Initialised first because the call below may fail without touching it, and it is cleared on
  // that path too.
  VariantInit(&property);
  HRESULT hr = object->Invoke(DISPID_VALUE, IID_NULL, lcid, DISPATCH_PROPERTYGET, &noArguments,
                              &property, nullptr, nullptr);
  if (FAILED(hr)) {
    VariantClear(&property);
    return DISP_E_TYPEMISMATCH;
  }
  // Copying onto itself replaces a by-reference result with an owned copy of what it refers to, so
  // nothing points into the object once that is released.
  hr = VariantCopyInd(&property, &property);
  // Only one level is followed: a value property that is itself a dispatch object counts as a
  // mismatch, which also rules out endless chains.
  if (FAILED(hr) || property.vt == VT_DISPATCH) {
    VariantClear(&property);
    return DISP_E_TYPEMISMATCH;
  }
  // The object is released only now that its value is owned separately. The plain assignment that
  // follows moves ownership, so property must not be cleared afterwards. On the failure paths
  // above, *value is left for the caller to clear.
  VariantClear(value);
  *value = property;
  return S_OK;
}

}  // namespace

STDAPI VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID lcid, USHORT wFlags,
                           VARTYPE vt) {
  if (!pvargDest || !pvarSrc) return E_INVALIDARG;
  if (!IsValidVariantType(pvarSrc->vt)) return DISP_E_BADVARTYPE;
  if (!IsValidVariantType(vt)) return DISP_E_BADVARTYPE;
  if (vt & VT_BYREF) return DISP_E_TYPEMISMATCH;

  // Work on a dereferenced copy: the source may be the destination, or be referred to by it.
  VARIANT value;
  // VariantCopyInd clears its destination before storing, so an uninitialised type tag here could
  // make it free a garbage pointer.
  VariantInit(&value);
  HRESULT hr = VariantCopyInd(&value, pvarSrc);
  if (FAILED(hr)) return hr;
  // A dispatch object is replaced by its value property unless the target is an object type or the
  // caller forbids it with VARIANT_NOVALUEPROP. This is the one place where the LCID has an
  // effect.
  if (value.vt == VT_DISPATCH && vt != VT_DISPATCH && vt != VT_UNKNOWN && !(wFlags & VARIANT_NOVALUEPROP)) {
    hr = FetchValueProperty(lcid, &value);
    if (FAILED(hr)) {
      VariantClear(&value);
      return hr;
    }
  }
  VARIANT result;
  VariantInit(&result);
  // The conversion finishes in a separate result before the destination is touched, so a failed
  // coercion leaves *pvargDest unchanged, also when converting in place.
  hr = Coerce(value, wFlags, vt, &result);
  VariantClear(&value);
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  // Clearing can itself fail, for instance on an invalid type tag. The finished result is then
  // discarded and its resources freed; otherwise ownership moves to the destination by plain
  // assignment.
  hr = VariantClear(pvargDest);
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  *pvargDest = result;
  return S_OK;
}

STDAPI VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags, VARTYPE vt) {
  return VariantChangeTypeEx(pvargDest, pvarSrc, LOCALE_USER_DEFAULT, wFlags, vt);
}
