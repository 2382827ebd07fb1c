// The sample historian's history and item attribute files under any bytes. The input is split
// into the two files (the items file is left out at times); the load must either give items or
// fail with a message naming the file and line, and never crash or leak.
#include <windows.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "fuzz/fuzz_support.h"
#include "sim/history_file.h"

namespace {

std::string g_historyPath;
std::string g_itemsPath;

void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  TVX_FUZZ_CHECK(file != nullptr);
  if (!bytes.empty()) TVX_FUZZ_CHECK(std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
  std::fclose(file);
}

bool StartsWith(const tvx::sim::OleString& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (text[i] != static_cast<OLECHAR>(static_cast<unsigned char>(prefix[i]))) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tvx::fuzz::InitializeProcess();
  // One pair of files per process (parallel jobs each have their own), in memory where the
  // machine has a memory file system: a disk costs nine tenths of the speed.
  const char* dir = std::getenv("TMPDIR");
  if (!dir || !*dir) dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  const std::string base = std::string(dir) + "/tvx-history-fuzz-" + std::to_string(getpid());
  g_historyPath = base + "-history.csv";
  g_itemsPath = base + "-items.csv";
  std::atexit([] {
    std::remove(g_historyPath.c_str());
    std::remove(g_itemsPath.c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const bool withItems = in.ConsumeBool();
  const std::string items = withItems ? in.ConsumeRandomLengthString(4096) : std::string();
  const std::string history = in.ConsumeRemainingBytesAsString();
  WriteFile(g_historyPath, history);
  if (withItems) WriteFile(g_itemsPath, items);

  const LONG live = tvx::fuzz::LiveAllocations();
  {
    tvx::sim::LoadedHistory loaded =
        tvx::sim::LoadHistoryFiles(g_historyPath.c_str(), withItems ? g_itemsPath.c_str() : nullptr);
    if (loaded.failed) {
      TVX_FUZZ_CHECK(loaded.items.empty());
      TVX_FUZZ_CHECK(StartsWith(loaded.error, g_historyPath + ", line ") ||
                     (withItems && StartsWith(loaded.error, g_itemsPath + ", line ")));
    } else {
      for (const auto& item : loaded.items) TVX_FUZZ_CHECK(item != nullptr);
    }
  }
  TVX_FUZZ_CHECK(tvx::fuzz::LiveAllocations() == live);
  return 0;
}
