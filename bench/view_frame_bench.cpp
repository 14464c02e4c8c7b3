// CPU time of one frame of each view, drawn headless by the real front end over the real core, on three data
// sets: an empty cache (the view's fixed cost, the baseline), the busy large data set (100 part types
// sharing 50,000 parts plus one type of 50,000; 5,000 projects nested up to 6 deep, each with a BOM; 2,000
// production orders) and the same shape at 1,000,000 parts (500,000 shared, 500,000 in one type). The
// first is downloaded once from the stateful test server, written to a snapshot file and read back from
// it, as the program does at start-up; the second is put into a cache directly from the data set the server
// starts with (a part list of 500,000 is more than one answer may hold), then written and read back the
// same way. The cache read back is logged in to the server, which answers its refreshes and syncs.
//
//   BM_EmptyFrame                 the host window alone: what a headless frame costs with no view in it
//   BM_<view>/<set>               the steady frame of the view (set 0 empty, 1 100,000 parts, 2 1,000,000)
//     PartsView/analytics         the parts view, "bulk" selected, its Analytics tab open
//     PartsView/info              the same with the Info tab (the parts table) open
//     InvView                     the inventory view with the first container selected
//     DistView/parts              the distributor view, the first one listed chosen, its Parts tab open
//     OrdersView                  the orders view with order 1 chosen (its detail panel open)
//     DashboardView               the dashboard
//     PrjView                     the projects view with a project 6 levels deep selected
//   BM_WizardSave                 one project wizard "Save" (a new project, two BOMs, a version with a
//                                 sub-project) against the server, in wall time: the frame of the click
//   BM_SensorRegister/<set>       the register window of a slot whose sensor holds the last "bulk" part, its
//                                 MPN list read (steady frame); open_ms: "Assign Part" until the list is
//                                 in view; apply_ms: "Apply" (the part looked up by its MPN) until the part
//                                 is registered and the window gone
//   BM_WizardMpnSearch/<set>      the wizard's MPN popup of a "bulk" line, its search answered (steady
//                                 frame); open_ms: the popup opened (the empty search) until its parts are
//                                 in view; type_ms: the last six digits of that part's MPN typed, one a
//                                 frame, until the part is in view
//   BM_SensorRegisterWait/<set>   in wall time, the frames paced at 60 Hz with no drain between them (the
//                                 background thread runs beside them, as in the program): "bulk" chosen in
//                                 the register's type combo until its list is in view (list_s); the longest
//                                 frame from the choice until 30 frames after the list showed (frame_ms)
//   BM_WizardMpnWait/<set>        paced the same: the wizard's MPN popup opened until parts are in view
//                                 (open_s), then six digits typed one every 150 ms, the last key until the
//                                 part is in view (type_s); the longest frame of it all (frame_ms)
//
// Counters of each view, the longest frame (CPU ms) among the frames drawn after (until what the view counts
// off the UI thread has answered and is shown):
//   first_ms      the view is shown (its memos filled)
//   noop_ms       (a) an inventory refresh whose answers equal the cache; noop_moved: the data versions
//                 that moved (goal: 0, so nothing is computed again)
//   sensor_ms     (b) an inventory refresh after one sensor reading (goal: < 50 ms at 100,000 parts,
//                 < 200 ms at 1,000,000)
//   sync_ms       (c) an incremental sync of 1,000 part edits (same goals)
// Steady frame goal: < 1 ms at 1,000,000 parts; every figure beside the same view on the empty cache.
// The 1,000,000-part set needs about 10 GB: check `free -g` first, or leave it out with
// --benchmark_filter='/[01]$'. A data set is built once per run: --benchmark_repetitions=5 measures each
// view five times on it.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/background.hpp"
#include "direct_snapshot.hpp"
#include "imchart.h"
#include "imgui_headless.hpp"
#include "qm/qm_api.h"
#include "screen_text.hpp"
#include "server.hpp"
#include "ui/ui_dashboard.hpp"
#include "ui/ui_dist_view.hpp"
#include "ui/ui_inv_sensor.hpp"
#include "ui/ui_orders_view.hpp"
#include "ui/ui_prj_view.hpp"
#include "ui/ui_prj_wizard.hpp"
#include "ui/ui_utils.hpp"
#include "ui/view_kit.hpp"
#include "ui/views.hpp"

