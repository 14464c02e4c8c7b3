/*
 * Sends the list, create and revoke requests for API tokens and turns each answer into a value or
 * an error. List and revoke leave the status check and the error texts to call; create checks and
 * parses its reply itself, because that reply carries the new token and a parse error must pass
 * through hide_quoted_values first.
 */
#include <array>

#include "api/api_token.hpp"
#include "api/call.hpp"

namespace qm::api {

template <class S, class V>
void create_api_token_request_fields(S& s, V& v) {
  v("label", s.label);
  v("expires", s.expires);
}
QM_JSON_RECORD(CreateApiTokenRequest, create_api_token_request_fields)

namespace api_token {
namespace {

constexpr std::array<std::string_view, 4> kReplyKeys{"token", "label", "createdAt", "expires"};

// The reader quotes the values it could not use ('found string "..."', 'invalid time "..."') and shows
// numbers bare ('found integer 42'). A token reply must not bring the token into a message, so every
// quoted text but the reply's own key names is hidden, and so is every number shown; an unclosed quote
// hides the rest.
std::string hide_quoted_values(std::string_view message) {
  std::string out;
  size_t i = 0;
  while (i < message.size()) {
    bool number = false;
    // Tested at every position outside quotes. The text up to the next space is dropped, so 'found
    // integer 42 at' becomes 'found integer ... at'.
    for (std::string_view found : {"found integer ", "found number "}) {
      if (message.substr(i).starts_with(found)) {
        out += found;
        out += "...";
        i += found.size();
        while (i < message.size() && message[i] != ' ') ++i;
        // The flag carries the match out of this inner loop, where a continue would only try the
        // next prefix.
        number = true;
        break;
      }
    }
    if (number) continue;
    if (message[i] != '"') {
      out += message[i++];
      continue;
    }
    // A backslash is skipped together with the character after it, so an escaped quote does not
    // end the text. A backslash at the very end can carry end one past the size, which the >=
    // below also catches.
    size_t end = i + 1;
    while (end < message.size() && message[end] != '"') end += message[end] == '\\' ? 2 : 1;
    if (end >= message.size()) {
      out += "\"...";
      break;
    }
    std::string_view quoted = message.substr(i + 1, end - i - 1);
    bool is_key = false;
    // Only a whole match counts: "label" stays readable, "label2" becomes "...".
    for (auto k : kReplyKeys) is_key = is_key || quoted == k;
    out += is_key ? std::string(message.substr(i, end - i + 1)) : std::string("\"...\"");
    i = end + 1;
  }
  return out;
}

}  // namespace

Result<std::vector<ApiTokenInfo>> list(const HttpClient& client, const Config& cfg, std::string_view token) {
  return call<std::vector<ApiTokenInfo>>(client, cfg.get_uri("tokens"), token, Method::Get, std::nullopt,
                                         {200}, {{403, "Client user is not allowed to list tokens"}}, kBare);
}

Result<CreateApiTokenResponse> create(const HttpClient& client, const Config& cfg, std::string_view token,
                                      const CreateApiTokenRequest& request) {
  auto res = send(client, cfg.get_uri("tokens"), token, Method::Post, to_json(request));
  if (!res) return tl::unexpected(std::move(res.error()));
  if (res->status != 201)
    return tl::unexpected(failure(*res,
                                  {{400, "Client sent incorrect data"},
                                   {403, "Client user is not allowed to create tokens"},
                                   {409, "Token with this label already exists"}},
                                  kBare));
  auto reply = json::from_text<CreateApiTokenResponse>(res->body);
  if (!reply)
    return tl::unexpected(
        maybe_done(Error("Error parsing json: " + hide_quoted_values(reply.error().message))));
  return reply;
}

Status revoke(const HttpClient& client, const Config& cfg, std::string_view token, std::string_view label) {
  // The label is passed as a segment of its own, so a slash in it cannot split the path.
  return call<void>(client, cfg.get_uri({"tokens", label}), token, Method::Delete, std::nullopt, {200, 204},
                    {{403, "Client user is not allowed to revoke tokens"}, {404, "Token not found"}},
                    kWithStatus);
}

}  // namespace api_token
}  // namespace qm::api
