// A change-log entry's fields for a host that holds one.
#include <cstdint>

#include "capi/support/guard.hpp"
#include "changelog/changelog.hpp"
#include "qm/records/changelog.h"

namespace fs = qm::ffi_string;

namespace {
using Entry = qm::changelog::ChangeLogEntry;
}  // namespace

// The enum is handed over as its plain number, so renumbering the enumerators changes what a host
// reads. The -1 is the fallback given to with_record.
int32_t changelog_entry_get_entity_type(ChangeLogEntry* const* entry) {
  return fs::with_record<int32_t>(__func__, entry, -1,
                                  [](const Entry& e) { return static_cast<int32_t>(e.entity_type); });
}

int32_t changelog_entry_get_change_type(ChangeLogEntry* const* entry) {
  return fs::with_record<int32_t>(__func__, entry, -1,
                                  [](const Entry& e) { return static_cast<int32_t>(e.change_type); });
}

// The fallback here is 0 rather than -1, so a host cannot spot a failed call by looking for a
// negative time.
int64_t changelog_entry_get_changed_at(ChangeLogEntry* const* entry) {
  return fs::with_record<int64_t>(__func__, entry, 0,
                                  [](const Entry& e) { return fs::time_to_i64(e.changed_at); });
}

// Returned as a cell, a pointer to a pointer to the text, which is the shape free_string takes.
char** changelog_entry_get_entity_data(ChangeLogEntry* const* entry) {
  return fs::with_record<char**>(
      __func__, entry, nullptr, [](const Entry& e) { return fs::string_to_cchar_ptr(e.entity_data_text()); });
}

bool free_changelog_entry(ChangeLogEntry** entry) {
  return fs::free_cell(entry);
}
