#ifndef QM_RECORDS_CONTAINER_H
#define QM_RECORDS_CONTAINER_H
// A storage container with its grid of sensor slots, as a record.
#include "qm/types.h"

QM_EXTERN_C_BEGIN

// A new container: ipn 0, the serial, no location or type, every slot x < xmax, y < ymax empty. Null for
// a null serial. Released with `free_container`.
QM_API Container** new_container(const char* sn, uint16_t xmax, uint16_t ymax);
QM_API bool free_container(Container** container);
QM_API bool free_container_vec(Container*** array, size_t count);

// 0 for a null cell.
QM_API int64_t container_get_ipn(Container* const* container);
// The serial written through `out` as a bare string (`free_cstring`); returns its byte length, 0 and
// nothing written for a null argument.
QM_API size_t container_get_serial(Container* const* container, char** out);
// In a cell (`free_string`); null for a null cell.
QM_API char** container_get_location(Container* const* container);
QM_API char** container_get_container_type(Container* const* container);
// The grid's size; 65535 for a null cell.
QM_API uint16_t container_get_dimension_x(Container* const* container);
QM_API uint16_t container_get_dimension_y(Container* const* container);

QM_EXTERN_C_END

#endif
