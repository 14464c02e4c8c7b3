// Every view and tool window of the program, drawn headless by the real front end over the real core that
// holds the busy large data set (100,000 parts, 5,000 projects nested 6 deep, 2,000 orders, 40 containers,
// 600 sensors), at the window's first size and at its smallest. What each frame drew is read by the probe:
// - the status bar is drawn, inside the window, in every frame;
// - in each state the tour stops at (a view with something chosen, a tool window open): no item lies
//   outside the window unless a scrolling region holds it, no table shows sort arrows (no view sorts its
//   rows), no two views' split tables share an ID (and so their column widths), no text is cut at its top
//   or bottom outside a scrolling region, a text cut at its side by its column shows whole in a tooltip on
//   hover, every scrolling region (one that comes into view only as its parent scrolls too) has room for at
//   least a line of its rows and its last row can be scrolled into view, and the column that names the
//   rows of each list table shows at least 8 characters (the other columns give way, or the table scrolls
//   sideways).
// The tour starts on the parts view, whose selector column is the narrowest: the views after it have split
// tables of their own.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/background.hpp"
#include "fresh_views.hpp"
#include "imchart.h"
#include "qm/qm_api.h"
#include "server.hpp"
#include "settings/settings.hpp"
#include "test_support.hpp"
#include "ui/ui_fonts.hpp"
#include "ui/ui_main.hpp"
#include "ui/ui_themes.hpp"
#include "ui/ui_toast.hpp"
#include "ui/views.hpp"
#include "ui_probe.hpp"

namespace {

namespace test = qm::test;

void quiet(uint32_t, const char*) {}

// The core holding the data set, downloaded once from the stateful test server.
struct Data {
  test::StatefulServer server;
  std::string host, version;
  ConfigFfi cfg{};
  DataCache** cache = nullptr;
  bool ready = false;

