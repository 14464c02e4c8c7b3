#pragma once
// Container-type record. Reader: json::from_text<ContainerType>(body) or a std::vector of them.
#include <cstdint>
#include <string>

#include "json/fwd.hpp"

namespace qm::api {

struct ContainerType {
  int32_t id = 0;
  std::string productName;
  int32_t nX = 0;
  int32_t nY = 0;
  bool operator==(const ContainerType&) const = default;
};
bool json_read(json::Reader& r, json::Value& v, ContainerType& out);
void json_write(json::Writer& w, const ContainerType& x);

}  // namespace qm::api
