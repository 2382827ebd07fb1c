// The sample historian's other texts under any input: the events file (CSV) and the relative
// time and length texts of time arguments and resample intervals. A parse either succeeds or
// fails with a reason, leaves its output untouched on failure, and never crashes or leaks.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "sim/event_store.h"
#include "sim/relative_time.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tvx::fuzz::InitializeProcess();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const LONG live = tvx::fuzz::LiveAllocations();
  const int what = in.ConsumeIntegralInRange<int>(0, 2);
  if (what == 0) {
    const std::string text = in.ConsumeRemainingBytesAsString();
    std::vector<tvx::sim::StoredEvent> events;
    std::basic_string<OLECHAR> problem;
    if (!tvx::sim::ParseEventsCsv(text, &events, &problem)) {
      TVX_FUZZ_CHECK(events.empty());
      TVX_FUZZ_CHECK(!problem.empty());
    }
  } else {
    ULONGLONG nowTicks = in.ConsumeIntegral<ULONGLONG>() & 0x7FFFFFFFFFFFFFFFull;
    FILETIME now{static_cast<DWORD>(nowTicks), static_cast<DWORD>(nowTicks >> 32)};
    const std::string bytes = in.ConsumeRemainingBytesAsString();
    std::basic_string<OLECHAR> text;
    for (unsigned char c : bytes) text.push_back(static_cast<OLECHAR>(c));
    if (what == 1) {
      FILETIME out{0x12345678, 0x9ABCDEF0};
      const HRESULT hr = tvx::sim::ParseRelativeTime(text.c_str(), now, &out);
      TVX_FUZZ_CHECK(hr == S_OK || hr == E_INVALIDARG);
      if (FAILED(hr)) TVX_FUZZ_CHECK(out.dwLowDateTime == 0x12345678 && out.dwHighDateTime == 0x9ABCDEF0);
      else TVX_FUZZ_CHECK((out.dwHighDateTime & 0x80000000u) == 0);
    } else {
      LONGLONG ticks = -12345;
      const HRESULT hr = tvx::sim::ParseRelativeLength(text.c_str(), &ticks);
      TVX_FUZZ_CHECK(hr == S_OK || hr == E_INVALIDARG);
      if (FAILED(hr)) TVX_FUZZ_CHECK(ticks == -12345);
      else TVX_FUZZ_CHECK(ticks >= 0);
    }
  }
  TVX_FUZZ_CHECK(tvx::fuzz::LiveAllocations() == live);
  return 0;
}
