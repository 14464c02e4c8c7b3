#include "data/store/write_exchange.hpp"

namespace qm::data {

std::string quoted(std::string_view text) {
  std::string out(1, '"');
  out += quote_outside(text);
  out += '"';
  return out;
}

std::string part_named(std::string_view ptype, int64_t ipn) {
  return "part " + std::to_string(ipn) + " (" + quote_outside(ptype) + ")";
}

Error told_write_failure(Error e) {
  if (!e.maybe_done) return e;
  e.message = "The server may have made the change, but its answer " +
              std::string(e.kind == ErrorKind::Connection ? "was lost" : "could not be read") + " (" +
              e.message + "): the next sync will show it";
  e.maybe_done = false;
  return e;
}

Error answered_elsewhere(const Error* failure, const api::Config& asked, const api::Config& now) {
  if (failure && unanswered(*failure)) return *failure;
  const std::string where = server_label(asked);
  const std::string moved = server_label(now);
  if (failure)
    return Error(failure->message + " (answered by " + where + " after the settings moved to " + moved + ")",
                 ErrorKind::ServerChanged);
  return Error(
      "Done on " + where + ", but the settings moved to " + moved + " meanwhile: the cache was not changed",
      ErrorKind::ServerChanged);
}

}  // namespace qm::data
