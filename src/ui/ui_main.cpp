#include "ui/ui_main.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/background.hpp"
#include "app/core_session.hpp"
#include "app/frame_pacer.hpp"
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
  bool refilling = false;     // the status bar follows a download that is not the first
  double complete_until = 0;  // GUI time until which it says "Sync complete"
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

// How often a download's progress is drawn again while nothing else asks for a frame.
constexpr double kProgressRedrawS = 0.1;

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

// Shown while the first download after a login runs; closed as soon as it is no longer wanted. It offers
// "Sign out" from its first frame to its last, always in the same place: the lines above the button are the
// same ones in every frame (the line under the bar holds the phase's count, else when a failed download is
// tried again, else nothing), and a failed download's reason comes below it. So a click aimed at it while the
// download is tried again, its progress moving along, finds it where it was. True in the frame in which it
// was chosen.
bool sync_modal(DataCache** cache, bool wanted) {
  if (!wanted) {
    // Closed without being begun: begun only to be closed, it would be drawn once more with nothing in it.
    ui::ClosePopup("Syncing");
    return false;
  }
  bool chosen = false;
  ImGui::OpenPopup("Syncing");
  ImGui::SetNextWindowSizeConstraints(ImVec2(400, 0), ImVec2(400, FLT_MAX));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(30, 20));
  ui::PlaceFixedModal("Syncing");
  if (ImGui::BeginPopupModal("Syncing", nullptr,
                             ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove)) {
    const SyncProgress progress = read_sync_progress(cache);
    // The seconds before a failed download is tried again follow the frame that comes at least once a
    // second.
    if (progress.downloading || progress.reading_snapshot) request_frame_within(kProgressRedrawS);
    ImGui::TextUnformatted(sync_heading(progress).c_str());
    ImGui::ProgressBar(sync_fraction(progress), ImVec2(-FLT_MIN, 0), "");
    std::string count = sync_phase_count(progress);
    if (count.empty()) count = sync_retry_text(progress);
    if (count.empty())
      ImGui::Dummy(ImVec2(0, ImGui::GetTextLineHeight()));
    else
      ImGui::TextUnformatted(count.c_str());
    ImGui::Spacing();
    const float width = ImGui::CalcTextSize("Sign out").x + 2 * ImGui::GetStyle().FramePadding.x;
    ImGui::SetCursorPosX((ImGui::GetWindowWidth() - width) / 2);
    chosen = ImGui::Button("Sign out");
    const vk::String failure(cache_get_download_error(cache));
    if (failure.has_value()) {
      ImGui::Spacing();
      ImGui::PushStyleColor(ImGuiCol_Text, QM_STATUS_DANGER);
      ImGui::TextWrapped("Download failed: %s", failure.c_str());
      ImGui::PopStyleColor();
      ImGui::TextWrapped("Sign out to change the server or the user.");
    }
    ImGui::EndPopup();
  }
  ImGui::PopStyleVar();
  return chosen;
}

// What the status bar says after the server's state: a download that is not the first (its progress, then
// "Sync complete" for a moment); and below it the messages that give a reason (a download that failed, a
// settings file that could not be read), each on lines of its own that wrap within the bar, so that the
// reason is read whole however narrow the window.
struct StatusMessage {
  ImVec4 colour;
  std::string text;
};
struct StatusExtras {
  bool sync = false;
  // The popup that tells where the session stands opens in this frame, unseen (a popup takes its size in
  // its first frame): the bar says it meanwhile.
  bool login_unseen = false;
  bool syncing_unseen = false;
  bool complete = false;
  std::vector<StatusMessage> messages;
  float messages_height = 0.0f;  // the lines they take in the bar
};

// The messages, taken before the view is drawn: the bar's height, and so the view's, depends on them.
std::vector<StatusMessage> status_messages(DataCache** cache, bool signed_in, bool sync,
                                           const std::string& settings_error) {
  std::vector<StatusMessage> messages;
  if (signed_in) {
    std::string whose = app_flags().data_server_note();
    if (!whose.empty()) messages.push_back({QM_STATUS_WARNING, std::move(whose)});
  }
  if (sync) {
    const vk::String failure(cache_get_download_error(cache));
    if (failure.has_value())
      messages.push_back({QM_STATUS_DANGER, std::string("Download failed: ") + failure.c_str()});
  }
  if (!settings_error.empty())
    messages.push_back({QM_STATUS_WARNING, "Settings file not read (" + settings_error +
                                               "): using defaults, changes not saved"});
  return messages;
}