  Data()
      : server([] {
          cache_set_log_callback(quiet);
          return test::generate_dataset(test::DatasetSpec::large_busy());
        }()) {
    const qm::api::Config c = server.config();
    host = c.base_url;
    version = c.version;
    cfg = {c.https, host.data(), c.port ? int32_t(*c.port) : 0, version.data()};
    cache = new_cache(&cfg, 256, 256, 256);
    const std::string password(test::kAdminPassword);
    ready = cache_login(cache, "admin", password.c_str()) && init_cache(cache);
    cache_update_inv(cache);
  }
  ~Data() { free_cache(cache); }
};

Data& data() {
  static Data d;
  return d;
}

// The column that names the rows of each list table, by the table's column labels; the tables that lay out
// charts or other tables name none (""). The tables marked `false` show only what the tour does not make
// (a costing that misses parts, produced units, the project wizard's lines, a distributor's discovery).
struct Naming {
  std::string column;
  bool toured = true;
};
const std::map<std::string, Naming>& NamingColumns() {
  static const std::map<std::string, Naming> columns = {
      // parts
      {"Type|Quantity", {"Type"}},
      {"P/N|Manufacturer|Quantity|Type|Status", {"P/N"}},
      {"Manufacturer|MPN|Quantity", {"MPN"}},
      {"Distributor Name|Price Breaks", {"Distributor Name"}},
      // dashboard
      {"Part Type|MPN|Mfg|Stock", {"MPN"}},
      {"Part Type|MPN|Mfg|Total Qty|# Prjs", {"MPN"}},
      {"Serial #|Project MPN|Version|Order ID", {"Project MPN"}},
      {"Serial #|Project MPN|Version|Order ID|Completed", {"Project MPN"}},
      {"Order Status|Part Lifecycle", {""}},
      {"Low Stock Parts|Most Used Parts", {""}},
      // projects
      {"Name|Date|Latest Version", {"Name"}},
      {"Part Status|Unit Cost", {""}},
      {"#|Type|Manufacturer|MPN|Quantitiy", {"MPN", false}},
      {"#|MPN|Manufacturer|Quantitiy|Type", {"MPN"}},
      {"Part MPN|Qty/Unit|Stock|Reserved|Available", {"Part MPN"}},
      {"Serial #|Order ID|Status|Time Completed|##Action", {"Serial #", false}},
      // inventory
      {"Serial Number|Dimensions", {"Serial Number"}},
      {"Serial Number|Part Assigned|Last Seen", {"Serial Number"}},
      // orders
      {"ID|Requestor|Status|Date", {"Requestor"}},
      {"Name", {"Name"}},
      {"#|Project MPN|Version|Ordered|Completed|Deficit", {"Project MPN"}},
      {"ID|Status|Date", {"ID"}},
      {"Project|Version|Qty|##rm", {"Project"}},
      // distributors
      {"MPN|Manufacturer|Part Type|Status|Dist P/N|MOQ", {"MPN"}},
      {"Part Type|Dist Field|QM Field|##Actions", {"Dist Field"}},
      {"Part Type|Dist Field|QM Field|##Create", {"Dist Field", false}},
      {"Dist Field|QM Field", {"Dist Field", false}},
      // users
      {"Username|First Name|Last Name|Email|Role|Actions", {"Username"}},
      // the project wizard
      {"#|Part Type|MPN|Qty|##rm", {"MPN", false}},
      {"#|Project|Version|Qty|##rm", {"Project", false}},
  };
  return columns;
}

// A table's column labels, joined by "|".
std::string Labels(ImGuiTable* table) {
  std::string labels;
  for (int c = 0; c < table->ColumnsCount; c++)
    labels += (c > 0 ? "|" : "") + std::string(ImGui::TableGetColumnName(table, c));
  return labels;
}

bool Inside(const ImRect& outer, const ImRect& r) {
  return r.Min.x >= outer.Min.x - 1 && r.Min.y >= outer.Min.y - 1 && r.Max.x <= outer.Max.x + 1 &&
         r.Max.y <= outer.Max.y + 1;
}

// The window and the windows it is a child of, innermost first.
std::vector<ImGuiWindow*> Chain(ImGuiWindow* w) {
  std::vector<ImGuiWindow*> chain;
  for (; w != nullptr; w = (w->Flags & ImGuiWindowFlags_ChildWindow) ? w->ParentWindow : nullptr)
    chain.push_back(w);
  return chain;
}

// Whether a window of the chain scrolls where `r` leaves `area`.
bool ScrollsTo(ImGuiWindow* w, const ImRect& r, const ImRect& area) {
  const bool need_x = r.Min.x < area.Min.x - 1 || r.Max.x > area.Max.x + 1;
  const bool need_y = r.Min.y < area.Min.y - 1 || r.Max.y > area.Max.y + 1;
  for (ImGuiWindow* x : Chain(w))
    if ((!need_x || x->ScrollbarX) && (!need_y || x->ScrollbarY)) return true;
  return false;
}

std::string Describe(const ImRect& r) {
  char text[96];
  std::snprintf(text, sizeof text, "(%.0f, %.0f)-(%.0f, %.0f)", r.Min.x, r.Min.y, r.Max.x, r.Max.y);
  return text;
}

class Tour {
 public:
  // The views over `cache` (by default the data set's, filled).
  explicit Tour(ImVec2 display, DataCache** cache = data().cache)
      : display_(display),
        cache_(cache),
        settings_(dir_ / "settings.toml"),
        ui_(
            UiDriver::TopLevel{}, [this] { Draw(); }, display) {
    settings_.set_default();
    settings_.set_default_view(VIEW_PART);
    settings_.set_user_username("admin");
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    fonts_ = LoadFonts(io.Fonts);
    ImGui::StyleColorsLight();
    StyleColorsTarnwell();
    charts_ = ImChart::CreateContext();
    StyleColorsTarnwellChart();
    ForgetEveryView();  // the sizes may run in one process
    ui_.AfterEachFrame([this](const ProbeFrame& f) { CheckFrame(f); });
  }
  ~Tour() {
    background().drain();  // a view's job may still read the data set's cache, freed at the end
    ui_.AfterEachFrame(nullptr);
    ImChart::DestroyContext(charts_);
  }

