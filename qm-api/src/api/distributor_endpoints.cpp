// Distributor endpoints and their request bodies.
#include <string>

#include "api/call.hpp"
#include "api/config.hpp"
#include "api/distributor.hpp"
#include "core/utf8.hpp"

namespace qm::api::distributor {

namespace {

// Builds the URI, JSON body and expected statuses for requests on distributors, their parts and
// their field mappings, and hands them to call, which yields a typed result or an error. The field
// templates at the top set the JSON keys of the request bodies, and the small URI helpers keep the
// path layout in one place. Sync differs: it uses send directly and returns the answer's text
// unparsed. No state is kept between requests, since client, configuration and token come from the
// caller each time.
template <class S, class V>
void new_distributor_fields(S& s, V& v) {
  v("name", s.name);
  v("plugin", s.plugin);
}

// All three fields carry omit_if_none, so an edit holds only the keys that were set. With just
// plugin_enabled set, the body has pluginEnabled and neither of the other two. A field added here
// without the mark would no longer be left out when unset.
template <class S, class V>
void edit_distributor_fields(S& s, V& v) {
  v("partTypes", s.part_types, json::omit_if_none);
  v("plugin", s.plugin, json::omit_if_none);
  v("pluginEnabled", s.plugin_enabled, json::omit_if_none);
}

template <class S, class V>
void new_dist_part_fields(S& s, V& v) {
  v("distName", s.dist_name);
  v("distPn", s.dist_pn);
  v("ptype", s.ptype);
  v("partIpn", s.part_ipn);
  v("prices", s.prices);
}

// Serves both EditFieldMappingRequest and NewFieldMap, so a key renamed or added here changes the
// create and the edit body together.
template <class S, class V>
void field_mapping_fields(S& s, V& v) {
  v("ptype", s.ptype);
  v("distFieldName", s.dist_field_name);
  v("qmFieldName", s.qm_field_name);
}

// Carries only ptype and distFieldName, the pair that tells which mapping to delete; the target
// name qmFieldName is not needed for that.
template <class S, class V>
void delete_field_map_fields(S& s, V& v) {
  v("ptype", s.ptype);
  v("distFieldName", s.dist_field_name);
}

std::string dist_uri(const Config& cfg, int32_t id) {
  return cfg.get_uri({"distributors", std::to_string(id)});
}

// The tail is passed as one path segment: id 7 with "parts" gives the segments distributors, 7,
// parts. Deeper paths list their segments themselves, as part_uri does. The strings made by
// to_string live only until the return expression ends.
std::string dist_uri(const Config& cfg, int32_t id, std::string_view tail) {
  return cfg.get_uri({"distributors", std::to_string(id), tail});
}

// Distributor ids are 32-bit but part ids 64-bit, so a part id such as 5000000000 must not be
// narrowed on its way here.
std::string part_uri(const Config& cfg, int32_t id, int64_t part_id) {
  return cfg.get_uri({"distributors", std::to_string(id), "parts", std::to_string(part_id)});
}

}  // namespace

// Ties each body type to the template that lists its keys; the to_json calls below rely on these
// pairings. A new body type needs its own line here.
QM_JSON_RECORD(NewDistributor, new_distributor_fields)
QM_JSON_RECORD(EditDistributor, edit_distributor_fields)
QM_JSON_RECORD(NewDistPart, new_dist_part_fields)
QM_JSON_RECORD(EditFieldMappingRequest, field_mapping_fields)
QM_JSON_RECORD(NewFieldMap, field_mapping_fields)
QM_JSON_RECORD(DeleteFieldMapRequest, delete_field_map_fields)

Result<std::vector<Distributor>> get_all(const HttpClient& client, const Config& cfg,
                                         std::string_view token) {
  // The only request here with kSessionRefused among its refusals; the others list plain status
  // and text pairs.
  return call<std::vector<Distributor>>(
      client, cfg.get_uri("distributors"), token, Method::Get, std::nullopt, {200},
      {kSessionRefused, {403, "Client user is not allowed to access distributors"}}, kWithStatus);
}

Result<Distributor> get(const HttpClient& client, const Config& cfg, std::string_view token, int32_t id) {
  return call<Distributor>(
      client, dist_uri(cfg, id), token, Method::Get, std::nullopt, {200},
      {{403, "Client user is not allowed to access distributor"}, {404, "Distributor does not exist"}},
      kWithStatus);
}

Result<Distributor> create(const HttpClient& client, const Config& cfg, std::string_view token,
                           const NewDistributor& distributor) {
  // Creating requests in this namespace expect 201, not 200. Creates and deletes pass kBare, while
  // reads, edits and the sync pass kWithStatus, so keep to that split when adding an endpoint.
  return call<Distributor>(client, cfg.get_uri("distributors"), token, Method::Post, to_json(distributor),
                           {201},
                           {{400, "Client sent incorrect data"},
                            {403, "Client user is not allowed to create distributors"},
                            {409, "Distributor already exists"}},
                           kBare);
}

Result<Distributor> edit(const HttpClient& client, const Config& cfg, std::string_view token, int32_t id,
                         const EditDistributor& changes) {
  return call<Distributor>(client, dist_uri(cfg, id), token, Method::Put, to_json(changes), {200},
                           {{400, "Client sent incorrect data"},
                            {403, "Client user is not allowed to edit distributors"},
                            {404, "Distributor does not exist"}},
                           kWithStatus);
}

Status rm(const HttpClient& client, const Config& cfg, std::string_view token, int32_t id) {
  return call<void>(
      client, dist_uri(cfg, id), token, Method::Delete, std::nullopt, {200},
      {{403, "Client user is not allowed to delete distributors"}, {404, "Distributor does not exist"}},
      kBare);
}

// Written out by hand because the answer is plain text for the caller, not JSON to be parsed into
// a type. The POST has no body: the distributor id in the path says all that is needed.
Result<std::string> trigger_sync(const HttpClient& client, const Config& cfg, std::string_view token,
                                 int32_t id) {
  auto res = send(client, dist_uri(cfg, id, "sync"), token, Method::Post);
  // The error is moved on whole, so its kind and its maybe_done mark still reach the caller.
  if (!res) return tl::unexpected(std::move(res.error()));
  // Past this check the server has accepted the sync, which is why an unreadable body is reported
  // through maybe_done: a caller that simply tried again could start a second sync.
  if (res->status == 200) {
    // The answer is not interpreted, but it is handed on whole or not at all.
    if (!is_valid_utf8(res->body))
      return tl::unexpected(maybe_done(Error("Error reading response: the body is not valid UTF-8")));
    return res->body;
  }
  // Reached by any status other than 200, so a 202 or 204 counts as a failure too.
  return tl::unexpected(failure(
      *res, {{403, "Client user is not allowed to trigger sync"}, {404, "Distributor does not exist"}},
      kWithStatus));
}

Result<std::vector<DistPart>> get_all_parts(const HttpClient& client, const Config& cfg,
                                            std::string_view token, int32_t id) {
  return call<std::vector<DistPart>>(
      client, dist_uri(cfg, id, "parts"), token, Method::Get, std::nullopt, {200},
      {{403, "Client user is not allowed to access distributor parts"}, {404, "Distributor does not exist"}},
      kWithStatus);
}

Result<DistPart> get_part(const HttpClient& client, const Config& cfg, std::string_view token, int32_t id,
                          int64_t part_id) {
  return call<DistPart>(client, part_uri(cfg, id, part_id), token, Method::Get, std::nullopt, {200},
                        {{403, "Client user is not allowed to access distributor part"},
                         {404, "Distributor part does not exist"}},
                        kWithStatus);
}

Result<DistPart> new_part(const HttpClient& client, const Config& cfg, std::string_view token, int32_t id,
                          const NewDistPart& part) {
  // Posts to the same URI that get_all_parts reads; only the method, the body and the expected 201
  // differ.
  return call<DistPart>(
      client, dist_uri(cfg, id, "parts"), token, Method::Post, to_json(part), {201},
      {{400, "Client sent incorrect data"}, {403, "Client user is not allowed to create distributor parts"}},
      kBare);
}

Status rm_part(const HttpClient& client, const Config& cfg, std::string_view token, int32_t id,
               int64_t part_id) {
  return call<void>(client, part_uri(cfg, id, part_id), token, Method::Delete, std::nullopt, {200},
                    {{403, "Client user is not allowed to delete distributor parts"},
                     {404, "Distributor part does not exist"}},
                    kBare);
}

Result<std::vector<DiscoveryResult>> discover_fields(const HttpClient& client, const Config& cfg,
                                                     std::string_view token, int32_t id) {
  return call<std::vector<DiscoveryResult>>(
      client, dist_uri(cfg, id, "discover-fields"), token, Method::Get, std::nullopt, {200},
      {{403, "Client user is not allowed to discover fields"}, {404, "Distributor does not exist"}},
      kWithStatus);
}

Result<std::vector<FieldMap>> get_field_mappings(const HttpClient& client, const Config& cfg,
                                                 std::string_view token, int32_t id) {
  return call<std::vector<FieldMap>>(
      client, dist_uri(cfg, id, "field-mappings"), token, Method::Get, std::nullopt, {200},
      {{403, "Client user is not allowed to access field mappings"}, {404, "Distributor does not exist"}},
      kWithStatus);
}

Result<std::vector<FieldMap>> get_field_mappings_by_ptype(const HttpClient& client, const Config& cfg,
                                                          std::string_view token, int32_t id,
                                                          int32_t ptype_id) {
  // Builds its four segments directly, as dist_uri takes just one tail: id 7 and part type 3 give
  // distributors, 7, field-mappings, 3. The part type is a numeric id here, whereas deleting a
  // mapping takes it as text.
  return call<std::vector<FieldMap>>(
      client, cfg.get_uri({"distributors", std::to_string(id), "field-mappings", std::to_string(ptype_id)}),
      token, Method::Get, std::nullopt, {200},
      {{403, "Client user is not allowed to access field mappings"},
       {404, "Distributor or part type does not exist"}},
      kWithStatus);
}

Result<std::vector<FieldMap>> create_field_mappings(const HttpClient& client, const Config& cfg,
                                                    std::string_view token, int32_t id,
                                                    const std::vector<NewFieldMap>& mappings) {
  // The whole vector goes out as one body in a single request, and the created mappings come back
  // as a list.
  return call<std::vector<FieldMap>>(client, dist_uri(cfg, id, "field-mappings"), token, Method::Post,
                                     to_json(mappings), {201},
                                     {{400, "Client sent incorrect data"},
                                      {403, "Client user is not allowed to create field mappings"},
                                      {404, "Distributor does not exist"}},
                                     kBare);
}

Result<FieldMap> edit_field_mapping(const HttpClient& client, const Config& cfg, std::string_view token,
                                    int32_t id, const EditFieldMappingRequest& change) {
  // The path stops at the distributor's mappings, so the body alone must tell which mapping is
  // meant, and the 404 speaks of the mapping.
  return call<FieldMap>(client, dist_uri(cfg, id, "field-mappings"), token, Method::Put, to_json(change),
                        {200},
                        {{400, "Client sent incorrect data"},
                         {403, "Client user is not allowed to edit field mappings"},
                         {404, "Field mapping does not exist"}},
                        kWithStatus);
}

Status delete_field_mapping(const HttpClient& client, const Config& cfg, std::string_view token, int32_t id,
                            std::string_view ptype, std::string_view dist_field_name) {
  // Members are filled by position and both are strings, so swapping the two arguments would
  // compile and name the wrong mapping. The views are copied into strings the body owns.
  DeleteFieldMapRequest body{std::string(ptype), std::string(dist_field_name)};
  // This DELETE needs its body: the URI names only the distributor's mappings as a whole, not the
  // one to remove.
  return call<void>(
      client, dist_uri(cfg, id, "field-mappings"), token, Method::Delete, to_json(body), {200},
      {{403, "Client user is not allowed to delete field mappings"}, {404, "Field mapping does not exist"}},
      kBare);
}

}  // namespace qm::api::distributor
