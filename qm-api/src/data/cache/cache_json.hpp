#pragma once
// JSON form of a keyed cache, part of the snapshot file. Include only from .cpp files (it pulls in the
// JSON layer).
//
//     {"data": [{"key": 12, "value": {...}}, {"key": -3, "value": {...}}]}
//
// Entries are written in order, "key" then "value"; the selection is never written. Reading requires
// "data", and "key" and "value" in every entry; any of them given twice in one object, or a value of the
// wrong type, fails the whole read; other members are skipped. Entries stay exactly as the document
// holds them, repeated keys included, and nothing is selected afterwards.
//
//     auto c = json::from_text<Cache<int64_t, parts::Part>>(text);
//     std::string out = json::to_text(c, json::Writer::Style::Pretty);
#include <vector>

#include "data/cache/cache.hpp"
#include "json/record.hpp"

namespace qm::data::cache {

namespace detail {

template <class S, class Vis>
void item_fields(S& s, Vis& v) {
  v("key", s.key);
  v("value", s.value);
}

// The document of a cache: its entries under "data".
template <class K, class V>
struct CacheDoc {
  std::vector<Item<K, V>> data;
};
template <class S, class Vis>
void cache_doc_fields(S& s, Vis& v) {
  v("data", s.data);
}

}  // namespace detail

template <class K, class V>
bool json_read(json::Reader& r, json::Value& v, Item<K, V>& out) {
  return json::read_record(r, v, out, [](auto& s, auto& vis) { detail::item_fields(s, vis); });
}
template <class K, class V>
bool json_read(json::Reader& r, json::Cursor& c, Item<K, V>& out) {
  return json::read_record(r, c, out, [](auto& s, auto& vis) { detail::item_fields(s, vis); });
}
template <class K, class V>
void json_write(json::Writer& w, const Item<K, V>& in) {
  json::write_record(w, in, [](auto& s, auto& vis) { detail::item_fields(s, vis); });
}

template <class K, class V, class Src>
bool read_cache(json::Reader& r, Src& src, Cache<K, V>& out) {
  detail::CacheDoc<K, V> doc;
  if (!json::read_record(r, src, doc, [](auto& s, auto& vis) { detail::cache_doc_fields(s, vis); }))
    return false;
  out = Cache<K, V>::from_items(std::move(doc.data));
  return true;
}
template <class K, class V>
bool json_read(json::Reader& r, json::Value& v, Cache<K, V>& out) {
  return read_cache(r, v, out);
}
template <class K, class V>
bool json_read(json::Reader& r, json::Cursor& c, Cache<K, V>& out) {
  return read_cache(r, c, out);
}
template <class K, class V>
void json_write(json::Writer& w, const Cache<K, V>& in) {
  w.begin_object();
  w.key("data");
  w.begin_array();
  for (const auto& item : in.items()) json_write(w, item);
  w.end_array();
  w.end_object();
}

}  // namespace qm::data::cache
