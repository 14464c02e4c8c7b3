#pragma once
// Worker status records. Reader: json::from_text<std::vector<WorkerStatus>>(body).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/config.hpp"
#include "api/http_client.hpp"
#include "core/error.hpp"
#include "json/fwd.hpp"

namespace qm::api {

struct WorkerState {
  enum class Kind : uint8_t { Idle = 0, Running = 1, Error = 2 };
  Kind kind = Kind::Idle;
  std::string message;  // the state's text for Running and Error; empty for Idle
  bool operator==(const WorkerState&) const = default;
};
// "idle" or {"idle": null}; {"running": "text"}; {"error": "text"}.
bool json_read(json::Reader& r, json::Value& v, WorkerState& out);
void json_write(json::Writer& w, const WorkerState& x);

struct WorkerStatus {
  std::string name;
  WorkerState state;
  std::optional<std::string> lastStarted;    // the server's text, not parsed
  std::optional<std::string> lastCompleted;  // the server's text, not parsed
  bool operator==(const WorkerStatus&) const = default;
};
// Workers are ordered by name, byte by byte.
inline bool operator<(const WorkerStatus& a, const WorkerStatus& b) {
  return a.name < b.name;
}
bool json_read(json::Reader& r, json::Value& v, WorkerStatus& out);
bool json_read(json::Reader& r, json::Cursor& c, WorkerStatus& out);
void json_write(json::Writer& w, const WorkerStatus& x);

namespace worker {

// GET status/workers; 403 is "Not authorized to view worker status (admin required)".
Result<std::vector<WorkerStatus>> get_worker_status(const HttpClient& client, const Config& cfg,
                                                    std::string_view token);

}  // namespace worker
}  // namespace qm::api
