// UTF-16 <-> 8-bit text. The 8-bit form is UTF-8 for every code page accepted here (natively the
// ANSI code page is UTF-8), and the lstr* helpers.
#include <windows.h>

namespace {

// Converts between UTF-16 and UTF-8 behind the Win32 conversion calls, and measures and compares
// zero-terminated strings. Both converters check their arguments, then walk the input one code
// point at a time, counting output units and storing them only when a buffer size was given. The
// same loop therefore serves the size query and the real conversion. Malformed input becomes
// U+FFFD unless the caller asked for strict handling, and errors leave through Fail.
constexpr char32_t kReplacement = 0xFFFD;

bool IsUtf8CodePage(UINT codePage) {
  return codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_THREAD_ACP || codePage == CP_UTF8;
}

// Decodes one code point starting at in[0] (count bytes available). Returns the bytes used
// (at least 1); *valid is false for a malformed sequence, of which the maximal valid prefix is
// consumed.
int DecodeUtf8(const unsigned char* in, int count, char32_t* cp, bool* valid) {
  const unsigned char lead = in[0];
  *valid = true;
  if (lead < 0x80) {
    *cp = lead;
    return 1;
  }
  int length;
  char32_t value;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  // C0 and C1 could only start overlong forms, F5 and above would pass U+10FFFF, and 80..BF are
  // continuation bytes without a lead; each of these falls to the last branch and uses up one
  // byte.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;        // no overlong forms
    if (lead == 0xED) high = 0x9F;       // no encoded surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;       // nothing above U+10FFFF
  } else {
    *valid = false;
    *cp = kReplacement;
    return 1;
  }
  for (int i = 1; i < length; ++i) {
    // The 0 stands in when the input ends early, so in[i] is never read past count.
    const unsigned char next = i < count ? in[i] : 0;
    const unsigned char min = i == 1 ? low : 0x80;
    const unsigned char max = i == 1 ? high : 0xBF;
    if (i >= count || next < min || next > max) {
      *valid = false;
      *cp = kReplacement;
      // Only the bytes accepted so far are consumed, and the offending one is decoded afresh: E2
      // 82 41 returns 2 with U+FFFD, and the next call yields 'A'.
      return i;
    }
    value = (value << 6) | (next & 0x3F);
  }
  *cp = value;
  return length;
}

