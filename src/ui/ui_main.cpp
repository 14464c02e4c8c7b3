#include "ui/ui_main.hpp"

#include <imgui.h>

#include <cstdio>

#include "platform/log.hpp"
#include "ui/ui_element.hpp"
#include "ui/ui_menu_bar.hpp"
#include "ui/ui_utils.hpp"
#include "ui/view_kit.hpp"
#include "ui/views.hpp"

namespace {

struct RootState {
  bool started = false;
  uint32_t current_view = VIEW_PROJECT;
  bool logged_in = false;
  bool initial_sync = false;  // from a login until the cache is seen filled
};

RootState& root_state() {
  static RootState state;
  return state;
}

constexpr const char* kPhaseNames[] = {"Idle",
                                       "Part Types",
                                       "Parts",
                                       "BOMs",
                                       "Projects",
                                       "Production Sources",
                                       "Production Orders",
                                       "Produced Projects",
                                       "Distributors",
                                       "Done"};

constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                         ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                         ImGuiWindowFlags_NoCollapse;

void show_view(uint32_t view, DataCache*** holder, DataCache** cache, QMSettings* settings, ImVec2 size) {
  const int flags = QM_VIEW_TABLE_FLAGS;
  switch (view) {
    case VIEW_DASHBOARD:
      show_dashboard_view(cache, settings, size);
      break;
    case VIEW_PROJECT:
      show_prj_view(cache, flags, size);
      break;
    case VIEW_PART:
      show_part_view(cache, flags, size, settings);
      break;
    case VIEW_INVENTORY:
      show_inv_view(cache, flags, size);
      break;
    case VIEW_ORDERS:
      show_orders_view(cache, flags, size);
      break;
    case VIEW_DISTRIBUTOR:
      show_dist_view(cache, flags, size);
      break;
    case VIEW_USER:
      show_users_view(cache, settings, size);
      break;
    case VIEW_SETTINGS:
      show_settings_view(holder, settings, size);
      break;
    default:
      break;
  }
}

// Shown while the first download after a login runs; closed as soon as it is no longer wanted.
void sync_modal(DataCache** cache, bool wanted) {
  if (!wanted && !ImGui::IsPopupOpen("Syncing")) return;
  if (wanted) ImGui::OpenPopup("Syncing");
  ImGui::SetNextWindowSizeConstraints(ImVec2(400, 0), ImVec2(400, FLT_MAX));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(30, 20));
  if (ImGui::BeginPopupModal("Syncing", nullptr,
                             ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove)) {
    if (!wanted) {
      ImGui::CloseCurrentPopup();
    } else {
      const SyncProgress progress = read_sync_progress(cache);
      ImGui::TextUnformatted(sync_heading(progress).c_str());
      ImGui::ProgressBar(sync_fraction(progress), ImVec2(-FLT_MIN, 0), "");
      const std::string count = sync_phase_count(progress);
      if (!count.empty()) ImGui::TextUnformatted(count.c_str());
      const vk::String failure(cache_get_download_error(cache));
      if (failure.has_value()) {
        ImGui::PushStyleColor(ImGuiCol_Text, QM_STATUS_DANGER);
        ImGui::TextWrapped("Download failed: %s", failure.c_str());
        ImGui::PopStyleColor();
      }
    }
    ImGui::EndPopup();
  }
  ImGui::PopStyleVar();
}

void status_bar(DataCache** cache, float width, bool server_reachable, bool show_sync) {
  const float height = 2.5f * ImGui::GetFontSize() + ImGui::GetStyle().WindowPadding.y;
  ImGui::BeginChild("##status_bar", ImVec2(width, height), false, kPanelFlags);
  ui::SeparatorText("Status");
  ImGui::TextUnformatted(server_reachable ? ICON_CONNECTED " | Server Connected"
                                          : ICON_DISCONNECTED " | Server Disconnected");
  if (show_sync) {
    const SyncProgress progress = read_sync_progress(cache);
    ImGui::SameLine(0, 0);
    ImGui::TextUnformatted(" | ");
    ImGui::SameLine(0, 0);
    ImGui::TextUnformatted(status_sync_text(progress).c_str());
    ImGui::SameLine();
    ImGui::ProgressBar(sync_fraction(progress), ImVec2(150, ImGui::GetFontSize()));
    const vk::String failure(cache_get_download_error(cache));
    if (failure.has_value()) {
      ImGui::SameLine();
      ImGui::TextColored(QM_STATUS_DANGER, "Download failed: %s", failure.c_str());
    }
  }
  ImGui::EndChild();
}

