#ifndef QM_RECORDS_PRODUCTION_H
#define QM_RECORDS_PRODUCTION_H
// Order sources, production orders and produced projects as records. Status codes: 0 draft, 1 pending,
// 2 confirmed, 3 in progress, 4 completed, 5 cancelled. Text getters hand out a new string in a cell
// (`free_string`); a null cell gives null, 0 or -1 as said.
#include "qm/types.h"

QM_EXTERN_C_BEGIN

// A new order source with that name and no contact information, released with `free_order_source`;
// null for a null name.
QM_API OrderSource** new_order_source(const char* name);
// A new status change, released with `free_status_update`; null for a code above 5.
QM_API StatusUpdate** new_status_update(uint32_t status);
QM_API bool free_order_source(OrderSource** source);
QM_API bool free_order_source_vec(OrderSource*** array, size_t count);
QM_API bool free_production_order(ProductionOrder** order);
QM_API bool free_production_order_vec(ProductionOrder*** array, size_t count);
QM_API bool free_produced_project(ProducedProject** produced);
QM_API bool free_produced_project_vec(ProducedProject*** array, size_t count);
QM_API bool free_status_update(StatusUpdate** update);

QM_API char** order_source_get_name(OrderSource* const* source);
// A JSON string as its plain text; any other value as pretty JSON (two-space indent, keys sorted); null
// without contact information.
QM_API char** order_source_get_contact_info(OrderSource* const* source);

// -1 for a null cell.
QM_API int32_t production_order_get_id(ProductionOrder* const* order);
QM_API char** production_order_get_requestor(ProductionOrder* const* order);
// -1 for a null cell.
QM_API int32_t production_order_get_status(ProductionOrder* const* order);
QM_API int64_t production_order_get_time_created(ProductionOrder* const* order);
// 0 while not completed.
QM_API int64_t production_order_get_time_completed(ProductionOrder* const* order);
QM_API size_t production_order_get_line_count(ProductionOrder* const* order);
// One line's fields; null or 0 for an index not below the line count.
QM_API char** production_order_get_line_project_mpn(ProductionOrder* const* order, size_t index);
QM_API char** production_order_get_line_project_version(ProductionOrder* const* order, size_t index);
QM_API int32_t production_order_get_line_q_ordered(ProductionOrder* const* order, size_t index);
QM_API int32_t production_order_get_line_q_completed(ProductionOrder* const* order, size_t index);

// Numbers -1 for a null cell.
QM_API int32_t produced_project_get_id(ProducedProject* const* produced);
QM_API int32_t produced_project_get_serial_number(ProducedProject* const* produced);
QM_API int32_t produced_project_get_order_id(ProducedProject* const* produced);
QM_API int32_t produced_project_get_prj_ipn(ProducedProject* const* produced);
QM_API char** produced_project_get_project_mpn(ProducedProject* const* produced);
QM_API char** produced_project_get_project_version(ProducedProject* const* produced);
// 0 when not completed.
QM_API int64_t produced_project_get_time_completed(ProducedProject* const* produced);

QM_EXTERN_C_END

#endif
