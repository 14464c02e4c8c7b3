#pragma once
// How records cross the C interface (qm/types.h): a handle `H**` is a malloc'ed one-pointer cell holding
// a malloc'ed record, and a record list is a malloc'ed array of such cells. The C handle types stay
// incomplete; each names one C++ record (`record_t<Part>` is `parts::Part`), and the cell holds that
// record's address:
//
//     Part** cell = ffi_string::new_cell<Part>(std::move(part));   // null when out of memory
//     parts::Part* p = ffi_string::record_of(cell);                // null for a null or empty cell
//     ffi_string::free_cell(cell);                                 // true when it held a part
//
// Every function here is noexcept: an allocation failure gives null or false and releases what was built.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "api/api_token.hpp"
#include "api/distributor.hpp"
#include "api/oidc.hpp"
#include "api/user.hpp"
#include "api/worker.hpp"
#include "boms/bom.hpp"
#include "boms/csv_line.hpp"
#include "capi/support/handout.hpp"
#include "changelog/changelog.hpp"
#include "containers/container.hpp"
#include "parts/history.hpp"
#include "parts/part.hpp"
#include "prjs/prj.hpp"
#include "production/production.hpp"
#include "qm/types.h"
#include "sensors/sensor.hpp"

namespace qm::ffi_string {

// The C++ record behind a C handle type; handles without a record (the cache) have no binding.
template <class H>
struct RecordOf;

#define QM_FFI_RECORD(handle, record) \
  template <>                         \
  struct RecordOf<::handle> {         \
    using type = record;              \
  };
QM_FFI_RECORD(Part, parts::Part)
QM_FFI_RECORD(PartValidationResult, parts::PartValidationResult)
QM_FFI_RECORD(PartStockHistory, parts::history::PartStockHistory)
QM_FFI_RECORD(PartStockHistoryEntry, parts::history::PartStockHistoryEntry)
QM_FFI_RECORD(Prj, prjs::Prj)
QM_FFI_RECORD(PrjVersion, prjs::PrjVersion)
QM_FFI_RECORD(Bom, boms::Bom)
QM_FFI_RECORD(BomVersion, boms::BomVersion)
QM_FFI_RECORD(BomItem, boms::Item)
QM_FFI_RECORD(BomCsvLine, boms::BomCsvLine)
QM_FFI_RECORD(Distributor, api::distributor::Distributor)
QM_FFI_RECORD(FieldMap, api::distributor::FieldMap)
QM_FFI_RECORD(DiscoveryResult, api::distributor::DiscoveryResult)
QM_FFI_RECORD(OrderSource, production::OrderSource)
QM_FFI_RECORD(ProductionOrder, production::ProductionOrder)
QM_FFI_RECORD(ProducedProject, production::ProducedProject)
QM_FFI_RECORD(StatusUpdate, production::StatusUpdate)
QM_FFI_RECORD(Container, containers::Container)
QM_FFI_RECORD(Sensor, sensors::Sensor)
QM_FFI_RECORD(User, api::User)
QM_FFI_RECORD(ApiTokenInfo, api::ApiTokenInfo)
QM_FFI_RECORD(CreateApiTokenRequest, api::CreateApiTokenRequest)
QM_FFI_RECORD(CreateApiTokenResponse, api::CreateApiTokenResponse)
QM_FFI_RECORD(WorkerStatus, api::WorkerStatus)
QM_FFI_RECORD(AuthMethodsResponse, api::AuthMethodsResponse)
QM_FFI_RECORD(OidcProviderInfo, api::OidcProviderInfo)
QM_FFI_RECORD(LoginInitResponse, api::LoginInitResponse)
QM_FFI_RECORD(DeviceInitResponse, api::DeviceInitResponse)
QM_FFI_RECORD(ChangeLogEntry, changelog::ChangeLogEntry)
#undef QM_FFI_RECORD

template <class H>
using record_t = typename RecordOf<H>::type;

template <class H>
concept HasRecord = requires {
  typename RecordOf<H>::type;
};

// The record a cell holds; null for a null cell or a cell holding none.
template <HasRecord H>
record_t<H>* record_of(H* const* cell) noexcept {
  return cell ? reinterpret_cast<record_t<H>*>(*cell) : nullptr;
}

// A new cell holding no record.
template <HasRecord H>
H** new_empty_cell() noexcept {
  auto** cell = static_cast<H**>(std::malloc(sizeof(H*)));
  if (cell) *cell = nullptr;
  return cell;
}

// A new cell holding a new record moved (or copied) from `record`; null (nothing kept) when out of memory.
template <HasRecord H, class From>
requires std::is_same_v<std::remove_cvref_t<From>, record_t<H>>
H** new_cell(From&& record) noexcept {
  using R = record_t<H>;
  void* storage = std::malloc(sizeof(R));
  H** cell = storage ? new_empty_cell<H>() : nullptr;
  if (!cell) {
    std::free(storage);
    return nullptr;
  }
  try {
    *cell = reinterpret_cast<H*>(new (storage) R(std::forward<From>(record)));
  } catch (...) {
    std::free(storage);
    std::free(cell);
    return nullptr;
  }
  return cell;
}

// Releases the record the cell holds (if any) and the cell: true when it held one, false for null or an
// empty cell.
template <HasRecord H>
bool free_cell(H** cell) noexcept {
  if (!cell) return false;
  using R = record_t<H>;
  R* record = record_of(cell);
  const bool held = record != nullptr;
  if (held) {
    record->~R();
    std::free(record);
  }
  std::free(cell);
  return held;
}

// Releases a list: every cell (null entries skipped) with its record, then the array. False for a null
// array; count 0 releases nothing and gives true.
template <HasRecord H>
bool free_cell_array(H*** array, size_t count) noexcept {
  if (!array) return false;
  if (count == 0) return true;
  for (size_t i = 0; i < count; ++i) free_cell(array[i]);
  std::free(array);
  return true;
}

// A list of `n` cells, the i-th holding a record made from `record_at(i)` (a record to move or to copy),
// written through `out` (the empty-list address for none). False, with `out` untouched and nothing kept,
// when out of memory.
template <HasRecord H, class At>
bool cells_out_from(size_t n, At record_at, H**** out) noexcept {
  if (n == 0) {
    *out = static_cast<H***>(empty_list());
    return true;
  }
  auto** array = static_cast<H***>(std::malloc(n * sizeof(H**)));
  if (!array) return false;
  for (size_t i = 0; i < n; ++i) {
    array[i] = new_cell<H>(record_at(i));
    if (!array[i]) {
      for (size_t j = 0; j < i; ++j) free_cell(array[j]);
      std::free(array);
      return false;
    }
  }
  *out = array;
  return true;
}

// Hands the records out as a list in the given order: a new array of exactly records.size() cells.
template <HasRecord H>
bool cells_out(std::vector<record_t<H>>&& records, H**** out) noexcept {
  return cells_out_from<H>(
      records.size(), [&](size_t i) -> record_t<H>&& { return std::move(records[i]); }, out);
}

// The order of a record type's lists: its `cmp` when it has one, else its `<`. Parts by part type then
// ipn, projects and BOMs field by field, containers by ipn, sensors by serial, users by name, ...
template <class R>
bool record_less(const R& a, const R& b) {
  if constexpr (requires { a.cmp(b); })
    return a.cmp(b) < 0;
  else
    return a < b;
}

// The records in the record type's order, stably (equal records keep their order): the given pointers
// when they are in order already (the usual case: lists come from caches kept in that order), else a
// sorted copy of them. Records are never moved to sort them.
template <class R>
std::vector<R*> in_record_order(std::vector<R*> records) {
  auto less = [](const R* a, const R* b) { return record_less(*a, *b); };
  if (!std::is_sorted(records.begin(), records.end(), less))
    std::stable_sort(records.begin(), records.end(), less);
  return records;
}

// Hands the records out as a record list: in the record type's order (in_record_order), each in a new
// cell, written through `out`; returns the count. 0 with `out` untouched and nothing kept when memory
// runs out (the records may then be moved from).
template <HasRecord H>
size_t vec_to_tptr(std::vector<record_t<H>> records, H**** out) noexcept {
  using R = record_t<H>;
  try {
    std::vector<R*> order;
    order.reserve(records.size());
    for (R& r : records) order.push_back(&r);
    order = in_record_order(std::move(order));
    return cells_out_from<H>(order.size(), [&](size_t i) -> R&& { return std::move(*order[i]); }, out)
               ? order.size()
               : 0;
  } catch (...) {
    return 0;
  }
}

// Copies of the records the pointers name, handed out as a record list in the record type's order.
template <HasRecord H>
size_t refs_to_tptr(std::vector<const record_t<H>*> records, H**** out) noexcept {
  using R = record_t<H>;
  try {
    const std::vector<const R*> order = in_record_order(std::move(records));
    return cells_out_from<H>(order.size(), [&](size_t i) -> const R& { return *order[i]; }, out) ? order.size()
                                                                                                  : 0;
  } catch (...) {
    return 0;
  }
}

}  // namespace qm::ffi_string