// Encodes one code point as UTF-8 into out (room for 4 bytes); returns the bytes.
int EncodeUtf8(char32_t cp, unsigned char* out) {
  // Expects a code point up to U+10FFFF that is not a surrogate; it does not check, and
  // WideCharToMultiByte ensures this before calling.
  if (cp < 0x80) {
    out[0] = static_cast<unsigned char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
    out[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
    out[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
  out[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
  return 4;
}

// Returning 0 is unambiguous as failure, because empty input is itself refused and a successful
// conversion yields at least one unit.
int Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

}  // namespace

EXTERN_C int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCCH lpMultiByteStr,
                                        int cbMultiByte, LPWSTR lpWideCharStr, int cchWideChar) {
  if (!IsUtf8CodePage(CodePage)) return Fail(ERROR_INVALID_PARAMETER);
  // Unknown flags are refused for CP_UTF8 only; with the other code pages they are ignored, though
  // MB_ERR_INVALID_CHARS still takes effect.
  if (CodePage == CP_UTF8 && (dwFlags & ~static_cast<DWORD>(MB_ERR_INVALID_CHARS)) != 0) {
    return Fail(ERROR_INVALID_FLAGS);
  }
  // -1 is the only negative length allowed, meaning zero-terminated. A null output pointer is
  // accepted only together with size 0, the size query.
  if (!lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
      (cchWideChar > 0 && !lpWideCharStr)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  const auto* in = reinterpret_cast<const unsigned char*>(lpMultiByteStr);
  int count = cbMultiByte;
  if (count == -1) {
    count = 0;
    while (in[count]) ++count;
    ++count;  // the terminator is converted too
  }
  const bool strict = (dwFlags & MB_ERR_INVALID_CHARS) != 0;
  int written = 0;
  for (int i = 0; i < count;) {
    char32_t cp;
    bool valid;
    i += DecodeUtf8(in + i, count - i, &cp, &valid);
    if (!valid && strict) return Fail(ERROR_NO_UNICODE_TRANSLATION);
    const int units = cp >= 0x10000 ? 2 : 1;
    if (cchWideChar > 0) {
      // Tested for the whole code point, so a surrogate pair is never split at the end of the
      // buffer. Units stored before the failure stay there.
      if (written + units > cchWideChar) return Fail(ERROR_INSUFFICIENT_BUFFER);
      if (units == 2) {
        // U+1F600 less 0x10000 is 0xF600: the upper ten bits, 0x3D, give D83D and the lower ten,
        // 0x200, give DE00.
        lpWideCharStr[written] = static_cast<WCHAR>(0xD800 + ((cp - 0x10000) >> 10));
        lpWideCharStr[written + 1] = static_cast<WCHAR>(0xDC00 + ((cp - 0x10000) & 0x3FF));
      } else {
        lpWideCharStr[written] = static_cast<WCHAR>(cp);
      }
    }
    written += units;
  }
  return written;
}

EXTERN_C int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr,
                                        int cchWideChar, LPSTR lpMultiByteStr, int cbMultiByte,
                                        LPCCH lpDefaultChar, LPBOOL lpUsedDefaultChar) {
  if (!IsUtf8CodePage(CodePage)) return Fail(ERROR_INVALID_PARAMETER);
  if (CodePage == CP_UTF8) {
    if ((dwFlags & ~static_cast<DWORD>(WC_ERR_INVALID_CHARS)) != 0) return Fail(ERROR_INVALID_FLAGS);
    // For CP_UTF8 the default-character arguments must both be null; for the other code pages they
    // are accepted, but lpDefaultChar is not used.
    if (lpDefaultChar || lpUsedDefaultChar) return Fail(ERROR_INVALID_PARAMETER);
  }
  if (!lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
      (cbMultiByte > 0 && !lpMultiByteStr)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  if (lpUsedDefaultChar) *lpUsedDefaultChar = FALSE;
  int count = cchWideChar;
  if (count == -1) {
    count = 0;
    while (lpWideCharStr[count]) ++count;
    // As in the other direction, -1 makes the terminator part of the output and of the returned
    // count.
    ++count;
  }
  const bool strict = (dwFlags & WC_ERR_INVALID_CHARS) != 0;
  int written = 0;
  for (int i = 0; i < count;) {
    char32_t cp = lpWideCharStr[i++];
    // i already points past the first unit here, so i < count keeps a high surrogate at the end of
    // the input from reading beyond it; it is then handled as a lone one.
    if (cp >= 0xD800 && cp <= 0xDBFF && i < count && lpWideCharStr[i] >= 0xDC00 && lpWideCharStr[i] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (lpWideCharStr[i++] - 0xDC00);
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      if (strict) return Fail(ERROR_NO_UNICODE_TRANSLATION);
      cp = kReplacement;
    }
    unsigned char bytes[4];
    const int length = EncodeUtf8(cp, bytes);
    if (cbMultiByte > 0) {
      // The sequence is encoded to a local array first, so it is stored whole or not at all.
      if (written + length > cbMultiByte) return Fail(ERROR_INSUFFICIENT_BUFFER);
      for (int b = 0; b < length; ++b) lpMultiByteStr[written + b] = static_cast<CHAR>(bytes[b]);
    }
    written += length;
  }
  return written;
}

EXTERN_C int WINAPI lstrlenW(LPCWSTR lpString) {
  if (!lpString) return 0;
  int n = 0;
  while (lpString[n]) ++n;
  return n;
}

EXTERN_C int WINAPI lstrlenA(LPCSTR lpString) {
  if (!lpString) return 0;
  int n = 0;
  while (lpString[n]) ++n;
  return n;
}

namespace {

// Folds ASCII letters only, unlike FoldChar in the system text helpers: É and é stay different
// here.
WCHAR FoldAscii(WCHAR c) { return (c >= 'A' && c <= 'Z') ? static_cast<WCHAR>(c - 'A' + 'a') : c; }

int Compare(LPCWSTR a, LPCWSTR b, bool ignoreCase) {
  // Null sorts before any string, even an empty one, and two nulls are equal.
  if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
  for (;; ++a, ++b) {
    const WCHAR x = ignoreCase ? FoldAscii(*a) : *a;
    const WCHAR y = ignoreCase ? FoldAscii(*b) : *b;
    // Order follows the numeric value of the units, not a locale: 'Z' (0x5A) sorts before 'a'
    // (0x61) unless case is ignored.
    if (x != y) return x < y ? -1 : 1;
    // Both units are equal at this point, so one zero means both strings ended together.
    if (x == 0) return 0;
  }
}

}  // namespace

EXTERN_C int WINAPI lstrcmpW(LPCWSTR lpString1, LPCWSTR lpString2) { return Compare(lpString1, lpString2, false); }

EXTERN_C int WINAPI lstrcmpiW(LPCWSTR lpString1, LPCWSTR lpString2) { return Compare(lpString1, lpString2, true); }
