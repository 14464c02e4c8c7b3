#pragma once
// The distributor view's field discovery and own-field picking, which its field-mapping tab and the
// set-up wizard share.
#include <string>
#include <vector>

#include "qm/types.h"

// One distributor field that discovery found for a part type, with the own field it fills: the existing
// mapping, a pre-selection, or what the user picked.
struct DiscoveryRow {
  std::string ptype;
  std::string dist_field;
  std::string qm_field;
};

// Asks the server which fields `distributor` offers, for every part type or only for `ptype_filter` when
// it is not empty. Fills `rows` (one per distributor field, with its existing mapping or empty) and returns
// the own fields offered, sorted and without repeats.
std::vector<std::string> run_discovery(DataCache** cache, const char* distributor,
                                       const std::string& ptype_filter, std::vector<DiscoveryRow>& rows);

// Whether two field names are alike: equal or one holding the other, ignoring ASCII letter case. Never
// for an empty name.
bool fuzzy_match(const std::string& a, const std::string& b);

// A combo spanning the available width that picks an own field from `fields`, or "(none)".
void qm_field_combo(const char* label, std::string& value, const std::vector<std::string>& fields);

// Forgets everything the view keeps between frames (tests start from a fresh view).
void reset_dist_view();