namespace {

namespace test = qm::test;

// The program's window at its first size.
const ImVec2 kDisplay(1280, 720);

struct PartRef {
  std::string ptype, mpn;
  int64_t ipn = 0;
};

// What the benchmarks pick out of the data set before the server takes it.
struct Picks {
  uint64_t deep_prj = 0;  // a project whose latest version has a chain of sub-projects 6 deep
  std::string deep_name, deep_version;
  size_t depth = 0;
  std::vector<PartRef> parts;  // a few parts of ordinary types, then a few of "bulk"
  PartRef last_bulk;           // the last part of "bulk": a walk of the type in cache order meets it last
};

Picks pick(const test::Dataset& data) {
  Picks p;
  std::map<int64_t, const qm::prjs::Prj*> by_ipn;
  for (const auto& prj : data.projects) by_ipn[prj.ipn] = &prj;
  std::map<std::pair<int64_t, std::string>, size_t> known;
  std::function<size_t(int64_t, const std::string&)> depth = [&](int64_t ipn, const std::string& version) {
    const auto at = known.find({ipn, version});
    if (at != known.end()) return at->second;
    size_t d = 1;
    const auto prj = by_ipn.find(ipn);
    if (prj != by_ipn.end())
      for (const auto& v : prj->second->versions)
        if (v.version == version)
          for (const auto& sub : v.sub_projects) d = std::max(d, 1 + depth(sub.ipn, sub.version));
    known[{ipn, version}] = d;
    return d;
  };
  for (const auto& prj : data.projects) {
    const qm::prjs::PrjVersion* latest = prj.find_latest_ver();
    if (latest == nullptr || latest->boms.empty()) continue;
    const size_t d = depth(prj.ipn, latest->version);
    if (d > p.depth) {
      p = Picks{uint64_t(prj.ipn), prj.name, latest->version, d, {}, {}};
      if (d >= 6) break;
    }
  }
  size_t ordinary = 0, bulk = 0;
  for (const auto& part : data.parts) {
    if (part.ptype == "bulk") p.last_bulk = {part.ptype, part.mpn, part.ipn};
    size_t& n = part.ptype == "bulk" ? bulk : ordinary;
    if (n >= 3) continue;
    n++;
    p.parts.push_back({part.ptype, part.mpn, part.ipn});
  }
  return p;
}

// The data sets: 0 an empty cache, 1 the busy large set, 2 the busy set at 1,000,000 parts.
constexpr int kEmptySet = 0, kBusySet = 1, kMillionSet = 2;

test::DatasetSpec spec_of(int set) {
  test::DatasetSpec s = test::DatasetSpec::large_busy();
  if (set == kMillionSet) {
    s.parts = 500'000;
    s.big_type_parts = 500'000;
  }
  return s;
}

const char* set_label(int set) {
  return set == kEmptySet ? "empty cache (baseline)" : set == kBusySet ? "100,000 parts" : "1,000,000 parts";
}

struct Fixture {
  int set;
  Picks picks;
  std::unique_ptr<test::StatefulServer> server;  // none for the empty cache
  std::string host, version_text;
  ConfigFfi cfg{};
  std::filesystem::path dir;
  DataCache** cache = nullptr;  // the data set read from the snapshot, logged in; or never filled
  std::string error;
  std::vector<int64_t> edit_ipns;  // the parts the syncs edit: spread over the types, "bulk" among them
  std::string sensor;              // the sensor the refreshes see a new reading of
  int edits = 0;

  explicit Fixture(int data_set) : set(data_set) {
    if (set == kEmptySet) {
      const ConfigFfi nowhere{false, const_cast<char*>("127.0.0.1"), 9, const_cast<char*>("v1")};
      cache = new_cache(&nowhere, 256, 256, 256);
      return;
    }
    test::Dataset data = test::generate_dataset(spec_of(set));
    picks = pick(data);
    for (size_t i = 0; i < data.parts.size() && edit_ipns.size() < 1000; i += data.parts.size() / 1000)
      edit_ipns.push_back(data.parts[i].ipn);
    for (const auto& sn : data.sensors)
      if (sn.part_ipn) sensor = sn.sn;
    std::optional<test::Dataset> direct;
    if (set == kMillionSet) direct = data;
    server = std::make_unique<test::StatefulServer>(std::move(data));
    const qm::api::Config c = server->config();
    host = c.base_url;
    version_text = c.version;
    cfg = {c.https, host.data(), c.port ? int32_t(*c.port) : 0, version_text.data()};
    char tmpl[] = "/tmp/qm-view-bench-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) std::abort();
    dir = tmpl;
    const std::string snapshot = (dir / "snapshot.json").string();
    const std::string password(test::kAdminPassword);

    bool saved = false;
    if (direct) {
      saved = qm::bench::write_snapshot(c, std::move(*direct), snapshot);
    } else {
      DataCache** download = new_cache(&cfg, 256, 256, 256);
      saved = download != nullptr && cache_login(download, "admin", password.c_str()) && init_cache(download) &&
              (cache_update_inv(download), true) && cache_dump_to_file(download, snapshot.c_str());
      if (download != nullptr) free_cache(download);
    }
    cache = new_cache(&cfg, 256, 256, 256);
    if (!saved)
      error = "the first download or the snapshot failed";
    else if (!cache_login(cache, "admin", password.c_str()) || !cache_load_from_file(cache, snapshot.c_str()))
      error = "the snapshot could not be read back";
    else if (picks.depth < 6)
      error = "the data set has no project 6 levels deep";
    std::filesystem::remove(snapshot);
  }
  ~Fixture() {
    free_cache(cache);
    std::error_code ignored;
    if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
  }

