#pragma once
// Container-type record. Reader: json::from_text<ContainerType>(body) or a std::vector of them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/config.hpp"
#include "api/http_client.hpp"
#include "core/error.hpp"
#include "json/fwd.hpp"

namespace qm::api {

struct ContainerType {
  int32_t id = 0;
  std::string productName;
  int32_t nX = 0;
  int32_t nY = 0;
  bool operator==(const ContainerType&) const = default;
};
bool json_read(json::Reader& r, json::Value& v, ContainerType& out);
bool json_read(json::Reader& r, json::Cursor& c, ContainerType& out);
void json_write(json::Writer& w, const ContainerType& x);

// Body of a container-type creation: {"productName","nX","nY"}.
struct NewContainerType {
  std::string productName;
  int32_t nX = 0;
  int32_t nY = 0;
};
bool json_read(json::Reader& r, json::Value& v, NewContainerType& out);
bool json_read(json::Reader& r, json::Cursor& c, NewContainerType& out);
void json_write(json::Writer& w, const NewContainerType& x);

// The server's registry of container types. Every call sends the session token.
namespace container_type {
Result<std::vector<ContainerType>> get_all(const HttpClient& client, const Config& cfg,
                                           std::string_view token);
Result<ContainerType> get(const HttpClient& client, const Config& cfg, std::string_view token, int32_t id);
Result<ContainerType> create(const HttpClient& client, const Config& cfg, std::string_view token,
                             const NewContainerType& type);
Status rm(const HttpClient& client, const Config& cfg, std::string_view token, int32_t id);
}  // namespace container_type

}  // namespace qm::api
