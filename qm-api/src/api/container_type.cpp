/*
 * Maps ContainerType to and from JSON through one list of keys and members.
 */
#include "api/container_type.hpp"

#include "json/record.hpp"

namespace qm::api {

template <class S, class V>
void container_type_fields(S& s, V& v) {
  v("id", s.id);
  v("productName", s.productName);
  v("nX", s.nX);
  v("nY", s.nY);
}
QM_JSON_RECORD(ContainerType, container_type_fields)

}  // namespace qm::api
