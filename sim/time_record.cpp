/*
 * Packs an OPCHDA_TIME into one tick count: bString chooses the binary FILETIME or the text, which
 * is parsed against `now` first.
 */
#include "sim/time_record.h"

#include "sim/relative_time.h"

namespace tvx::sim {

namespace {

ULONGLONG TicksOf(const FILETIME& time) noexcept {
  // The cast must precede the shift, because a DWORD cannot be shifted by 32.
  return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

}  // namespace

HRESULT ResolveTime(const OPCHDA_TIME* time, const FILETIME& now, ULONGLONG* ticks) noexcept {
  if (!time) return E_INVALIDARG;
  if (!time->bString) {
    *ticks = TicksOf(time->ftTime);
    return S_OK;
  }
  FILETIME resolved;
  if (FAILED(ParseRelativeTime(time->szTime, now, &resolved))) return E_INVALIDARG;
  *ticks = TicksOf(resolved);
  return S_OK;
}

}  // namespace tvx::sim
