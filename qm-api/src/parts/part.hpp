#pragma once
// A catalogue part, the body that creates one, and the checks and searches over its information fields.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/datetime.hpp"
#include "core/error.hpp"
#include "json/fwd.hpp"
#include "lifecycle/lifecycle.hpp"
#include "parts/dist_part.hpp"

namespace qm::parts {

struct Part;

// A part as sent to the server to create it: without the fields the server assigns.
struct NewPart {
  Lifecycle lifecycle{};
  std::string ptype;
  std::string mpn;
  std::string mfg;
  std::optional<std::string> prj_version;
  std::optional<int64_t> prj_ipn;
  std::unordered_map<std::string, DistPart> dist;
  std::unordered_map<std::string, std::string> info;

  // Drops the part's number, quantity, times and alternates.
  static NewPart from(Part part);
  // Compact text of a one-element array holding this record.
  std::string to_json() const;

  bool operator==(const NewPart&) const = default;
};

// One information field as a search result.
struct Info {
  std::string key;
  std::string value;
  bool operator==(const Info&) const = default;
};

struct SearchPartInfoKey {
  std::string query;
};
struct SearchPartInfoValue {
  std::string query;
};

struct Part {
  int64_t ipn = 0;  // unique within the part type; 0 before the server assigns it
  int64_t q = 0;    // stock quantity
  Lifecycle lifecycle{};
  std::string ptype;
  std::string mpn;
  std::string mfg;
  std::optional<std::string> prj_version;  // set for parts that a project produces
  std::optional<int64_t> prj_ipn;
  DateTime time_created;
  DateTime time_modified;
  std::vector<int64_t> alternates;                    // in the order added
  std::unordered_map<std::string, DistPart> dist;     // offers by distributor name
  std::unordered_map<std::string, std::string> info;  // information key -> value

  // Note the order: the manufacturer comes before the manufacturer part number.
  static Part create(int64_t ipn, int64_t q, Lifecycle lifecycle, std::string ptype, std::string mfg,
                     std::string mpn);
  // A part not yet created on the server (ipn 0, q 0), timestamped now.
  static Part from(NewPart np);
  Part clone() const { return *this; }

  // Identity order: by part type (bytes), then ipn. Coarser than equality.
  std::weak_ordering cmp(const Part& o) const;
  std::partial_ordering partial_cmp(const Part& o) const { return cmp(o); }
  bool operator==(const Part&) const = default;

  void add_info(std::string key, std::string value);
  void rm_info(std::string_view key);
  std::optional<std::string> get_info(std::string_view key) const;
  std::vector<std::pair<std::string, std::string>> get_all_info() const;
  std::vector<std::string> get_all_info_keys() const;

  // Appends unless already listed.
  void add_alternate(int64_t ipn);
  // Removes every occurrence.
  void rm_alternate(int64_t ipn);

  // Stores the offer under the name, replacing any offer there; the offer's own name is left as is.
  void add_dist(std::string name, DistPart offer);
  void rm_dist(std::string_view name);
  std::optional<DistPart> get_dist(std::string_view name) const;
  // Both fail and change nothing when no offer is stored under the name; add_dist_price also for a
  // price that has no decimal (NaN, infinite, out of range).
  Status add_dist_price(std::string_view name, int64_t quantity, double price);
  Status rm_dist_price(std::string_view name, int64_t quantity);

  // Price queries across the offers. Offers that cannot be priced (no breaks, a break below quantity 1,
  // an overflowing product) are skipped; none when no offer remains.
  //
  // Lowest total for the quantity, rounded up to each offer's minimum order quantity.
  std::optional<double> get_pb(int64_t quantity) const;
  // The same over the one offer stored under the name.
  std::optional<double> get_pb_dist(std::string_view name, int64_t quantity) const;
  // Lowest (total price, order quantity) with each offer's optimal break.
  std::optional<std::pair<double, int64_t>> get_best_pb(int64_t quantity) const;
  // Name of the offer with the lowest price for the quantity.
  std::optional<std::string> get_best_pb_distname(int64_t quantity) const;
  // Name and minimum order quantity of the offer with the smallest one; offers without breaks are skipped.
  std::optional<std::pair<std::string, int64_t>> get_moq() const;

  // Fields whose key, or value, contains the query (bytes, case-sensitive), in get_all_info order.
  std::vector<Info> search(const SearchPartInfoKey& query) const;
  std::vector<Info> search(const SearchPartInfoValue& query) const;

  // Compact text of a one-element array holding this part.
  std::string to_json() const;
  // The first part of a JSON array of parts; every element must be a valid part.
  static Result<Part> from_json(std::string_view text);
};

// Problems found in a part's information fields: field name -> message.
struct PartValidationResult {
  std::unordered_map<std::string, std::string> fields;

  std::vector<std::string> error_fields() const;
  std::optional<std::string> get_field_error(std::string_view name) const;
};

// Checks the part's information keys against its part type's keys: "missing required field" for each
// required key the part lacks, "unexpected field" for each key not required. None when all match.
std::optional<PartValidationResult> validate_info_keys(const Part& part,
                                                       const std::vector<std::string>& required);

// The quantity to order for `quantity` when orders come in whole multiples of `moq` (at least 1):
// `moq` for any quantity below it, otherwise the quantity rounded up to the next multiple (unchanged
// when it is one). None on overflow.
std::optional<int64_t> round_to_moq(int64_t quantity, int64_t moq);

// The orders of the sorts below, each first by part type (bytes): then ipn, manufacturer, part number,
// or lifecycle and ipn.
bool less_ipn(const Part& a, const Part& b);
bool less_mfg(const Part& a, const Part& b);
bool less_mpn(const Part& a, const Part& b);
bool less_status(const Part& a, const Part& b);

// Stable ascending sorts, each first by part type.
std::vector<Part> sort_ipn(std::vector<Part> parts);
std::vector<Part> sort_mfg(std::vector<Part> parts);
std::vector<Part> sort_mpn(std::vector<Part> parts);
std::vector<Part> sort_status(std::vector<Part> parts);  // then lifecycle, then ipn

bool json_read(json::Reader& r, json::Value& v, Part& out);
bool json_read(json::Reader& r, json::Cursor& c, Part& out);
void json_write(json::Writer& w, const Part& in);
bool json_read(json::Reader& r, json::Value& v, NewPart& out);
bool json_read(json::Reader& r, json::Cursor& c, NewPart& out);
void json_write(json::Writer& w, const NewPart& in);

}  // namespace qm::parts