  // (b) one sensor reports a new quantity, then the inventory refresh.
  void sensor_reading() {
    if (server) server->with_state([&](test::ServerState& s) { s.report_quantity(sensor, ++edits); });
    cache_update_inv(cache);
  }
  // (c) 1,000 parts edited on the server, then the incremental sync.
  void sync_part_edits() {
    if (server) {
      server->with_state([&](test::ServerState& s) {
        ++edits;
        for (int64_t ipn : edit_ipns) {
          qm::parts::Part p = *s.part(ipn);
          p.mfg = "Edit " + std::to_string(edits);
          p.time_modified = s.now();
          s.put_part(std::move(p));
        }
      });
    }
    cache_sync_incremental(cache);
  }
};

void quiet(uint32_t, const char*) {}

// The fixture of one data set at a time: building the next drops the previous.
Fixture& fixture(int set) {
  static std::unique_ptr<Fixture> current;
  if (!current || current->set != set) {
    cache_set_log_callback(quiet);
    current.reset();
    current = std::make_unique<Fixture>(set);
  }
  return *current;
}

// Frames of a view in a window covering the display, and clicks on the text it shows.
class Screen {
 public:
  explicit Screen(std::function<void()> draw) : gui_(kDisplay), draw_(std::move(draw)) {
    charts_ = ImChart::CreateContext();
    Park();
  }
  ~Screen() { ImChart::DestroyContext(charts_); }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  void Frame() {
    const double start = cpu_ms();
    gui_.WindowFrame([&] { draw_(); });
    longest_ms_ = std::max(longest_ms_, cpu_ms() - start);
  }
  // The CPU time of the longest frame since the last call (or since the start).
  double take_longest_ms() { return std::exchange(longest_ms_, 0.0); }
  void Frames(int n) {
    for (int i = 0; i < n; i++) Frame();
  }
  bool Shows(std::string_view text) const { return ScreenText::Read().HasPart(text); }
  // How many runs read exactly `text`.
  int Count(std::string_view text) const { return ScreenText::Read().Count(text); }
  // Clicks the middle of the text as the last frame drew it with `button` (0 left, 1 right), then moves the
  // mouse away; false when the text is not on the screen.
  bool Click(std::string_view text, int button = 0) {
    const ScreenText screen = ScreenText::Read();
    const ScreenRun* run = screen.Find(text);
    if (run == nullptr) return false;
    ImGuiHeadless::SetMouse(run->rect.GetCenter());
    Frame();
    ImGuiHeadless::SetMouseDown(button, true);
    Frame();
    ImGuiHeadless::SetMouseDown(button, false);
    Frame();
    Park();
    Frames(2);
    return true;
  }
  static void Park() { ImGuiHeadless::SetMouse(ImVec2(-100, -100)); }

 private:
  ImGuiHeadless gui_;
  ImChartContext* charts_ = nullptr;
  std::function<void()> draw_;
  double longest_ms_ = 0;

  static double cpu_ms() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
  }
};

// The view area the root view gives a view inside the program's main window.
ImVec2 view_size() {
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 window = ImGui::GetWindowSize();
  return ImVec2(window.x - 2 * style.WindowPadding.x,
                window.y - 7 * style.WindowPadding.y - 2.5f * ImGui::GetFontSize());
}

DataVersionsFfi versions_of(DataCache** cache) {
  DataVersionsFfi v{};
  cache_get_data_versions(cache, &v);
  return v;
}

