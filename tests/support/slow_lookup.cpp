#include "slow_lookup.hpp"

#include <dlfcn.h>
#include <netdb.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>

namespace qm::test {
namespace {

struct State {
  std::mutex mutex;
  std::condition_variable changed;
  bool holding = false;
  uint64_t hold = 0;  // counts the holds, so that a lookup waits only for the one it began under
  std::chrono::milliseconds longest{0};
  size_t started = 0;  // since the hold began
  size_t inside = 0;   // lookups of the domain not yet answered
};

// Never destroyed: a resolver thread left over may still look a name up while the process ends.
State& state() {
  static State* s = new State;
  return *s;
}

bool in_domain(std::string_view name) {
  if (name.ends_with('.')) name.remove_suffix(1);
  const std::string_view domain = kSlowLookupDomain;
  if (name.size() < domain.size()) return false;
  const std::string_view tail = name.substr(name.size() - domain.size());
  for (size_t i = 0; i < tail.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != domain[i]) return false;
  }
  return name.size() == domain.size() || name[name.size() - domain.size() - 1] == '.';
}

using GetAddrInfo = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

GetAddrInfo next_getaddrinfo() {
  static const GetAddrInfo next = [] {
    auto f = reinterpret_cast<GetAddrInfo>(::dlsym(RTLD_NEXT, "getaddrinfo"));
    if (!f) {
      std::fprintf(stderr, "slow_lookup: no getaddrinfo after this one\n");
      std::abort();
    }
    return f;
  }();
  return next;
}

// Waits as the hold in force says; the lookup is counted as inside until `leave`.
void enter() {
  State& s = state();
  std::unique_lock lock(s.mutex);
  ++s.started;
  ++s.inside;
  s.changed.notify_all();
  if (!s.holding) return;
  const uint64_t hold = s.hold;
  s.changed.wait_for(lock, s.longest, [&] { return !s.holding || s.hold != hold; });
}

void leave() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  --s.inside;
  s.changed.notify_all();
}

}  // namespace

SlowLookups::SlowLookups(std::chrono::milliseconds longest) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (s.holding) {
    std::fprintf(stderr, "SlowLookups: one hold at a time\n");
    std::abort();
  }
  s.holding = true;
  ++s.hold;
  s.longest = longest;
  s.started = 0;
}

SlowLookups::~SlowLookups() {
  release();
  State& s = state();
  std::unique_lock lock(s.mutex);
  s.changed.wait_for(lock, std::chrono::seconds(10), [&] { return s.inside == 0; });
}

size_t SlowLookups::started() const {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.started;
}

bool SlowLookups::wait_until_started(size_t n, std::chrono::milliseconds within) const {
  State& s = state();
  std::unique_lock lock(s.mutex);
  return s.changed.wait_for(lock, within, [&] { return s.started >= n; });
}

void SlowLookups::release() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.holding = false;
  s.changed.notify_all();
}

}  // namespace qm::test

// Found before the C library's by every caller in the process. Nothing may be thrown from here.
extern "C" int getaddrinfo(const char* __restrict name, const char* __restrict service,
                           const struct addrinfo* __restrict hints, struct addrinfo** __restrict result) {
  using namespace qm::test;
  if (name == nullptr || !in_domain(name)) return next_getaddrinfo()(name, service, hints, result);
  try {
    enter();
  } catch (...) {
    return EAI_SYSTEM;
  }
  const int rc = next_getaddrinfo()("127.0.0.1", service, hints, result);
  try {
    leave();
  } catch (...) {
  }
  return rc;
}
