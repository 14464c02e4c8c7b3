#include <gtest/gtest.h>

#include "api/changelog.hpp"
#include "api/worker.hpp"
#include "endpoint_table.hpp"

namespace qm::test {
namespace {

using namespace endpoint_table;

using api::Config;
using api::HttpClient;
using qm::changelog::ChangeLogEntry;

DateTime at(uint32_t nanos) {
  return *DateTime::from_civil({2026, 1, 2, 3, 4, 5, nanos});
}

std::string count(const std::vector<ChangeLogEntry>& list) {
  std::string out = std::to_string(list.size());
  for (const auto& e : list) out += " " + std::string(qm::changelog::name_of(e.entity_type));
  return out;
}

auto since(DateTime t) {
  return [t](const HttpClient& c, const Config& cfg) {
    return describe(api::changelog::get_since(c, cfg, "tok", t), count);
  };
}

constexpr const char* kEntry =
    R"([{"entityType":"parts","changeType":"update","changedAt":"2026-01-02T03:04:05Z","entityData":{"ipn":5}}])";
const std::string kSince = "/api/v1/changelog/since/2026-01-02T03:04:05+00:00";

TEST(ChangelogApi, GetSince) {
  run_cases(
      {
          {"entries in the server's order", "GET", kSince, {{200, kEntry}}, since(at(0)), "ok 1 parts"},
          {"empty log", "GET", kSince, {{200, "[]"}}, since(at(0)), "ok 0"},
          {"milliseconds",
           "GET",
           "/api/v1/changelog/since/2026-01-02T03:04:05.120+00:00",
           {{200, "[]"}},
           since(at(120'000'000)),
           "ok 0"},
          {"microsecond",
           "GET",
           "/api/v1/changelog/since/2026-01-02T03:04:05.000001+00:00",
           {{200, "[]"}},
           since(at(1'000)),
           "ok 0"},
          {"nanosecond",
           "GET",
           "/api/v1/changelog/since/2026-01-02T03:04:05.000000001+00:00",
           {{200, "[]"}},
           since(at(1)),
           "ok 0"},
          {"401 is the session's failure",
           "GET",
           kSince,
           {{401, ""}},
           since(at(0)),
           "auth: Token expired or invalid"},
          {"403 is the session's failure",
           "GET",
           kSince,
           {{403, ""}},
           since(at(0)),
           "auth: Token expired or invalid"},
          {"500 is a general failure",
           "GET",
           kSince,
           {{500, ""}},
           since(at(0)),
           "Unexpected error response from server: 500 Internal Server Error"},
          {"404 is a general failure",
           "GET",
           kSince,
           {{404, ""}},
           since(at(0)),
           "Unexpected error response from server: 404 Not Found"},
          {"unknown entity type fails the whole answer",
           "GET",
           kSince,
           {{200,
             R"([{"entityType":"containertypes","changeType":"insert","changedAt":"2026-01-02T03:04:05Z",)"
             R"("entityData":null}])"}},
           since(at(0)),
           "Error parsing json: ..."},
          {"unreadable body is a general failure",
           "GET",
           kSince,
           {{200, R"([{"entityType":"parts"}])"}},
           since(at(0)),
           "Error parsing json: ..."},
      },
      "tok");
}

// No answer is no refused session: a fault of the connection, which the update thread shows as such.
TEST(ChangelogApi, GetSinceConnectionFailureIsAConnectionFault) {
  Config cfg;
  {
    FakeServer gone;
    cfg = gone.config();
  }
  HttpClient client;
  auto r = api::changelog::get_since(client, cfg, "tok", at(0));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::Connection);
  EXPECT_TRUE(r.error().message.starts_with("Error with connecting to server: ")) << r.error().message;
}

auto all(std::optional<std::string_view> type, std::optional<DateTime> t, std::optional<int32_t> limit) {
  return [=](const HttpClient& c, const Config& cfg) {
    auto r = api::changelog::get_all(c, cfg, "tok", type, t, limit);
    if (!r && r.error().kind != ErrorKind::General) return std::string("wrong kind");
    return describe(r, count);
  };
}

TEST(ChangelogApi, GetAll) {
  const std::string path = "/api/v1/changelog";
  run_cases(
      {
          {"no filters: no query", "GET", path, {{200, kEntry}}, all({}, {}, {}), "ok 1 parts", {}, path},
          {"only a limit", "GET", path, {{200, "[]"}}, all({}, {}, 10), "ok 0", {}, path + "?limit=10"},
          {"all filters in order",
           "GET",
           path,
           {{200, "[]"}},
           all("parts", at(120'000'000), -1),
           "ok 0",
           {},
           path + "?entity_type=parts&since=2026-01-02T03:04:05.120+00:00&limit=-1"},
          {"an entity type cannot add a parameter",
           "GET",
           path,
           {{200, "[]"}},
           all("a&limit=1#", {}, {}),
           "ok 0",
           {},
           path + "?entity_type=a%26limit%3D1%23"},
          {"403",
           "GET",
           path,
           {{403, ""}},
           all({}, {}, {}),
           "Client user is not allowed to access changelog"},
          {"401 is an ordinary status",
           "GET",
           path,
           {{401, ""}},
           all({}, {}, {}),
           "Unexpected error response from server: 401 Unauthorized"},
      },
      "tok");
}

std::string workers(const std::vector<api::WorkerStatus>& list) {
  std::string out;
  for (const auto& w : list) {
    out += w.name + "=" + std::to_string(int(w.state.kind)) + ":" + w.state.message + "/" +
           w.lastStarted.value_or("none") + "/" + w.lastCompleted.value_or("none") + " ";
  }
  return out;
}

auto worker_status() {
  return [](const HttpClient& c, const Config& cfg) {
    return describe(api::worker::get_worker_status(c, cfg, "tok"), workers);
  };
}

TEST(WorkerApi, GetWorkerStatus) {
  const std::string path = "/api/v1/status/workers";
  run_cases(
      {
          {"three states",
           "GET",
           path,
           {{200,
             R"([{"name":"a","state":"idle","lastStarted":"t1","lastCompleted":null},)"
             R"({"name":"b","state":{"running":"step 2"}},{"name":"c","state":{"error":"disk full"}}])"}},
           worker_status(),
           "ok a=0:/t1/none b=1:step 2/none/none c=2:disk full/none/none "},
          {"bare \"error\" is unreadable",
           "GET",
           path,
           {{200, R"([{"name":"c","state":"error"}])"}},
           worker_status(),
           "Failed to parse worker status: ..."},
          {"403",
           "GET",
           path,
           {{403, ""}},
           worker_status(),
           "Not authorized to view worker status (admin required)"},
          {"500",
           "GET",
           path,
           {{500, ""}},
           worker_status(),
           "Unexpected status from status/workers: 500 Internal Server Error"},
      },
      "tok");
}

}  // namespace
}  // namespace qm::test
