#pragma once
// The production status of a part or of a project version.
#include <cstdint>
#include <string_view>

#include "json/fwd.hpp"

namespace qm {

// The numbers are fixed: they cross the core interface. Lifecycles compare and sort by number.
enum class Lifecycle : int32_t {
  Unknown = 0,
  Production = 1,
  NRND = 2,
  LastTimeBuy = 3,
  Obsolete = 4,
  MaxStatus = 5,  // ends the list; a valid value, never produced from text
};

// The JSON name: "unknown", "production", "nrnd", "lastTimeBuy", "obsolete", "maxStatus".
std::string_view json_name(Lifecycle l);
// The display text: "Unknown", "Production", "NRND", "Last Time Buy", "Obsolete"; MaxStatus shows "Unknown".
std::string_view display_text(Lifecycle l);
// The lifecycle whose display text or JSON name is exactly the text (no trimming, no case folding);
// Unknown when none matches; never MaxStatus. (A free function: an enum class has no members.)
Lifecycle lifecycle_from(std::string_view text);

// A lifecycle chosen by its number: 1 to 4 give that state, every other number (MaxStatus included)
// Unknown.
Lifecycle lifecycle_from_index(int64_t index);
// The number of a state a user can choose: 1 to 4 as they are, Unknown and MaxStatus 0.
int32_t chosen_index(Lifecycle l);

// JSON: the name as a string, or an object whose only key is the name and whose value is null.
bool json_read(json::Reader& r, json::Value& v, Lifecycle& out);
bool json_read(json::Reader& r, json::Cursor& c, Lifecycle& out);
void json_write(json::Writer& w, Lifecycle l);

}  // namespace qm