int moved(const DataVersionsFfi& a, const DataVersionsFfi& b) {
  return (a.catalogue != b.catalogue) + (a.projects != b.projects) + (a.inventory != b.inventory) +
         (a.production != b.production) + (a.distributors != b.distributors);
}

// What a view needs before it is measured.
struct ViewCase {
  const char* name;
  std::function<void(DataCache**)> draw;
  std::function<void(Fixture&)> prepare = {};       // before the first frame
  std::function<bool(Screen&)> drive = {};          // brings it to the state to measure (data sets only)
  std::function<std::string(Fixture&)> expect = {};  // a text it then shows (data sets only)
};

constexpr int kFramesAfter = 4;

// Drains the background thread when a measure ends: a view's job may still read the cache, which the next
// data set frees.
struct DrainAtEnd {
  ~DrainAtEnd() { background().drain(); }
};

void measure(benchmark::State& state, const ViewCase& view, int set) {
  DrainAtEnd drain;
  Fixture& f = fixture(set);
  if (!f.error.empty()) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  const bool data = set != kEmptySet;
  if (view.prepare) view.prepare(f);
  vk::note_edit();  // as after an edit: every memo is filled again in the first frames
  Screen screen([&] { view.draw(f.cache); });
  screen.Frames(2);
  if (data && view.drive && !view.drive(screen)) {
    std::fprintf(stderr, "%s\n", ScreenText::Read().Dump().c_str());
    state.SkipWithError("the view did not reach the state to measure");
    return;
  }
  screen.Frames(3);  // the first frames after the choice fill the memos
  const std::string expect = data && view.expect ? view.expect(f) : "";
  // The counts made off the UI thread answer (their jobs run meanwhile; the UI thread waits in no frame).
  for (int i = 0; i < 10 && !expect.empty() && !screen.Shows(expect); i++) {
    background().drain();
    screen.Frame();
  }
  if (!expect.empty() && !screen.Shows(expect)) {
    std::fprintf(stderr, "%s\n", ScreenText::Read().Dump().c_str());
    state.SkipWithError(("the view does not show \"" + expect + "\"").c_str());
    return;
  }
  background().drain();  // the counts of what the text above does not show answer too
  screen.Frames(2);
  state.counters["first_ms"] = screen.take_longest_ms();

  // The frames after each change of the data, up to those that take what was counted off the UI thread.
  auto after = [&](const char* counter, const std::function<void()>& change) {
    screen.Frames(2);
    screen.take_longest_ms();
    change();
    screen.Frames(kFramesAfter);
    background().drain();
    screen.Frames(2);
    state.counters[counter] = screen.take_longest_ms();
  };
  const DataVersionsFfi before = versions_of(f.cache);
  after("noop_ms", [&] { cache_update_inv(f.cache); });
  state.counters["noop_moved"] = moved(before, versions_of(f.cache));
  after("sensor_ms", [&] { f.sensor_reading(); });
  after("sync_ms", [&] { f.sync_part_edits(); });

  for (auto _ : state) screen.Frame();
  state.SetLabel(set_label(set));
}

void BM_EmptyFrame(benchmark::State& state) {
  Screen screen([] {});
  screen.Frames(2);
  for (auto _ : state) screen.Frame();
  state.SetLabel("host window only (baseline)");
}

