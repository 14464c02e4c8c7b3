#pragma once
// Project endpoints: create, read, edit and remove projects, batch reads, and project versions.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/batch.hpp"
#include "core/error.hpp"
#include "prjs/prj.hpp"

namespace qm::api {
class HttpClient;
struct Config;
}  // namespace qm::api

namespace qm::api::prj {

// A project the server already holds (409) is returned as success when it has the same name.
Result<prjs::Prj> create(const HttpClient& client, const Config& cfg, std::string_view token,
                         const prjs::Prj& project);
// The project, checked to be the one asked for.
Result<prjs::Prj> get(const HttpClient& client, const Config& cfg, std::string_view token, int64_t ipn);
bool check_exists(const HttpClient& client, const Config& cfg, std::string_view token, int64_t ipn);
// Edits the project named by its own ipn.
Status edit(const HttpClient& client, const Config& cfg, std::string_view token, const prjs::Prj& project);
Status rm(const HttpClient& client, const Config& cfg, std::string_view token, int64_t ipn);
Result<std::vector<prjs::Prj>> get_all(const HttpClient& client, const Config& cfg, std::string_view token);
// A refused session (401) is an error of kind Auth.
Result<BatchResponse<prjs::Prj, int32_t>> get_many(const HttpClient& client, const Config& cfg,
                                                   std::string_view token, const std::vector<int32_t>& ipns);
Result<prjs::PrjVersion> get_version(const HttpClient& client, const Config& cfg, std::string_view token,
                                     int64_t ipn, std::string_view version);
Result<std::vector<prjs::PrjVersion>> get_all_versions(const HttpClient& client, const Config& cfg,
                                                       std::string_view token, int64_t ipn);
// Sends the version whole, under its own name. A version the server already holds (409) is returned as
// success when it has the same name.
Result<prjs::PrjVersion> new_version(const HttpClient& client, const Config& cfg, std::string_view token,
                                     const prjs::PrjVersion& version, int64_t ipn);
// Removes the version, then reads the project again: the result is that read's.
Result<prjs::Prj> rm_version(const HttpClient& client, const Config& cfg, std::string_view token, int64_t ipn,
                             std::string_view version);
Result<BatchResponse<prjs::PrjVersion, VersionKey>> get_many_versions(const HttpClient& client,
                                                                      const Config& cfg,
                                                                      std::string_view token,
                                                                      const std::vector<VersionKey>& keys);

}  // namespace qm::api::prj
