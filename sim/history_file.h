// Loading the sample historian's items and history from CSV files (the format is described in
// README.md, "History files").
#pragma once

#include "sim/history_store.h"

namespace tvx::sim {

// Reads the history file at `historyPath` and, when `itemsPath` is not null, the item attribute
// file there. Either everything loads or nothing: on any problem the result is failed, without
// items, with an error "<file>, line <n>: <problem>" (line 0 when the file cannot be opened).
LoadedHistory LoadHistoryFiles(const char* historyPath, const char* itemsPath) noexcept;

}  // namespace tvx::sim
