#ifndef QM_RECORDS_ROWS_H
#define QM_RECORDS_ROWS_H
// The rows the core computes for the views (qm/cache/views.h), and the counters that say when to ask for
// them again. A row array is handed out in one allocation together with its texts: read the texts in
// place, do not release them one by one, and release the whole array with its free function.
#include "qm/types.h"

QM_EXTERN_C_BEGIN

// One counter per kind of cached data. A counter moves whenever that kind of data changes (a download, a
// snapshot read, a sync, a refresh whose answers differ from the cache, an edit) and only then: what was
// computed from a kind stays good while its counter stays where it was.
typedef struct DataVersionsFfi {
  uint64_t catalogue;     // part types and parts
  uint64_t projects;      // projects and BOMs
  uint64_t inventory;     // containers and sensors
  uint64_t production;    // order sources, production orders, produced projects
  uint64_t distributors;  // distributors
} DataVersionsFfi;

// One part as the part lists show it.
typedef struct PartRowFfi {
  const char* ptype;
  const char* mpn;  // null in the rows of a list (they are read for the rows shown: cache_get_part_rows_of)
  const char* mfg;  // likewise
  int64_t ipn;
  int64_t stock;       // the quantities of the sensors registered to the part, summed; 0 when not known
  int32_t lifecycle;   // the lifecycle index, 0 to 5
  bool stock_known;    // false when the sum does not fit in 64 bits
} PartRowFfi;

// One part the projects use, with how much of it they need.
typedef struct PartUsageFfi {
  const char* ptype;
  const char* mpn;   // null when the part is not cached
  const char* mfg;   // null when the part is not cached
  int64_t ipn;
  uint64_t total;    // units of the part per unit of each project, summed over the projects
  int32_t projects;  // the number of projects that need the part
} PartUsageFfi;

// One part a distributor offers, as the distributor's list shows it.
typedef struct DistPartRowFfi {
  const char* ptype;
  const char* mpn;
  const char* mfg;
  const char* dist_pn;  // the distributor's part number
  int64_t ipn;
  int64_t moq;          // the offer's smallest price-break quantity; 0 without price breaks
  int32_t lifecycle;    // the lifecycle index, 0 to 5
} DistPartRowFfi;

// One part an MPN search found, as a list of MPNs to choose from shows it.
typedef struct PartMpnRowFfi {
  const char* mpn;
  int64_t ipn;
  int64_t prj_ipn;  // the project that produces the part; -1 for none
} PartMpnRowFfi;

// Release a row array and its texts. False for a null array; count 0 releases nothing.
QM_API bool free_part_row_vec(PartRowFfi* rows, size_t count);
QM_API bool free_part_usage_vec(PartUsageFfi* rows, size_t count);
QM_API bool free_dist_part_row_vec(DistPartRowFfi* rows, size_t count);
QM_API bool free_part_mpn_row_vec(PartMpnRowFfi* rows, size_t count);

QM_EXTERN_C_END

#endif