// The height the messages take in a bar `width` wide.
float status_messages_height(const std::vector<StatusMessage>& messages, float width) {
  float height = 0.0f;
  for (const StatusMessage& m : messages)
    height += ImGui::CalcTextSize(m.text.c_str(), nullptr, false, width).y + ImGui::GetStyle().ItemSpacing.y;
  return height;
}

void status_bar(DataCache** cache, float width, std::optional<bool> server, const StatusExtras& extras) {
  const float height = 2.5f * ImGui::GetFontSize() + ImGui::GetStyle().WindowPadding.y + extras.messages_height;
  ImGui::BeginChild("##status_bar", ImVec2(width, height), false, kPanelFlags);
  ui::SeparatorText("Status");
  if (!server)
    ImGui::TextUnformatted(ICON_DISCONNECTED " | Checking server...");
  else
    ImGui::TextUnformatted(*server ? ICON_CONNECTED " | Server Connected"
                                   : ICON_DISCONNECTED " | Server Disconnected");
  if (extras.sync || extras.complete) {
    const SyncProgress progress = read_sync_progress(cache);
    if (progress.downloading) request_frame_within(kProgressRedrawS);
    ImGui::SameLine(0, 0);
    ImGui::TextUnformatted(" | ");
    ImGui::SameLine(0, 0);
    ImGui::TextUnformatted(extras.complete ? "Sync complete" : status_sync_text(progress).c_str());
    ImGui::SameLine();
    ImGui::ProgressBar(extras.complete ? 1.0f : sync_fraction(progress), ImVec2(150, ImGui::GetFontSize()));
  } else if (extras.login_unseen || extras.syncing_unseen) {
    ImGui::SameLine(0, 0);
    ImGui::TextUnformatted(" | ");
    ImGui::SameLine(0, 0);
    ImGui::TextUnformatted(extras.login_unseen ? "Not signed in"
                                               : sync_heading(read_sync_progress(cache)).c_str());
  }
  ImGui::PushTextWrapPos(0.0f);
  for (const StatusMessage& m : extras.messages) {
    ImGui::PushStyleColor(ImGuiCol_Text, m.colour);
    ImGui::TextUnformatted(m.text.c_str());
    ImGui::PopStyleColor();
  }
  ImGui::PopTextWrapPos();
  ImGui::EndChild();
}

}  // namespace

SyncProgress read_sync_progress(DataCache** cache) {
  SyncProgress p;
  p.reading_snapshot = app_flags().reading_snapshot.load();
  p.downloading = app_flags().downloading.load();
  p.phase = cache_get_progress_phase(cache);
  p.completed = cache_get_progress_completed(cache);
  p.total = cache_get_progress_total(cache);
  p.current = cache_get_progress_current(cache);
  p.phase_total = cache_get_progress_phase_total(cache);
  p.file_size = cache_get_progress_file_size(cache);
  p.file_read = cache_get_progress_file_read(cache);
  p.retry_ms = cache_get_download_retry_ms(cache);
  return p;
}

const char* sync_phase_name(unsigned phase) {
  return phase < sizeof kPhaseNames / sizeof kPhaseNames[0] ? kPhaseNames[phase] : "Unknown";
}

