// GUIDs as text: the braced registry form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
#include <cstring>

#include <objbase.h>

namespace {

// Writes and reads GUIDs in the braced text form. Format lays out the fixed 38 characters and a
// terminator for the two StringFrom calls, which make sure of the room first. Parse does the
// reverse for the two FromString calls, with ReadHex moving a shared cursor along. Text that fails
// to parse leaves the caller's GUID untouched.
constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr int kTextLength = 38;  // without the terminator
constexpr int kCharsInGuid = kTextLength + 1;

// Emits the highest digit first and moves the caller's pointer on: 0x1A with 4 digits starts at
// shift 12 and gives 001A.
void PutHex(OLECHAR*& out, uint32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) *out++ = kHexDigits[(value >> shift) & 0xF];
}

void Format(REFGUID guid, OLECHAR* out) {
  *out++ = '{';
  PutHex(out, guid.Data1, 8);
  *out++ = '-';
  PutHex(out, guid.Data2, 4);
  *out++ = '-';
  PutHex(out, guid.Data3, 4);
  *out++ = '-';
  PutHex(out, guid.Data4[0], 2);
  PutHex(out, guid.Data4[1], 2);
  *out++ = '-';
  for (int i = 2; i < 8; ++i) PutHex(out, guid.Data4[i], 2);
  *out++ = '}';
  *out = 0;
}

int HexValue(OLECHAR c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool ReadHex(const OLECHAR*& in, int digits, uint32_t* value) {
  uint32_t result = 0;
  for (int i = 0; i < digits; ++i) {
    const int digit = HexValue(*in++);
    if (digit < 0) return false;
    result = (result << 4) | static_cast<uint32_t>(digit);
  }
  *value = result;
  return true;
}

size_t Length(const OLECHAR* text) {
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

// Exactly the braced form, nothing before or after it.
bool Parse(const OLECHAR* text, GUID* guid) {
  // Checking the length first keeps all the cursor reads below inside the string.
  if (Length(text) != static_cast<size_t>(kTextLength)) return false;
  const OLECHAR* in = text;
  uint32_t part;
  GUID result;
  if (*in++ != '{') return false;
  if (!ReadHex(in, 8, &part)) return false;
  result.Data1 = part;
  if (*in++ != '-' || !ReadHex(in, 4, &part)) return false;
  result.Data2 = static_cast<WORD>(part);
  if (*in++ != '-' || !ReadHex(in, 4, &part)) return false;
  result.Data3 = static_cast<WORD>(part);
  if (*in++ != '-') return false;
  for (int i = 0; i < 8; ++i) {
    // The last dash falls after the second byte of Data4, as in Format.
    if (i == 2 && *in++ != '-') return false;
    if (!ReadHex(in, 2, &part)) return false;
    result.Data4[i] = static_cast<BYTE>(part);
  }
  if (*in++ != '}') return false;
  *guid = result;
  return true;
}

}  // namespace

EXTERN_C int WINAPI StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
  if (!lpsz || cchMax < kCharsInGuid) return 0;
  Format(rguid, lpsz);
  return kCharsInGuid;
}

// On success the caller owns the string and releases it with CoTaskMemFree.
STDAPI StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz) {
  if (!lplpsz) return E_INVALIDARG;
  *lplpsz = static_cast<LPOLESTR>(CoTaskMemAlloc(kCharsInGuid * sizeof(OLECHAR)));
  if (!*lplpsz) return E_OUTOFMEMORY;
  Format(rclsid, *lplpsz);
  return S_OK;
}


STDAPI CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
  if (!pclsid) return E_INVALIDARG;
  // A null text stands for the null GUID and is not an error.
  if (!lpsz) {
    *pclsid = CLSID_NULL;
    return S_OK;
  }
  return Parse(lpsz, pclsid) ? S_OK : CO_E_CLASSSTRING;
}

STDAPI IIDFromString(LPCOLESTR lpsz, LPIID lpiid) {
  if (!lpiid) return E_INVALIDARG;
  if (!lpsz) {
    *lpiid = IID_NULL;
    return S_OK;
  }
  // A wrong length gives E_INVALIDARG, the right length with bad content CO_E_IIDSTRING;
  // CLSIDFromString has one code for both.
  if (Length(lpsz) != static_cast<size_t>(kTextLength)) return E_INVALIDARG;
  return Parse(lpsz, lpiid) ? S_OK : CO_E_IIDSTRING;
}
