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
#include <memory>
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

// The "data" member of a cache's document, read straight into the cache's entries.
template <class K, class V>
struct EntriesInto {
  Cache<K, V>* cache;
};

template <class K, class V>
bool json_read(json::Reader& r, json::Value& v, EntriesInto<K, V>& into) {
  std::vector<Item<K, V>> items;
  if (!json_read(r, v, items)) return false;
  *into.cache = Cache<K, V>::from_items(std::move(items));
  return true;
}

// Each entry is read into its place on the heap: no record is moved on the way.
template <class K, class V>
bool json_read(json::Reader& r, json::Cursor& c, EntriesInto<K, V>& into) {
  if (c.peek() != json::Cursor::Next::Array) {
    json::Value v;
    if (!c.value(v)) return r.fail(c.error_text());
    return json_read(r, v, into);
  }
  if (!c.begin_array()) return r.fail(c.error_text());
  Cache<K, V>& out = *into.cache;
  out.clear();
  for (bool first = true;; first = false) {
    const int e = c.next_element(first);
    if (e < 0) return r.fail(c.error_text());
    if (e == 0) break;
    auto node = Cache<K, V>::new_node();
    if (!json::read_record(r, c, Cache<K, V>::entry_of(*node),
                           [](auto& s, auto& vis) { item_fields(s, vis); }))
      return false;
    out.append_as_read(std::move(node));
  }
  // Room for what the next changes add, so that the first of them does not grow a full index.
  out.make_room(out.len() / 8);
  return true;
}

template <class S, class Vis>
void cache_doc_fields(S& s, Vis& v) {
  v("data", s);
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
  Cache<K, V> read;
  detail::EntriesInto<K, V> into{&read};
  if (!json::read_record(r, src, into, [](auto& s, auto& vis) { detail::cache_doc_fields(s, vis); }))
    return false;
  out = std::move(read);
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

// The document of any entries in order: a cache's, or those it pinned.
template <class Entries>
void write_cache(json::Writer& w, const Entries& entries) {
  w.begin_object();
  w.key("data");
  w.begin_array();
  for (const auto& item : entries) json_write(w, item);
  w.end_array();
  w.end_object();
}
template <class K, class V>
void json_write(json::Writer& w, const Cache<K, V>& in) {
  write_cache(w, in);
}
template <class K, class V>
void json_write(json::Writer& w, const PinnedEntries<K, V>& in) {
  write_cache(w, in);
}

}  // namespace qm::data::cache
