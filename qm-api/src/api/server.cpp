/*
 * Turns the health reply into three outcomes: true for the expected text, false for any other JSON
 * string, an error when the request, the status or the parsing fails.
 */
#include "api/server.hpp"

#include "api/call.hpp"

namespace qm::api::server {

Result<bool> health_check(const HttpClient& client, const Config& cfg) {
  auto res = send(client, cfg.get_base_uri("server/health_check"), std::nullopt, Method::Get);
  if (!res) return tl::unexpected(std::move(res.error()));
  if (res->status != 200) return tl::unexpected(failure(*res, {{400, "Client sent incorrect data"}}, kBare));
  auto text = json::from_text<std::string>(res->body);
  if (!text) return fail("Error parsing text: " + text.error().message);
  return *text == "Health check good";
}

}  // namespace qm::api::server
