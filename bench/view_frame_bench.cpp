// CPU time of one frame of each view, drawn headless by the real front end over the real core, after the
// first frame (the frames in which the views fill their memos are not counted). The core holds the busy
// large data set (100 part types sharing 50,000 parts plus one type of 50,000; 5,000 projects nested up to
// 6 deep, each with a BOM; 2,000 production orders), downloaded once from the stateful test server, written
// to a snapshot file and read back from it, as the program does at start-up. Goal: each view under 2 ms.
//
//   BM_EmptyFrame                 the host window alone: what a headless frame costs with no view in it
//   BM_PartsView/analytics        the parts view, "bulk" (50,000 parts) selected, its Analytics tab open
//   BM_PartsView/info             the same with the Info tab (the parts table) open
//   BM_InvView                    the inventory view with the first container selected
//   BM_DistView/parts             the distributor view, the first one listed chosen, its Parts tab open
//   BM_OrdersView                 the orders view with order 1 chosen (its detail panel open)
//   BM_DashboardView              the dashboard
//   BM_PrjView                    the projects view with a project 6 levels deep selected
//   BM_WizardSave                 one project wizard "Save" (a new project, two BOMs, a version with a
//                                 sub-project) against the server, in wall time: the frame of the click
//
// Every view runs twice: against a cache that holds nothing (its fixed cost, the baseline) and against the
// loaded data set. The wizard save's baseline is one bare project stored through the core in one call.
// Counter first_frames_max_ms: the longest frame before the measured ones, in which the view filled its
// memos (what a frame costs once after the data changed).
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
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "imchart.h"
#include "imgui_headless.hpp"
#include "qm/qm_api.h"
#include "screen_text.hpp"
#include "server.hpp"
#include "settings/settings.hpp"
#include "ui/ui_dashboard.hpp"
#include "ui/ui_dist_view.hpp"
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
      p = Picks{uint64_t(prj.ipn), prj.name, latest->version, d, {}};
      if (d >= 6) break;
    }
  }
  size_t ordinary = 0, bulk = 0;
  for (const auto& part : data.parts) {
    size_t& n = part.ptype == "bulk" ? bulk : ordinary;
    if (n >= 3) continue;
    n++;
    p.parts.push_back({part.ptype, part.mpn, part.ipn});
  }
  return p;
}

struct Fixture {
  Picks picks;
  test::StatefulServer server;
  std::string host, version_text;
  ConfigFfi cfg{};
  std::filesystem::path dir;
  DataCache** loaded = nullptr;  // the data set, read from the snapshot; logged in
  DataCache** empty = nullptr;   // nothing: never filled
  QMSettings settings{"/nonexistent/settings.toml"};
  std::string error;

