#pragma once
// The server health check: GET server/health_check on the server root.
#include "api/config.hpp"
#include "api/http_client.hpp"
#include "core/error.hpp"

namespace qm::api::server {

// true exactly when the server answers 200 with the JSON string "Health check good".
Result<bool> health_check(const HttpClient& client, const Config& cfg);

}  // namespace qm::api::server
