// Part and BOM CSV files and part-type definition files through the C interface. The functions with an
// `error` argument hand a failure's text out through it (only on failure, only when it is not null): for
// the imports, which are writes (write_call), the reason they leave for the calling thread. The part imports
// log it too, the others only log it.
#include <cstdint>
#include <string>

#include "capi/support/cache_handle.hpp"
#include "capi/support/guard.hpp"
#include "capi/support/handles.hpp"
#include "capi/support/handout.hpp"
#include "capi/support/write_call.hpp"
#include "core/log.hpp"
#include "data/import/bom_csv.hpp"
#include "data/import/bom_import.hpp"
#include "data/import/part_import.hpp"
#include "data/import/part_type_file.hpp"
#include "data/store/data_cache.hpp"
#include "qm/cache/import.h"

namespace fs = qm::ffi_string;
namespace import = qm::data::import;
namespace part_type_file = qm::data::part_type_file;
using qm::data::with_cache;
using qm::ffi_string::Write;
using Cache = qm::data::DataCache;

namespace {

// Hands a failure's text out through `error` when the caller gave one.
void hand_out_error(char** error, const std::string& message) noexcept {
  if (!error) return;
  if (char* text = fs::string_to_cchar(message)) *error = text;
}

// Hands the calling thread's last write's reason (`cache_get_write_error`'s) out through `error` when the
// caller gave one.
void hand_out_write_error(char** error) noexcept {
  if (!error) return;
  if (char* text = fs::write_error_text()) *error = text;
}

// The part import of both exports: the number of parts created, or why not (logged).
qm::Result<int64_t> import_parts(Cache& c, Write& w, const char* ptype, const char* path) {
  auto args = Write::text_args({{ptype, "part type"}, {path, "file's path"}});
  if (!args) return tl::unexpected(args.error());
  const auto [name, file] = *args;
  w.about("import of " + qm::quoted(file) + " into part type " + qm::quoted(name), "finished");
  auto created = import::part_csv::import_csv_parts(c, name, std::string(file));
  if (!created) {
    if (qm::logged_as_failure(created.error()))
      qm::log::write(qm::log::Level::Error, "qm_api::data::import",
                     "[qm-api] import_csv_parts failed: " + created.error().message);
    return tl::unexpected(std::move(created.error()));
  }
  return static_cast<int64_t>(created->size());
}

}  // namespace

bool import_part_csv(DataCache** cache, const char* ptype, const char* path) {
  return fs::write_call(__func__, cache, false, [&](Cache& c, Write& w) -> qm::Status {
    auto created = import_parts(c, w, ptype, path);
    if (!created) return tl::unexpected(std::move(created.error()));
    return {};
  });
}

int64_t import_part_csv_with_error(DataCache** cache, const char* ptype, const char* path, char** error) {
  const int64_t created = fs::write_call<int64_t>(
      __func__, cache, -1, [&](Cache& c, Write& w) { return import_parts(c, w, ptype, path); });
  if (created < 0) hand_out_write_error(error);
  return created;
}

int64_t import_bom_csv(DataCache** cache, const char* bom_name, const char* version, const char* path,
                       int32_t prj_ipn, char** error) {
  const int64_t ipn =
      fs::write_call<int64_t>(__func__, cache, 0, [&](Cache& c, Write& w) -> qm::Result<int64_t> {
        auto args = Write::text_args({{bom_name, "BOM's name"}, {version, "version"}, {path, "file's path"}});
        if (!args) return tl::unexpected(args.error());
        const auto [name, ver, file] = *args;
        w.about("version " + qm::quoted(ver) + " of BOM " + qm::quoted(name), "imported");
        return import::bom_csv::import_csv_bom(c, name, ver, std::string(file), prj_ipn);
      });
  if (ipn == 0) hand_out_write_error(error);
  return ipn;
}

size_t parse_bom_csv_file(const char* path, BomCsvLine**** out, char** error) {
  return fs::guarded<size_t>(__func__, 0, [&]() -> size_t {
    auto file = fs::borrow(path);
    if (!file || !out) return 0;
    auto lines = import::bom_csv::parse_csv_bom_lines(std::string(*file));
    if (!lines) {
      hand_out_error(error, lines.error().message);
      return 0;
    }
    return fs::vec_to_tptr<BomCsvLine>(std::move(*lines), out);
  });
}

bool export_part_type_def(DataCache* const* cache, const char* ptype, const char* path) {
  return with_cache(__func__, cache, false, [&](Cache& c) {
    auto name = fs::borrow(ptype);
    auto file = fs::borrow(path);
    return name && file && part_type_file::export_part_type_def(c, *name, std::string(*file));
  });
}

bool import_part_type_def(DataCache** cache, const char* path) {
  return fs::write_call(__func__, cache, false, [&](Cache& c, Write& w) -> qm::Status {
    auto file = Write::text(path, "file's path");
    if (!file) return tl::unexpected(file.error());
    w.about("part type file " + qm::quoted(*file), "imported");
    return part_type_file::import_part_type_def(c, std::string(*file));
  });
}
