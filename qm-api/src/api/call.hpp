#pragma once
// Helpers for endpoint functions: send one request and turn the answer into a record or a fixed message.
// Include only from .cpp files (it pulls in the JSON layer).
//
// Most endpoints are one `call`:
//
//     Result<PartType> get(const HttpClient& c, const Config& cfg, const std::string& token, int32_t id) {
//       return call<PartType>(c, cfg.get_uri({"part_types", std::to_string(id)}), token, Method::Get,
//                             std::nullopt, {200},
//                             {{403, "Client user is not allowed to access part type"},
//                              {404, "Part type does not exist"}},
//                             kWithStatus);
//     }
//
// - `success` lists the statuses that count as success (usually one, e.g. {200}).
// - T is the record read from the success body ("Error parsing json: " + the reader's error on failure;
//   for a change request, any method but GET, the error says the server may have made the change:
//   Error::maybe_done); T = void ignores the body and gives Status.
// - `messages`: status -> fixed message; `.append = Append::Body` appends the body text,
//   `Append::Status` appends "409 Conflict"-style status text; `.kind` marks an error a caller acts on
//   (a refused session, a record the server does not hold).
// - the last argument is the catch-all: kWithStatus ("Unexpected error response from server: " + status
//   text), kBare ("Unexpected error response from server"), kWithStatusThe ("... from the server: " + status
//   text), or an Otherwise of your own.
// - a body is passed as JSON text: `to_json(record)`.
//
// Endpoints with special shapes (409 read as success, 404 as an empty list, identity checks) use the
// pieces: `send`, `read_json<T>`, `failure(response, messages, otherwise)`, `body_text`, `status_text`.
//
// Batch requests: include "api/batch_json.hpp" too (pair keys as two-element arrays), then e.g.
//     call<BatchResponse<Part, PartKey>>(c, cfg.get_uri("parts/batch"), token, Method::Post, to_json(keys),
//                                        {200}, {{403, "Client user is not allowed to access parts"}},
//                                        kWithStatus);
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "api/http_client.hpp"
#include "core/error.hpp"
#include "core/shutdown.hpp"
#include "json/record.hpp"

namespace qm::api {

// "409 Conflict"; "599 <unknown status code>" for a number without a standard reason phrase.
std::string status_text(int status);

// The answer's body as an error message quotes it (quote_outside: short, control characters escaped), or
// kNotText when it is not valid UTF-8.
inline constexpr std::string_view kNotText = "the server's answer was not text";
std::string body_text(const Response& res);

enum class Append { None, Status, Body };

struct StatusMessage {
  int status;
  std::string_view message;
  Append append = Append::None;
  ErrorKind kind = ErrorKind::General;
};

struct Otherwise {
  std::string_view message;
  Append append = Append::None;
};

inline constexpr std::string_view kUnexpected = "Unexpected error response from server";
inline constexpr Otherwise kWithStatus{"Unexpected error response from server: ", Append::Status};
inline constexpr Otherwise kBare{kUnexpected, Append::None};
// The container and sensor reads word their catch-all with "the server".
inline constexpr Otherwise kWithStatusThe{"Unexpected error response from the server: ", Append::Status};
// The reads the data store fills and refreshes its caches with (the full download, the refreshes, the
// incremental sync's follow-ups) tell a refused session (401) apart, worded as the catch-all.
inline constexpr StatusMessage kSessionRefused{401, kWithStatus.message, Append::Status, ErrorKind::Auth};
inline constexpr StatusMessage kSessionRefusedThe{401, kWithStatusThe.message, Append::Status,
                                                  ErrorKind::Auth};

// The error for a status that is not a success: the first matching entry of `messages`, else `otherwise`.
Error failure(const Response& res, std::initializer_list<StatusMessage> messages, Otherwise otherwise);

// Compact JSON text of a request body.
template <class B>
std::string to_json(const B& body) {
  return json::to_text(body);
}

// Reads the whole body as T; "Error parsing json: " + the reader's message on failure. A long list stops
// being read once the program's end has begun: what was read of it is left to the process, not freed.
template <class T>
Result<T> read_json(const Response& res) {
  json::Reader r;
  r.stop = shutdown::begun;
  T out{};
  if (json::read_text(r, res.body, out)) return out;
  if (shutdown::begun()) {
    shutdown::leave_to_exit(out);
    return shutdown::ended();
  }
  return fail("Error parsing json: " + r.error);
}

// The success answer of a change request (any method but GET) read as T: the server made the change, so a
// reading failure says it may have (Error::maybe_done).
template <class T>
Result<T> read_change_answer(const Response& res) {
  Result<T> out = read_json<T>(res);
  if (!out && out.error().kind != ErrorKind::Ended) out.error().maybe_done = true;
  return out;
}

inline Result<Response> send(const HttpClient& client, std::string_view uri,
                             std::optional<std::string_view> token, Method method,
                             std::optional<std::string_view> json_body = std::nullopt) {
  return http_client::with_retry(client, uri, token, method, json_body);
}

// One request; a status in `success` has its body read as T, any other becomes its message.
template <class T>
Result<T> call(const HttpClient& client, std::string_view uri, std::optional<std::string_view> token,
               Method method, std::optional<std::string_view> json_body, std::initializer_list<int> success,
               std::initializer_list<StatusMessage> messages, Otherwise otherwise) {
  auto res = send(client, uri, token, method, json_body);
  if (!res) return tl::unexpected(std::move(res.error()));
  bool ok = false;
  for (int s : success) ok = ok || res->status == s;
  if (!ok) return tl::unexpected(failure(*res, messages, otherwise));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    Result<T> out = method == Method::Get ? read_json<T>(*res) : read_change_answer<T>(*res);
    if (!out && out.error().kind == ErrorKind::Ended) shutdown::leave_to_exit(res->body);
    return out;
  }
}

}  // namespace qm::api
