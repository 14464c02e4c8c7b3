/*
 * Groups one part with the quantity readings reported for it, as plain values that compare member
 * by member and have JSON readers and a writer each.
 */
#pragma once
// A part's stock history: the quantities that sensors reported for it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/datetime.hpp"
#include "json/fwd.hpp"
#include "parts/part.hpp"

namespace qm::parts::history {

struct PartStockHistoryEntry {
  std::string sensor_sn;
  int64_t quantity = 0;
  DateTime timestamp;
  std::optional<std::string> part_type;
  // Optional, so that an entry without a number stays distinct from one whose number is 0.
  std::optional<int64_t> part_ipn;

  bool operator==(const PartStockHistoryEntry&) const = default;
};

struct PartStockHistory {
  // A full copy owned by the history; later changes to the part elsewhere do not show here.
  Part part;
  std::vector<PartStockHistoryEntry> entries;  // in the order the server sent them

  bool operator==(const PartStockHistory&) const = default;
};

bool json_read(json::Reader& r, json::Value& v, PartStockHistoryEntry& out);
bool json_read(json::Reader& r, json::Cursor& c, PartStockHistoryEntry& out);
void json_write(json::Writer& w, const PartStockHistoryEntry& in);
bool json_read(json::Reader& r, json::Value& v, PartStockHistory& out);
bool json_read(json::Reader& r, json::Cursor& c, PartStockHistory& out);
void json_write(json::Writer& w, const PartStockHistory& in);

}  // namespace qm::parts::history
