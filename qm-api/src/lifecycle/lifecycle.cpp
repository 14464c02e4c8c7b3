/*
 * Maps lifecycle states to and from text and numbers through two name tables indexed by the enum's
 * number. Going out, a number is bounds-checked before the lookup; coming in, plain text is
 * matched against both tables, while the JSON readers are given the JSON names alone.
 */
#include "lifecycle/lifecycle.hpp"

#include <array>

#include "json/record.hpp"

namespace qm {
namespace {

// The order must follow the enum's numbers, because a name's position is its lookup index.
constexpr std::array<std::string_view, 6> kJsonNames = {"unknown",     "production", "nrnd",
                                                        "lastTimeBuy", "obsolete",   "maxStatus"};
constexpr std::array<std::string_view, 6> kDisplay = {"Unknown",       "Production", "NRND",
                                                      "Last Time Buy", "Obsolete",   "Unknown"};

size_t index_of(Lifecycle l) {
  const auto i = static_cast<size_t>(l);
  return i < kJsonNames.size() ? i : 0;  // a number outside the list counts as Unknown
}

}  // namespace

std::string_view json_name(Lifecycle l) {
  return kJsonNames[index_of(l)];
}

std::string_view display_text(Lifecycle l) {
  return kDisplay[index_of(l)];
}

Lifecycle lifecycle_from(std::string_view text) {
  // MaxStatus is not a candidate, so the display text "Unknown" that it shares cannot produce it.
  for (auto l : {Lifecycle::Production, Lifecycle::NRND, Lifecycle::LastTimeBuy, Lifecycle::Obsolete})
    if (text == json_name(l) || text == display_text(l)) return l;
  return Lifecycle::Unknown;
}

Lifecycle lifecycle_from_index(int64_t index) {
  if (index >= 1 && index <= 4) return static_cast<Lifecycle>(index);
  return Lifecycle::Unknown;
}

int32_t chosen_index(Lifecycle l) {
  return static_cast<int32_t>(lifecycle_from_index(static_cast<int32_t>(l)));
}

bool json_read(json::Reader& r, json::Value& v, Lifecycle& out) {
  return json::read_enum(r, v, kJsonNames, out);
}
bool json_read(json::Reader& r, json::Cursor& c, Lifecycle& out) {
  return json::read_enum(r, c, kJsonNames, out);
}

void json_write(json::Writer& w, Lifecycle l) {
  w.string(json_name(l));
}

}  // namespace qm
