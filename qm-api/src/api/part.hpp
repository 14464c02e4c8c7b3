#pragma once
// Part endpoints: create, read, edit and remove parts of a part type, batch reads, the search by
// manufacturer part number, alternates, distributor offers and stock history.
//
//     api::HttpClient client;
//     auto part = api::part::get(client, cfg, token, "Resistor", 12);   // checked: ipn 12 of "Resistor"
//
// Part-type names and manufacturer part numbers are single path segments: "a/b" stays one segment.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/batch.hpp"
#include "api/distributor.hpp"
#include "core/error.hpp"
#include "json/fwd.hpp"
#include "parts/history.hpp"
#include "parts/part.hpp"

namespace qm::api {
class HttpClient;
struct Config;
}  // namespace qm::api

namespace qm::api::part {

// Body of the alternate link's creation.
struct NewPartAlternate {
  int64_t alt_ipn = 0;
  bool symmetric = false;
  bool operator==(const NewPartAlternate&) const = default;
};
bool json_read(json::Reader& r, json::Value& v, NewPartAlternate& out);
bool json_read(json::Reader& r, json::Cursor& c, NewPartAlternate& out);
void json_write(json::Writer& w, const NewPartAlternate& x);

// Body of the alternate link's removal.
struct DeletePartAlternate {
  bool symmetric = false;
  bool operator==(const DeletePartAlternate&) const = default;
};
bool json_read(json::Reader& r, json::Value& v, DeletePartAlternate& out);
bool json_read(json::Reader& r, json::Cursor& c, DeletePartAlternate& out);
void json_write(json::Writer& w, const DeletePartAlternate& x);

// [part-type name, ipn] as the batch request sends it (the number without a sign).
using PartRequestKey = std::pair<std::string, uint64_t>;

// Creates the part under its own part type. A part the server already holds (409) is returned as
// success when it is the same part (same part type and manufacturer part number).
Result<parts::Part> create(const HttpClient& client, const Config& cfg, std::string_view token,
                           const parts::Part& part);
// The part, checked to be the one asked for (ipn first, then part type).
Result<parts::Part> get(const HttpClient& client, const Config& cfg, std::string_view token,
                        std::string_view ptype, int64_t ipn);
// Whether `get` succeeds.
bool check_exists(const HttpClient& client, const Config& cfg, std::string_view token, std::string_view ptype,
                  int64_t ipn);
// Edits the part named by its own part type and ipn.
Status edit(const HttpClient& client, const Config& cfg, std::string_view token, const parts::Part& part);
// Removes the part; the server must confirm the same ipn.
Status rm(const HttpClient& client, const Config& cfg, std::string_view token, std::string_view ptype,
          int64_t ipn);
// The message of a part list answered 404, which a server gives for a part type without parts.
inline constexpr std::string_view kNoPartsFound = "No parts found";
// The type's parts, and many parts at once: a refused session (401) is an error of kind Auth.
Result<std::vector<parts::Part>> get_all(const HttpClient& client, const Config& cfg, std::string_view token,
                                         std::string_view ptype);
Result<BatchResponse<parts::Part, PartKey>> get_many(const HttpClient& client, const Config& cfg,
                                                     std::string_view token,
                                                     const std::vector<PartRequestKey>& keys);
// No match (404) is an empty list.
Result<std::vector<parts::Part>> search_by_mpn(const HttpClient& client, const Config& cfg,
                                               std::string_view token, std::string_view mpn);
// The part types' names, in the server's order.
Result<std::vector<std::string>> get_all_ptypes(const HttpClient& client, const Config& cfg,
                                                std::string_view token);
Result<std::vector<int64_t>> get_alternates(const HttpClient& client, const Config& cfg,
                                            std::string_view token, std::string_view ptype, int64_t ipn);
Status add_alternate(const HttpClient& client, const Config& cfg, std::string_view token,
                     std::string_view ptype, int64_t ipn, int64_t alt_ipn, bool symmetric);
Status rm_alternate(const HttpClient& client, const Config& cfg, std::string_view token,
                    std::string_view ptype, int64_t ipn, int64_t alt_ipn, bool symmetric);
Result<std::vector<distributor::DistPart>> get_distributors(const HttpClient& client, const Config& cfg,
                                                            std::string_view token, std::string_view ptype,
                                                            int64_t ipn);
Result<parts::history::PartStockHistory> get_stock_history(const HttpClient& client, const Config& cfg,
                                                           std::string_view token, std::string_view ptype,
                                                           int64_t ipn);

}  // namespace qm::api::part
