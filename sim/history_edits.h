// Edits of one item's history, as the sample historian's IOPCHDA_SyncUpdate makes them: each
// changes the stored values and appends what it did to the modification log, or changes nothing.
//
// Every function runs under the item's WriteLockedHistory and answers the HDA code of the entry:
//   InsertValue         S_OK, OPC_E_DATAEXISTS when a value is stored at that time
//   ReplaceValue        S_OK, OPC_E_NODATAEXISTS when none is
//   InsertReplaceValue  OPC_S_INSERTED or OPC_S_REPLACED
//   DeleteValue         S_OK, OPC_E_NODATAEXISTS when none is stored at that time
//   DeleteRange         S_OK, OPC_S_NODATA when the range holds no value
// and E_OUTOFMEMORY, with nothing changed, when the log entry or the room for it cannot be had.
// The log entries share the stamp's user name; none keeps a copy of its own.
//
// The log entry of an insert holds the value inserted; those of a replace and a delete hold the
// value and quality that the edit superseded. Edit types: 1 insert, 2 replace, 3 insert-replace
// (whichever it did), 4 delete.
#pragma once

#include <windows.h>

#include "opchda.h"
#include "sim/history_item.h"

namespace tvx::sim {

// When an edit is made and by whom (the session's client name, shared by every entry it stamps).
struct EditStamp {
  ULONGLONG modificationTime = 0;
  SharedText user;
};

HRESULT InsertValue(ItemHistory& history, ULONGLONG time, const HistoryValue& value, DWORD quality,
                    const EditStamp& stamp) noexcept;
HRESULT ReplaceValue(ItemHistory& history, ULONGLONG time, const HistoryValue& value, DWORD quality,
                     const EditStamp& stamp) noexcept;
HRESULT InsertReplaceValue(ItemHistory& history, ULONGLONG time, const HistoryValue& value,
                           DWORD quality, const EditStamp& stamp) noexcept;
HRESULT DeleteValue(ItemHistory& history, ULONGLONG time, const EditStamp& stamp) noexcept;
// Deletes the values of a raw range: start <= t < end, or, when start > end, end < t <= start
// (the bound at the start is included, the one at the end is not; start == end is empty).
HRESULT DeleteRange(ItemHistory& history, ULONGLONG start, ULONGLONG end,
                    const EditStamp& stamp) noexcept;

// The indices [first, last) of the values a raw range covers, by the rule of DeleteRange.
void RawRange(const ItemHistory& history, ULONGLONG start, ULONGLONG end, size_t* first,
              size_t* last) noexcept;

}  // namespace tvx::sim
