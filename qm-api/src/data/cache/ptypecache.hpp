#pragma once
// The parts catalogue as two levels: part types by name, each with the cache of its parts by ipn.
//
//     PartTypes types(256);
//     types.init_remote_with_progress(client, cfg, token, progress);   // every type with its parts
//     types.add_inner("Resistor", part.ipn, part);                      // creates the type if unknown
//     types.select_inner("Resistor", 12);
//     auto hits = types.search_all_inner("0603");
//
// The operations named *_inner act on the parts of one named type. Those that add a part to a type that
// is not cached create the type (id -1, no information keys); the others leave an unknown type alone.
//
// As in PartCache, each server-sync operation has a static send_* half (requests only) and an apply_*
// half (this value only, with the failure lines); the plain name does both. A caller that must not hold
// the cache while it waits for the server reads what the send half needs first (`inner_ptype`,
// `get_part_type_id`, `exists`), sends, and applies the answer afterwards.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/part_type.hpp"
#include "core/error.hpp"
#include "data/cache/cache.hpp"
#include "data/cache/partcache.hpp"
#include "data/store/progress.hpp"
#include "json/fwd.hpp"
#include "parts/part.hpp"

namespace qm::data::cache {

// The catalogue as the snapshot writer sees it (PartTypes::pin), written exactly as the PartTypes.
struct PinnedPartTypes {
  std::vector<Item<std::string, PinnedPartTypeDef>> data;
};

class PartTypes {
 public:
  using Store = Cache<std::string, PartTypeDef>;
  using PartItem = Item<int64_t, parts::Part>;
  using PartAnswer = PartCache::PartAnswer;

  Store data;  // the part types in insertion order; its selection is the selected part type

  PartTypes() = default;
  explicit PartTypes(size_t capacity) : data(capacity) {}

  // Adds a type made here (id -1) or from a server record, unless its name is cached: false then.
  bool new_ptype(std::string name, std::vector<std::string> info_keys, size_t capacity = 0);
  bool new_ptype_with_meta(api::PartType meta, size_t capacity = 0);
  // No selected type, and no selected part in any type.
  void unselect_all();
  // Every type's record copied and its parts pinned: what stays of the catalogue, unchanged, while it
  // goes on changing.
  PinnedPartTypes pin() const;

  // Look-ups on the first type of that exact name; none when it is not cached.
  std::optional<std::vector<std::string>> get_info_keys(std::string_view name) const;
  std::optional<int32_t> get_parent_id(std::string_view name) const;
  std::optional<int32_t> get_part_type_id(std::string_view name) const;
  // The ipn of the type's first part whose MPN is exactly `mpn` (a part of the text is not enough).
  std::optional<int64_t> find_ipn_from_mpn(std::string_view name, std::string_view mpn) const;
  // Copies of the types whose name holds the query (case-sensitive), in order.
  std::vector<PartTypeDef> search(std::string_view query) const { return data.search(query); }
  // The part type that part requests on the named type name: its part cache's, or the name when the
  // type is not cached (a request that may create it).
  std::string inner_ptype(std::string_view name) const;

  // ---- full download ----
  // A part list that did not arrive: the part type it was asked for and why.
  struct FailedList {
    std::string ptype;
    Error error;
  };
  struct Download {
    Result<std::vector<api::PartType>> types;
    // Each type's parts, in the order of `types`; all of them, or none when a list failed.
    std::vector<std::vector<parts::Part>> parts;
    // The list that failed first.
    std::optional<FailedList> failed;

    // What failed and why ("Part types: ..." or "Parts of type 'Bulk': ..."); none when all arrived.
    std::optional<Error> failure() const;
  };
  // Requests the types, then each type's parts, stopping at the first failed list. With `progress`:
  // phase 1 (0 of 1) while the types are requested; then the list counts as one completed step, the
  // total becomes the number of types + 7, and phase 2 counts one step for each part list that has
  // arrived. With `in_flight` above 1, that many part lists are asked for at once, the largest types (by
  // the server's count) first, each read on the thread that asked for it; after a failed list no other
  // is asked for, and those under way finish. Running out of memory while reading a list fails that list.
  static Download send_init(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                            CacheProgress* progress = nullptr, size_t in_flight = 1);
  // Empties the cache and the selection, then holds every type with its parts, or nothing when any list
  // failed (logged under the type whose list failed). A name listed twice keeps its first definition.
  bool apply_init(Download answer);
  bool init_remote_with_progress(const api::HttpClient& client, const api::Config& cfg,
                                 std::string_view token, CacheProgress& progress);
  bool init_remote(const api::HttpClient& client, const api::Config& cfg, std::string_view token);

  // ---- import: the server's records merged in, parts and selections kept, nothing removed ----
  static Result<std::vector<api::PartType>> send_import(const api::HttpClient& client, const api::Config& cfg,
                                                        std::string_view token);
  void apply_import(Result<std::vector<api::PartType>> answer);
  void import_remote(const api::HttpClient& client, const api::Config& cfg, std::string_view token);

