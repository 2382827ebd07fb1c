// Critical sections over recursive pthread mutexes, kept inside the caller's record.
#include <pthread.h>

#include <new>

#include <windows.h>

namespace {

// Builds a recursive pthread mutex in the storage of each CRITICAL_SECTION and maps enter, try,
// leave and delete onto it. Initialising must come first, because the other calls treat those
// bytes as a live mutex. The asserts stop the build if the record could not hold one.
static_assert(sizeof(pthread_mutex_t) <= sizeof(CRITICAL_SECTION::NativeLock),
              "the critical section record holds a pthread mutex");
static_assert(alignof(pthread_mutex_t) <= alignof(CRITICAL_SECTION), "and aligns it");

// std::launder is needed to reach the object that placement new created in the raw NativeLock
// storage.
pthread_mutex_t* MutexOf(LPCRITICAL_SECTION section) {
  return std::launder(reinterpret_cast<pthread_mutex_t*>(section->NativeLock));
}

}  // namespace

EXTERN_C void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  // Recursive, so the owning thread can enter again; each entry needs its own leave.
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(new (lpCriticalSection->NativeLock) pthread_mutex_t, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

EXTERN_C BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection,
                                                           DWORD dwSpinCount) {
  // The spin count is ignored.
  InitializeCriticalSection(lpCriticalSection);
  return TRUE;
}

EXTERN_C void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  pthread_mutex_lock(MutexOf(lpCriticalSection));
}

EXTERN_C BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  return pthread_mutex_trylock(MutexOf(lpCriticalSection)) == 0 ? TRUE : FALSE;
}

EXTERN_C void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  pthread_mutex_unlock(MutexOf(lpCriticalSection));
}

EXTERN_C void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  pthread_mutex_destroy(MutexOf(lpCriticalSection));
}
