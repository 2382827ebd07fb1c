// Slim reader/writer locks over pthread read-write locks, kept inside the caller's record. The
// lock prefers waiting writers and is not recursive, like the one it stands in for: a thread that
// took it shared and asks again while a writer waits deadlocks here as it can on Windows.
#include <pthread.h>

#include <new>

#include <windows.h>

namespace {

static_assert(sizeof(pthread_rwlock_t) <= sizeof(SRWLOCK::NativeLock),
              "the lock record holds a pthread read-write lock");
static_assert(alignof(pthread_rwlock_t) <= alignof(SRWLOCK), "and aligns it");

pthread_rwlock_t* LockOf(PSRWLOCK lock) {
  return std::launder(reinterpret_cast<pthread_rwlock_t*>(lock->NativeLock));
}

}  // namespace

EXTERN_C void WINAPI InitializeSRWLock(PSRWLOCK SRWLock) {
  pthread_rwlockattr_t attributes;
  pthread_rwlockattr_init(&attributes);
  pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
  pthread_rwlock_init(new (SRWLock->NativeLock) pthread_rwlock_t, &attributes);
  pthread_rwlockattr_destroy(&attributes);
}

EXTERN_C void WINAPI AcquireSRWLockShared(PSRWLOCK SRWLock) { pthread_rwlock_rdlock(LockOf(SRWLock)); }

EXTERN_C void WINAPI ReleaseSRWLockShared(PSRWLOCK SRWLock) { pthread_rwlock_unlock(LockOf(SRWLock)); }

EXTERN_C void WINAPI AcquireSRWLockExclusive(PSRWLOCK SRWLock) { pthread_rwlock_wrlock(LockOf(SRWLock)); }

EXTERN_C void WINAPI ReleaseSRWLockExclusive(PSRWLOCK SRWLock) { pthread_rwlock_unlock(LockOf(SRWLock)); }

EXTERN_C BOOLEAN WINAPI TryAcquireSRWLockShared(PSRWLOCK SRWLock) {
  return pthread_rwlock_tryrdlock(LockOf(SRWLock)) == 0 ? TRUE : FALSE;
}

EXTERN_C BOOLEAN WINAPI TryAcquireSRWLockExclusive(PSRWLOCK SRWLock) {
  return pthread_rwlock_trywrlock(LockOf(SRWLock)) == 0 ? TRUE : FALSE;
}
