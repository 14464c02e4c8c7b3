#pragma once
// Small helpers of the stateful test server's implementation.
#include <initializer_list>
#include <string>
#include <utility>

#include "json/record.hpp"
#include "json/value.hpp"

namespace qm::test {

// The record's JSON form as a value tree: the change log's entity data.
template <class T>
json::Value value_of(const T& record) {
  return std::move(*json::parse(json::to_text(record)));
}

// An object with these members, in this order.
inline json::Value object(std::initializer_list<std::pair<std::string, json::Value>> members) {
  return json::Value(json::Object(members.begin(), members.end()));
}

}  // namespace qm::test
