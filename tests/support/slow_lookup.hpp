#pragma once
// Name lookups made slow on demand, in the process that links this: it defines `getaddrinfo` in the
// executable, which comes before the C library's (and a sanitizer's) for every caller, libcurl's resolver
// thread included. A name in the domain kSlowLookupDomain is looked up as 127.0.0.1; while a SlowLookups
// lives, such a lookup first waits until it is released, or for the longest time the hold was given.
// Every other name goes straight on to the next `getaddrinfo`.
//
//     test::SlowLookups slow(std::chrono::seconds(5));  // from now on each such lookup waits 5 s at most
//     auto call = std::async(..., "http://api.slow-lookup.test:" + port + "/x" ...);
//     ASSERT_TRUE(slow.wait_until_started(1));          // the request's lookup is under way
//     ...
//     slow.release();                                  // the waiting lookups answer (so does the end of `slow`)
//
// One hold at a time. Its end releases what waits and waits itself (a few seconds at most) until no lookup
// is left inside `getaddrinfo`, so that no thread stays blocked behind a test.
#include <chrono>
#include <cstddef>
#include <string>

namespace qm::test {

// RFC 6761 keeps ".test" for tests: no real name is ever under it.
inline constexpr const char* kSlowLookupDomain = "slow-lookup.test";

// A name in that domain ("api.slow-lookup.test").
inline std::string slow_lookup_name(const std::string& label = "api") {
  return label + "." + kSlowLookupDomain;
}

class SlowLookups {
 public:
  explicit SlowLookups(std::chrono::milliseconds longest);
  ~SlowLookups();
  SlowLookups(const SlowLookups&) = delete;
  SlowLookups& operator=(const SlowLookups&) = delete;

  // Lookups of names in the domain begun since this hold began.
  size_t started() const;
  // Waits until `n` of them have begun, or `within` has passed: whether they did.
  bool wait_until_started(size_t n, std::chrono::milliseconds within = std::chrono::seconds(10)) const;
  // The lookups waiting answer now, and later ones do not wait.
  void release();
};

}  // namespace qm::test
