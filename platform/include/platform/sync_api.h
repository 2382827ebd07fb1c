// Native stand-in: critical sections, slim reader/writer locks, interlocked operations and the
// calling thread.
#pragma once

#include "platform/basetypes.h"
#include "platform/com_decl.h"

// ---- critical sections -------------------------------------------------------------------------
// Recursive, as on Windows: the owning thread may enter again and leaves as often as it entered.
// Natively the record holds a platform lock; only the functions below may touch it.
typedef struct _RTL_CRITICAL_SECTION {
  alignas(void*) unsigned char NativeLock[64];
} RTL_CRITICAL_SECTION, CRITICAL_SECTION, *PCRITICAL_SECTION, *LPCRITICAL_SECTION;

EXTERN_C void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
EXTERN_C BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection,
                                                           DWORD dwSpinCount);
EXTERN_C void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
EXTERN_C BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
EXTERN_C void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
EXTERN_C void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection);

// ---- slim reader/writer locks ------------------------------------------------------------------
// Many holders in shared mode or one in exclusive mode; not recursive in either mode (a thread that
// holds one must not acquire it again), and released by the thread that acquired it. Natively the
// record holds a platform lock: call InitializeSRWLock before the first use (there is no
// SRWLOCK_INIT); a lock needs no deletion.
typedef struct _RTL_SRWLOCK {
  alignas(void*) unsigned char NativeLock[64];
} RTL_SRWLOCK, SRWLOCK, *PSRWLOCK;

EXTERN_C void WINAPI InitializeSRWLock(PSRWLOCK SRWLock);
EXTERN_C void WINAPI AcquireSRWLockShared(PSRWLOCK SRWLock);
EXTERN_C void WINAPI ReleaseSRWLockShared(PSRWLOCK SRWLock);
EXTERN_C void WINAPI AcquireSRWLockExclusive(PSRWLOCK SRWLock);
EXTERN_C void WINAPI ReleaseSRWLockExclusive(PSRWLOCK SRWLock);
// TRUE when the lock was free enough to be taken at once, FALSE (and nothing held) otherwise.
EXTERN_C BOOLEAN WINAPI TryAcquireSRWLockShared(PSRWLOCK SRWLock);
EXTERN_C BOOLEAN WINAPI TryAcquireSRWLockExclusive(PSRWLOCK SRWLock);

// ---- threads -----------------------------------------------------------------------------------
#define INFINITE 0xFFFFFFFF

// Suspends the calling thread for at least dwMilliseconds (0: gives up the rest of its slice).
EXTERN_C void WINAPI Sleep(DWORD dwMilliseconds);
EXTERN_C DWORD WINAPI GetCurrentThreadId(void);
EXTERN_C DWORD WINAPI GetCurrentProcessId(void);

// ---- interlocked operations --------------------------------------------------------------------
// Sequentially consistent, like the Windows intrinsics. Increment/Decrement return the new value,
// the others the value the target held before.
inline LONG InterlockedIncrement(LONG volatile* addend) {
  return __atomic_add_fetch(addend, 1, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedDecrement(LONG volatile* addend) {
  return __atomic_sub_fetch(addend, 1, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedExchange(LONG volatile* target, LONG value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedExchangeAdd(LONG volatile* addend, LONG value) {
  return __atomic_fetch_add(addend, value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedCompareExchange(LONG volatile* destination, LONG exchange, LONG comparand) {
  __atomic_compare_exchange_n(destination, &comparand, exchange, false, __ATOMIC_SEQ_CST,
                              __ATOMIC_SEQ_CST);
  return comparand;
}
inline LONGLONG InterlockedIncrement64(LONGLONG volatile* addend) {
  return __atomic_add_fetch(addend, 1, __ATOMIC_SEQ_CST);
}
inline LONGLONG InterlockedDecrement64(LONGLONG volatile* addend) {
  return __atomic_sub_fetch(addend, 1, __ATOMIC_SEQ_CST);
}
inline LONGLONG InterlockedCompareExchange64(LONGLONG volatile* destination, LONGLONG exchange,
                                             LONGLONG comparand) {
  __atomic_compare_exchange_n(destination, &comparand, exchange, false, __ATOMIC_SEQ_CST,
                              __ATOMIC_SEQ_CST);
  return comparand;
}
inline PVOID InterlockedExchangePointer(PVOID volatile* target, PVOID value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
inline PVOID InterlockedCompareExchangePointer(PVOID volatile* destination, PVOID exchange,
                                               PVOID comparand) {
  __atomic_compare_exchange_n(destination, &comparand, exchange, false, __ATOMIC_SEQ_CST,
                              __ATOMIC_SEQ_CST);
  return comparand;
}
