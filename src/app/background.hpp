#pragma once
// Work that must not hold up a frame, and the wake-ups between the program's threads.
//
// A frame never waits on the server, nor on a count that takes longer than a frame: the login, a change of
// server and such counts of a view run as jobs on one background thread, in the order they were asked for;
// the frame that asked keeps the job's future and looks at it in later frames. The writes the user starts
// (a save, a removal, a registration, an import) run on a thread of their own, in the order the user made
// them: a write never waits behind a count, nor a count behind a write that waits on a silent server. When
// a job ends, or the server-update thread changed something on screen, the UI thread is woken from its
// wait for events.
//
// Each job says what it is for the program's end: a frame's answer (a view's count) is dropped then if it
// has not started, as no frame is left to read it; a write not started yet still runs, after the core's
// work with the server has ended, so that the core sends nothing and tells it as a write the close cut
// short, whichever of the close and the end of the write before it came first; a job that keeps what the
// user saved (the settings file's write) runs.
//
//     std::future<Counts> answer = background().run(Job::ForFrame, [=] { return count_parts(cache); });
//     ...                                            // a later frame
//     if (is_ready(answer)) show(answer.get());
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

// Wakes the UI thread from its wait for events; safe from any thread. The program installs the window
// system's own (an empty event); until then, and in tests, this does nothing.
void set_ui_waker(void (*wake)());
void wake_ui();

// Whether `f` holds an answer that get() returns without waiting.
template <class T>
bool is_ready(const std::future<T>& f) {
  return f.valid() && f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// What a job is, for the program's end (Background::end).
enum class Job {
  // Its answer is for a frame (a view's count, a value given back to the system): dropped at the end when
  // it has not started.
  ForFrame,
  // It keeps what the user saved (it writes the settings file): run at the end, after the core's work with
  // the server has ended (api_shutdown), so that its steps on the network fail at once.
  Keeps,
  // A write the user started (writes()): the one under way ends with the core's work with the server; one
  // not started runs at the end too, after that work has ended, failing at once (the core logs each write
  // it did not make), so that no write the close drops goes untold.
  Write,
};

// Whether a job's answer is still wanted, raised from the UI thread by whoever queued it once it is not
// (the input it was for changed, its view is no longer drawn): a job not started by then is dropped unrun
// (its future holds a broken promise), one under way may look at it and end early.
class JobStop {
 public:
  void raise() { raised_.store(true, std::memory_order_relaxed); }
  bool raised() const { return raised_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> raised_{false};
};

class Background {
 public:
  Background() = default;
  ~Background() { stop(); }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  // run(), drain() and stop() are called from one thread (the UI thread).
  // Queues `job`, of kind `kind`; its result (or exception) arrives through the future, and the UI is woken
  // then. A job with a `stop` raised before it starts never runs.
  template <class F>
  auto run(Job kind, F job, std::shared_ptr<const JobStop> stop = nullptr)
      -> std::future<std::invoke_result_t<F>> {
    auto task = std::make_shared<std::packaged_task<std::invoke_result_t<F>()>>(std::move(job));
    auto result = task->get_future();
    post(kind, std::move(stop), [task] {
      (*task)();
      wake_ui();
    });
    return result;
  }
  // Returns once every job queued so far has ended.
  void drain();
  // Lets the queued jobs end, then ends the thread; a later run() starts it again.
  void stop();
  // The program's end: the frames' jobs not started yet are dropped (their futures hold a broken promise:
  // no frame is left to read them); the one under way ends, then the writes and the jobs that keep what the
  // user saved run in their order, then the thread ends; a later run() starts it again.
  void end();

 private:
  struct Queued {
    Job kind;
    std::shared_ptr<const JobStop> stop;  // null: wanted until it ran
    std::function<void()> job;
  };
  void post(Job kind, std::shared_ptr<const JobStop> stop, std::function<void()> job);
  void loop();

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Queued> jobs_;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

// The program's one background thread; main stops it before the cache is freed.
Background& background();
// The program's one thread of the user's writes, in the order they were made; ended with the other.
Background& writes();
