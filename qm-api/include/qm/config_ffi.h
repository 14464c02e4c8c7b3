#ifndef QM_CONFIG_FFI_H
#define QM_CONFIG_FFI_H
// The connection settings as the front end hands them to the core and gets them back. Passed in, the
// record and its strings stay the caller's; handed out by `cache_get_config`, they are new and released
// together with `free_config`.
#include <stdbool.h>
#include <stdint.h>

typedef struct ConfigFfi {
  bool https;            // HTTPS instead of plain HTTP
  const char* base_url;  // server address: host name or address, no scheme, port or path; never null
  int32_t port;          // 0 or negative: the scheme's default port; above 65535 is refused
  const char* version;   // API version placed in every API path ("v1"); never null
} ConfigFfi;

#endif
