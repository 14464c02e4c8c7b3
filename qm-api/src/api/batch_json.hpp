/*
 * Maps a two-element JSON array to a pair and a found/missing object to BatchResponse, in both
 * directions, so that batch endpoints can send pair keys and read their answers.
 */
#pragma once
// JSON binding of BatchResponse and of pair keys (a two-element array). Include only from .cpp files.
#include <utility>

#include "api/batch.hpp"
#include "json/record.hpp"

namespace qm::json {

// Lives in qm::json so that argument-dependent lookup finds it through Reader; std::pair would not
// lead there.
template <class A, class B>
bool json_read(Reader& r, Value& v, std::pair<A, B>& out) {
  if (!v.is_array()) return r.fail(wrong_type(v, "an array of two elements"));
  auto& arr = v.as_array();
  if (arr.size() != 2)
    return r.fail("wrong array length: found " + std::to_string(arr.size()) + " elements, expected 2");
  // Stops at the first element that fails, which can leave the pair half filled.
  return json_read(r, arr[0], out.first) && json_read(r, arr[1], out.second);
}

template <class A, class B>
void json_write(Writer& w, const std::pair<A, B>& p) {
  w.begin_array();
  json_write(w, p.first);
  json_write(w, p.second);
  w.end_array();
}

}  // namespace qm::json

namespace qm::api {

template <class S, class V>
void batch_response_fields(S& s, V& v) {
  v("found", s.found);
  v("missing", s.missing);
}

template <class T, class K>
bool json_read(json::Reader& r, json::Value& v, BatchResponse<T, K>& out) {
  // The lambda is needed because a function template cannot itself be passed as an argument.
  return json::read_record(r, v, out, [](auto& s, auto& vis) { batch_response_fields(s, vis); });
}

template <class T, class K>
void json_write(json::Writer& w, const BatchResponse<T, K>& in) {
  json::write_record(w, in, [](auto& s, auto& vis) { batch_response_fields(s, vis); });
}

}  // namespace qm::api
