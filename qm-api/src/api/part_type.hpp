#pragma once
// Part-type records: the server's PartType and the creation body / definition file NewPartType.
// Readers: json::from_text<PartType>(body), json::from_text<std::vector<PartType>>(body),
// json::from_text<NewPartType>(file_text).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "json/fwd.hpp"

namespace qm::api {

struct PartType {
  int32_t id = 0;
  std::string name;
  int32_t total = 0;
  std::optional<int32_t> parentId;
  std::vector<std::string> infoKeys;
  bool operator==(const PartType&) const = default;
};
bool json_read(json::Reader& r, json::Value& v, PartType& out);
bool json_read(json::Reader& r, json::Cursor& c, PartType& out);
void json_write(json::Writer& w, const PartType& x);

// JSON keys "name" and "info_keys" (snake_case, unlike PartType).
struct NewPartType {
  std::string name;
  std::vector<std::string> info_keys;
  bool operator==(const NewPartType&) const = default;
};
bool json_read(json::Reader& r, json::Value& v, NewPartType& out);
bool json_read(json::Reader& r, json::Cursor& c, NewPartType& out);
void json_write(json::Writer& w, const NewPartType& x);

}  // namespace qm::api

// ---- endpoints (api/part_type_endpoints.cpp) ----
namespace qm::api {
class HttpClient;
struct Config;
}  // namespace qm::api

namespace qm::api::part_type {

Result<std::vector<PartType>> get_all(const HttpClient& client, const Config& cfg, std::string_view token);
Result<PartType> get(const HttpClient& client, const Config& cfg, std::string_view token, int32_t id);
Result<PartType> create(const HttpClient& client, const Config& cfg, std::string_view token,
                        const NewPartType& part_type);
Status rm(const HttpClient& client, const Config& cfg, std::string_view token, int32_t id);
Result<std::vector<std::string>> get_info_keys(const HttpClient& client, const Config& cfg,
                                               std::string_view token, int32_t id);

// The definition file's text: pretty JSON with a two-space indent and no final line break.
std::string def_file_text(const NewPartType& part_type);
// Reads a definition file's text: exactly one NewPartType object, white space around it allowed.
Result<NewPartType> read_def_file_text(std::string_view text);

}  // namespace qm::api::part_type