void load_snapshot(DataCache** cache, const QMSettings& settings) {
  const std::string path = settings.get_cache_path();
  if (path.empty()) return;
  if (cache_load_from_file(cache, path.c_str()))
    qm_log(QM_LOG_INFO, "Loaded local cache from %s", path.c_str());
  else
    qm_log(QM_LOG_WARNING, "Failed to load local cache from %s", path.c_str());
}

}  // namespace

SyncProgress read_sync_progress(DataCache** cache) {
  SyncProgress p;
  p.phase = cache_get_progress_phase(cache);
  p.completed = cache_get_progress_completed(cache);
  p.total = cache_get_progress_total(cache);
  p.current = cache_get_progress_current(cache);
  p.phase_total = cache_get_progress_phase_total(cache);
  return p;
}

const char* sync_phase_name(unsigned phase) {
  return phase < sizeof kPhaseNames / sizeof kPhaseNames[0] ? kPhaseNames[phase] : "Unknown";
}

std::string sync_heading(const SyncProgress& p) {
  if (p.phase == 0) return "Connecting to server...";
  if (p.phase >= 9) return "Done!";
  return std::string("Loading ") + sync_phase_name(p.phase) + "...";
}

std::string sync_phase_count(const SyncProgress& p) {
  if (p.phase_total < 2 || p.phase > 8) return {};
  char text[128];
  std::snprintf(text, sizeof text, "%s: %u of %u", sync_phase_name(p.phase), p.current, p.phase_total);
  return text;
}

std::string status_sync_text(const SyncProgress& p) {
  if (p.phase == 0) return "Syncing...";
  if (p.phase >= 9) return "Sync complete";
  return std::string("Syncing: ") + sync_phase_name(p.phase);
}

float sync_fraction(const SyncProgress& p) {
  if (p.total == 0) return 0.0f;
  const double f = static_cast<double>(p.completed) / static_cast<double>(p.total);
  return static_cast<float>(f > 1.0 ? 1.0 : f);
}

bool root_view(DataCache*** holder, QMSettings* settings, bool server_reachable) {
  RootState& s = root_state();
  DataCache** cache = holder != nullptr ? *holder : nullptr;
  if (!s.started) {
    s.current_view = settings->get_default_view();
    s.started = true;
  }
  // The core drops the login on its own, for example when the token expired.
  if (s.logged_in && !cache_check_login(cache)) s.logged_in = false;

  const bool keep_running = show_menu_bar(&s.current_view, holder, settings);

  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 window = ImGui::GetWindowSize();
  const ImVec2 view_size(window.x - 2 * style.WindowPadding.x,
                         window.y - 7 * style.WindowPadding.y - 2.5f * ImGui::GetFontSize());
  // While nobody is logged in only the login popup is drawn over the empty view area.
  if (s.logged_in)
    show_view(s.current_view, holder, cache, settings, view_size);
  else
    ImGui::Dummy(view_size);

  if (!s.logged_in) {
    login_popup(cache, settings, &s.logged_in);
    if (s.logged_in) {
      s.initial_sync = true;
      load_snapshot(cache, *settings);
    }
  }

  const bool ready = cache_get_status(cache);
  if (s.initial_sync && ready) s.initial_sync = false;
  sync_modal(cache, s.logged_in && s.initial_sync);

  status_bar(cache, view_size.x, server_reachable, s.logged_in && !s.initial_sync && !ready);
  return keep_running;
}

void reset_root_view() {
  root_state() = RootState{};
  login_form() = LoginForm{};
  reset_menu_bar();
}
