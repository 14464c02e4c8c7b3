#include "api/worker.hpp"

#include "json/record.hpp"

namespace qm::api {

bool json_read(json::Reader& r, json::Value& v, WorkerState& out) {
  using Kind = WorkerState::Kind;
  if (v.is_string()) {
    const auto& name = v.as_string();
    if (name == "idle") {
      out = WorkerState{};
      return true;
    }
    if (name == "running" || name == "error")
      return r.fail("invalid type: unit variant \"" + name + "\", expected a state with a message");
    return r.fail("unknown variant \"" + name + "\", expected one of \"idle\", \"running\", \"error\"");
  }
  if (!v.is_object()) return r.fail(json::wrong_type(v, "a string or an object"));
  auto& members = v.as_object();
  if (members.size() != 1) {
    if (members.empty())
      return r.fail("invalid value: an empty object, expected a state object with one key");
    return r.fail("invalid value: an object with " + std::to_string(members.size()) +
                  " keys, expected a state object with one key");
  }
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
    return r.fail("unknown variant \"" + name + "\", expected one of \"idle\", \"running\", \"error\"");
  }
  if (!value.is_string()) return r.fail(json::wrong_type(value, "a string"));
  out = WorkerState{kind, std::move(value.as_string())};
  return true;
}

void json_write(json::Writer& w, const WorkerState& x) {
  switch (x.kind) {
    case WorkerState::Kind::Idle:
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
