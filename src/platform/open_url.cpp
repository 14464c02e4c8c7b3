#include "open_url.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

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

bool open_url(std::string_view url, OpenFailed failed) {
  const auto tell = [&failed](const std::string& reason) {
    if (failed) failed(reason);
    return false;
  };
  if (!is_openable_url(url)) return tell("the address is not an http or https address");
  std::string arg(url);
  char program[] = "xdg-open";
  char* argv[] = {program, arg.data(), nullptr};
  pid_t pid = 0;
  if (const int error = ::posix_spawnp(&pid, program, nullptr, nullptr, argv, environ); error != 0)
    return tell(std::string("xdg-open could not be started (") + std::strerror(error) + ")");
  // xdg-open may run as long as the browser it starts; wait for it away from the caller's thread so that the
  // child never lingers as a zombie and the caller never blocks.
  std::thread([pid, failed = std::move(failed)] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!failed) return;
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
      failed(exit_reason(WEXITSTATUS(status)));
    else if (WIFSIGNALED(status))
      failed("xdg-open was ended by signal " + std::to_string(WTERMSIG(status)));
  }).detach();
  return true;
}

}  // namespace platform
