// The change log: the entries since a time, and the general query with filters. Newest entries first.
#include <charconv>

#include "routes.hpp"

namespace qm::test {
namespace {

using changelog::ChangeLogEntry;

// Takes a pointer because both routes list pointers to entries, so no entry is copied just to be
// written.
void write_entry(json::Writer& w, const ChangeLogEntry* e) {
  w.begin_object();
  w.key("entityType");
  w.string(changelog::name_of(e->entity_type));
  w.key("changeType");
  w.string(changelog::name_of(e->change_type));
  w.key("changedAt");
  json_write(w, e->changed_at);
  w.key("entityData");
  w.value(e->entity_data);
  w.end_object();
}

// Serves both the path segment and the "since" query value; text that is not an RFC 3339 time is
// refused with the parser's own message.
DateTime parse_time(const std::string& text) {
  auto t = DateTime::parse_rfc3339(text);
  if (!t) refuse(400, "Client sent incorrect data: " + t.error().message);
  return *t;
}

}  // namespace

void add_changelog_routes(Router& r) {
  r.add("GET", "/api/v1/changelog/since/:time", Access::Read,
        [](Call& c) { return json_list(c.state.changes_since(parse_time(c.param(0))), write_entry); });

  r.add("GET", "/api/v1/changelog", Access::Read, [](Call& c) {
    std::optional<changelog::EntityType> type;
    if (auto name = c.query_value("entity_type")) {
      // The name is wrapped as a JSON string and read back, so the query accepts the names the
      // JSON reader knows.
      auto t = json::from_text<changelog::EntityType>(json::to_text(*name));
      if (!t) refuse(400, "Unknown entity type: " + *name);
      type = *t;
    }
    // Without "since", the earliest time DateTime allows is the start.
    DateTime since = DateTime::from_unix(DateTime::kMinUnix).value();
    if (auto text = c.query_value("since")) since = parse_time(*text);
    size_t limit = SIZE_MAX;
    if (auto text = c.query_value("limit")) {
      auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), limit);
      if (ec != std::errc() || end != text->data() + text->size()) refuse(400, "Client sent incorrect data");
    }
    std::vector<const ChangeLogEntry*> out;
    // The limit counts entries that passed the type filter, not entries looked at: a limit of 2
    // gives the first two of the wanted type. A limit of 0 gives an empty list.
    for (const ChangeLogEntry* e : c.state.changes_since(since))
      if (out.size() < limit && (!type || e->entity_type == *type)) out.push_back(e);
    return json_list(out, write_entry);
  });
}

}  // namespace qm::test
