#include "core/shutdown.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace qm::shutdown {
namespace {

struct State {
  std::atomic<bool> begun{false};
  std::mutex mutex;  // the wakers, and the flag's change as the sleepers see it
  std::condition_variable changed;
  std::vector<const std::function<void()>*> wakers;
  std::vector<std::shared_ptr<void>> kept;  // left to the process at the end, never freed
};

// Never destroyed: what was left to the process stays held (and reachable) until the process is gone.
State& state() {
  static State& s = *new State;
  return s;
}

}  // namespace

void begin() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (s.begun.exchange(true)) return;
  for (const std::function<void()>* wake : s.wakers) (*wake)();
  s.changed.notify_all();
}

bool begun() {
  return state().begun.load();
}

bool sleep_for(std::chrono::milliseconds time) {
  State& s = state();
  std::unique_lock lock(s.mutex);
  return !s.changed.wait_for(lock, time, [&] { return s.begun.load(); });
}

Waker::Waker(std::function<void()> wake) : wake_(std::move(wake)) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.wakers.push_back(&wake_);
}

Waker::~Waker() {
  State& s = state();
  std::lock_guard lock(s.mutex);  // a begin() under way has made its calls once this is held
  s.wakers.erase(std::find(s.wakers.begin(), s.wakers.end(), &wake_));
}

void keep_until_exit(std::shared_ptr<void> held) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.kept.push_back(std::move(held));
}

void reset_for_tests() {
  State& s = state();
  std::vector<std::shared_ptr<void>> kept;
  {
    std::lock_guard lock(s.mutex);
    s.begun.store(false);
    kept.swap(s.kept);
  }
}

}  // namespace qm::shutdown