const std::vector<ViewCase>& views() {
  static const std::vector<ViewCase> all = {
      {"BM_PartsView/analytics",
       [](DataCache** c) { show_part_view(c, QM_VIEW_TABLE_FLAGS, view_size(), nullptr); },
       [](Fixture& f) {
         part_view_forget_state();
         cache_select_part_type(f.cache, "bulk");
       },
       {},
       [](Fixture& f) { return "Number of unique parts: " + std::to_string(spec_of(f.set).big_type_parts); }},
      {"BM_PartsView/info", [](DataCache** c) { show_part_view(c, QM_VIEW_TABLE_FLAGS, view_size(), nullptr); },
       [](Fixture& f) {
         part_view_forget_state();
         cache_select_part_type(f.cache, "bulk");
       },
       [](Screen& s) { return s.Click("Info"); },
       [](Fixture&) { return std::string("BUL-"); }},
      {"BM_InvView", [](DataCache** c) { show_inv_view(c, QM_VIEW_TABLE_FLAGS, view_size()); },
       [](Fixture& f) {
         int64_t* ipns = nullptr;
         const size_t n = cache_get_container_ipns(f.cache, &ipns);
         if (n > 0) cache_select_container(f.cache, ipns[0]);
         free_i64_vec(ipns, n);
       },
       {}, [](Fixture&) { return std::string("Items: "); }},
      {"BM_DistView/parts", [](DataCache** c) { show_dist_view(c, QM_VIEW_TABLE_FLAGS, view_size()); },
       [](Fixture&) { reset_dist_view(); },
       [](Screen& s) { return s.Click("Distributor 05") && s.Click("Parts"); },
       [](Fixture&) { return std::string("Distributor: Distributor 05  |  Parts: "); }},
      {"BM_OrdersView", [](DataCache** c) { show_orders_view(c, QM_VIEW_TABLE_FLAGS, view_size()); },
       [](Fixture&) { reset_orders_view(); }, [](Screen& s) { return s.Click("1"); },
       [](Fixture&) { return std::string("Order #1"); }},
      {"BM_DashboardView", [](DataCache** c) { show_dashboard_view(c, nullptr, view_size()); },
       [](Fixture&) { dashboard::forget_state(); }, {}, [](Fixture&) { return std::string("Stale Sensors ("); }},
      {"BM_PrjView", [](DataCache** c) { show_prj_view(c, QM_VIEW_TABLE_FLAGS, view_size()); },
       [](Fixture& f) {
         prj_view_forget_state();
         if (f.set != kEmptySet) cache_select_prj(f.cache, f.picks.deep_prj);
       },
       {}, [](Fixture& f) { return "Project Version: " + f.picks.deep_version; }},
  };
  return all;
}

// ---- the wizard's save ----

wizard::BomLine line(const PartRef& part, int quantity) {
  wizard::BomLine l;
  l.ptype = part.ptype;
  l.mpn = part.mpn;
  l.quantity = quantity;
  l.picked_ipn = part.ipn;
  l.resolved = true;
  return l;
}

// A new project "Bench <n>" with BOMs "Main" and "Aux" and the deep project as its sub-project, at the last
// step, as a user leaves it before "Save".
void ready_to_save(const Picks& p, int n) {
  wizard::reset_wizard_state();
  wizard::State& s = wizard::state();
  std::snprintf(s.prj_name, sizeof s.prj_name, "Bench %d", n);
  std::snprintf(s.prj_pn, sizeof s.prj_pn, "BENCH-%d", n);
  std::snprintf(s.prj_author, sizeof s.prj_author, "ann");
  std::snprintf(s.version, sizeof s.version, "1.0");
  s.boms.resize(2);
  std::snprintf(s.boms[0].name, sizeof s.boms[0].name, "Main");
  std::snprintf(s.boms[1].name, sizeof s.boms[1].name, "Aux");
  for (size_t i = 0; i < p.parts.size(); i++)
    s.boms[i < 3 ? 0 : 1].lines.push_back(line(p.parts[i], int(i) + 1));
  wizard::Subprj sub;
  sub.name = p.deep_name;
  sub.ipn = p.deep_prj;
  sub.version = p.deep_version;
  sub.resolved = true;
  s.subprjs.push_back(sub);
  s.step = wizard::STEP_SUBPROJECTS;
}

using Clock = std::chrono::steady_clock;

void BM_WizardSave(benchmark::State& state) {
  Fixture& f = fixture(kBusySet);
  if (!f.error.empty()) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  DataCache** cache = f.cache;
  static int serial = 0;
  const size_t requests_before = f.server->request_count();
  int saves = 0;
  if (state.range(0) == 0) {
    for (auto _ : state) {
      char name[32];
      std::snprintf(name, sizeof name, "Bare %d", ++serial);
      Prj** prj = new_prj(name, name);
      const Clock::time_point start = Clock::now();
      const bool ok = cache_add_prj(cache, prj);
      state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
      free_prj(prj);
      if (!ok) {
        state.SkipWithError("the core could not store a project");
        break;
      }
      saves++;
    }
    state.SetLabel("one bare project stored (baseline)");
  } else {
    bool open = true;
    Screen screen([&] { prj_wizard_new(&open, cache); });
    for (auto _ : state) {
      open = true;
      ready_to_save(f.picks, ++serial);
      screen.Frames(2);  // the window takes its size a frame late
      const ScreenText shown = ScreenText::Read();
      const ScreenRun* button = shown.Find("Save");
      if (button == nullptr) {
        state.SkipWithError("the wizard shows no \"Save\"");
        break;
      }
      ImGuiHeadless::SetMouse(button->rect.GetCenter());
      screen.Frame();
      ImGuiHeadless::SetMouseDown(0, true);
      screen.Frame();
      ImGuiHeadless::SetMouseDown(0, false);
      const Clock::time_point start = Clock::now();
      screen.Frame();  // the button acts on release: this frame saves
      state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
      Screen::Park();
      if (open || !wizard::state().errors.empty()) {
        state.SkipWithError(wizard::state().errors.empty() ? "the wizard stayed open"
                                                           : wizard::state().errors.front().c_str());
        break;
      }
      saves++;
    }
    wizard::reset_wizard_state();
    state.SetLabel("project, 2 BOMs, version with a sub-project");
  }
  if (saves > 0) state.counters["requests"] = double(f.server->request_count() - requests_before) / saves;
}

