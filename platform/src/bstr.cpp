// BSTRs: task-allocated blocks holding [4 bytes padding][32-bit byte length][characters][0].
// The BSTR points at the characters, so the length sits in the 4 bytes just before them and
// the string is zero-terminated for readers that treat it as an ordinary wide string.
#include <cstring>

#include <objbase.h>
#include <oleauto.h>

namespace {

constexpr size_t kPrefixBytes = 8;  // keeps the characters 8-byte aligned
constexpr size_t kTerminatorBytes = sizeof(OLECHAR);
constexpr uint64_t kMaxByteLength = 0xFFFFFFFFull - kPrefixBytes - kTerminatorBytes;

char* BlockOf(BSTR bstr) { return reinterpret_cast<char*>(bstr) - kPrefixBytes; }

uint32_t StoredByteLength(BSTR bstr) {
  uint32_t length;
  std::memcpy(&length, reinterpret_cast<char*>(bstr) - sizeof(uint32_t), sizeof(length));
  return length;
}

// A new BSTR of byteLength bytes, zero-filled and terminated. NULL when memory runs out.
BSTR AllocateBytes(uint64_t byteLength) {
  if (byteLength > kMaxByteLength) return nullptr;
  auto* block = static_cast<char*>(CoTaskMemAlloc(kPrefixBytes + byteLength + kTerminatorBytes));
  if (!block) return nullptr;
  std::memset(block, 0, kPrefixBytes + byteLength + kTerminatorBytes);
  const uint32_t length = static_cast<uint32_t>(byteLength);
  std::memcpy(block + kPrefixBytes - sizeof(uint32_t), &length, sizeof(length));
  return reinterpret_cast<BSTR>(block + kPrefixBytes);
}

size_t WideLength(const OLECHAR* text) {
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

}  // namespace

STDAPI_(BSTR) SysAllocString(const OLECHAR* psz) {
  if (!psz) return nullptr;
  return SysAllocStringLen(psz, static_cast<UINT>(WideLength(psz)));
}

STDAPI_(BSTR) SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
  const uint64_t bytes = static_cast<uint64_t>(ui) * sizeof(OLECHAR);
  BSTR result = AllocateBytes(bytes);
  if (result && strIn) std::memcpy(result, strIn, bytes);
  return result;
}

STDAPI_(BSTR) SysAllocStringByteLen(LPCSTR psz, UINT len) {
  BSTR result = AllocateBytes(len);
  if (result && psz) std::memcpy(result, psz, len);
  return result;
}

STDAPI_(INT) SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
  if (!pbstr) return FALSE;
  if (!psz) {
    SysFreeString(*pbstr);
    *pbstr = nullptr;
    return TRUE;
  }
  return SysReAllocStringLen(pbstr, psz, static_cast<UINT>(WideLength(psz)));
}

STDAPI_(INT) SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len) {
  if (!pbstr) return FALSE;
  // A new block is filled before the old one is freed, so psz may point into *pbstr.
  BSTR fresh = SysAllocStringLen(nullptr, len);
  if (!fresh) return FALSE;
  const OLECHAR* source = psz ? psz : *pbstr;
  const UINT available = psz ? len : SysStringLen(*pbstr);
  if (source) std::memcpy(fresh, source, static_cast<size_t>(available < len ? available : len) * sizeof(OLECHAR));
  SysFreeString(*pbstr);
  *pbstr = fresh;
  return TRUE;
}

STDAPI_(void) SysFreeString(BSTR bstrString) {
  if (bstrString) CoTaskMemFree(BlockOf(bstrString));
}

STDAPI_(UINT) SysStringLen(BSTR pbstr) {
  return pbstr ? StoredByteLength(pbstr) / sizeof(OLECHAR) : 0;
}

STDAPI_(UINT) SysStringByteLen(BSTR bstr) { return bstr ? StoredByteLength(bstr) : 0; }
