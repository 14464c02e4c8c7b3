#include "data/import/part_type_file.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "api/part_type.hpp"
#include "core/file.hpp"
#include "core/log.hpp"
#include "core/quote.hpp"
#include "core/utf8.hpp"
#include "data/services/catalogue.hpp"
#include "data/store/write_exchange.hpp"

namespace qm::data::part_type_file {
namespace {

constexpr std::string_view kLogTarget = "qm_api::data::part_type_file";
// Room reserved for the parts of an imported type.
constexpr size_t kImportedTypeRoom = 32;

// The failure, logged at error level unless the program's end cut it short (logged_as_failure).
tl::unexpected<Error> failed(std::string_view function, std::string message,
                             ErrorKind kind = ErrorKind::General) {
  Error error(std::move(message), kind);
  if (logged_as_failure(error))
    log::write(log::Level::Error, kLogTarget, "[qm-api] " + std::string(function) + ": " + error.message);
  return tl::unexpected(std::move(error));
}

// A definition is a name and a few keys: a file beyond this is not one, and is refused unread.
constexpr size_t kMaxDefinitionBytes = size_t(1) << 20;

// The whole file, or the system's description of why it cannot be read.
Result<std::string> read_text(const std::string& path) {
  auto text = read_regular_file(path, kMaxDefinitionBytes);
  if (!text) return text;
  if (!is_valid_utf8(*text)) return fail("stream did not contain valid UTF-8");
  return text;
}

}  // namespace

Status export_part_type_def(const DataCache& cache, std::string_view ptype, const std::string& path) {
  constexpr std::string_view kFunction = "export_part_type_def";
  std::optional<std::vector<std::string>> keys =
      cache.with_read([&](const DataCacheInner& s) { return s.part_type.get_info_keys(ptype); });
  if (!keys) return failed(kFunction, "part type '" + quote_outside(ptype) + "' not found in cache");
  const std::string text =
      api::part_type::def_file_text(api::NewPartType{std::string(ptype), std::move(*keys)});
  // A file the user exports to share: readable as the user's umask says, not private like the snapshot.
  if (auto written = write_file_atomically(path, text, &::rename, FileAccess::Shared); !written)
    return failed(kFunction, "failed to write '" + quote_outside(path) + "': " + written.error().message);
  return {};
}

Status import_part_type_def(DataCache& cache, const std::string& path) {
  constexpr std::string_view kFunction = "import_part_type_def";
  if (!cache.check_login()) return not_signed_in();
  auto text = read_text(path);
  if (!text)
    return failed(kFunction, "failed to read '" + quote_outside(path) + "': " + text.error().message);
  auto def = api::part_type::read_def_file_text(*text);
  if (!def) return failed(kFunction, "failed to parse '" + quote_outside(path) + "': " + def.error().message);
  bool sent = false;
  Status added = write_exchange(
      cache, kNoWritePlan,
      [&](const api::HttpClient& c, const Session& ss, int) {
        sent = true;
        return api::part_type::create(c, ss.config, ss.token.token, *def);
      },
      [&](DataCacheInner& s, Result<api::PartType> answer, WriteWatch& late) {
        return catalogue::take_new_type(s, std::move(answer), kImportedTypeRoom, late);
      });
  if (!added && !sent) return added;  // no token: nothing sent, nothing logged
  if (!added) {
    // Only an answer is the server's refusal: no answer (the program's end included), an answer lost or
    // unreadable (the server may have made the type), or one from a server that the settings left
    // meanwhile, is said as it is.
    const bool refused = !unanswered(added.error()) && added.error().kind != ErrorKind::ServerChanged &&
                         !added.error().maybe_done;
    const Error why = told_write_failure(std::move(added.error()));
    return failed(
        kFunction,
        (refused ? "server rejected '" + quote_outside(def->name) + "': " : std::string()) + why.message,
        why.kind);
  }
  return {};
}

}  // namespace qm::data::part_type_file
