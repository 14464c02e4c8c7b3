/*
 * Lists the JSON keys of a stock history and of its entries, one list per type, and hands both
 * lists to the record macro.
 */
#include "parts/history.hpp"

#include "json/record.hpp"

namespace qm::parts::history {

namespace {

template <class S, class V>
void entry_fields(S& s, V& v) {
  v("sensorSn", s.sensor_sn);
  v("quantity", s.quantity);
  v("timestamp", s.timestamp);
  v("partType", s.part_type);
  v("partIpn", s.part_ipn);
}

template <class S, class V>
void history_fields(S& s, V& v) {
  v("part", s.part);
  v("entries", s.entries);
}

}  // namespace

QM_JSON_RECORD(PartStockHistoryEntry, entry_fields)
QM_JSON_RECORD(PartStockHistory, history_fields)

}  // namespace qm::parts::history
