#include "open_url.hpp"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace platform {

namespace {

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); i++) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// Why xdg-open ended with `status`, in the words of its own manual.
std::string exit_reason(int status) {
  const char* meaning = status == 1   ? "error in command line syntax"
                        : status == 2 ? "a file passed to it did not exist"
                        : status == 3 ? "a required tool could not be found"
                        : status == 4 ? "the action failed"
                                      : nullptr;
  std::string reason = "xdg-open failed (status " + std::to_string(status);
  if (meaning != nullptr) reason += std::string(": ") + meaning;
  return reason + ")";
}

// Where a program would be run from: the first executable file of its name in the folders of the PATH
// that `env` ("NAME=value" entries) holds (an empty folder is the working folder; without a PATH, the
// system's default one). None found: `error` says why, as running it by name would (EACCES when a file of
// the name was there but could not be run, else ENOENT).
struct Found {
  std::string path;
  int error = ENOENT;
};
Found find_program(const std::string& name, const std::vector<std::string>& env) {
  std::string path_var = "/bin:/usr/bin";
  for (const std::string& e : env)
    if (e.starts_with("PATH=")) {
      path_var = e.substr(5);
      break;
    }
  Found found;
  size_t begin = 0;
  for (;;) {
    const size_t end = std::min(path_var.find(':', begin), path_var.size());
    const std::string folder = path_var.substr(begin, end - begin);
    const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      if (::access(candidate.c_str(), X_OK) == 0) {
        found.path = candidate;
        return found;
      }
      found.error = EACCES;
    }
    if (end == path_var.size()) return found;
    begin = end + 1;
  }
}

}  // namespace

bool is_openable_url(std::string_view url) {
  size_t scheme = 0;
  if (starts_with_nocase(url, "https://"))
    scheme = 8;
  else if (starts_with_nocase(url, "http://"))
    scheme = 7;
  else
    return false;
  if (url.size() == scheme) return false;
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return false;
  return true;
}

bool open_url(std::string_view url) {
  return open_url(url, nullptr);
}

namespace {

// The program's one thread that starts xdg-open and waits for it: the caller (the UI thread) never waits for
// a process to be made, and however many links are clicked, one thread waits for all of them. At most
// kMaxRunning run at once: one that hangs holds a place, and a click past the limit is told why.
class Opener {
 public:
  static constexpr size_t kMaxRunning = 4;

  // False (and `failed` not called) when kMaxRunning have not ended yet.
  bool open(std::string url, OpenFailed failed) {
    // xdg-open gets the environment as it is at the call, copied here on the caller's thread, and is looked
    // up on that copy's PATH: neither the opening thread nor the child it starts reads the process's
    // environment, which may change (or move to new memory, as setenv does when it adds a variable) once the
    // call has returned.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; e++) env.emplace_back(*e);
    std::lock_guard lock(mu_);
    if (active_ >= kMaxRunning) return false;
    active_++;
    asked_.push_back({std::move(url), std::move(env), std::move(failed)});
    if (!started_) {
      started_ = true;
      std::thread([this] { loop(); }).detach();  // lives as long as the process
    }
    cv_.notify_one();
    return true;
  }

 private:
  struct Asked {
    std::string url;
    std::vector<std::string> env;  // "NAME=value", as at the call
    OpenFailed failed;
  };
  struct Child {
    pid_t pid;
    OpenFailed failed;
  };

  void loop() {
    std::vector<Child> children;  // this thread's alone
    std::unique_lock lock(mu_);
    for (;;) {
      // With children to wait for, look at them every 50 ms; else sleep until asked.
      if (children.empty())
        cv_.wait(lock, [&] { return !asked_.empty(); });
      else
        cv_.wait_for(lock, std::chrono::milliseconds(50), [&] { return !asked_.empty(); });
      std::deque<Asked> asked;
      asked.swap(asked_);
      lock.unlock();
      size_t ended = 0;
      for (Asked& a : asked) ended += start(a, children) ? 0 : 1;
      ended += reap(children);
      lock.lock();
      active_ -= ended;
    }
  }

  // Whether xdg-open was started: found on the PATH of the environment it gets, and started by its full
  // path.
  static bool start(Asked& a, std::vector<Child>& children) {
    const Found found = find_program("xdg-open", a.env);
    if (found.path.empty()) {
      if (a.failed)
        a.failed(std::string("xdg-open could not be started (") + std::strerror(found.error) + ")");
      return false;
    }
    char program[] = "xdg-open";
    char* argv[] = {program, a.url.data(), nullptr};
    std::vector<char*> envp;
    for (std::string& e : a.env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (const int error = ::posix_spawn(&pid, found.path.c_str(), nullptr, nullptr, argv, envp.data());
        error != 0) {
      if (a.failed) a.failed(std::string("xdg-open could not be started (") + std::strerror(error) + ")");
      return false;
    }
    children.push_back({pid, std::move(a.failed)});
    return true;
  }

  // Tells how the children that ended went; how many ended.
  static size_t reap(std::vector<Child>& children) {
    size_t ended = 0;
    for (auto it = children.begin(); it != children.end();) {
      int status = 0;
      pid_t done = 0;
      while ((done = ::waitpid(it->pid, &status, WNOHANG)) < 0 && errno == EINTR) {
      }
      if (done == 0) {  // still running
        ++it;
        continue;
      }
      const OpenFailed failed = std::move(it->failed);
      it = children.erase(it);
      ended++;
      if (done < 0 || !failed) continue;
      if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        failed(exit_reason(WEXITSTATUS(status)));
      else if (WIFSIGNALED(status))
        failed("xdg-open was ended by signal " + std::to_string(WTERMSIG(status)));
    }
    return ended;
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Asked> asked_;
  size_t active_ = 0;  // asked for and not ended yet
  bool started_ = false;
};

Opener& opener() {
  static auto* opener = new Opener;  // never freed: its thread may outlive the program's statics
  return *opener;
}

}  // namespace

bool open_url(std::string_view url, OpenFailed failed) {
  if (!is_openable_url(url)) {
    if (failed) failed("the address is not an http or https address");
    return false;
  }
  if (opener().open(std::string(url), failed)) return true;
  if (failed)
    failed("the " + std::to_string(Opener::kMaxRunning) + " xdg-open runs started before have not ended");
  return false;
}

}  // namespace platform
