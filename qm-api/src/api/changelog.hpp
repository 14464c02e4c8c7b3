#pragma once
// Change-log requests: the entries the server recorded for every insert, update and delete.
//
//     auto entries = api::changelog::get_since(client, cfg, token, last_sync);
//     if (!entries && entries.error().kind == ErrorKind::Auth) mark_logged_out();
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/config.hpp"
#include "api/http_client.hpp"
#include "changelog/changelog.hpp"
#include "core/datetime.hpp"
#include "core/error.hpp"

namespace qm::api::changelog {

// The error of get_since: kind Auth ("Token expired or invalid") when the server rejected the session
// (401 or 403), kind General for every other failure.
using ApiError = Error;

// GET changelog/since/<time>, the time written with "+00:00" and 0, 3, 6 or 9 fraction digits.
tl::expected<std::vector<qm::changelog::ChangeLogEntry>, ApiError> get_since(const HttpClient& client,
                                                                             const Config& cfg,
                                                                             std::string_view token,
                                                                             const DateTime& since);
// The same request with the answer's text left unread, for a reader of its own.
tl::expected<std::string, ApiError> get_since_text(const HttpClient& client, const Config& cfg,
                                                   std::string_view token, const DateTime& since);

// GET changelog with the given filters as "entity_type=", "since=" and "limit=" query parameters, in
// that order; no "?" when none is given. Failures are plain messages (a 401 is not told apart).
Result<std::vector<qm::changelog::ChangeLogEntry>> get_all(const HttpClient& client, const Config& cfg,
                                                           std::string_view token,
                                                           std::optional<std::string_view> entity_type,
                                                           std::optional<DateTime> since,
                                                           std::optional<int32_t> limit);

}  // namespace qm::api::changelog
