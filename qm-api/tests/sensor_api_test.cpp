/*
 * Runs the sensor calls of the client against canned replies and checks the request sent and the
 * outcome reported. One table drives everything: a row gives the method, path, call and request
 * body (nullopt where there is none), then a status, reply and expected outcome for each case.
 * Where outcome() is used, an expected text starting with "= " is a successful result, formatted
 * by sn_and_q or a lambda; the other texts are error messages.
 */
#include <gtest/gtest.h>

#include "api/sensor.hpp"
#include "endpoint_table.hpp"

namespace qm::test {
namespace {

using namespace endpoint_table;

using api::Config;
using api::HttpClient;
namespace sensor = api::sensor;

std::string sensor_json(std::string_view sn, int64_t q = 5) {
  return R"({"sn":")" + std::string(sn) + R"(","sensorType":"load","quantity":)" + std::to_string(q) +
         R"(,"partType":"R","partIpn":3,"firstRegistered":"2024-01-01T00:00:00Z","lastUpdated":null})";
}

std::string sn_and_q(const sensors::Sensor& s) {
  return s.sn + " q" + std::to_string(s.quantity);
}

// Shared by the 409 replies to register, unregister and reset.
constexpr std::string_view kConflict = "Sensor may exist, but was not able to be edited";

TEST(SensorApi, Endpoints) {
  auto reg = [](std::optional<int64_t> q) {
    // Captures the quantity by value because the returned call runs after reg has returned and its
    // parameter is gone.
    return [q](const HttpClient& c, const Config& cfg) {
      return outcome(sensor::register_part(c, cfg, kToken, "S-01", "R", 3, q), sn_and_q);
    };
  };
  run_endpoints({
      {"get",
       "GET",
       "/api/v1/sensors/S%2F1%23x",
       [](const HttpClient& c, const Config& cfg) {
         // The slash and the hash must arrive as %2F and %23; left bare, the first would split the
         // path and the second would start a fragment. A well-formed reply for another serial
         // number is an error, and its control characters are escaped in the message.
         return outcome(sensor::get(c, cfg, kToken, "S/1#x"), sn_and_q);
       },
       std::nullopt,
       {{200, sensor_json("S/1#x"), "= S/1#x q5"},
        {200, sensor_json("B"), "Incorrect sensor was received! Received: B, expected: S/1#x"},
        {200, sensor_json("B\\n\\u001b[2J"),
         "Incorrect sensor was received! Received: B\\n\\u001b[2J, expected: S/1#x"},
        {200, R"({"sn":"S/1#x"})", "Error parsing json: ..."},
        {400, "Client sent incorrect data"},
        {403, "Client user is not allowed to access sensor"},
        {404, "No sensors found"},
        {500, kThe500}}},
      {"check_exists",
       "GET",
       "/api/v1/sensors/A",
       [](const HttpClient& c, const Config& cfg) {
         // The result is a plain bool, so a reply about another sensor and a 404 both come out as
         // false.
         return std::string(sensor::check_exists(c, cfg, kToken, "A") ? "true" : "false");
       },
       std::nullopt,
       {{200, sensor_json("A"), "true"}, {200, sensor_json("B"), "false"}, {404, "false"}}},
      {"get_all",
       "GET",
       "/api/v1/sensors",
       [](const HttpClient& c, const Config& cfg) {
         // An empty list counts as an error here, unlike the empty batch reply further down.
         return outcome(sensor::get_all(c, cfg, kToken),
                        [](const auto& v) { return std::to_string(v.size()) + " sensors"; });
       },
       std::nullopt,
       {{200, "[" + sensor_json("A") + "," + sensor_json("B") + "]", "= 2 sensors"},
        {200, "[]", "Did not receive any data from the server"},
        {400, "Client sent incorrect data"},
        {403, "Client user is not allowed to access sensor"},
        {404, "No sensors found"},
        {500, kThe500}}},
      {"get_many",
       "POST",
       "/api/v1/sensors/batch",
       [](const HttpClient& c, const Config& cfg) {
         // Found and missing come back apart, so one unknown serial number does not fail the whole
         // batch.
         return outcome(sensor::get_many(c, cfg, kToken, {"A", "Z"}),
                        [](const auto& b) { return b.found.at(0).sn + ", missing " + b.missing.at(0); });
       },
       R"(["A","Z"])",
       {{200, R"({"found":[)" + sensor_json("A") + R"(],"missing":["Z"]})", "= A, missing Z"},
        {403, "Client user is not allowed to access sensors"},
        {500, "Unexpected error response from server: 500 Internal Server Error"}}},
      {"get_many of none",
       "POST",
       "/api/v1/sensors/batch",
       [](const HttpClient& c, const Config& cfg) {
         // Asking for nothing still sends a request with the body [], and an empty answer is a
         // success.
         return outcome(sensor::get_many(c, cfg, kToken, {}),
                        [](const auto& b) { return std::to_string(b.missing.size()); });
       },
       "[]",
       {{200, R"({"found":[],"missing":[]})", "= 0"}}},
      {"register without quantity",
       "POST",
       "/api/v1/sensors/S-01",
       reg(std::nullopt),
       R"({"ptype":"R","ipn":3,"q":null})",
       {{201, sensor_json("S-01"), "= S-01 q5"},
        {200, sensor_json("S-01"), std::string(kBare)},
        {400, "Client sent incorrect data"},
        {403, "Client user is not allowed to register sensors"},
        {409, std::string(kConflict)},
        {500, std::string(kBare)}}},
      {"register with quantity",
       "POST",
       "/api/v1/sensors/S-01",
       reg(25),
       R"({"ptype":"R","ipn":3,"q":25})",
       {{201, sensor_json("S-01", 25), "= S-01 q25"}}},
      {"unregister",
       "PUT",
       "/api/v1/sensors/S-01",
       [](const HttpClient& c, const Config& cfg) {
         // The body is the serial number itself as a JSON string, not an object. This call has no
         // text of its own for 404, so that status gets the general message.
         return outcome(sensor::unregister(c, cfg, kToken, "S-01"), sn_and_q);
       },
       R"("S-01")",
       {{201, sensor_json("S-01"), "= S-01 q5"},
        {400, "Client sent incorrect data"},
        {403, "Client user is not allowed to unregister sensors"},
        {409, std::string(kConflict)},
        {404, std::string(kBare)}}},
      {"reset",
       "DELETE",
       "/api/v1/sensors/S-01",
       [](const HttpClient& c, const Config& cfg) {
         // Success is 201 alone: the same valid sensor sent with 200 is reported as an unexpected
         // status, and a 201 whose body lacks the fields is a parse error.
         return outcome(sensor::reset(c, cfg, kToken, "S-01"), sn_and_q);
       },
       std::nullopt,
       {{201, sensor_json("S-01", 0), "= S-01 q0"},
        {201, "{}", "Error parsing json: ..."},
        {200, sensor_json("S-01", 0), std::string(kBare)},
        {400, "Client sent incorrect data"},
        {403, "Client user is not allowed to register sensors"},
        {409, std::string(kConflict)}}},
  });
}

}  // namespace
}  // namespace qm::test