  bool fonts() const { return fonts_; }
  UiDriver& ui() { return ui_; }

  // Lets the frames pass that a change takes to settle (a new window is measured in its first frame; the
  // counts made off the UI thread answer; the charts grow in over a second).
  void Settle() {
    ui_.MouseAway();
    ui_.Frames(2);
    background().drain();
    ui_.gui().Advance(2.0f);
    ui_.Frames(3);
  }

  // The menu of the menu bar (a view may have an item of the same name), then its item.
  void Menu(const char* menu, const char* item) {
    const ProbeItem* found = nullptr;
    for (const ProbeItem& i : Last().items)
      if (i.window == "Root" && i.Is(menu)) found = &i;
    if (found == nullptr) {
      ADD_FAILURE() << state_ << ": no menu \"" << menu << "\"";
      return;
    }
    ui_.ClickItem(ProbeItem(*found));
    Click(item);
    Settle();
  }
  // Scrolls the window that holds the item so that the item is at its top.
  void ScrollTo(std::string_view label) {
    for (const ProbeItem& item : Last().items)
      if (item.Is(label)) {
        ImGuiWindow* w = ImGui::FindWindowByName(item.window.c_str());
        ImGui::SetScrollY(w, w->Scroll.y + item.rect.Min.y - w->InnerRect.Min.y);
        Settle();
        return;
      }
    ADD_FAILURE() << state_ << ": no item \"" << label << "\" drawn";
  }
  void Click(std::string_view label, int button = 0) {
    if (!ui_.Click(label, button)) ADD_FAILURE() << state_ << ": no item \"" << label << "\" drawn";
  }
  void ClickText(std::string_view text, int button = 0) {
    if (!ui_.ClickText(text, button)) ADD_FAILURE() << state_ << ": no text \"" << text << "\" drawn";
  }
  // Opens a modal or tool window with `button`, checks it, and closes it with its "Cancel".
  void CheckWindow(const char* button, const std::string& state) {
    Click(button);
    Check(state);
    Click("Cancel");
  }
  const ProbeFrame& Last() {
    ui_.Frame();
    return last_;
  }

  // Checks the state the view is in: what lies outside the window, the texts it cuts, and that the last row
  // of each of its scrolling regions can be scrolled into view.
  void Check(const std::string& state) {
    state_ = state;
    Settle();
    CheckItems(Last());
    CheckNamingColumns();
    CheckTexts();
    CheckScrolling();
    Settle();
  }

 private:
  void Draw() {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->WorkPos);
    ImGui::SetNextWindowSize(viewport->WorkSize);
    ImGui::Begin("Root", nullptr, QM_ROOT_WINDOW_FLAGS);
    PushFontSize(FontSize::Root);
    char_width_ = ImGui::CalcTextSize("A").x;  // the font's characters are all alike wide
    root_view(&cache_, &settings_, true);
    ImGui::PopFont();
    ImGui::End();
    RenderToasts();
  }

  ImRect Viewport() const { return ImRect(ImVec2(0, 0), display_); }

  void Fault(const std::string& what) {
    if (faults_.insert(state_ + ": " + what).second && faults_.size() <= 60)
      ADD_FAILURE() << state_ << ": " << what;
  }