// ---- windows that walk a part type: the sensor register and the wizard's MPN search ----

// Frames until `shown()` (or, on the empty cache, for a few frames): the jobs started off the UI thread run
// between them, as in the program, where the UI thread waits in no frame. False when it never showed.
bool frames_until(Screen& screen, bool data, const std::function<bool()>& shown) {
  for (int i = 0; i < 20; i++) {
    if (data && shown()) return true;
    background().drain();
    screen.Frame();
  }
  return !data || shown();
}

// The last part of the largest type ("bulk"; on the empty cache one it would hold), or none, the benchmark
// skipped, when the data set failed or holds none (or, with `sensor`, no sensor with a part).
std::optional<PartRef> bulk_part(benchmark::State& state, const Fixture& f, bool sensor) {
  if (!f.error.empty()) {
    state.SkipWithError(f.error.c_str());
    return std::nullopt;
  }
  if (f.set == kEmptySet) return PartRef{"bulk", "BUL-000000", 0};
  if (!f.picks.last_bulk.mpn.empty() && (!sensor || !f.sensor.empty())) return f.picks.last_bulk;
  state.SkipWithError(sensor ? "the data set has no bulk part or no sensor"
                             : "the data set has no bulk part");
  return std::nullopt;
}

void BM_SensorRegister(benchmark::State& state, int set) {
  DrainAtEnd drain;
  Fixture& f = fixture(set);
  const bool data = set != kEmptySet;
  const std::optional<PartRef> part = bulk_part(state, f, true);
  if (!part) return;
  // A slot whose sensor holds a part of the largest type: the window opens on it.
  SensorSlot slot;
  slot.occupied = true;
  slot.serial = data ? f.sensor : "S-0";
  slot.has_part = true;
  slot.ptype = part->ptype;
  slot.mpn = part->mpn;
  vk::note_edit();
  Screen screen([&] {
    drawSensorWidget("spos#0#0", slot, ImVec2(250, 150));
    sensor_context_window(f.cache, slot, 0, 0);
    sensor_register_window(f.cache);
  });
  screen.Frames(2);
  screen.take_longest_ms();
  if (!screen.Click(slot.serial, 1) || !screen.Click("Assign Part")) {
    state.SkipWithError("the slot's menu did not open the register window");
    return;
  }
  // The slot shows the part's MPN; the window's combo shows it once the type's list is read.
  if (!frames_until(screen, data, [&] { return screen.Count(slot.mpn) >= 2; })) {
    std::fprintf(stderr, "%s\n", ScreenText::Read().Dump().c_str());
    state.SkipWithError("the register window does not show the sensor's part");
    return;
  }
  state.counters["open_ms"] = screen.take_longest_ms();
  for (auto _ : state) screen.Frame();
  screen.take_longest_ms();
  if (!screen.Click("Apply") || !frames_until(screen, data, [&] { return !screen.Shows("Register Part"); })) {
    state.SkipWithError("\"Apply\" did not close the register window");
    return;
  }
  state.counters["apply_ms"] = screen.take_longest_ms();
  state.SetLabel(set_label(set));
}

// The wizard at its BOM step, with one BOM of one line of the part type `ptype`, its MPN not chosen.
void one_line_of(const std::string& ptype) {
  wizard::reset_wizard_state();
  wizard::State& s = wizard::state();
  s.boms.resize(1);
  std::snprintf(s.boms[0].name, sizeof s.boms[0].name, "Main");
  s.boms[0].lines.emplace_back();
  s.boms[0].lines[0].ptype = ptype;
  s.step = wizard::STEP_BOMS;
}

