#pragma once
// JSON form of an entity cache that holds one keyed cache and nothing else: exactly that cache's form
// (cache_json.hpp). Include only from .cpp files.
//
//     QM_ENTITY_CACHE_JSON(PrjCache)   // in namespace qm::data::cache, beside the declarations
#include "data/cache/cache_json.hpp"

#define QM_ENTITY_CACHE_JSON(C)                                          \
  bool json_read(::qm::json::Reader& r, ::qm::json::Value& v, C& out) {  \
    return read_cache(r, v, out.data);                                   \
  }                                                                      \
  bool json_read(::qm::json::Reader& r, ::qm::json::Cursor& c, C& out) { \
    return read_cache(r, c, out.data);                                   \
  }                                                                      \
  void json_write(::qm::json::Writer& w, const C& in) {                  \
    json_write(w, in.data);                                              \
  }
