// Part-type endpoints and the part-type definition file.
#include <string>

#include "api/call.hpp"
#include "api/config.hpp"
#include "api/part_type.hpp"

namespace qm::api::part_type {

// Lists kSessionRefused beside the 403 message, which the single-type calls below do not, so a
// refused session has its own entry here.
Result<std::vector<PartType>> get_all(const HttpClient& client, const Config& cfg, std::string_view token) {
  return call<std::vector<PartType>>(
      client, cfg.get_uri("part_types"), token, Method::Get, std::nullopt, {200},
      {kSessionRefused, {403, "Client user is not allowed to access part types"}}, kWithStatus);
}

// The id becomes a path segment of its own, so id 7 asks for part_types/7. The record is handed on
// without comparing its id to the one asked for.
Result<PartType> get(const HttpClient& client, const Config& cfg, std::string_view token, int32_t id) {
  return call<PartType>(
      client, cfg.get_uri({"part_types", std::to_string(id)}), token, Method::Get, std::nullopt, {200},
      {{403, "Client user is not allowed to access part type"}, {404, "Part type does not exist"}},
      kWithStatus);
}

// Success is 201, not 200. A 409 is an error here, unlike project creation, which may adopt the
// record the server already holds.
Result<PartType> create(const HttpClient& client, const Config& cfg, std::string_view token,
                        const NewPartType& part_type) {
  return call<PartType>(client, cfg.get_uri("part_types"), token, Method::Post, to_json(part_type), {201},
                        {{400, "Client sent incorrect data"},
                         {403, "Client user is not allowed to create part types"},
                         {409, "Part type already exists"}},
                        kBare);
}

// A 404 counts as failure, so removing an id the server no longer knows is reported as an error,
// not as done.
Status rm(const HttpClient& client, const Config& cfg, std::string_view token, int32_t id) {
  return call<void>(
      client, cfg.get_uri({"part_types", std::to_string(id)}), token, Method::Delete, std::nullopt, {200},
      {{403, "Client user is not allowed to delete part types"}, {404, "Part type does not exist"}}, kBare);
}

// For id 7 the path is part_types/7/info_keys, and the body is read as a plain array of strings.
Result<std::vector<std::string>> get_info_keys(const HttpClient& client, const Config& cfg,
                                               std::string_view token, int32_t id) {
  return call<std::vector<std::string>>(
      client, cfg.get_uri({"part_types", std::to_string(id), "info_keys"}), token, Method::Get, std::nullopt,
      {200},
      {{403, "Client user is not allowed to access part type info keys"}, {404, "Part type does not exist"}},
      kWithStatus);
}

// Writes through the same field list that read_def_file_text reads by, so both agree on the keys.
std::string def_file_text(const NewPartType& part_type) {
  return json::to_text(part_type, json::Writer::Style::Pretty);
}

// Takes the text itself, not a path; opening the file is up to the caller, and a parse failure
// comes back in the Result.
Result<NewPartType> read_def_file_text(std::string_view text) {
  return json::from_text<NewPartType>(text);
}

}  // namespace qm::api::part_type
