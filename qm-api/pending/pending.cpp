// Weak stand-ins for the functions of the cache interface (qm/cache/*.h) that the core does not define
// yet, so that the program links while they are being written. Each answers as the function does for a
// null cache handle; any definition in qm_api, linked before this library, takes its place.
#include "ffi_string/null_answers.hpp"
#include "pending_functions.hpp"
#include "qm/qm_api.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

extern "C" {
#define QM_PENDING_DEFINE(ret, name, params, args)        \
  __attribute__((weak)) ret name params {                 \
    return ::qm::ffi_string::null_answer<&::name, ret>(); \
  }
QM_PENDING_FUNCTIONS(QM_PENDING_DEFINE)
#undef QM_PENDING_DEFINE
}