  // Every frame: the status bar.
  void CheckFrame(const ProbeFrame& f) {
    last_ = f;
    const ImRect view = Viewport();
    bool bar = false;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
      if (!w->Active || std::string_view(w->Name).rfind("Root/##status_bar", 0) != 0) continue;
      bar = true;
      if (!Inside(view, w->Rect())) Fault("the status bar lies outside the window at " + Describe(w->Rect()));
    }
    if (!bar) Fault("no status bar drawn");
  }

  // Items outside the window that no scrolling region can bring into it; sort arrows on tables whose rows
  // nothing sorts (no view sorts its rows).
  void CheckItems(const ProbeFrame& f) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    for (int i = 0; i < g.Tables.GetBufSize(); i++) {
      const ImGuiTable* table = g.Tables.GetByIndex(i);
      if (table->LastFrameActive == g.FrameCount && (table->Flags & ImGuiTableFlags_Sortable))
        Fault("a table of " + std::string(table->OuterWindow->Name) + " shows sort arrows");
    }
    // A view's split table keeps its own column widths: no other view draws a table of the same ID.
    const std::string view_name = state_.substr(0, state_.find(':'));
    for (int i = 0; i < g.Tables.GetBufSize(); i++) {
      ImGuiTable* table = g.Tables.GetByIndex(i);
      if (table->LastFrameActive != g.FrameCount || table->ColumnsCount != 2 ||
          std::string_view(ImGui::TableGetColumnName(table, 0)) != "##Search")
        continue;
      const auto [seen, added] = split_tables_.emplace(table->ID, view_name);
      if (!added && seen->second != view_name)
        Fault("the split table shares its ID, and so its column widths, with the " + seen->second +
              " view's");
    }
    const ImRect view = Viewport();
    for (const ProbeItem& item : f.items) {
      if (Inside(view, item.rect)) continue;
      ImGuiWindow* w = ImGui::FindWindowByName(item.window.c_str());
      if (w == nullptr || !w->Active || ScrollsTo(w, item.rect, view)) continue;  // not drawn, or reachable
      Fault("an item of " + item.window + " lies outside the window at " + Describe(item.rect));
    }
  }

  // The column that names the rows of each list table drawn shows at least 8 characters where the table
  // shows it (scrolled to its start): the column's cell within what the table shows, less the cell's
  // padding. A table whose columns all go unnamed lays out other items.
  void CheckNamingColumns() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    for (int i = 0; i < g.Tables.GetBufSize(); i++) {
      ImGuiTable* table = g.Tables.GetByIndex(i);
      if (table->LastFrameActive != g.FrameCount) continue;
      const std::string labels = Labels(table);
      const auto known = NamingColumns().find(labels);
      if (known == NamingColumns().end()) {
        bool named = false;
        for (int c = 0; c < table->ColumnsCount; c++) {
          const std::string_view label = ImGui::TableGetColumnName(table, c);
          named |= !label.empty() && label.substr(0, 2) != "##";
        }
        if (named)
          Fault("the table \"" + labels + "\" of " + table->InnerWindow->Name + " names no naming column");
        continue;
      }
      const std::string& name = known->second.column;
      if (name.empty()) continue;
      checked_.insert(labels);
      int naming = 0;
      while (naming < table->ColumnsCount && name != ImGui::TableGetColumnName(table, naming)) naming++;
      const ImGuiTableColumn& column = table->Columns[naming];
      // Only the left and right edges: a table scrolled out of view up or down is measured too.
      const float left = std::max(table->InnerClipRect.Min.x, table->OuterWindow->ClipRect.Min.x);
      const float right = std::min(table->InnerClipRect.Max.x, table->OuterWindow->ClipRect.Max.x);
      const float room =
          std::min(column.MaxX, right) - std::max(column.MinX + ImGui::GetStyle().CellPadding.x, left);
      // A column of numbers as wide as they need (an order's ID) may be narrower: it shows whole.
      float wanted = 8 * char_width_;
      if (column.Flags & ImGuiTableColumnFlags_WidthFixed) wanted = std::min(wanted, column.WidthGiven);
      if (!column.IsEnabled || room < wanted - 0.5f)
        Fault("the column \"" + name + "\" of the table \"" + labels + "\" shows " +
              std::to_string(room / char_width_) + " characters");
    }
  }

 public:
  // The list tables whose naming column was checked.
  const std::set<std::string>& checked() const { return checked_; }

 private:
  // Whether the user can reach the window: a modal open above it blocks the mouse.
  static bool Reachable(ImGuiWindow* w) {
    ImGuiWindow* modal = ImGui::GetTopMostPopupModal();
    return modal == nullptr || w->RootWindow == modal;
  }

  // Texts cut at the top or bottom where nothing scrolls, and texts cut at the side without a tooltip.
  void CheckTexts() {
    const ProbeFrame frame = Last();
    std::vector<ProbeText> cut;
    std::set<std::string> seen;
    for (const ProbeText& t : frame.texts) {
      const ImRect r = t.rect();
      if (t.clip.GetWidth() <= 0 || t.clip.GetHeight() <= 0 || !r.Overlaps(t.clip)) continue;
      ImGuiWindow* w = ImGui::FindWindowByName(t.window.c_str());
      if (w == nullptr || !w->Active || (w->Flags & ImGuiWindowFlags_Tooltip)) continue;
      const bool cut_y = r.Min.y < t.clip.Min.y - 1 || r.Max.y > t.clip.Max.y + 1;
      const bool cut_x = r.Min.x < t.clip.Min.x - 1 || r.Max.x > t.clip.Max.x + 1;
      if (cut_y && !ScrollsTo(w, ImRect(t.clip.Min.x, r.Min.y, t.clip.Max.x, r.Max.y), t.clip))
        Fault("\"" + t.text + "\" of " + t.window + " is cut at its top or bottom");
      if (cut_x && Reachable(w) &&
          !ScrollsTo(w, ImRect(r.Min.x, t.clip.Min.y, r.Max.x, t.clip.Max.y), t.clip) &&
          seen.insert(t.text).second)
        cut.push_back(t);
    }
    // Each cut text shows whole in a tooltip while the mouse rests on it (a sample, when there are many).
    const size_t step = cut.size() > 12 ? cut.size() / 12 : 1;
    for (size_t i = 0; i < cut.size(); i += step) {
      const ProbeText& t = cut[i];
      // On its first visible letters (the column's padding after the item belongs to no item).
      ImRect visible = t.rect();
      visible.ClipWithFull(t.clip);
      ImGuiHeadless::SetMouse(
          ImVec2(visible.Min.x + std::min(4.0f, visible.GetWidth() / 2), visible.GetCenter().y));
      ui_.Frames(3);
      bool shown = false;
      for (const ProbeText& tip : last_.texts) {
        ImGuiWindow* w = ImGui::FindWindowByName(tip.window.c_str());
        if (w != nullptr && (w->Flags & ImGuiWindowFlags_Tooltip) &&
            tip.text.find(t.text) != std::string::npos)
          shown = true;
      }
      if (!shown)
        Fault("\"" + t.text + "\" of " + t.window + " at " + Describe(t.rect()) +
              " is cut by its column and shows no tooltip");
    }
    ui_.MouseAway();
  }

  // A region that holds more than it shows (its scrollbar may have no room to be drawn).
  static bool Scrolls(const ImGuiWindow* w) {
    return w->Active && !(w->Flags & ImGuiWindowFlags_Tooltip) && (w->ScrollbarY || w->ScrollMax.y > 0.5f);
  }

  // The height in which a region's rows scroll, wherever its parents have scrolled it: below the header
  // a table keeps in view.
  static float RowsHeight(ImGuiWindow* w) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    float height = w->InnerRect.GetHeight();
    for (int i = 0; i < g.Tables.GetBufSize(); i++) {
      const ImGuiTable* table = g.Tables.GetByIndex(i);
      if (table->InnerWindow == w && table->LastFrameActive == g.FrameCount && table->FreezeRowsRequest > 0)
        height -= table->LastFirstRowHeight;
    }
    return height;
  }

  // Scrolls each scrolling region to its end (and its parents to it): it shows at least a line of its rows,
  // and its last row is then in view. A region that comes into view only as its parent scrolls (a table
  // below a chart) is scrolled in turn. Each is scrolled back to where it was afterwards.
  void CheckScrolling() {
    std::vector<std::pair<std::string, float>> all;  // every window's scroll, restored at the end
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) all.emplace_back(w->Name, w->Scroll.y);
    std::set<std::string> done;
    for (;;) {
      std::vector<std::string> scrolled;
      for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (Scrolls(w) && !done.count(w->Name)) scrolled.emplace_back(w->Name);
      if (scrolled.empty()) break;
      for (const std::string& name : scrolled) {
        done.insert(name);
        CheckScrolledToEnd(name);
      }
    }
    for (const auto& [name, scroll] : all)
      if (ImGuiWindow* w = ImGui::FindWindowByName(name.c_str())) ImGui::SetScrollY(w, scroll);
    ui_.Frame();
  }

  void CheckScrolledToEnd(const std::string& name) {
    ImGuiWindow* w = ImGui::FindWindowByName(name.c_str());
    if (w == nullptr || !w->Active) return;
    const float rows = RowsHeight(w);
    if (rows < ImGui::GetTextLineHeight()) {
      Fault(name + " scrolls but has " + std::to_string(std::max(rows, 0.0f)) +
            " pixels for its rows, less than a line");
      return;
    }
    for (int round = 0; round < 3; round++) {
      ImGui::SetScrollY(w, 1e9f);  // clamped to the end (FLT_MAX would mean no target)
      const std::vector<ImGuiWindow*> chain = Chain(w);
      // Only up and down: the parents are not scrolled sideways.
      for (size_t i = 1; i < chain.size(); i++) {
        const ImRect inner = chain[i]->InnerRect;
        if (chain[i]->ScrollbarY)
          ImGui::ScrollToBringRectIntoView(
              chain[i], ImRect(inner.Min.x, w->Rect().Min.y, inner.Min.x + 1, w->Rect().Max.y));
      }
      ui_.Frame();
    }
    ui_.Frame();
    CheckNamingColumns();  // of the tables scrolled into view
    w = ImGui::FindWindowByName(name.c_str());
    if (w == nullptr || !w->Active) return;
    if (w->InnerRect.Max.y > w->InnerClipRect.Max.y + 1) {
      Fault("the end of " + name + " cannot be scrolled into view (shown down to " +
            std::to_string(w->InnerClipRect.Max.y) + " of " + std::to_string(w->InnerRect.Max.y) + ")");
      return;
    }
    const ProbeText* lowest = nullptr;
    for (const ProbeText& t : last_.texts)
      if (t.window == name && t.rect().Overlaps(t.clip) && (lowest == nullptr || t.pos.y > lowest->pos.y))
        lowest = &t;
    if (lowest != nullptr && lowest->rect().Max.y > w->InnerClipRect.Max.y + 1)
      Fault("the last row of " + name + " (\"" + lowest->text + "\") is not wholly in view");
  }

  ImVec2 display_;
  DataCache** cache_;
  TempDir dir_;
  QMSettings settings_;
  UiDriver ui_;
  ImChartContext* charts_ = nullptr;
  bool fonts_ = false;
  ProbeFrame last_;
  std::string state_ = "start";
  std::set<std::string> faults_;
  std::map<ImGuiID, std::string> split_tables_;  // each split table's ID and the view that drew it
  float char_width_ = 1.0f;                      // of the font the views draw with
  std::set<std::string> checked_;
};

