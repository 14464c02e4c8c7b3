#pragma once
// BOM endpoints: create, read, edit and remove BOMs, batch reads, and BOM versions.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/batch.hpp"
#include "boms/bom.hpp"
#include "core/error.hpp"

namespace qm::api {
class HttpClient;
struct Config;
}  // namespace qm::api

namespace qm::api::bom {

// Sends the BOM's name and project number. A BOM that already exists is a failure.
Result<boms::Bom> create(const HttpClient& client, const Config& cfg, std::string_view token,
                         const boms::Bom& bom);
// The BOM, checked to be the one asked for.
Result<boms::Bom> get(const HttpClient& client, const Config& cfg, std::string_view token, int64_t ipn);
bool check_exists(const HttpClient& client, const Config& cfg, std::string_view token, int64_t ipn);
// Edits the BOM named by its own ipn (name and project number).
Status edit(const HttpClient& client, const Config& cfg, std::string_view token, const boms::Bom& bom);
Status rm(const HttpClient& client, const Config& cfg, std::string_view token, int64_t ipn);
Result<std::vector<boms::Bom>> get_all(const HttpClient& client, const Config& cfg, std::string_view token);
// A refused session (401) is an error of kind Auth.
Result<BatchResponse<boms::Bom, int32_t>> get_many(const HttpClient& client, const Config& cfg,
                                                   std::string_view token, const std::vector<int32_t>& ipns);
Result<boms::BomVersion> get_version(const HttpClient& client, const Config& cfg, std::string_view token,
                                     int64_t ipn, std::string_view version);
Result<std::vector<boms::BomVersion>> get_all_versions(const HttpClient& client, const Config& cfg,
                                                       std::string_view token, int64_t ipn);
// Sends the version whole, under its own name.
Result<boms::BomVersion> new_version(const HttpClient& client, const Config& cfg, std::string_view token,
                                     const boms::BomVersion& version, int64_t ipn);
// Removes the version, then reads the BOM again: the result is that read's.
Result<boms::Bom> rm_version(const HttpClient& client, const Config& cfg, std::string_view token, int64_t ipn,
                             std::string_view version);
Result<BatchResponse<boms::BomVersion, VersionKey>> get_many_versions(const HttpClient& client,
                                                                      const Config& cfg,
                                                                      std::string_view token,
                                                                      const std::vector<VersionKey>& keys);

}  // namespace qm::api::bom
