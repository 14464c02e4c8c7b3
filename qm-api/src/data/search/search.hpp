#pragma once
// Searches over cached collections: a collection answers a query with copies of its matching values, in
// its own order.
//
//     static_assert(data::search::FuzzySearch<PartCache, std::string_view, parts::Part>);
//     auto hits = part_cache.search("0603");   // every part whose MPN contains "0603"
//
// The searches over cached records are plain substring tests, byte for byte and case-sensitive, so an
// empty query keeps everything.
#include <concepts>
#include <string_view>
#include <vector>

namespace qm::data::search {

// A collection T that answers a query Q with the matching values V, in its own order.
template <class T, class Q, class V>
concept FuzzySearch = requires(const T& t, const Q& q) {
  { t.search(q) } -> std::same_as<std::vector<V>>;
};

// Whether `text` holds `query` as a substring (byte for byte; an empty query is found everywhere).
inline bool contains(std::string_view text, std::string_view query) {
  return text.find(query) != std::string_view::npos;
}

}  // namespace qm::data::search
