#pragma once
// Part-type records: the server's PartType and the creation body / definition file NewPartType.
// Readers: json::from_text<PartType>(body), json::from_text<std::vector<PartType>>(body),
// json::from_text<NewPartType>(file_text).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
void json_write(json::Writer& w, const PartType& x);

// JSON keys "name" and "info_keys" (snake_case, unlike PartType).
struct NewPartType {
  std::string name;
  std::vector<std::string> info_keys;
  bool operator==(const NewPartType&) const = default;
};
bool json_read(json::Reader& r, json::Value& v, NewPartType& out);
void json_write(json::Writer& w, const NewPartType& x);

}  // namespace qm::api
