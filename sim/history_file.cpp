#include "sim/history_file.h"

namespace tvx::sim {

LoadedHistory LoadHistoryFiles(const char* historyPath, const char* itemsPath) noexcept {
  (void)historyPath;
  (void)itemsPath;
  LoadedHistory failed;
  failed.failed = true;
  try {
    failed.error = OLESTR("history files are not supported yet");
  } catch (...) {
  }
  return failed;
}

}  // namespace tvx::sim
