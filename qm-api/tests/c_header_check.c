/* The C interface as a C11 program sees it: the umbrella header compiles on its own with every warning an
   error, and the plain records have the layout the front end and other hosts rely on. */
#include "qm/qm_api.h"

#include <stddef.h>

_Static_assert(offsetof(ConfigFfi, https) == 0, "ConfigFfi.https first");
_Static_assert(offsetof(ConfigFfi, base_url) == sizeof(void*), "ConfigFfi.base_url after https");
_Static_assert(offsetof(ConfigFfi, port) == 2 * sizeof(void*), "ConfigFfi.port after base_url");
_Static_assert(offsetof(ConfigFfi, version) == 3 * sizeof(void*), "ConfigFfi.version last");
_Static_assert(sizeof(ConfigFfi) == 4 * sizeof(void*), "ConfigFfi size");
_Static_assert(_Generic(((ConfigFfi*)0)->port, int32_t : 1, default : 0), "ConfigFfi.port is int32_t");
_Static_assert(_Generic(((PartQuantity*)0)->quantity, int64_t : 1, default : 0), "PartQuantity.quantity");
_Static_assert(_Generic(((PartIdFfi*)0)->ipn, int64_t : 1, default : 0), "PartIdFfi.ipn is int64_t");
_Static_assert(_Generic(((VersionIdFfi*)0)->ipn, int32_t : 1, default : 0), "VersionIdFfi.ipn is int32_t");

/* The three 16-byte records of 64-bit hosts. */
#if UINTPTR_MAX == UINT64_MAX
_Static_assert(sizeof(PartQuantity) == 16 && offsetof(PartQuantity, quantity) == 8, "PartQuantity layout");
_Static_assert(sizeof(PartIdFfi) == 16 && offsetof(PartIdFfi, ipn) == 8, "PartIdFfi layout");
_Static_assert(sizeof(VersionIdFfi) == 16 && offsetof(VersionIdFfi, version) == 8, "VersionIdFfi layout");
#endif
_Static_assert(offsetof(PartQuantity, part) == 0, "PartQuantity.part first");
_Static_assert(offsetof(PartIdFfi, ptype) == 0, "PartIdFfi.ptype first");
_Static_assert(offsetof(VersionIdFfi, ipn) == 0, "VersionIdFfi.ipn first");
_Static_assert(sizeof(bool) == 1, "bool crosses as one byte");

/* The view rows and the data versions: fields in declaration order, of the declared widths. */
_Static_assert(offsetof(DataVersionsFfi, catalogue) == 0 && offsetof(DataVersionsFfi, distributors) == 32 &&
                   sizeof(DataVersionsFfi) == 40,
               "DataVersionsFfi: five 64-bit counters");
_Static_assert(_Generic(((DataVersionsFfi*)0)->inventory, uint64_t : 1, default : 0), "DataVersionsFfi counters");
_Static_assert(offsetof(PartRowFfi, ptype) == 0 && offsetof(PartRowFfi, ipn) == 3 * sizeof(void*), "PartRowFfi texts first");
_Static_assert(_Generic(((PartRowFfi*)0)->stock, int64_t : 1, default : 0), "PartRowFfi.stock is int64_t");
_Static_assert(_Generic(((PartRowFfi*)0)->lifecycle, int32_t : 1, default : 0), "PartRowFfi.lifecycle is int32_t");
_Static_assert(offsetof(PartUsageFfi, ptype) == 0 && offsetof(PartUsageFfi, ipn) == 3 * sizeof(void*),
               "PartUsageFfi texts first");
_Static_assert(_Generic(((PartUsageFfi*)0)->total, uint64_t : 1, default : 0), "PartUsageFfi.total is uint64_t");
_Static_assert(offsetof(DistPartRowFfi, ptype) == 0 && offsetof(DistPartRowFfi, ipn) == 4 * sizeof(void*),
               "DistPartRowFfi texts first");
_Static_assert(_Generic(((DistPartRowFfi*)0)->moq, int64_t : 1, default : 0), "DistPartRowFfi.moq is int64_t");
_Static_assert(offsetof(PartMpnRowFfi, mpn) == 0 && offsetof(PartMpnRowFfi, ipn) == sizeof(void*),
               "PartMpnRowFfi text first");
_Static_assert(_Generic(((PartMpnRowFfi*)0)->prj_ipn, int64_t : 1, default : 0), "PartMpnRowFfi.prj_ipn is int64_t");

/* A callback of the declared type can be registered without a cast. */
static void on_log(uint32_t level, const char* message) {
  (void)level;
  (void)message;
}
void qm_c_header_check_register(void);
void qm_c_header_check_register(void) {
  cache_set_log_callback(on_log);
}

/* The view rows only read the cache: a handle the caller may not change is enough for each of them. */
void qm_c_header_check_view_rows(DataCache* const* cache);
void qm_c_header_check_view_rows(DataCache* const* cache) {
  DataVersionsFfi versions;
  PartRowFfi* rows = NULL;
  DistPartRowFfi* dist_rows = NULL;
  PartUsageFfi* uses = NULL;
  PartMpnRowFfi* mpn_rows = NULL;
  uint64_t found = 0;
  uint64_t counts[5];
  static const PartIdFfi ids[] = {{"resistor", 1}};
  (void)cache_get_data_versions(cache, &versions);
  (void)cache_get_part_rows(cache, "resistor", &rows);
  (void)cache_get_part_rows_of(cache, ids, 1, &rows);
  (void)cache_get_low_stock_rows(cache, 10, &rows);
  (void)cache_get_dist_part_rows(cache, "digikey", &dist_rows);
  (void)cache_search_part_mpn_rows(cache, "resistor", "0603", 100, &mpn_rows, &found);
  (void)cache_get_lifecycle_counts(cache, counts, 5);
  (void)cache_get_most_used_parts(cache, 10, &uses);
}