std::string sync_heading(const SyncProgress& p) {
  if (p.reading_snapshot) return "Reading saved data...";
  if (p.phase == 0 && p.retry_ms > 0) return "Download failed";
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

std::string sync_retry_text(const SyncProgress& p) {
  if (p.retry_ms < 0) return {};
  if (p.retry_ms == 0) return "Trying again...";
  const int64_t seconds = (p.retry_ms + 999) / 1000;
  std::string in = std::to_string(seconds % 60) + " s";
  if (seconds >= 60) in = std::to_string(seconds / 60) + " min" + (seconds % 60 != 0 ? " " + in : "");
  return "Trying again in " + in;
}

std::string status_sync_text(const SyncProgress& p) {
  if (!p.downloading || p.phase == 0) return "Syncing...";
  if (p.phase >= 9) return "Sync complete";
  return std::string("Syncing: ") + sync_phase_name(p.phase);
}

float sync_fraction(const SyncProgress& p) {
  // Two counters read one after the other may come from two moments (the file read again from its start):
  // never past the end.
  auto part = [](double done, double of) {
    return of > 0 ? static_cast<float>(std::min(done / of, 1.0)) : 0.0f;
  };
  if (p.reading_snapshot) return part(static_cast<double>(p.file_read), static_cast<double>(p.file_size));
  if (p.downloading) return part(p.completed, p.total);
  return 0.0f;
}

bool root_view(DataCache*** holder, QMSettings* settings, std::optional<bool> server) {
  RootState& s = root_state();
  DataCache** cache = holder != nullptr ? *holder : nullptr;
  // What the user's writes answered since the last frame, before any view draws.
  vk::TakeWriteAnswers();
  if (!s.started) {
    s.current_view = settings->get_default_view();
    s.started = true;
  }
  // The core drops the login on its own when the server no longer accepts the session (its token expired,
  // or the server restarted), and when another server is saved in the settings: the login popup says so.
  if (s.logged_in && !cache_check_login(cache)) {
    s.logged_in = false;
    const vk::String refusal(cache_get_session_refusal(cache));
    std::optional<std::string> ended = app_flags().take_sign_out_note();
    if (refusal.has_value())
      login_form().message =
          "The server no longer accepts this session (" + std::string(refusal.c_str()) + "): sign in again";
    else if (ended)
      login_form().message = std::move(*ended);
  }

  const bool keep_running = show_menu_bar(&s.current_view, holder, settings);

  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 window = ImGui::GetWindowSize();
  const float width = window.x - 2 * style.WindowPadding.x;
  // A download that is not the first, as the frame starts.
  const bool refilling = s.logged_in && !s.initial_sync && !cache_get_status(cache);
  StatusExtras extras;
  extras.messages = status_messages(cache, s.logged_in, refilling, settings->file_error());
  extras.messages_height = status_messages_height(extras.messages, width);
  const ImVec2 view_size(width, window.y - 7 * style.WindowPadding.y - 2.5f * ImGui::GetFontSize() -
                                    extras.messages_height);
  // While nobody is logged in only the login popup is drawn over the empty view area. A login it finds
  // made shows the views in the same frame: the Syncing window that opens in it shows only from the next
  // (a popup takes its size in its first frame unseen), and meanwhile the views say they are loading.
  if (!s.logged_in) {
    login_popup(cache, settings, &s.logged_in);
    if (s.logged_in) s.initial_sync = true;  // the update thread reads the snapshot or downloads
  }
  if (s.logged_in)
    show_view(s.current_view, holder, cache, settings, view_size);
  else
    ImGui::Dummy(view_size);

  const bool ready = cache_get_status(cache);
  vk::DataArrived(cache);  // a fill is noted whichever view is shown
  if (s.initial_sync && ready) s.initial_sync = false;
  if (sync_modal(cache, s.logged_in && s.initial_sync)) {
    sign_out(cache, app_flags());
    s.logged_in = false;  // the login popup opens in the next frame
    s.initial_sync = false;
  }

  extras.login_unseen = ui::OpensUnseen("Login");
  extras.syncing_unseen = ui::OpensUnseen("Syncing");
  extras.sync = s.logged_in && !s.initial_sync && !ready;
  const double now = ImGui::GetTime();
  if (extras.sync) {
    s.refilling = true;
  } else if (s.refilling) {
    s.refilling = false;
    s.complete_until = now + QM_SYNC_COMPLETE_SHOWN_S;
  }
  extras.complete = !extras.sync && s.logged_in && now < s.complete_until;
  if (extras.complete) request_frame_within(s.complete_until - now);
  status_bar(cache, view_size.x, server, extras);
  return keep_running;
}

void reset_root_view() {
  writes().drain();  // a write under way answers no one
  vk::ForgetWrites();
  background().drain();
  root_state() = RootState{};
  app_flags().take_sign_out_note();
  app_flags().set_data_server_note({});
  vk::ForgetDataArrived();
  login_form() = LoginForm{};
  reset_menu_bar();
}
