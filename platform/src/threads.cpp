// The calling thread: sleeping and identifiers.
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include <windows.h>

// Suspends the calling thread and reports its kernel thread and process numbers, each through a
// direct system call with no shared state.
EXTERN_C void WINAPI Sleep(DWORD dwMilliseconds) {
  if (dwMilliseconds == 0) {
    sched_yield();
    return;
  }
  timespec remaining = {static_cast<time_t>(dwMilliseconds / 1000),
                        static_cast<long>(dwMilliseconds % 1000) * 1000000L};
  // nanosleep writes the unslept time back, so after a signal only the rest is waited.
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

EXTERN_C DWORD WINAPI GetCurrentThreadId(void) { return static_cast<DWORD>(syscall(SYS_gettid)); }

EXTERN_C DWORD WINAPI GetCurrentProcessId(void) { return static_cast<DWORD>(getpid()); }
