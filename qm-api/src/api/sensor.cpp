// Sensor endpoints.
#include "api/sensor.hpp"

#include <string>

#include "api/batch_json.hpp"
#include "api/call.hpp"
#include "core/quote.hpp"
#include "json/record.hpp"

namespace qm::api::sensor {

namespace {

// A change of a sensor succeeds only with 201 and answers the sensor's new state.
Result<Sensor> change(const HttpClient& client, const Config& cfg, std::string_view token,
                      std::string_view sn, Method method, std::optional<std::string_view> body,
                      std::string_view forbidden) {
  // The 403 text is the one message that differs between the three callers, so it is a parameter.
  // The 400 and 409 texts are shared: an unregister that meets a 409 reports the same words as a
  // registration.
  return call<Sensor>(client, cfg.get_uri({"sensors", sn}), token, method, body, {201},
                      {{400, "Client sent incorrect data"},
                       {403, forbidden},
                       {409, "Sensor may exist, but was not able to be edited"}},
                      kBare);
}

}  // namespace

Result<Sensor> get(const HttpClient& client, const Config& cfg, std::string_view token, std::string_view sn) {
  auto s = call<Sensor>(client, cfg.get_uri({"sensors", sn}), token, Method::Get, std::nullopt, {200},
                        {{400, "Client sent incorrect data"},
                         {403, "Client user is not allowed to access sensor"},
                         {404, "No sensors found"}},
                        kWithStatusThe);
  // The comparison runs only on a successful call, so an earlier error passes through unchanged.
  // It is exact: asked for "A1", an answer with "a1" is refused.
  if (s && s->sn != sn)
    return fail("Incorrect sensor was received! Received: " + quote_outside(s->sn) +
                ", expected: " + quote_outside(sn));
  return s;
}

// Folds every failure of `get` into false. A 403, a failed request and a wrong serial look the
// same as a 404, so false alone does not prove that the sensor is absent; call `get` when the
// reason matters.
bool check_exists(const HttpClient& client, const Config& cfg, std::string_view token, std::string_view sn) {
  return get(client, cfg, token, sn).has_value();
}

Result<std::vector<Sensor>> get_all(const HttpClient& client, const Config& cfg, std::string_view token) {
  // The 404 entry carries ErrorKind::NotFound so that a 404 and a 200 with an empty list reach the
  // caller as the same kind of error.
  auto list =
      call<std::vector<Sensor>>(client, cfg.get_uri("sensors"), token, Method::Get, std::nullopt, {200},
                                {{400, "Client sent incorrect data"},
                                 {403, "Client user is not allowed to access sensor"},
                                 {404, "No sensors found", Append::None, ErrorKind::NotFound},
                                 kSessionRefusedThe},
                                kWithStatusThe);
  // The server holds no sensor: a failure to the caller, yet an answer that arrived (the data store
  // tells it from a failed request by its kind).
  if (list && list->empty()) return fail("Did not receive any data from the server", ErrorKind::NotFound);
  return list;
}

Result<BatchResponse<Sensor, std::string>> get_many(const HttpClient& client, const Config& cfg,
                                                    std::string_view token,
                                                    const std::vector<std::string>& sns) {
  // The serials travel in the body as a JSON array, for example ["A1","B2"], and an empty vector
  // is still sent. Success is 200 here, not the 201 that the changes need.
  return call<BatchResponse<Sensor, std::string>>(
      client, cfg.get_uri("sensors/batch"), token, Method::Post, to_json(sns), {200},
      {{403, "Client user is not allowed to access sensors"}}, kWithStatus);
}

Result<Sensor> register_part(const HttpClient& client, const Config& cfg, std::string_view token,
                             std::string_view sn, std::string_view ptype, int64_t ipn,
                             std::optional<int64_t> q) {
  // The braces fill the fields by position, so this order must follow the struct's members. An
  // absent `q` stays an empty optional in the body record.
  SensorPartRegister body{std::string(ptype), ipn, q};
  return change(client, cfg, token, sn, Method::Post, to_json(body),
                "Client user is not allowed to register sensors");
}

// The serial goes out twice, in the path and in the body, both from the same argument, so the two
// cannot differ.
Result<Sensor> unregister(const HttpClient& client, const Config& cfg, std::string_view token,
                          std::string_view sn) {
  // The body is the serial itself, as one JSON string.
  return change(client, cfg, token, sn, Method::Put, to_json(std::string(sn)),
                "Client user is not allowed to unregister sensors");
}

// Sends no body. Although the method is DELETE, the reply must still be a 201 with a sensor in it,
// because `change` fixes both.
Result<Sensor> reset(const HttpClient& client, const Config& cfg, std::string_view token,
                     std::string_view sn) {
  // The server words a refused reset like a refused registration.
  return change(client, cfg, token, sn, Method::Delete, std::nullopt,
                "Client user is not allowed to register sensors");
}

}  // namespace qm::api::sensor
