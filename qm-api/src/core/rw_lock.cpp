#include "core/rw_lock.hpp"

#include <system_error>

namespace qm {

namespace {

void check(int error, const char* what) {
  if (error != 0) throw std::system_error(error, std::system_category(), what);
}

}  // namespace

RwLock::RwLock() {
  pthread_rwlockattr_t attr;
  check(pthread_rwlockattr_init(&attr), "pthread_rwlockattr_init");
  // Readers that come while a writer waits wait behind it. The kind exists only for locks whose readers
  // never take the lock twice, which holds here (see the header).
  pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
  const int made = pthread_rwlock_init(&lock_, &attr);
  pthread_rwlockattr_destroy(&attr);
  check(made, "pthread_rwlock_init");
}

RwLock::~RwLock() {
  pthread_rwlock_destroy(&lock_);
}

void RwLock::lock() {
  check(pthread_rwlock_wrlock(&lock_), "pthread_rwlock_wrlock");
}

void RwLock::unlock() noexcept {
  pthread_rwlock_unlock(&lock_);
}

void RwLock::lock_shared() {
  check(pthread_rwlock_rdlock(&lock_), "pthread_rwlock_rdlock");
}

bool RwLock::try_lock_shared() noexcept {
  return pthread_rwlock_tryrdlock(&lock_) == 0;
}

void RwLock::unlock_shared() noexcept {
  pthread_rwlock_unlock(&lock_);
}

}  // namespace qm
