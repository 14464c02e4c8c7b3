// Containers (with their registration, which issues a certificate and a key), container types, sensors
// (part registration, unregistration, reset) and sensor types.
#include "api/container.hpp"
#include "api/container_type.hpp"
#include "api/sensor_type.hpp"
#include "core/base64.hpp"
#include "routes.hpp"

namespace qm::test {
namespace {

using containers::Container;
using sensors::Sensor;

// Works on any container whose elements are key and value pairs, so types, containers and sensors
// share it. Only the second half of each pair is written; the key is dropped.
template <class Map>
Reply values(const Map& m) {
  return json_list(m, [](json::Writer& w, const auto& e) { json_write(w, e.second); });
}

// A PEM-looking text for the container: enough for a client that only stores it.
std::string pem(std::string_view label, std::string_view sn) {
  // The middle line is the base64 of a fixed prefix plus the serial, so the same serial gives the
  // same text each time and no key material is involved. For one container, the certificate and
  // the key differ only in their labels.
  return "-----BEGIN " + std::string(label) + "-----\n" +
         base64::encode("quillmere test " + std::string(sn)) + "\n-----END " + std::string(label) + "-----\n";
}

// Writes the text as a JSON array of byte numbers, not as a string: a text starting with "--"
// gives 45, 45 and a line break gives 10.
void write_bytes(json::Writer& w, std::string_view text) {
  w.begin_array();
  // The unsigned type keeps bytes from 0x80 up in the range 128 to 255; where plain char is signed
  // they would widen to negative numbers.
  for (unsigned char c : text) w.uinteger(c);
  w.end_array();
}

// Reads path parameter 0 as a serial, so it fits only the routes whose first parameter is one.
// Handlers that change the container work on a copy and store that.
const Container& need_container_sn(const Call& c) {
  return need(c.state.container_by_sn(c.param(0)), 404, "Container not found");
}

const Sensor& need_sensor(const Call& c) {
  return need(c.state.sensor(c.param(0)), 404, "No sensors found");
}

void add_types(Router& r) {
  r.add("GET", "/api/v1/container_types", Access::Read,
        [](Call& c) { return values(c.state.container_types()); });

  r.add("GET", "/api/v1/container_types/:id", Access::Read, [](Call& c) {
    return json_reply(200, need(c.state.container_type(c.id_param(0)), 404, "Container type does not exist"));
  });

  r.add("POST", "/api/v1/container_types", Access::Write, [](Call& c) {
    auto body = read_body<api::NewContainerType>(c);
    // The order matters: both sides are known to lie in 1 to 65535 before they are cast, so no
    // negative number reaches size_t. The largest product, 65535 * 65535 = 4294836225, would
    // overflow a 32-bit int but fits an unsigned 32-bit size.
    if (body.productName.empty() || body.nX < 1 || body.nY < 1 || body.nX > 0xFFFF || body.nY > 0xFFFF ||
        size_t(body.nX) * size_t(body.nY) > Container::kMaxSlots)
      refuse(400, "Client sent incorrect data");
    // Registration finds a container's type by its name, so a name has to lead to one type only.
    if (c.state.container_type_by_name(body.productName)) refuse(409, "Container type already exists");
    return json_reply(201, c.state.put_container_type({0, body.productName, body.nX, body.nY}));
  });

  r.add("DELETE", "/api/v1/container_types/:id", Access::Write, [](Call& c) {
    // The id is copied out first, because the entry it is read from is gone after the removal and
    // the reply still needs the number.
    const int32_t id = need(c.state.container_type(c.id_param(0)), 404, "Container type does not exist").id;
    c.state.remove_container_type(id);
    return json_reply(200, id);
  });

  r.add("GET", "/api/v1/sensor_types", Access::Read, [](Call& c) { return values(c.state.sensor_types()); });

  r.add("GET", "/api/v1/sensor_types/:id", Access::Read, [](Call& c) {
    return json_reply(200, need(c.state.sensor_type(c.id_param(0)), 404, "Sensor type does not exist"));
  });

  r.add("POST", "/api/v1/sensor_types", Access::Write, [](Call& c) {
    auto body = read_body<api::NewSensorType>(c);
    if (body.name.empty()) refuse(400, "Client sent incorrect data");
    if (c.state.sensor_type_by_name(body.name)) refuse(409, "Sensor type already exists");
    return json_reply(201, c.state.put_sensor_type({0, body.name}));
  });

  r.add("DELETE", "/api/v1/sensor_types/:id", Access::Write, [](Call& c) {
    const int32_t id = need(c.state.sensor_type(c.id_param(0)), 404, "Sensor type does not exist").id;
    c.state.remove_sensor_type(id);
    return json_reply(200, id);
  });
}

void add_containers(Router& r) {
  r.add("GET", "/api/v1/containers", Access::Read, [](Call& c) { return values(c.state.containers()); });

  // A POST with read access: it changes nothing and uses the method only to carry the list of
  // serials in its body.
  r.add("POST", "/api/v1/containers/batch", Access::Read, [](Call& c) {
    return batch_reply<Container>(read_body<std::vector<std::string>>(c),
                                  [&](const std::string& sn) { return c.state.container_by_sn(sn); });
  });

  // This route takes the container's number, while PUT and DELETE on the same shape of path take
  // its serial.
  r.add("GET", "/api/v1/containers/:ipn", Access::Read, [](Call& c) {
    return json_reply(200, need(c.state.container(c.int_param(0)), 404, "No containers found"));
  });

  // Registration: a new container of a known type, answered with its certificate and private key.
  r.add("PUT", "/api/v1/containers", Access::Write, [](Call& c) {
    auto body = read_body<api::container::NewContainerRequest>(c);
    // The checks go from the request to the state: a malformed serial is 400, an unknown type 404,
    // a serial in use 409. Nothing is stored until Container::create has also accepted the values.
    if (!api::container::is_valid_serial(body.sn)) refuse(400, std::string(api::container::kInvalidSerial));
    const api::ContainerType& type =
        need(c.state.container_type_by_name(body.containerType), 404, "Container type does not exist");
    if (c.state.container_by_sn(body.sn)) refuse(409, "Container already registered");
    auto made =
        Container::create(type.productName, body.sn, body.location, uint16_t(type.nX), uint16_t(type.nY));
    if (!made) refuse(400, made.error().message);
    c.state.put_container(std::move(*made));
    // The certificate and the key are not part of the stored container, so the reply is written by
    // hand. The serial comes from the body, since the container itself has been moved into the
    // state.
    Reply reply{201, {}};
    json::Writer w(reply.body);
    w.begin_object();
    w.key("cert");
    write_bytes(w, pem("CERTIFICATE", body.sn));
    w.key("privkey");
    write_bytes(w, pem("PRIVATE KEY", body.sn));
    w.key("sn");
    w.string(body.sn);
    w.end_object();
    return reply;
  });

  r.add("PUT", "/api/v1/containers/:sn", Access::Write, [](Call& c) {
    // Parsed as plain JSON so that a missing location can be told from an empty one: {} keeps the
    // old location, {"location":""} clears it, and {"location":5} or [] is refused.
    auto body = json::parse(c.body);
    // Points into the parsed body, which must therefore stay alive and unchanged until the
    // location has been copied.
    const json::Value* location = body && body->is_object() ? body->find("location") : nullptr;
    if (!body || !body->is_object() || (location && !location->is_string()))
      refuse(400, "Client sent incorrect data");
    Container container = need_container_sn(c);
    if (location) container.location = location->as_string();
    return json_reply(200, c.state.put_container(std::move(container)));
  });

  r.add("DELETE", "/api/v1/containers/:sn", Access::Write, [](Call& c) {
    c.state.remove_container(need_container_sn(c).ipn);
    return json_reply(200, std::string("Container removed"));
  });
}

void add_sensors(Router& r) {
  r.add("GET", "/api/v1/sensors", Access::Read, [](Call& c) { return values(c.state.sensors()); });

  // The path of this route also fits the POST pattern with :sn below. The literal path is added
  // first; keep that order unless the router is known to prefer literals.
  r.add("POST", "/api/v1/sensors/batch", Access::Read, [](Call& c) {
    return batch_reply<Sensor>(read_body<std::vector<std::string>>(c),
                               [&](const std::string& sn) { return c.state.sensor(sn); });
  });

  r.add("GET", "/api/v1/sensors/:sn", Access::Read, [](Call& c) { return json_reply(200, need_sensor(c)); });

  // Registers a part on the sensor, with its quantity when given.
  r.add("POST", "/api/v1/sensors/:sn", Access::Write, [](Call& c) {
    auto body = read_body<sensors::SensorPartRegister>(c);
    Sensor s = need_sensor(c);
    // A missing part is 400 and not 404, which on this route stands for an unknown sensor.
    need(c.state.part(body.ptype, body.ipn), 400, "Part does not exist");
    s.assign_part(body.ptype, body.ipn);
    c.state.put_sensor(std::move(s));
    // Reported once the assignment is stored, so the state already knows which part the quantity
    // belongs to. The test is for presence, so a given 0 is reported too.
    if (body.q) c.state.report_quantity(c.param(0), *body.q);
    // Read from the state again: the local copy was moved away, and the report came after it was
    // stored.
    return json_reply(201, *c.state.sensor(c.param(0)));
  });

  // Unregisters the part; the body is the sensor's serial as a JSON string.
  r.add("PUT", "/api/v1/sensors/:sn", Access::Write, [](Call& c) {
    auto sn = json::from_text<std::string>(c.body);
    // The body must repeat the path's serial: for the path's ab, the body "ab" with its quotes
    // passes, while a bare ab is not JSON and gives 400.
    if (!sn || *sn != c.param(0)) refuse(400, "Client sent incorrect data");
    Sensor s = need_sensor(c);
    s.unassign_part();
    return json_reply(201, c.state.put_sensor(std::move(s)));
  });

  // Reset: the quantity goes back to 0; the part stays registered.
  r.add("DELETE", "/api/v1/sensors/:sn", Access::Write, [](Call& c) {
    // Called only for its refusal: an unknown serial ends here with 404, so the lookup that is
    // dereferenced for the reply finds a sensor.
    need_sensor(c);
    c.state.report_quantity(c.param(0), 0);
    return json_reply(201, *c.state.sensor(c.param(0)));
  });
}

}  // namespace

void add_inventory_routes(Router& r) {
  add_types(r);
  add_containers(r);
  add_sensors(r);
}

}  // namespace qm::test