class ViewsFit : public ::testing::TestWithParam<ImVec2> {};

TEST_P(ViewsFit, EveryViewAndToolWindow) {
  Data& d = data();
  ASSERT_TRUE(d.ready) << "the data set could not be downloaded";
  Tour tour(GetParam());
  ASSERT_TRUE(tour.fonts());
  DataCache** cache = d.cache;

  cache_select_part_type(cache, "bulk");
  tour.Check("parts: analytics");
  tour.Click("Info");
  tour.Check("parts: list");
  const ProbeText* first_mpn = tour.Last().FindText("BUL-");
  ASSERT_NE(first_mpn, nullptr);
  const std::string mpn = first_mpn->text;
  const float list_top = first_mpn->pos.y;
  tour.ClickText(mpn);
  tour.Settle();
  // The new tab, above the list.
  for (const ProbeText& t : tour.Last().texts)
    if (t.text == mpn && t.pos.y < list_top - 30) {
      tour.ui().ClickAt(ImVec2(t.pos.x + 3, t.pos.y + 6));
      break;
    }
  tour.Check("parts: part tab");
  tour.CheckWindow("New Part Type", "parts: new part type");

  tour.Menu("View", "Dashboard View");
  tour.Check("dashboard");
  tour.ScrollTo("Low Stock Parts");
  tour.Check("dashboard: tables");

  tour.Menu("View", "Project View");
  tour.Check("projects");
  // Down the tree along first sub-projects, 6 levels deep (the first project of the highest level is the
  // first top-level row), and that project chosen.
  const ProbeText* row = tour.Last().FindText("Project 006");
  ASSERT_NE(row, nullptr);
  ProbeText name = *row;
  const float indent = ImGui::GetStyle().IndentSpacing;
  for (int depth = 1; depth < 6; depth++) {
    tour.ui().ClickAt(ImVec2(name.pos.x - 16, name.pos.y + 8));  // the arrow left of the name
    tour.Settle();
    const ProbeText* child = nullptr;
    for (const ProbeText& t : tour.Last().texts)
      if (t.window == name.window && t.pos.y > name.pos.y + 4 &&
          std::fabs(t.pos.x - name.pos.x - indent) < 2 && (child == nullptr || t.pos.y < child->pos.y))
        child = &t;
    if (child == nullptr) {
      ADD_FAILURE() << "no sub-project below " << name.text;
      break;
    }
    name = *child;
  }
  tour.ClickText(name.text);
  tour.Check("projects: 6 levels deep");
  tour.ClickText("BOM");
  tour.Check("projects: BOM");
  tour.ClickText("Production");
  tour.Check("projects: production");

  tour.Menu("View", "Inventory View");
  int64_t* ipns = nullptr;
  const size_t containers = cache_get_container_ipns(cache, &ipns);
  ASSERT_GT(containers, 0u);
  cache_select_container(cache, ipns[0]);
  free_i64_vec(ipns, containers);
  tour.Check("inventory: containers");
  tour.Click("spos#0#0", 1);
  tour.CheckWindow("Assign Part", "inventory: register part");
  tour.CheckWindow("Setup Container", "inventory: setup container");
  tour.ClickText("Sensors");
  tour.Check("inventory: sensors");

  tour.Menu("View", "Orders View");
  tour.Check("orders: nothing chosen");
  tour.ClickText("Planning");
  tour.Check("orders");
  tour.ClickText("Order Lines");
  tour.Check("orders: order lines");
  tour.CheckWindow("Create Order", "orders: new order");
  // A new order with a line of the first project the combo lists.
  tour.Click("Create Order");
  tour.Settle();
  tour.Click("##prj_select");
  tour.Settle();
  for (const ProbeText& t : tour.Last().texts)
    if (t.window.rfind("##Combo", 0) == 0) {
      tour.ui().ClickAt(t.rect().GetCenter());
      break;
    }
  tour.Click("Add Line");
  tour.Check("orders: new order with a line");
  tour.Click("Cancel");
  tour.ClickText("Sources");
  tour.ClickText("Internal");
  tour.Check("orders: sources");
  tour.CheckWindow("Create Source", "orders: new source");
  tour.Click("Orders");  // the source's tab: drawn after the view's tab of that name
  tour.Check("orders: a source's orders");

  tour.Menu("View", "Distributor View");
  tour.ClickText("Distributor 05");
  tour.Check("distributors: info");
  tour.CheckWindow("New Distributor", "distributors: new distributor");
  // A narrow tab bar scrolls its tabs into view with its arrow buttons.
  for (int i = 0; i < 4 && tour.Last().FindText("Field Mappings") == nullptr; i++) tour.Click("##>");
  tour.Click("Field Mappings");
  tour.Check("distributors: field mappings");
  for (int i = 0; i < 4 && tour.Last().FindText("Parts") == nullptr; i++) tour.Click("##>");
  tour.Click("Parts");  // the tab (a text of the view may hold the word)
  tour.Check("distributors: parts");

  tour.Menu("View", "User View");
  tour.Check("users");
  tour.CheckWindow("Create User", "users: new user");

  tour.Menu("Edit", "Application Settings");
  tour.Check("settings");

  tour.Menu("File", "New Part");
  tour.Check("new part");
  tour.ui().TypeItem(*tour.Last().FindIn("##newpart_ninfo", ""), "40");  // taller than the window
  tour.Check("new part: 40 fields");
  tour.Click("Cancel");
  tour.Menu("File", "New Project");
  tour.Check("new project");
  tour.Click("Cancel");
  tour.Menu("File", "Import Parts");
  tour.Check("import parts");
  tour.Menu("File", "Import BOM");
  tour.Check("import BOM");

  // Every list table was seen.
  for (const auto& [labels, naming] : NamingColumns()) {
    if (naming.column.empty() || !naming.toured) continue;
    EXPECT_TRUE(tour.checked().count(labels)) << "the table \"" << labels << "\" was not seen";
  }
}

