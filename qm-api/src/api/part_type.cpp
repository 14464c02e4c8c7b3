/*
 * Lists each part-type record's JSON keys once, as a template over the record and a visitor;
 * QM_JSON_RECORD uses that list for the readers and writer the header declares.
 */
#include "api/part_type.hpp"

#include "json/record.hpp"

namespace qm::api {

template <class S, class V>
void part_type_fields(S& s, V& v) {
  v("id", s.id);
  v("name", s.name);
  v("total", s.total);
  v("parentId", s.parentId, json::defaulted);
  v("infoKeys", s.infoKeys, json::defaulted);
}
QM_JSON_RECORD(PartType, part_type_fields)

template <class S, class V>
void new_part_type_fields(S& s, V& v) {
  v("name", s.name);
  v("info_keys", s.info_keys, json::defaulted);
}
QM_JSON_RECORD(NewPartType, new_part_type_fields)

}  // namespace qm::api
