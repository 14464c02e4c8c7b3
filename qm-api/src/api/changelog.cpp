/*
 * Fetches change-log entries from the server, either all those since a given time or a list
 * narrowed by optional filters. get_since_text sends the first kind of request and returns the raw
 * answer, which get_since then parses. get_all builds a query string and leaves the rest to call.
 * Only the first path marks a rejected session with kind Auth.
 */
#include "api/changelog.hpp"

#include "api/call.hpp"

namespace qm::api::changelog {

using qm::changelog::ChangeLogEntry;

namespace {

// A query value from the caller's text: encoded like a path segment, and "&", "=" and "+" as well so
// that it cannot add or change a parameter.
std::string encode_query_value(std::string_view value) {
  std::string out;
  // The replacements run on the output of encode_segment, so the percent signs they add are not
  // encoded a second time. A value "a&b" ends up as "a%26b".
  for (char c : encode_segment(value)) {
    switch (c) {
      case '&':
        out += "%26";
        break;
      case '=':
        out += "%3D";
        break;
      case '+':
        out += "%2B";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

tl::expected<std::string, ApiError> get_since_text(const HttpClient& client, const Config& cfg,
                                                   std::string_view token, const DateTime& since) {
  const std::string time = since.to_rfc3339_offset();
  auto res = send(client, cfg.get_uri({"changelog", "since", time}), token, Method::Get);
  if (!res) return tl::unexpected(std::move(res.error()));
  if (res->status == 200) return std::move(res->body);
  // Has to come before the general failure below, which would give these two statuses kind
  // General.
  if (res->status == 401 || res->status == 403) return fail("Token expired or invalid", ErrorKind::Auth);
  // With an empty message list the result is the catch-all with the status text.
  return tl::unexpected(failure(*res, {}, kWithStatus));
}

tl::expected<std::vector<ChangeLogEntry>, ApiError> get_since(const HttpClient& client, const Config& cfg,
                                                              std::string_view token, const DateTime& since) {
  auto text = get_since_text(client, cfg, token, since);
  if (!text) return tl::unexpected(std::move(text.error()));
  auto entries = json::from_text<std::vector<ChangeLogEntry>>(*text);
  // Uses the same prefix as read_json, so parse failures read alike on both paths.
  if (!entries) return fail("Error parsing json: " + entries.error().message);
  return entries;
}

Result<std::vector<ChangeLogEntry>> get_all(const HttpClient& client, const Config& cfg,
                                            std::string_view token,
                                            std::optional<std::string_view> entity_type,
                                            std::optional<DateTime> since, std::optional<int32_t> limit) {
  std::vector<std::string> params;
  if (entity_type) params.push_back("entity_type=" + encode_query_value(*entity_type));
  if (since) params.push_back("since=" + since->to_rfc3339_offset());
  if (limit) params.push_back("limit=" + std::to_string(*limit));
  std::string uri = cfg.get_uri("changelog");
  // The first parameter opens the query and later ones continue it: an entity type "part" and a
  // limit of 50 give "?entity_type=part&limit=50".
  for (size_t i = 0; i < params.size(); ++i) uri += (i == 0 ? "?" : "&") + params[i];
  return call<std::vector<ChangeLogEntry>>(client, uri, token, Method::Get, std::nullopt, {200},
                                           {{403, "Client user is not allowed to access changelog"}},
                                           kWithStatus);
}

}  // namespace qm::api::changelog