  // ---- removal of a type on the server, by its id ----
  static Status send_rm(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                        int32_t id);
  // On success every type of that name goes with its parts (and the selection, when it is that name);
  // a failure is logged with the name and the id sent.
  bool apply_rm(std::string_view name, int32_t id, const Status& answer);
  // False without a request when the name is not cached.
  bool rm_remote(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                 std::string_view name);

  // ---- the parts of one named type ----
  bool edit_inner(std::string_view name, int64_t ipn, const parts::Part& part);
  // The type's entries in order; none for an unknown type.
  std::optional<PartCache::Store::Items> iter_inner(std::string_view name) const;
  std::optional<PartCache::Store::MutRange> iter_mut_inner(std::string_view name);
  std::vector<int64_t> keys_inner(std::string_view name) const;
  void clear_inner(std::string_view name);
  bool exists_inner(std::string_view name, int64_t ipn) const;
  std::optional<std::vector<parts::Part>> search_inner(std::string_view name, std::string_view query) const;
  // Selects the type (when cached) and then the part, when cached: true only when both were selected.
  bool select_inner(std::string_view name, int64_t ipn);
  std::vector<parts::Part> values_inner(std::string_view name) const;
  // Always true: each part under its own ipn, as add_vec_item_inner.
  bool add_vec_inner(std::string_view name, const std::vector<parts::Part>& parts);
  const PartItem* get_inner(std::string_view name, int64_t ipn) const;
  std::optional<PartCache::Store::EntryMut> get_mut_inner(std::string_view name, int64_t ipn);
  // Appends the entry when its key is absent; an unknown type is created holding it.
  bool add_item_inner(std::string_view name, PartItem item);
  bool is_empty_inner(std::string_view name) const;
  void unselect_inner(std::string_view name);
  const parts::Part* get_value_inner(std::string_view name, int64_t ipn) const;
  parts::Part* get_value_mut_inner(std::string_view name, int64_t ipn);
  // Every type's part search, in type order, concatenated.
  std::vector<parts::Part> search_all_inner(std::string_view query) const;
  bool is_selected_inner(std::string_view name, int64_t ipn) const;
  // Appends the entries whose keys are absent (in order); true when any was appended. An unknown type is
  // created first, even for no entries.
  bool add_vec_item_inner(std::string_view name, std::vector<PartItem> items);
  std::optional<int64_t> get_selected_inner(std::string_view name) const;
  void rm_inner(std::string_view name, int64_t ipn);
  // Appends the part under `ipn` when absent; an unknown type is created holding it.
  bool add_inner(std::string_view name, int64_t ipn, const parts::Part& part);
  size_t len_inner(std::string_view name) const;

  // ---- the parts of one named type, with the server (send halves: PartCache::send_*) ----
  // Unknown type: false.
  bool apply_rm_inner(std::string_view name, int64_t ipn, const Status& answer);
  // Unknown type: the type is created only when the part was.
  std::pair<bool, int64_t> apply_add_inner(std::string_view name, PartAnswer answer);
  bool apply_get_inner(std::string_view name, Result<parts::Part> answer);
  // Unknown type: false.
  bool apply_edit_inner(std::string_view name, int64_t key, parts::Part sent, const Status& answer);
  // A new definition loads the list; it is added only when the name is not cached (true), else dropped.
  bool apply_init_inner(std::string_view name, Result<std::vector<parts::Part>> answer);
  // Unknown type: nothing is stored, false.
  bool apply_update_inner(std::string_view name, int64_t ipn, Result<parts::Part> answer);
  // Unknown type: false.
  bool apply_import_inner(std::string_view name, Result<std::vector<parts::Part>> answer);
  // apply_add_inner up to the first false; none is false.
  bool apply_add_vec_inner(std::string_view name, std::vector<PartAnswer> answers);

  bool rm_remote_inner(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                       std::string_view name, int64_t ipn);
  std::pair<bool, int64_t> add_remote_inner(const api::HttpClient& client, const api::Config& cfg,
                                            std::string_view token, std::string_view name, int64_t key,
                                            const parts::Part& part);
  bool get_remote_inner(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                        std::string_view name, int64_t ipn);
  bool edit_remote_inner(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                         std::string_view name, int64_t key, const parts::Part& part);
  bool init_remote_inner(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                         std::string_view name);
  bool update_local_inner(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                          std::string_view name, int64_t ipn);
  bool import_remote_inner(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                           std::string_view name);
  bool add_vec_remote_inner(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                            std::string_view name, const std::vector<parts::Part>& parts);

  bool operator==(const PartTypes&) const = default;

 private:
  PartCache* find(std::string_view name);
  const PartCache* find(std::string_view name) const;
  // The named type's parts, the type created (room for one part) when unknown.
  PartCache& find_or_create(std::string_view name);
};

// Written and read exactly as its cache of part types.
bool json_read(json::Reader& r, json::Value& v, PartTypes& out);
bool json_read(json::Reader& r, json::Cursor& c, PartTypes& out);
void json_write(json::Writer& w, const PartTypes& in);
void json_write(json::Writer& w, const PinnedPartTypes& in);

}  // namespace qm::data::cache
