#pragma once
// A reader/writer lock that lets a waiting writer in before readers that come after it.
//
// glibc's default read-write lock (the one std::shared_mutex is made of) lets a new reader in whenever
// another reader holds the lock: two threads whose read sections follow one another without a gap keep a
// writer waiting for as long as they go on. With this one, a writer waits only for the read sections
// already begun; the readers that come meanwhile wait behind it. A thread must therefore never take the
// read side while it holds it already: with a writer waiting between the two, it would wait for itself.
//
//     RwLock lock;
//     { std::shared_lock read(lock); ... }   // many at once
//     { std::unique_lock write(lock); ... }  // alone, before the readers that came after it
#include <pthread.h>

namespace qm {

class RwLock {
 public:
  RwLock();
  ~RwLock();
  RwLock(const RwLock&) = delete;
  RwLock& operator=(const RwLock&) = delete;

  // Throw std::system_error when the system refuses the lock (as std::shared_mutex does).
  void lock();
  void unlock() noexcept;
  void lock_shared();
  // False when a writer holds the lock or waits for it.
  bool try_lock_shared() noexcept;
  void unlock_shared() noexcept;

 private:
  pthread_rwlock_t lock_;
};

}  // namespace qm
