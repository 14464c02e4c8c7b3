// Container-type registry endpoints.
#include <optional>
#include <string>

#include "api/call.hpp"
#include "api/container_type.hpp"
#include "json/record.hpp"

namespace qm::api {

namespace {
// Lists no id, unlike ContainerType: the number is known only from the answer to the creation.
template <class S, class V>
void new_container_type_fields(S& s, V& v) {
  v("productName", s.productName);
  v("nX", s.nX);
  v("nY", s.nY);
}
}  // namespace

QM_JSON_RECORD(NewContainerType, new_container_type_fields)

namespace container_type {

Result<std::vector<ContainerType>> get_all(const HttpClient& client, const Config& cfg,
                                           std::string_view token) {
  // The path is fixed text, so it takes the overload that skips encoding.
  return call<std::vector<ContainerType>>(
      client, cfg.get_uri("container_types"), token, Method::Get, std::nullopt, {200},
      {{403, "Client user is not allowed to access container types"}}, kWithStatus);
}

Result<ContainerType> get(const HttpClient& client, const Config& cfg, std::string_view token, int32_t id) {
  // The braces pick the segment-list overload: id 7 ends the URI in "container_types/7".
  return call<ContainerType>(
      client, cfg.get_uri({"container_types", std::to_string(id)}), token, Method::Get, std::nullopt, {200},
      {{403, "Client user is not allowed to access container type"}, {404, "Container type does not exist"}},
      kWithStatus);
}

Result<ContainerType> create(const HttpClient& client, const Config& cfg, std::string_view token,
                             const NewContainerType& type) {
  // Success is 201 here, while the other calls in this namespace expect 200. The answer is read as
  // a full ContainerType, which is how the caller learns the new id. A 409 has its own text, so a
  // clash with an existing type can be told from bad data (400).
  return call<ContainerType>(client, cfg.get_uri("container_types"), token, Method::Post, to_json(type),
                             {201},
                             {{400, "Client sent incorrect data"},
                              {403, "Client user is not allowed to create container types"},
                              {409, "Container type already exists"}},
                             kBare);
}

Status rm(const HttpClient& client, const Config& cfg, std::string_view token, int32_t id) {
  // The void result leaves the caller a bare Status, with no record to read. Deleting an id the
  // server no longer knows, answered with 404, is an error and not a silent success.
  return call<void>(
      client, cfg.get_uri({"container_types", std::to_string(id)}), token, Method::Delete, std::nullopt,
      {200},
      {{403, "Client user is not allowed to delete container types"}, {404, "Container type does not exist"}},
      kBare);
}

}  // namespace container_type
}  // namespace qm::api
