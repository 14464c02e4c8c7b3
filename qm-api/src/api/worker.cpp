/*
 * Reads and writes a worker's state, whose JSON is either a bare string or an object with one
 * member, and uses it as a field of the worker status record. The reader accepts both forms of
 * idle; the writer produces just the string.
 */
#include "api/worker.hpp"

#include "core/quote.hpp"
#include "json/record.hpp"

namespace qm::api {

namespace {

// The list in this message must be kept in step with the names that json_read tests.
bool unknown_state(json::Reader& r, const std::string& name) {
  return r.fail("unknown value " + quoted(name) + ", expected one of \"idle\", \"running\", \"error\"");
}

}  // namespace

bool json_read(json::Reader& r, json::Value& v, WorkerState& out) {
  using Kind = WorkerState::Kind;
  if (v.is_string()) {
    const auto& name = v.as_string();
    if (name == "idle") {
      out = WorkerState{};
      return true;
    }
    // "running" and "error" need their message: only the object form carries one.
    if (name == "running" || name == "error")
      return r.fail(json::wrong_type(v, "an object {\"" + name + "\": message}"));
    return unknown_state(r, name);
  }
  if (!v.is_object()) return r.fail(json::wrong_type(v, "a string or an object"));
  auto& members = v.as_object();
  // Refuses {} as well as an object with two states, and makes front() below valid.
  if (members.size() != 1) return r.fail("expected an object with exactly one member naming a value");
  auto& [name, value] = members.front();
  if (name == "idle") {
    if (!value.is_null()) return r.fail(json::wrong_type(value, "null"));
    out = WorkerState{};
    return true;
  }
  Kind kind;
  if (name == "running") {
    kind = Kind::Running;
  } else if (name == "error") {
    kind = Kind::Error;
  } else {
    return unknown_state(r, name);
  }
  if (!value.is_string()) return r.fail(json::wrong_type(value, "a string"));
  // `out` is assigned only on success, so a failed read leaves it untouched. The text is moved out
  // of `v`, which should not be read for it afterwards.
  out = WorkerState{kind, std::move(value.as_string())};
  return true;
}

void json_write(json::Writer& w, const WorkerState& x) {
  switch (x.kind) {
    case WorkerState::Kind::Idle:
      // A message set on an idle state is not written, so it is lost in a round trip.
      w.string("idle");
      return;
    case WorkerState::Kind::Running:
    case WorkerState::Kind::Error:
      w.begin_object();
      w.key(x.kind == WorkerState::Kind::Running ? "running" : "error");
      w.string(x.message);
      w.end_object();
      return;
  }
}

template <class S, class V>
void worker_status_fields(S& s, V& v) {
  v("name", s.name);
  v("state", s.state);
  v("lastStarted", s.lastStarted);
  v("lastCompleted", s.lastCompleted);
}
QM_JSON_RECORD(WorkerStatus, worker_status_fields)

}  // namespace qm::api