void BM_WizardMpnSearch(benchmark::State& state, int set) {
  DrainAtEnd drain;
  Fixture& f = fixture(set);
  const bool data = set != kEmptySet;
  const std::optional<PartRef> part = bulk_part(state, f, false);
  if (!part) return;
  const std::string& mpn = part->mpn;
  one_line_of(part->ptype);
  bool open = true;
  vk::note_edit();
  Screen screen([&] { prj_wizard_new(&open, f.cache); });
  screen.Frames(2);  // the window takes its size a frame late
  screen.take_longest_ms();
  if (!screen.Click("Select...")) {  // the line's MPN combo
    state.SkipWithError("the wizard shows no MPN combo");
    return;
  }
  if (!frames_until(screen, data, [&] { return screen.Shows("BUL-"); })) {
    std::fprintf(stderr, "%s\n", ScreenText::Read().Dump().c_str());
    state.SkipWithError("the MPN popup shows no part of the type");
    return;
  }
  state.counters["open_ms"] = screen.take_longest_ms();
  // The last digits of the MPN, as a user types them (the search field shows them alone); the part found
  // shows its whole MPN.
  for (char c : mpn.substr(mpn.size() - 6)) {
    ImGui::GetIO().AddInputCharacter(static_cast<unsigned char>(c));
    screen.Frame();
  }
  if (!frames_until(screen, data, [&] { return screen.Count(mpn) > 0; })) {
    std::fprintf(stderr, "%s\n", ScreenText::Read().Dump().c_str());
    state.SkipWithError("the MPN typed is not found");
    return;
  }
  state.counters["type_ms"] = screen.take_longest_ms();
  for (auto _ : state) screen.Frame();
  wizard::reset_wizard_state();
  state.SetLabel(set_label(set));
}

// ---- waits in wall time, frames paced as the program paces them ----