  explicit Fixture(test::Dataset data) : picks(pick(data)), server(std::move(data)) {
    const qm::api::Config c = server.config();
    host = c.base_url;
    version_text = c.version;
    cfg = {c.https, host.data(), c.port ? int32_t(*c.port) : 0, version_text.data()};
    settings.set_default();
    char tmpl[] = "/tmp/qm-view-bench-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) std::abort();
    dir = tmpl;
    const std::string snapshot = (dir / "snapshot.json").string();
    const std::string password(test::kAdminPassword);

    DataCache** download = new_cache(&cfg, 256, 256, 256);
    const bool saved = download != nullptr && cache_login(download, "admin", password.c_str()) &&
                       init_cache(download) && (cache_update_inv(download), true) &&
                       cache_dump_to_file(download, snapshot.c_str());
    if (download != nullptr) free_cache(download);
    loaded = new_cache(&cfg, 256, 256, 256);
    empty = new_cache(&cfg, 256, 256, 256);
    if (!saved)
      error = "the first download or the snapshot failed";
    else if (!cache_login(loaded, "admin", password.c_str()) ||
             !cache_load_from_file(loaded, snapshot.c_str()))
      error = "the snapshot could not be read back";
    else if (picks.depth < 6)
      error = "the data set has no project 6 levels deep";
    // A memo filled within the second of the last update is filled once more after it: let it pass.
    while (std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()) <=
           cache_get_last_updated(loaded))
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~Fixture() {
    free_cache(loaded);
    free_cache(empty);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

void quiet(uint32_t, const char*) {}

Fixture& fixture() {
  static Fixture f([] {
    cache_set_log_callback(quiet);
    return test::generate_dataset(test::DatasetSpec::large_busy());
  }());
  return f;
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
  // The CPU time of the longest frame so far (the frames that fill the view's memos).
  double longest_ms() const { return longest_ms_; }
  void Frames(int n) {
    for (int i = 0; i < n; i++) Frame();
  }
  bool Shows(std::string_view text) const { return ScreenText::Read().HasPart(text); }
  // Clicks the middle of the text as the last frame drew it, then moves the mouse away; false when the
  // text is not on the screen.
  bool Click(std::string_view text) {
    const ScreenText screen = ScreenText::Read();
    const ScreenRun* run = screen.Find(text);
    if (run == nullptr) return false;
    ImGuiHeadless::SetMouse(run->rect.GetCenter());
    Frame();
    ImGuiHeadless::SetMouseDown(0, true);
    Frame();
    ImGuiHeadless::SetMouseDown(0, false);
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

DataCache** cache_for(const benchmark::State& state) {
  return state.range(0) == 0 ? fixture().empty : fixture().loaded;
}

// Brings the view to the state to measure (only with the data set: an empty cache has nothing to choose);
// false with a message when the view does not get there.
using Drive = std::function<bool(Screen&)>;

void measure(benchmark::State& state, const std::function<void(DataCache**)>& view, const Drive& drive = {},
             const char* expect = nullptr) {
  Fixture& f = fixture();
  if (!f.error.empty()) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  DataCache** cache = cache_for(state);
  const bool data = state.range(0) != 0;
  vk::note_edit();  // as after an edit: every memo is filled again in the first frames
  Screen screen([&] { view(cache); });
  screen.Frames(2);
  if (data && drive && !drive(screen)) {
    std::fprintf(stderr, "%s\n", ScreenText::Read().Dump().c_str());
    state.SkipWithError("the view did not reach the state to measure");
    return;
  }
  screen.Frames(3);  // the first frames after the choice fill the memos
  if (data && expect != nullptr && !screen.Shows(expect)) {
    std::fprintf(stderr, "%s\n", ScreenText::Read().Dump().c_str());
    state.SkipWithError((std::string("the view does not show \"") + expect + "\"").c_str());
    return;
  }
  state.counters["first_frames_max_ms"] = screen.longest_ms();
  for (auto _ : state) screen.Frame();
  state.SetLabel(data ? "busy large data set" : "empty cache (baseline)");
}

void BM_EmptyFrame(benchmark::State& state) {
  Screen screen([] {});
  screen.Frames(2);
  for (auto _ : state) screen.Frame();
  state.SetLabel("host window only (baseline)");
}

void parts_view(DataCache** cache) {
  show_part_view(cache, QM_VIEW_TABLE_FLAGS, view_size(), &fixture().settings);
}

void BM_PartsView_analytics(benchmark::State& state) {
  cache_select_part_type(cache_for(state), "bulk");
  measure(state, parts_view, {}, "Number of unique parts: 50000");
}

void BM_PartsView_info(benchmark::State& state) {
  cache_select_part_type(cache_for(state), "bulk");
  measure(
      state, parts_view, [](Screen& s) { return s.Click("Info"); }, "BUL-");
}

void BM_InvView(benchmark::State& state) {
  DataCache** cache = cache_for(state);
  int64_t* ipns = nullptr;
  const size_t n = cache_get_container_ipns(cache, &ipns);
  if (n > 0) cache_select_container(cache, ipns[0]);
  free_i64_vec(ipns, n);
  measure(
      state, [](DataCache** c) { show_inv_view(c, QM_VIEW_TABLE_FLAGS, view_size()); }, {}, "Items: ");
}

void BM_DistView_parts(benchmark::State& state) {
  reset_dist_view();
  measure(
      state, [](DataCache** c) { show_dist_view(c, QM_VIEW_TABLE_FLAGS, view_size()); },
      [](Screen& s) { return s.Click("Distributor 05") && s.Click("Parts"); },
      "Distributor: Distributor 05  |  Parts: ");
}

void BM_OrdersView(benchmark::State& state) {
  reset_orders_view();
  measure(
      state, [](DataCache** c) { show_orders_view(c, QM_VIEW_TABLE_FLAGS, view_size()); },
      [](Screen& s) { return s.Click("1"); }, "Order #1");
}

void BM_DashboardView(benchmark::State& state) {
  dashboard::forget_state();
  measure(
      state, [](DataCache** c) { show_dashboard_view(c, &fixture().settings, view_size()); }, {},
      "Stale Sensors (");
}

void BM_PrjView(benchmark::State& state) {
  prj_view_forget_state();
  DataCache** cache = cache_for(state);
  if (state.range(0) != 0) cache_select_prj(cache, fixture().picks.deep_prj);
  const std::string shown = "Project Version: " + fixture().picks.deep_version;
  measure(
      state, [](DataCache** c) { show_prj_view(c, QM_VIEW_TABLE_FLAGS, view_size()); }, {}, shown.c_str());
  state.counters["depth"] = double(fixture().picks.depth);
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
void ready_to_save(int n) {
  const Picks& p = fixture().picks;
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
  Fixture& f = fixture();
  if (!f.error.empty()) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  DataCache** cache = f.loaded;
  static int serial = 0;
  const size_t requests_before = f.server.request_count();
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
      ready_to_save(++serial);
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
  if (saves > 0) state.counters["requests"] = double(f.server.request_count() - requests_before) / saves;
}

BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PartsView_analytics)
    ->Name("BM_PartsView/analytics")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PartsView_info)->Name("BM_PartsView/info")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InvView)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DistView_parts)->Name("BM_DistView/parts")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OrdersView)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DashboardView)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrjView)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
// Last: each save changes the data, so the views above would recompute their memos after it.
BENCHMARK(BM_WizardSave)->Arg(0)->Arg(1)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
