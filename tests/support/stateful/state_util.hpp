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

// A record's key: a key of 0 is given the next free one; the next free key stays past every key used.
template <class I>
I assign_key(I& key, I& next) {
  if (key == 0) key = next;
  if (key >= next) next = key + 1;
  return key;
}

// An object with these members, in this order.
inline json::Value object(std::initializer_list<std::pair<std::string, json::Value>> members) {
  return json::Value(json::Object(members.begin(), members.end()));
}

}  // namespace qm::test
