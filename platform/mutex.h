// Mutex, MutexLock and CondVar: a std::mutex, its scoped holder and a
// condition variable waited on under it, annotated so that
// clang's -Wthread-safety checks at compile time that state marked
// GUARDED_BY(mu) is only touched with mu held and that functions marked
// REQUIRES(mu) are only called with it held. Under other compilers the
// annotations are empty and this is a plain mutex.
//
// Thread-safe: it is the lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define RELAYMON_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define RELAYMON_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) RELAYMON_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY RELAYMON_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) RELAYMON_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) RELAYMON_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) RELAYMON_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) RELAYMON_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) RELAYMON_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define EXCLUDES(...) RELAYMON_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define NO_THREAD_SAFETY_ANALYSIS RELAYMON_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace platform {

class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock() ACQUIRE() { mu_.lock(); }
  void Unlock() RELEASE() { mu_.unlock(); }

 private:
  friend class CondVar;
  std::mutex mu_;
};

// Holds the mutex for its scope.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mu) ACQUIRE(mu) : mu_(mu) { mu_.Lock(); }
  ~MutexLock() RELEASE() { mu_.Unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mu_;
};

// Waits for a condition on state a Mutex guards.
class CondVar {
 public:
  // Releases `mu` while waiting until `done()` holds or `timeout` passes,
  // holding it again on return; returns done(). `done` runs with `mu` held.
  template <typename Done>
  bool WaitFor(Mutex& mu, std::chrono::milliseconds timeout, Done done) REQUIRES(mu) {
    std::unique_lock<std::mutex> lock(mu.mu_, std::adopt_lock);
    bool met = cv_.wait_for(lock, timeout, std::move(done));
    lock.release();  // the caller's MutexLock still holds it
    return met;
  }
  // Releases `mu` until woken (possibly spuriously: callers test their
  // condition in a loop), holding it again on return.
  void Wait(Mutex& mu) REQUIRES(mu) {
    std::unique_lock<std::mutex> lock(mu.mu_, std::adopt_lock);
    cv_.wait(lock);
    lock.release();  // the caller's MutexLock still holds it
  }
  void NotifyAll() { cv_.notify_all(); }

 private:
  std::condition_variable cv_;
};

}  // namespace platform
