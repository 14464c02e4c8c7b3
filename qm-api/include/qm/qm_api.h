#ifndef QM_QM_API_H
#define QM_QM_API_H
// The core library's whole C interface (C11 and C++).
//
// Two groups of headers:
// - qm/records/: records on the caller's side (building, reading, changing, JSON, releasing); they never
//   touch the cache or the server.
// - qm/cache/: everything that takes the cache handle or talks to the server.
// Handles, plain records and the ownership rules are in qm/types.h.
#include "qm/types.h"

#include "qm/records/auth.h"
#include "qm/records/bom.h"
#include "qm/records/changelog.h"
#include "qm/records/common.h"
#include "qm/records/container.h"
#include "qm/records/distributor.h"
#include "qm/records/part.h"
#include "qm/records/prj.h"
#include "qm/records/production.h"
#include "qm/records/rows.h"
#include "qm/records/sensor.h"
#include "qm/records/user.h"

#include "qm/cache/analytics.h"
#include "qm/cache/auth.h"
#include "qm/cache/cache.h"
#include "qm/cache/container.h"
#include "qm/cache/distributor.h"
#include "qm/cache/import.h"
#include "qm/cache/part.h"
#include "qm/cache/prj.h"
#include "qm/cache/production.h"
#include "qm/cache/sensor.h"
#include "qm/cache/user.h"
#include "qm/cache/views.h"

#endif
