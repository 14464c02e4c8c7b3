// A write whose answer comes late: the server made the user's write, another client then changed the same
// record, and a sync more than its overlap later brought that newer copy into the cache before the answer
// arrived. The answer must not put the user's older copy back (nor remove a record that came back, nor
// bring back one that went): the cache stays as the server holds the record, and so after the next sync,
// which no longer lists the other client's change. The write still counts as done. A write that hands back
// the record hands back the cache's copy as it stands once the write is done.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "api/batch_json.hpp"
#include "cache_compare.hpp"
#include "data/services/catalogue.hpp"
#include "data/services/distributors.hpp"
#include "data/services/inventory.hpp"
#include "data/services/orders.hpp"
#include "data/services/projects.hpp"
#include "data/store/data_cache.hpp"
#include "server.hpp"

namespace qm::data {
namespace {

using production::ProductionStatus;
using test::ServerState;

constexpr size_t kRoom = 256;

// A signed-in client holding the server's data, its inventory included, and the records the writes name.
struct Scene {
  test::StatefulServer server{test::generate_dataset(test::DatasetSpec::small(1))};
  DataCache cache{server.config(), kRoom, kRoom, kRoom};  // after the server: it closes first
  std::string type;
  int64_t ipn = 0, other_ipn = 0;  // two parts of the type
  int64_t prj = 0, bom = 0;
  std::string dist, source, container;  // a container by its serial
  int64_t container_ipn = 0;
  std::string sensor;
  int32_t order = 0, other_order = 0, produced = 0;  // `produced` completed, on `order`

  Scene() {
    EXPECT_TRUE(cache.login("admin", std::string(test::kAdminPassword)));
    server.with_state([&](ServerState& s) {
      const auto& first = *s.part_types().begin();
      type = first.first;
      ipn = first.second.parts.begin()->first;
      other_ipn = std::next(first.second.parts.begin())->first;
      prj = s.projects().begin()->first;
      bom = s.boms().begin()->first;
      dist = s.distributors().begin()->second.name;
      source = s.order_sources().front().second.name;
      container_ipn = s.containers().begin()->first;
      container = s.containers().begin()->second.sn;
      sensor = s.sensors().begin()->first;
      for (const auto& [id, p] : s.produced_projects())
        if (!produced && s.order(p.order_id)) produced = id, order = p.order_id;
      for (const auto& [id, o] : s.orders())
        if (id != order) other_order = id;
      // The order a write changes the lines of is a draft, the produced project a write reassigns is done.
      production::ProductionOrder draft = *s.order(order);
      draft.status = ProductionStatus::Draft;
      s.put_order(std::move(draft));
      production::ProducedProject done = *s.produced(produced);
      done.time_completed = s.now();
      s.put_produced(std::move(done));
      // A link for a write to remove.
      parts::Part linked = *s.part(ipn);
      linked.add_alternate(other_ipn);
      s.put_part(std::move(linked));
    });
    EXPECT_NE(other_order, 0);
    EXPECT_TRUE(cache.init());
    cache.update_inv();
  }

  // The server's clock moves on by `seconds`, and the client sees it in an answer.
  void time_passes(int seconds) {
    clock += std::chrono::seconds(seconds);
    server.set_clock_offset(clock);
    (void)cache.get_worker_status();
  }
  // The first records that differ from what a new client downloads now; empty when none does.
  std::string behind() {
    DataCache fresh(server.config(), kRoom, kRoom, kRoom);
    if (!fresh.login("admin", std::string(test::kAdminPassword)) || !fresh.init()) return "no download";
    fresh.update_inv();
    Kinds mine = kinds_of(cache), theirs = kinds_of(fresh);
    std::string out;
    for (auto& [kind, texts] : theirs)
      if (std::string d = differences(mine[kind], texts); !d.empty()) out += "\n" + kind + ": " + d;
    for (auto& [kind, texts] : mine)
      if (!theirs.count(kind) && !texts.empty()) out += "\n" + kind + ": held, not downloaded";
    return out;
  }
  parts::Part server_part(int64_t key) {
    return server.with_state([&](ServerState& s) { return *s.part(key); });
  }