// The Syncing window of a first download that failed, the server answering the BOM list with an error
// whenever it is asked (after the 100,000 parts): what failed and why, when it is tried again, and "Sign
// out", within the window and uncut.
TEST_P(ViewsFit, TheSyncingWindowOfAFailedDownload) {
  Data& d = data();
  ASSERT_TRUE(d.ready) << "the data set could not be downloaded";
  DataCache** failing = new_cache(&d.cfg, 256, 256, 256);
  const std::string password(test::kAdminPassword);
  ASSERT_TRUE(cache_login(failing, "admin", password.c_str()));
  // Failed six times before (quickly: the part types refused; a login asks for the next try at once), the
  // download waits the longest pause after it fails again: the window tells the time of the next try for as
  // long as the checks take.
  for (int i = 0; i < 6; i++) {
    d.server.fault_on("GET", "/api/v1/part_types*", {.status = 500});
    EXPECT_FALSE(init_cache(failing));
    ASSERT_TRUE(cache_login(failing, "admin", password.c_str()));
  }
  d.server.fault_on("GET", "/api/v1/boms", {.status = 500}, -1);
  EXPECT_FALSE(init_cache(failing));
  d.server.clear_faults();
  {
    Tour tour(GetParam(), failing);
    ASSERT_TRUE(tour.fonts());
    tour.Check("syncing: download failed");
    const ProbeFrame& frame = tour.Last();
    const ImGuiWindow* window = ImGui::FindWindowByName("Syncing");
    ASSERT_TRUE(window != nullptr && window->Active);
    // The heading, the line under the bar, and the reason below "Sign out".
    for (const std::string_view text : {"Download failed", "Trying again in ", "Download failed: BOMs: "}) {
      const auto found = std::find_if(frame.texts.begin(), frame.texts.end(), [&](const ProbeText& t) {
        return t.window == "Syncing" && (text.back() == ' ' ? t.text.rfind(text, 0) == 0 : t.text == text);
      });
      EXPECT_NE(found, frame.texts.end()) << text;
    }
    const ProbeItem* sign_out = frame.Find("Sign out");
    ASSERT_NE(sign_out, nullptr);
    EXPECT_TRUE(Inside(window->Rect(), sign_out->rect));
    EXPECT_TRUE(Inside(ImRect(ImVec2(0, 0), GetParam()), window->Rect())) << Describe(window->Rect());
  }
  free_cache(failing);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ViewsFit, ::testing::Values(ImVec2(1280, 720), ImVec2(640, 480)),
                         [](const ::testing::TestParamInfo<ImVec2>& info) {
                           return std::to_string(int(info.param.x)) + "x" + std::to_string(int(info.param.y));
                         });

}  // namespace
