// A slim reader/writer lock that lives as long as its owner: many holders in shared mode or one
// in exclusive mode, recursive in neither. Its members carry the standard library's names, so
// that std::shared_lock and std::unique_lock hold it for a scope.
//
// Use it, not std::shared_mutex, wherever threads share a lock: in the Windows build
// std::shared_mutex is a pthread read-write lock of mingw-w64's library, which sets itself up on
// its first use, and the threads that reach that first use together with the one that sets it up
// get EINVAL, which std::shared_mutex ignores. They go on as if they held the lock, and their
// releases then spoil its counts, so that later too a writer and readers are let in at once.
#pragma once

#include <windows.h>

namespace tvx::com {

class ReaderWriterLock {
 public:
  ReaderWriterLock() noexcept { InitializeSRWLock(&lock_); }
  ReaderWriterLock(const ReaderWriterLock&) = delete;
  ReaderWriterLock& operator=(const ReaderWriterLock&) = delete;

  void lock() noexcept { AcquireSRWLockExclusive(&lock_); }
  void unlock() noexcept { ReleaseSRWLockExclusive(&lock_); }
  void lock_shared() noexcept { AcquireSRWLockShared(&lock_); }
  void unlock_shared() noexcept { ReleaseSRWLockShared(&lock_); }

 private:
  SRWLOCK lock_;
};

}  // namespace tvx::com
