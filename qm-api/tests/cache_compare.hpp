#pragma once
// Two caches compared kind by kind, as a client that follows the change log must end up holding what a
// client that downloads everything holds:
//
//     DataCache fresh = ...;                  // logged in, init(), update_inv()
//     expect_same(follower, fresh);           // the first few records that differ, with both sides
//     expect_same_as_download(follower, server);
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "data/store/data_cache.hpp"
#include "json/record.hpp"
#include "server.hpp"

namespace qm::data {

template <class T>
std::string text_of(const T& record) {
  // Normalized, so that maps of no defined order (a container's slots) compare equal.
  return json::to_text(*json::parse_normalized(json::to_text(record)));
}

using Texts = std::map<std::string, std::string>;  // key -> record text

template <class Store>
Texts texts_of(const Store& store) {
  Texts out;
  for (const auto& e : store) out[json::to_text(e.key)] = text_of(e.value);
  return out;
}

// Kind -> its records. A part type's definition is its id, parent and information keys (the count the
// server gives with it is not kept up).
using Kinds = std::map<std::string, Texts>;

inline Kinds kinds_of(const DataCache& cache) {
  return cache.with_read([&](const DataCacheInner& s) {
    Kinds k;
    for (const auto& t : s.part_type.data) {
      k["part type names"][t.key] = "";
      api::PartType def = t.value.meta;
      def.total = 0;
      k["part type definitions"][t.key] = text_of(def);
      for (const auto& p : t.value.parts.data)
        k["parts"][t.key + "/" + std::to_string(p.key)] = text_of(p.value);
    }
    k["projects"] = texts_of(s.prj.data);
    k["boms"] = texts_of(s.bom.data);
    k["order sources"] = texts_of(s.production_sources.data);
    k["orders"] = texts_of(s.production_orders.data);
    k["produced projects"] = texts_of(s.produced_projects.data);
    k["sensors"] = texts_of(s.sensor.entries());
    k["containers"] = texts_of(s.container.data);
    k["distributors"] = texts_of(s.distributors.data);
    return k;
  });
}

// The first few keys whose records differ, with both sides.
inline std::string differences(const Texts& synced, const Texts& downloaded) {
  std::string out;
  int shown = 0;
  auto note = [&](const std::string& key, const std::string& a, const std::string& b) {
    if (++shown <= 3) out += "\n  " + key + ":\n    synced:     " + a + "\n    downloaded: " + b;
  };
  for (const auto& [key, text] : synced) {
    auto it = downloaded.find(key);
    if (it == downloaded.end())
      note(key, text, "(absent)");
    else if (it->second != text)
      note(key, text, it->second);
  }
  for (const auto& [key, text] : downloaded)
    if (!synced.count(key)) note(key, "(absent)", text);
  return shown == 0 ? out : std::to_string(shown) + " differ" + out;
}

inline void expect_same(const DataCache& synced, const DataCache& downloaded) {
  Kinds a = kinds_of(synced);
  Kinds b = kinds_of(downloaded);
  // Part types: every one downloaded is held by the syncing client, which keeps the types the server
  // removed (emptied) besides.
  for (const auto& [name, none] : b["part type names"])
    EXPECT_TRUE(a["part type names"].count(name)) << "part type " << name << " not synced";
  a.erase("part type names");
  b.erase("part type names");
  std::erase_if(a["part type definitions"],
                [&](const auto& def) { return !b["part type definitions"].count(def.first); });
  for (const auto& [kind, texts] : b) {
    const std::string diff = differences(a[kind], texts);
    EXPECT_TRUE(diff.empty()) << kind << ": " << diff;
  }
}

// Compared with what a new client downloads from the server now (its inventory refreshed).
inline void expect_same_as_download(const DataCache& synced, test::StatefulServer& server) {
  DataCache fresh(server.config(), 256, 256, 256);
  ASSERT_TRUE(fresh.login("admin", std::string(test::kAdminPassword)));
  ASSERT_TRUE(fresh.init());
  fresh.update_inv();
  expect_same(synced, fresh);
}

}  // namespace qm::data
