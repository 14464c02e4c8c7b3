/*
 * Runs the container type and sensor type calls (list, fetch one, create, delete) against scripted
 * HTTP answers. Each test hands run_endpoints one table; a row's lambda makes the call and
 * flattens its result into text through outcome, with describe and names supplying the part for a
 * success. Values and error messages can then be compared as plain strings. The rows also pin down
 * which status counts as success: 201 for create, 200 for the others.
 */
#include <gtest/gtest.h>

#include "api/container_type.hpp"
#include "api/sensor_type.hpp"
#include "endpoint_table.hpp"

namespace qm::test {
namespace {

using namespace endpoint_table;

using api::Config;
using api::HttpClient;

// Covers id, name and both sizes, so a bin of 4 by 2 with id 7 reads "7 Bin 4x2" and swapped sizes
// would show as a mismatch.
std::string describe(const api::ContainerType& t) {
  return std::to_string(t.id) + " " + t.productName + " " + std::to_string(t.nX) + "x" + std::to_string(t.nY);
}
std::string describe(const api::SensorType& t) {
  return std::to_string(t.id) + " " + t.name;
}
// Brackets mark where each element ends; an empty list gives "", which outcome turns into "= ",
// still distinct from an error. A describe overload for a further type must stand above this
// template, since lookup by argument searches the type's own namespace, not this one.
template <class T>
std::string names(const std::vector<T>& v) {
  std::string out;
  for (const auto& t : v) out += "[" + describe(t) + "]";
  return out;
}

TEST(ContainerTypeApi, Endpoints) {
  namespace ct = api::container_type;
  constexpr std::string_view bin = R"({"id":7,"productName":"Bin","nX":4,"nY":2})";
  run_endpoints({
      {"get_all",
       "GET",
       "/api/v1/container_types",
       [](const HttpClient& c, const Config& cfg) {
         // The template argument is spelled out because outcome deduces the type of its summary
         // parameter, which a bare template name cannot supply.
         return outcome(ct::get_all(c, cfg, kToken), names<api::ContainerType>);
       },
       std::nullopt,
       {{200, "[" + std::string(bin) + "]", "= [7 Bin 4x2]"},
        {200, "[]", "= "},
        {403, "Client user is not allowed to access container types"},
        {500, k500}}},
      {"get",
       "GET",
       "/api/v1/container_types/7",
       [](const HttpClient& c, const Config& cfg) {
         // describe is overloaded, so its name alone cannot be passed; the generic lambda leaves
         // the choice until the value's type is known.
         return outcome(ct::get(c, cfg, kToken, 7), [](const auto& t) { return describe(t); });
       },
       std::nullopt,
       {{200, R"({"id":8,"productName":"Tray","nX":1,"nY":1})", "= 8 Tray 1x1"},  // not checked against 7
        {403, "Client user is not allowed to access container type"},
        {404, "Container type does not exist"},
        {500, k500}}},
      {"create",
       "POST",
       "/api/v1/container_types",
       [](const HttpClient& c, const Config& cfg) {
         // The expected request body is compared as exact text, so the member order productName,
         // nX, nY matters. A complete body under 200 still gives kBare: the status decides, not
         // whether the body parses.
         return outcome(ct::create(c, cfg, kToken, {"P", 4, 2}), [](const auto& t) { return describe(t); });
       },
       R"({"productName":"P","nX":4,"nY":2})",
       {{201, R"({"id":9,"productName":"P","nX":4,"nY":2})", "= 9 P 4x2"},
        {201, R"({"id":9,"productName":"P","nX":4})", "Error parsing json: ..."},
        {200, R"({"id":9,"productName":"P","nX":4,"nY":2})", kBare},
        {400, "Client sent incorrect data"},
        {403, "Client user is not allowed to create container types"},
        {409, "Container type already exists"}}},
      {"rm",
       "DELETE",
       "/api/v1/container_types/7",
       [](const HttpClient& c, const Config& cfg) { return outcome(ct::rm(c, cfg, kToken, 7)); },
       std::nullopt,
       {{200, "whatever", "= ok"},
        {204, kBare},
        {403, "Client user is not allowed to delete container types"},
        {404, "Container type does not exist"}}},
  });
}

TEST(SensorTypeApi, Endpoints) {
  namespace st = api::sensor_type;
  run_endpoints({
      {"get_all",
       "GET",
       "/api/v1/sensor_types",
       [](const HttpClient& c, const Config& cfg) {
         // Two elements check that the list keeps the order of the answer.
         return outcome(st::get_all(c, cfg, kToken), names<api::SensorType>);
       },
       std::nullopt,
       {{200, R"([{"id":1,"name":"load"},{"id":2,"name":"tof"}])", "= [1 load][2 tof]"},
        {403, "Client user is not allowed to access sensor types"},
        {500, k500}}},
      {"get",
       "GET",
       "/api/v1/sensor_types/1",
       [](const HttpClient& c, const Config& cfg) {
         return outcome(st::get(c, cfg, kToken, 1), [](const auto& t) { return describe(t); });
       },
       std::nullopt,
       {{200, R"({"id":1,"name":"load"})", "= 1 load"},
        {200, R"({"id":1})", "Error parsing json: ..."},
        {403, "Client user is not allowed to access sensor type"},
        {404, "Sensor type does not exist"},
        {500, k500}}},
      {"create",
       "POST",
       "/api/v1/sensor_types",
       [](const HttpClient& c, const Config& cfg) {
         // The inner braces build the argument from its name alone; the id comes back in the
         // answer, here 3.
         return outcome(st::create(c, cfg, kToken, {"load"}), [](const auto& t) { return describe(t); });
       },
       R"({"name":"load"})",
       {{201, R"({"id":3,"name":"load"})", "= 3 load"},
        {400, "Client sent incorrect data"},
        {403, "Client user is not allowed to create sensor types"},
        {409, "Sensor type already exists"},
        {500, kBare}}},
      {"rm",
       "DELETE",
       "/api/v1/sensor_types/1",
       [](const HttpClient& c, const Config& cfg) { return outcome(st::rm(c, cfg, kToken, 1)); },
       std::nullopt,
       {{200, "", "= ok"},
        {403, "Client user is not allowed to delete sensor types"},
        {404, "Sensor type does not exist"},
        {204, kBare}}},
  });
}

}  // namespace
}  // namespace qm::test
