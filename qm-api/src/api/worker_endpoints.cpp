/*
 * Fetches the worker list with one GET and returns it parsed, or an error in the Result.
 */
#include "api/call.hpp"
#include "api/worker.hpp"

namespace qm::api::worker {

Result<std::vector<WorkerStatus>> get_worker_status(const HttpClient& client, const Config& cfg,
                                                    std::string_view token) {
  auto res = send(client, cfg.get_uri("status/workers"), token, Method::Get);
  if (!res) return tl::unexpected(std::move(res.error()));
  if (res->status == 200) {
    auto list = json::from_text<std::vector<WorkerStatus>>(res->body);
    // A 200 answer whose body does not parse is reported as an error, so an empty list always
    // comes from the server.
    if (!list) return fail("Failed to parse worker status: " + list.error().message);
    return list;
  }
  return tl::unexpected(failure(*res, {{403, "Not authorized to view worker status (admin required)"}},
                                {"Unexpected status from status/workers: ", Append::Status}));
}

}  // namespace qm::api::worker
