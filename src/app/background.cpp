#include "app/background.hpp"

namespace {

// Held while the waker runs, so that once set_ui_waker(nullptr) has returned no thread is still inside the
// window system's call.
std::mutex g_ui_waker_mu;
void (*g_ui_waker)() = nullptr;

}  // namespace

void set_ui_waker(void (*wake)()) {
  std::lock_guard lock(g_ui_waker_mu);
  g_ui_waker = wake;
}

void wake_ui() {
  std::lock_guard lock(g_ui_waker_mu);
  if (g_ui_waker != nullptr) g_ui_waker();
}

void Background::post(Job kind, std::shared_ptr<const JobStop> stop, std::function<void()> job) {
  std::lock_guard lock(mu_);
  jobs_.push_back({kind, std::move(stop), std::move(job)});
  if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
  cv_.notify_all();
}

void Background::loop() {
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // stopping, and nothing left to do
    Queued next = std::move(jobs_.front());
    jobs_.pop_front();
    busy_ = true;
    lock.unlock();
    // A job no longer wanted is dropped unrun (outside the lock: what it holds may be large).
    if (next.stop == nullptr || !next.stop->raised()) next.job();
    next = Queued{};
    lock.lock();
    busy_ = false;
    cv_.notify_all();
  }
}

void Background::drain() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

void Background::stop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mu_);
  stopping_ = false;
}

void Background::end() {
  {
    std::deque<Queued> dropped;  // destroyed unrun, outside the lock
    std::lock_guard lock(mu_);
    std::deque<Queued> kept;
    for (Queued& q : jobs_) (q.kind == Job::ForFrame ? dropped : kept).push_back(std::move(q));
    jobs_.swap(kept);
  }
  stop();
}

Background& background() {
  static Background jobs;
  return jobs;
}

Background& writes() {
  static Background jobs;
  return jobs;
}
