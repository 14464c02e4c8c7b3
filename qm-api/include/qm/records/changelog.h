#ifndef QM_RECORDS_CHANGELOG_H
#define QM_RECORDS_CHANGELOG_H
// One entry of the server's change log, for a host that holds one; the core hands none out.
#include "qm/types.h"

QM_EXTERN_C_BEGIN

// The changed entity's kind: 0 parts, 1 part types, 2 projects, 3 BOMs, 4 project versions, 5 BOM
// versions, 6 order sources, 7 production orders, 8 produced projects, 9 sensors, 10 containers, 11
// sensor positions, 12 distributors, 13 distributor parts, 14 distributor price breaks, 15 order lines,
// 16 BOM version parts, 17 project version BOMs, 18 sub-projects, 19 part alternates, 20 part
// information fields, 21 part information titles, 22 container types, 23 sensor types, 24 distributor
// field maps, 25 distributor part types. -1 for a null cell.
QM_API int32_t changelog_entry_get_entity_type(ChangeLogEntry* const* entry);
// 0 insert, 1 update, 2 delete; -1 for a null cell.
QM_API int32_t changelog_entry_get_change_type(ChangeLogEntry* const* entry);
// When the change happened; 0 for a null cell.
QM_API int64_t changelog_entry_get_changed_at(ChangeLogEntry* const* entry);
// The entity's data as compact JSON with every object's keys in ascending byte order, in a new cell
// (`free_string`); null for a null cell.
QM_API char** changelog_entry_get_entity_data(ChangeLogEntry* const* entry);
QM_API bool free_changelog_entry(ChangeLogEntry** entry);

QM_EXTERN_C_END

#endif
