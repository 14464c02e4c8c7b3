#pragma once
// The core's result type: a value or an error carrying a human-readable message.
#include <string>
#include <utility>

#include <tl/expected.hpp>

namespace qm {

enum class ErrorKind {
  General,
  // The server rejected the session token (change-log requests answered 401 or 403, the reads the data
  // store fills and refreshes its caches with answered 401).
  Auth,
  // The server does not hold the record asked for, or holds none of the kind a list asked for.
  NotFound,
  // The server's answer came but was not taken in (longer than the size limit, memory ran out, or taking
  // it in failed otherwise on this side): no fault of the connection.
  AnswerNotTaken,
  // The program is closing: the request was ended under way, or never sent.
  Ended,
  // No answer came: connecting or the transfer failed, or nothing moved for the time limit. (A request
  // that could not be built, or a redirect refused, is General.)
  Connection,
  // A walk over the catalogue that its caller stopped (its answer no longer wanted): nothing is handed out.
  Stopped,
  // The answer of a write came from a server that the settings no longer name (they moved to another while
  // it was on its way): what it says holds for that server, and nothing of it went into the cache.
  ServerChanged,
};

struct Error {
  std::string message;
  ErrorKind kind = ErrorKind::General;
  // A request that asks the server to change something (any method but GET) reached it, and its answer was
  // then lost, cut short or could not be read: the server may have made the change.
  bool maybe_done = false;

  Error() = default;
  explicit Error(std::string msg, ErrorKind k = ErrorKind::General) : message(std::move(msg)), kind(k) {}
  bool operator==(const Error&) const = default;
};

// Whether the error is one to log as a failure where it happens. What the program's end cut short is none,
// and an answer from a server that the settings left meanwhile is no fault either: whoever knows the record
// tells each at info.
inline bool logged_as_failure(const Error& e) {
  return e.kind != ErrorKind::Ended && e.kind != ErrorKind::ServerChanged;
}

// Whether the request got no answer: the connection failed, or the program's end cut it short.
inline bool unanswered(const Error& e) {
  return e.kind == ErrorKind::Ended || e.kind == ErrorKind::Connection;
}

// The error of a change request that reached the server before its answer was lost or could not be read.
inline Error maybe_done(Error e) {
  e.maybe_done = true;
  return e;
}

template <class T>
using Result = tl::expected<T, Error>;
using Status = tl::expected<void, Error>;

inline tl::unexpected<Error> fail(std::string msg, ErrorKind kind = ErrorKind::General) {
  return tl::unexpected<Error>(Error(std::move(msg), kind));
}

}  // namespace qm