// Frames at the program's pace (one each 1/60 s at most) until `shown()` or `limit` has passed; no drain:
// the background thread runs its jobs beside the frames, as in the program. The wall time it took, or a
// negative value when it never showed.
double paced_until(Screen& screen, const std::function<bool()>& shown,
                   std::chrono::seconds limit = std::chrono::seconds(600)) {
  const Clock::time_point start = Clock::now();
  for (Clock::time_point next = start; Clock::now() - start < limit;) {
    screen.Frame();
    if (shown()) return std::chrono::duration<double>(Clock::now() - start).count();
    next += std::chrono::microseconds(16'667);
    std::this_thread::sleep_until(std::max(next, Clock::now()));
  }
  return -1;
}

// Paced frames for `time`.
void paced_for(Screen& screen, std::chrono::milliseconds time) {
  const Clock::time_point end = Clock::now() + time;
  while (Clock::now() < end) {
    screen.Frame();
    std::this_thread::sleep_for(std::chrono::microseconds(16'667));
  }
}

// The wizard's MPN popup of a "bulk" line as a user meets it: opened (the empty search) until parts are in
// view (open_s), then the last six digits of a part's MPN typed one every 150 ms, the last key until that
// part is in view (type_s); the longest frame of it all in CPU ms (frame_ms).
void BM_WizardMpnWait(benchmark::State& state, int set) {
  DrainAtEnd drain;
  Fixture& f = fixture(set);
  const std::optional<PartRef> part = bulk_part(state, f, false);
  if (!part) return;
  const std::string& mpn = part->mpn;
  for (auto _ : state) {
    background().drain();
    one_line_of(part->ptype);
    bool open = true;
    vk::note_edit();
    Screen screen([&] { prj_wizard_new(&open, f.cache); });
    screen.Frames(2);
    screen.take_longest_ms();
    if (!screen.Click("Select...")) {
      state.SkipWithError("the wizard shows no MPN combo");
      break;
    }
    const double open_s = paced_until(screen, [&] { return f.set == kEmptySet || screen.Shows("BUL-"); });
    for (char c : mpn.substr(mpn.size() - 6)) {
      ImGui::GetIO().AddInputCharacter(static_cast<unsigned char>(c));
      paced_for(screen, std::chrono::milliseconds(150));
    }
    // From the last key: the 150 ms after it, then until the part shows.
    const double type_s =
        paced_until(screen, [&] { return f.set == kEmptySet || screen.Count(mpn) > 0; }) + 0.150;
    if (open_s < 0 || type_s < 0) {
      state.SkipWithError("the MPN popup never showed the part");
      break;
    }
    state.counters["open_s"] = open_s;
    state.counters["type_s"] = type_s;
    state.counters["frame_ms"] = screen.take_longest_ms();
    wizard::reset_wizard_state();
  }
  state.SetLabel(set_label(set));
}

// Scrolls the open combo's list with the mouse wheel until `text` is in view (the part types are listed
// by name, the list opened on the held type's place); false when it never is.
bool scroll_popup_to(Screen& screen, std::string_view text) {
  ImGuiWindow* list = ImGuiHeadless::FindWindow("##Combo_00");
  if (list == nullptr || !list->Active) return false;
  for (float wheel : {10000.0f, -10000.0f}) {
    ImGuiHeadless::SetMouse(list->Rect().GetCenter());
    ImGui::GetIO().MouseWheel = wheel;
    screen.Frames(2);
    Screen::Park();
    screen.Frame();
    if (screen.Shows(text)) return true;
  }
  return false;
}

// The sensor register as a user meets it: the window opened on a slot whose sensor holds an ordinary
// part, then "bulk" chosen in the type combo until its list is in view (list_s); the longest frame from
// that choice until 30 frames after the list showed, in CPU ms (frame_ms).
void BM_SensorRegisterWait(benchmark::State& state, int set) {
  DrainAtEnd drain;
  Fixture& f = fixture(set);
  const std::optional<PartRef> bulk = bulk_part(state, f, true);
  if (!bulk) return;
  const bool data = set != kEmptySet;
  const PartRef held = data ? f.picks.parts.front() : PartRef{"capacitor", "CAP-0", 0};
  for (auto _ : state) {
    sensor_register_forget_state();
    SensorSlot slot;
    slot.occupied = true;
    slot.serial = data ? f.sensor : "S-0";
    slot.has_part = true;
    slot.ptype = held.ptype;
    slot.mpn = held.mpn;
    vk::note_edit();
    Screen screen([&] {
      drawSensorWidget("spos#0#0", slot, ImVec2(250, 150));
      sensor_context_window(f.cache, slot, 0, 0);
      sensor_register_window(f.cache);
    });
    screen.Frames(2);
    if (!screen.Click(slot.serial, 1) || !screen.Click("Assign Part")) {
      state.SkipWithError("the slot's menu did not open the register window");
      break;
    }
    // On the empty cache there is no type to choose: the figures are those of the window alone.
    if (data && (paced_until(screen, [&] { return screen.Count(held.mpn) >= 2; }) < 0 ||
                 !screen.Click(held.ptype) || !scroll_popup_to(screen, "bulk") || !screen.Click("bulk"))) {
      std::fprintf(stderr, "%s\n", ScreenText::Read().Dump().c_str());
      state.SkipWithError("the register window did not open on the sensor's part, or offers no \"bulk\"");
      break;
    }
    screen.take_longest_ms();
    const double list_s =
        paced_until(screen, [&] { return !data || (screen.Shows("BUL-") && !screen.Shows("Counting...")); });
    if (list_s < 0) {
      state.SkipWithError("the list of \"bulk\" never showed");
      break;
    }
    screen.Frames(30);
    state.counters["list_s"] = list_s;
    state.counters["frame_ms"] = screen.take_longest_ms();
    close_sensor_register_window();
  }
  state.SetLabel(set_label(set));
}

// Registered data set by data set, so that only one large set is held at a time.
const bool registered = [] {
  benchmark::RegisterBenchmark("BM_EmptyFrame", BM_EmptyFrame)->Unit(benchmark::kMicrosecond);
  for (int set : {kEmptySet, kBusySet, kMillionSet}) {
    for (const ViewCase& v : views()) {
      const std::string name = std::string(v.name) + "/" + std::to_string(set);
      benchmark::RegisterBenchmark(name.c_str(), [&v, set](benchmark::State& st) { measure(st, v, set); })
          ->Unit(benchmark::kMicrosecond);
    }
    const std::string suffix = "/" + std::to_string(set);
    benchmark::RegisterBenchmark(("BM_SensorRegister" + suffix).c_str(), BM_SensorRegister, set)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("BM_WizardMpnSearch" + suffix).c_str(), BM_WizardMpnSearch, set)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("BM_SensorRegisterWait" + suffix).c_str(), BM_SensorRegisterWait, set)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_WizardMpnWait" + suffix).c_str(), BM_WizardMpnWait, set)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    // After the views of the 100,000-part set: each save changes the data, so the views would compute
    // their memos again after it.
    if (set == kBusySet) {
      benchmark::RegisterBenchmark("BM_WizardSave", BM_WizardSave)
          ->Arg(0)
          ->Arg(1)
          ->UseManualTime()
          ->Iterations(20)
          ->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}();

}  // namespace
