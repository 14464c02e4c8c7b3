// Helpers shared by the front-end tests: captured log lines, environment variables set for one test,
// temporary folders, and a gate that holds back the background jobs.
#pragma once

#include <yder.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/background.hpp"
#include "write_answers.hpp"

// Collects the log lines written through yder while it lives.
class LogCapture {
 public:
  struct Line {
    unsigned long level;
    std::string text;
  };

  LogCapture() {
    y_init_logs("quillmere", Y_LOG_MODE_CALLBACK, Y_LOG_LEVEL_DEBUG, nullptr, "test log");
    y_set_logs_callback(&LogCapture::Collect, this, "test log");
    lines_.clear();
  }
  ~LogCapture() {
    // yder keeps the callback after closing and calls it at the next start: leave it one that outlives us.
    y_set_logs_callback(&LogCapture::Ignore, nullptr, nullptr);
    y_close_logs();
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<Line>& lines() const { return lines_; }
  void clear() { lines_.clear(); }
  // How many lines hold `text`, at `level` when it is not 0.
  int count(const std::string& text, unsigned long level = 0) const {
    int n = 0;
    for (const Line& l : lines_)
      n += (level == 0 || l.level == level) && l.text.find(text) != std::string::npos;
    return n;
  }
  int count_level(unsigned long level) const {
    int n = 0;
    for (const Line& l : lines_) n += l.level == level;
    return n;
  }

 private:
  static void Collect(void* self, const char*, const time_t, const unsigned long level, const char* message) {
    static_cast<LogCapture*>(self)->lines_.push_back(Line{level, message});
  }
  static void Ignore(void*, const char*, const time_t, const unsigned long, const char*) {}
  std::vector<Line> lines_;
};

// Sets (or, with nullopt, removes) an environment variable and puts the old value back at the end.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_.c_str(), old_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A new empty folder, removed with its content at the end.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qm_ui_test_XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Held by a background job, tells when the job is gone (dropped unrun, or run and released): a job under way
// that waits for it ends only once the runner has dropped the jobs queued behind it.
class TellsWhenGone {
 public:
  explicit TellsWhenGone(std::promise<void>* gone) : gone_(gone) {}
  TellsWhenGone(TellsWhenGone&& other) noexcept : gone_(std::exchange(other.gone_, nullptr)) {}
  TellsWhenGone(const TellsWhenGone&) = delete;
  TellsWhenGone& operator=(const TellsWhenGone&) = delete;
  ~TellsWhenGone() {
    if (gone_ != nullptr) gone_->set_value();
  }

 private:
  std::promise<void>* gone_;
};

// Holds back, until it opens, the background jobs and writes that pass through it (a fake core call made by
// a count off the UI thread, or by a write): the frames meanwhile show what a view shows while it counts or
// waits for the server. A call made on the UI thread (the thread that made the gate) is let through and
// noted. When the gate goes it opens and every job ends, before the locals they read go.
class JobGate {
 public:
  JobGate() : opened_(gate_.get_future().share()) { GatesClosed()++; }
  ~JobGate() {
    open();
    writes().drain();
    background().drain();
  }
  JobGate(const JobGate&) = delete;
  JobGate& operator=(const JobGate&) = delete;

  void pass() {
    if (std::this_thread::get_id() == ui_)
      passed_on_ui_ = true;
    else
      opened_.wait();
  }
  // Lets the held jobs go on and waits until they ended.
  void open() {
    if (!open_.exchange(true)) {
      gate_.set_value();
      GatesClosed()--;
    }
    writes().drain();
    background().drain();
  }
  bool passed_on_ui() const { return passed_on_ui_; }

 private:
  const std::thread::id ui_ = std::this_thread::get_id();
  std::promise<void> gate_;
  std::shared_future<void> opened_;
  std::atomic<bool> open_{false};
  std::atomic<bool> passed_on_ui_{false};
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}
