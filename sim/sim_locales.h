// The locales the sample historian forms its texts in, and its error texts.
#pragma once

#include <windows.h>

namespace tvx::sim {

constexpr LCID kLocaleEnglish = 0x0409;  // English (United States)
constexpr LCID kLocaleGerman = 0x0407;   // German (Germany)
constexpr LCID kDefaultLocale = kLocaleEnglish;

// The locales offered, in the order QueryAvailableLocaleIDs lists them.
constexpr LCID kAvailableLocales[] = {kLocaleEnglish, kLocaleGerman};

bool IsAvailableLocale(LCID lcid) noexcept;

// The text of `code` in `lcid` (one of kAvailableLocales), or null for a code the historian
// does not return.
LPCOLESTR ErrorText(HRESULT code, LCID lcid) noexcept;

}  // namespace tvx::sim