  std::chrono::seconds clock{0};
};

// Another client's changes, as the server's own operations make them.
void rename_project(ServerState& s, int64_t ipn) {
  prjs::Prj p = *s.project(ipn);
  p.name += " (other)";
  p.time_modified = s.now();
  s.put_project(std::move(p));
}
void rename_bom(ServerState& s, int64_t ipn) {
  boms::Bom b = *s.bom(ipn);
  b.name += " (other)";
  b.time_modified = s.now();
  s.put_bom(std::move(b));
}
void new_requestor(ServerState& s, int32_t id) {
  production::ProductionOrder o = *s.order(id);
  o.requestor += " (other)";
  s.put_order(std::move(o));
}
void new_plugin(ServerState& s, std::string_view name) {
  api::distributor::Distributor d = *s.distributor_by_name(name);
  d.plugin += "-other";
  s.put_distributor(std::move(d));
}
void new_contact(ServerState& s, std::string_view name) {
  production::OrderSource source = *s.order_source(name);
  source.contact_info = json::Value("other contact");
  s.put_order_source(std::move(source));
}
void edit_part(ServerState& s, int64_t ipn, const std::function<void(parts::Part&)>& change) {
  parts::Part p = *s.part(ipn);
  change(p);
  p.time_modified = s.now();
  s.put_part(std::move(p));
}

// A write's outcome without what it hands back.
template <class T>
Status outcome(const Result<T>& done) {
  if (!done) return tl::unexpected(done.error());
  return {};
}
// The outcome of a write that hands back a record, read as soon as it returned: a failure too when the
// cache holds another copy of the record than the one handed back.
template <class T>
Status handed_back(const Result<T>& done, const std::optional<T>& cached) {
  if (!done || !cached || text_of(*done) == text_of(*cached)) return outcome(done);
  return fail("handed back " + text_of(*done) + " while the cache holds " + text_of(*cached));
}

// Writes more than one table makes, and another client's changes to their records.
Status edit_a_part(Scene& t) {
  parts::Part p = t.server_part(t.ipn);
  p.mpn = "USER";
  return catalogue::edit_part(t.cache, t.type, p);
}
void other_maker(Scene& t, ServerState& s) {
  edit_part(s, t.ipn, [](parts::Part& p) { p.mfg = "Other maker"; });
}
Status edit_a_project(Scene& t) {
  prjs::Prj p = t.server.with_state([&](ServerState& s) { return *s.project(t.prj); });
  p.mfg = "USER";
  return projects::edit_prj(t.cache, p);
}
void other_project_name(Scene& t, ServerState& s) {
  rename_project(s, t.prj);
}
Status remove_a_bom(Scene& t) {
  return projects::rm_bom(t.cache, t.bom);
}
void other_bom_name(Scene& t, ServerState& s) {
  rename_bom(s, t.bom);
}
Status change_lines(Scene& t) {
  production::LinesUpdate update{
      t.server.with_state([&](ServerState& s) { return s.order(t.order)->lines; })};
  update.lines.front().q_ordered += 1;
  return orders::update_lines(t.cache, t.order, update);
}
void other_requestor(Scene& t, ServerState& s) {
  new_requestor(s, t.order);
}
Status register_on_sensor(Scene& t) {
  return inventory::register_part(t.cache, t.sensor, t.type, t.ipn, 5);
}
void other_reading(Scene& t, ServerState& s) {
  s.report_quantity(t.sensor, 777);
}

// The writes that hand back a record, each checked as soon as it returned.
Status edit_distributor(Scene& t) {
  auto done = distributors::edit(t.cache, t.dist, {.part_types = {}, .plugin = "user", .plugin_enabled = {}});
  return handed_back(done, distributors::get(t.cache, t.dist));
}
Status edit_source(Scene& t) {
  auto done = orders::edit_source(t.cache, t.source, t.source, json::Value("user contact"));
  return handed_back(done, orders::get_source(t.cache, t.source));
}
Status move_container(Scene& t) {
  auto done = inventory::move_container(t.cache, t.container, "User shelf");
  return handed_back(done, inventory::get_container(t.cache, t.container_ipn));
}
void other_shelf(Scene& t, ServerState& s) {
  containers::Container c = *s.container(t.container_ipn);
  c.location = "Other shelf";
  s.put_container(std::move(c));
}

struct LateWrite {
  const char* name;
  const char* method;
  const char* path;  // the write's request, held
  std::function<Status(Scene&)> write;
  std::function<void(Scene&, ServerState&)> other;  // another client's change to the same record
};

// Where the write's request is held: before the server makes the write, so that the other client's change
// comes first and the sync brings an older copy than the write leaves on the server; or once its answer is
// made, so that the sync brings a newer one.
enum class Held { Request, Answer };

// The write, with its request held while another client changes the record and a sync more than its
// overlap later brings that change; then the answer comes. The cache must hold what the server holds after
// the answer and after the next sync; `left_behind` counts the writes after whose answer it did not. The
// second runs every write of a table so, and counts them.
void run_late(const LateWrite& w, Held where, size_t& left_behind) {
  SCOPED_TRACE(w.name);
  Scene t;
  ASSERT_EQ(t.behind(), "") << "before the write";
  std::future<Status> writing;  // declared first: a failed assertion releases the request before waiting
  test::HeldRequest held =
      where == Held::Answer ? t.server.hold_answer(w.method, w.path) : t.server.hold(w.method, w.path);
  writing = std::async(std::launch::async, [&] { return w.write(t); });
  ASSERT_TRUE(held.wait_until_held());
  t.server.with_state([&](ServerState& s) { w.other(t, s); });
  t.time_passes(5);  // beyond the overlap with which the next sync starts
  ASSERT_TRUE(t.cache.sync_incremental());
  ASSERT_EQ(t.behind(), "") << "the sync did not bring the server's records";
  held.release();
  const Status written = writing.get();
  EXPECT_TRUE(written) << "the server made the write: " << written.error().message;
  const std::string after_answer = t.behind();
  EXPECT_EQ(after_answer, "") << "after the answer";
  left_behind += !after_answer.empty();
  ASSERT_TRUE(t.cache.sync_incremental());
  EXPECT_EQ(t.behind(), "") << "after the next sync";
}
void run_late(const std::vector<LateWrite>& writes, Held where) {
  size_t left_behind = 0;
  for (const LateWrite& w : writes) run_late(w, where, left_behind);
  EXPECT_EQ(left_behind, 0u) << "late answers that left the cache behind the server: " << left_behind
                             << " of " << writes.size();
}

TEST(LateAnswer, NeverPutsAnOlderRecordOverTheNewerOneASyncBrought) {
  const std::vector<LateWrite> writes = {
      // Parts, their links and part types.
      {"edit a part", "PUT", "/api/v1/parts/*", edit_a_part, other_maker},
      {"remove a part, which another client creates again", "DELETE", "/api/v1/parts/*",
       [](Scene& t) { return catalogue::rm_part(t.cache, t.type, t.ipn); },
       [](Scene& t, ServerState& s) {
         parts::Part p = *s.part(t.other_ipn);
         p.ipn = t.ipn;
         p.mpn = "AGAIN";
         p.alternates.clear();
         p.time_created = p.time_modified = s.now();
         s.put_part(std::move(p));
       }},
      {"create a part", "POST", "/api/v1/parts/*",
       [](Scene& t) {
         return outcome(
             catalogue::add_part(t.cache, t.type, parts::Part::create(0, 0, {}, t.type, "Maker", "NEW")));
       },
       [](Scene&, ServerState& s) {
         edit_part(s, s.parts_with_mpn("NEW").front()->ipn, [](parts::Part& p) { p.mfg = "Other maker"; });
       }},
      {"link an alternate, which another client unlinks", "POST", "/api/v1/parts/*/alternates",
       [](Scene& t) { return catalogue::add_part_alternate(t.cache, t.type, t.other_ipn, t.ipn, false); },
       [](Scene& t, ServerState& s) {
         edit_part(s, t.other_ipn, [&](parts::Part& p) { p.rm_alternate(t.ipn); });
       }},
      {"unlink an alternate, which another client links again", "DELETE", "/api/v1/parts/*/alternates/*",
       [](Scene& t) { return catalogue::rm_part_alternate(t.cache, t.type, t.ipn, t.other_ipn, false); },
       [](Scene& t, ServerState& s) {
         edit_part(s, t.ipn, [&](parts::Part& p) { p.add_alternate(t.other_ipn); });
       }},
      {"create a part type, which another client removes", "POST", "/api/v1/part_types",
       [](Scene& t) { return catalogue::add_part_type(t.cache, "Late type", 0, {"Value"}); },
       [](Scene&, ServerState& s) { s.remove_part_type("Late type"); }},
      {"remove a part type, which another client creates again", "DELETE", "/api/v1/part_types/*",
       [](Scene& t) { return catalogue::rm_part_type(t.cache, t.type); },
       [](Scene& t, ServerState& s) {
         s.add_part_type(t.type, {"Value", "Again"});
       }},
      // Projects and BOMs.
      {"edit a project", "PUT", "/api/v1/prjs/*", edit_a_project, other_project_name},
      {"add a project version", "POST", "/api/v1/prjs/*/version/*",
       [](Scene& t) {
         return projects::add_prj_version(t.cache, t.prj, prjs::PrjVersion::create("late", "me"));
       },
       [](Scene& t, ServerState& s) { rename_project(s, t.prj); }},
      {"create a project", "POST", "/api/v1/prjs",
       [](Scene& t) {
         return outcome(projects::add_prj(t.cache, prjs::Prj::create(0, "Late project", "LATE-PRJ")));
       },
       [](Scene&, ServerState& s) { rename_project(s, s.project_by_mpn("LATE-PRJ")->ipn); }},
      {"remove a project, which another client creates again", "DELETE", "/api/v1/prjs/*",
       [](Scene& t) { return projects::rm_prj(t.cache, t.prj); },
       [](Scene& t, ServerState& s) {
         prjs::Prj p = prjs::Prj::create(t.prj, "Again", "AGAIN-PRJ");
         p.time_created = p.time_modified = s.now();
         s.put_project(std::move(p));
       }},
      {"create a BOM", "POST", "/api/v1/boms",
       [](Scene& t) { return outcome(projects::add_bom(t.cache, boms::Bom::create("Late BOM", t.prj))); },
       [](Scene&, ServerState& s) { rename_bom(s, s.bom_by_name("Late BOM")->ipn); }},
      {"remove a BOM, which another client creates again", "DELETE", "/api/v1/boms/*",
       [](Scene& t) { return projects::rm_bom(t.cache, t.bom); },
       [](Scene& t, ServerState& s) {
         boms::Bom b = boms::Bom::create("Again", t.prj);
         b.ipn = t.bom;
         b.time_created = b.time_modified = s.now();
         s.put_bom(std::move(b));
       }},
      // Distributors.
      {"create a distributor", "POST", "/api/v1/distributors",
       [](Scene& t) { return distributors::add(t.cache, "Late distributor", "plugin"); },
       [](Scene&, ServerState& s) { new_plugin(s, "Late distributor"); }},
      {"edit a distributor", "PUT", "/api/v1/distributors/*", edit_distributor,
       [](Scene& t, ServerState& s) { new_plugin(s, t.dist); }},
      {"edit a distributor, which another client removes", "PUT", "/api/v1/distributors/*", edit_distributor,
       [](Scene& t, ServerState& s) { s.remove_distributor(s.distributor_by_name(t.dist)->id); }},
      {"remove a distributor, which another client creates again", "DELETE", "/api/v1/distributors/*",
       [](Scene& t) { return distributors::rm(t.cache, t.dist); },
       [](Scene& t, ServerState& s) {
         api::distributor::Distributor d;
         d.name = t.dist;
         d.plugin = "again";
         s.put_distributor(std::move(d));
       }},
      // Production.
      {"create an order source", "POST", "/api/v1/production/sources",
       [](Scene& t) { return orders::create_source(t.cache, "Late source", json::Value("user contact")); },
       [](Scene&, ServerState& s) { new_contact(s, "Late source"); }},
      {"edit an order source", "PUT", "/api/v1/production/sources/*", edit_source,
       [](Scene& t, ServerState& s) { new_contact(s, t.source); }},
      {"delete an order source, which another client creates again", "DELETE", "/api/v1/production/sources/*",
       [](Scene& t) { return orders::delete_source(t.cache, t.source); },
       [](Scene& t, ServerState& s) {
         s.put_order_source({t.source, json::Value("again")});
       }},
      {"create an order", "POST", "/api/v1/production/orders",
       [](Scene& t) {
         auto lines = t.server.with_state([&](ServerState& s) { return s.order(t.order)->lines; });
         return orders::create_order(t.cache, "late requestor", lines);
       },
       [](Scene&, ServerState& s) {
         for (const auto& [id, o] : s.orders())
           if (o.requestor == "late requestor") return new_requestor(s, id);
       }},
      {"set an order's status", "PUT", "/api/v1/production/orders/*/status",
       [](Scene& t) { return orders::update_status(t.cache, t.other_order, ProductionStatus::Pending); },
       [](Scene& t, ServerState& s) { new_requestor(s, t.other_order); }},
      {"change an order's lines", "PUT", "/api/v1/production/orders/*/lines", change_lines, other_requestor},
      {"delete an order, which another client creates again", "DELETE", "/api/v1/production/orders/*",
       [](Scene& t) { return orders::delete_order(t.cache, t.other_order); },
       [](Scene& t, ServerState& s) {
         production::ProductionOrder o;
         o.id = t.other_order;
         o.requestor = "again";
         o.time_created = s.now();
         s.put_order(std::move(o));
       }},
      {"reassign a produced project", "PUT", "/api/v1/production/produced/*/reassign",
       [](Scene& t) { return orders::reassign_produced(t.cache, t.produced, t.other_order); },
       [](Scene& t, ServerState& s) {
         production::ProducedProject p = *s.produced(t.produced);
         p.order_id = t.order;
         s.put_produced(std::move(p));
       }},
      // Containers and sensors.
      {"move a container", "PUT", "/api/v1/containers/*", move_container, other_shelf},
      {"delete a container, which another client sets up again", "DELETE", "/api/v1/containers/*",
       [](Scene& t) { return inventory::delete_container(t.cache, t.container); },
       [](Scene& t, ServerState& s) {
         containers::Container c = *containers::Container::create("Tray", t.container, "Again", 2, 2);
         c.ipn = t.container_ipn;
         s.put_container(std::move(c));
       }},
      {"register a part on a sensor", "POST", "/api/v1/sensors/*", register_on_sensor, other_reading},
      {"reset a sensor", "DELETE", "/api/v1/sensors/*",
       [](Scene& t) { return inventory::reset_sensor(t.cache, t.sensor); }, other_reading},
  };
  run_late(writes, Held::Answer);
}

// The other way round: a sync whose list was read before the server made the write applies it after the
// write was sent, storing an older copy of the record than the write left on the server. The answer does
// not undo that copy either, but reads the record again: the cache holds the user's write at once, not only
// after the next sync.
TEST(LateAnswer, ReadsAgainARecordThatASyncStoredOlderMeanwhile) {
  struct Case {
    const char* name;
    const char* method;
    std::function<Status(Scene&)> write;
  };
  const std::vector<Case> cases = {
      {"edit a part", "PUT", edit_a_part},
      {"remove a part", "DELETE", [](Scene& t) { return catalogue::rm_part(t.cache, t.type, t.ipn); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene t;
    // Another client changes the part, and a project's version so that the sync has a follow-up request
    // to be held at: its list holds the part's older copy.
    t.server.with_state([&](ServerState& s) {
      edit_part(s, t.ipn, [](parts::Part& p) { p.mfg = "Listed maker"; });
      s.put_project_version(t.prj, prjs::PrjVersion::create("listed", "me"));
    });
    std::future<bool> syncing;  // declared first: a failed assertion releases the requests before waiting
    std::future<Status> writing;
    test::HeldRequest follow_up = t.server.hold("POST", "/api/v1/prjs/batch");
    syncing = std::async(std::launch::async, [&] { return t.cache.sync_incremental(); });
    ASSERT_TRUE(follow_up.wait_until_held());
    test::HeldRequest held = t.server.hold_answer(c.method, "/api/v1/parts/*");
    writing = std::async(std::launch::async, [&] { return c.write(t); });
    ASSERT_TRUE(held.wait_until_held());
    follow_up.release();
    ASSERT_TRUE(syncing.get());
    held.release();
    EXPECT_TRUE(writing.get());
    EXPECT_EQ(t.behind(), "") << "after the answer";
  }
}

// The write's request is held before the server makes it, while another client changes the record and a
// sync brings that change: the cache's copy is then older than the one the write leaves, and is read again
// once the answer came, for every kind a write reads again. A write that hands back the record hands back
// the copy read again, not the sync's.
TEST(LateAnswer, ReadsAgainEveryKindThatASyncStoredOlderMeanwhile) {
  const std::vector<LateWrite> writes = {
      {"edit a part", "PUT", "/api/v1/parts/*", edit_a_part, other_maker},
      {"create a part type, which another client creates and removes first", "POST", "/api/v1/part_types",
       [](Scene& t) { return catalogue::add_part_type(t.cache, "Late type", 0, {"Value"}); },
       [](Scene&, ServerState& s) {
         s.add_part_type("Late type", {"Other"});
         s.remove_part_type("Late type");
       }},
      {"edit a project", "PUT", "/api/v1/prjs/*", edit_a_project, other_project_name},
      {"remove a BOM", "DELETE", "/api/v1/boms/*", remove_a_bom, other_bom_name},
      {"move a container", "PUT", "/api/v1/containers/*", move_container, other_shelf},
      {"register a part on a sensor", "POST", "/api/v1/sensors/*", register_on_sensor, other_reading},
      {"edit an order source", "PUT", "/api/v1/production/sources/*", edit_source,
       [](Scene& t, ServerState& s) { new_contact(s, t.source); }},
      {"change an order's lines", "PUT", "/api/v1/production/orders/*/lines", change_lines, other_requestor},
      {"reassign a produced project", "PUT", "/api/v1/production/produced/*/reassign",
       [](Scene& t) { return orders::reassign_produced(t.cache, t.produced, t.other_order); },
       [](Scene& t, ServerState& s) {
         production::ProducedProject p = *s.produced(t.produced);
         p.serial_number += 1000;
         s.put_produced(std::move(p));
       }},
      {"edit a distributor", "PUT", "/api/v1/distributors/*", edit_distributor,
       [](Scene& t, ServerState& s) { new_plugin(s, t.dist); }},
  };
  run_late(writes, Held::Request);
}

// As above, but the server (or a proxy before it) answers the read again with a copy it gave before, older
// than the one the sync stored: the cache keeps the newer one, and the next sync brings the write.
TEST(LateAnswer, AReadAgainAnsweredOlderKeepsTheNewerCopy) {
  struct Case {
    LateWrite write;
    const char* read;                               // the read's batch request
    std::function<std::string(Scene&)> older_read;  // its answer, made before the other client's change
  };
  const std::vector<Case> cases = {
      {{"edit a part", "PUT", "/api/v1/parts/*", edit_a_part, other_maker},
       "/api/v1/parts/batch",
       [](Scene& t) {
         return json::to_text(api::BatchResponse<parts::Part, api::PartKey>{{t.server_part(t.ipn)}, {}});
       }},
      {{"edit a project", "PUT", "/api/v1/prjs/*", edit_a_project, other_project_name},
       "/api/v1/prjs/batch",
       [](Scene& t) {
         prjs::Prj p = t.server.with_state([&](ServerState& s) { return *s.project(t.prj); });
         return json::to_text(api::BatchResponse<prjs::Prj, int32_t>{{p}, {}});
       }},
      {{"remove a BOM", "DELETE", "/api/v1/boms/*", remove_a_bom, other_bom_name},
       "/api/v1/boms/batch",
       [](Scene& t) {
         boms::Bom b = t.server.with_state([&](ServerState& s) { return *s.bom(t.bom); });
         return json::to_text(api::BatchResponse<boms::Bom, int32_t>{{b}, {}});
       }},
  };
  for (const Case& c : cases) {
    const LateWrite& w = c.write;
    SCOPED_TRACE(w.name);
    Scene t;
    const std::string older = c.older_read(t);
    t.time_passes(5);  // the other client's change is newer than the copy answered again
    std::future<Status> writing;
    test::HeldRequest held = t.server.hold(w.method, w.path);
    writing = std::async(std::launch::async, [&] { return w.write(t); });
    ASSERT_TRUE(held.wait_until_held());
    t.server.with_state([&](ServerState& s) { w.other(t, s); });
    t.time_passes(5);
    ASSERT_TRUE(t.cache.sync_incremental());
    ASSERT_EQ(t.behind(), "") << "the sync did not bring the server's records";
    Kinds synced = kinds_of(t.cache);
    t.server.clear_requests();
    t.server.fault_on("POST", c.read, {.status = 200, .body = older});
    held.release();
    EXPECT_TRUE(writing.get());
    EXPECT_EQ(t.server.count("POST", c.read), 1u) << "the record was not read again";
    Kinds now = kinds_of(t.cache);
    for (auto& [kind, texts] : synced)
      EXPECT_EQ(differences(now[kind], texts), "") << kind << " after the answer";
    ASSERT_TRUE(t.cache.sync_incremental());
    EXPECT_EQ(t.behind(), "") << "after the next sync";
  }
}

}  // namespace
}  // namespace qm::data
