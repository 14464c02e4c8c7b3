#pragma once
// The root view: menu bar, the current view, the login popup while nobody is logged in, the "Syncing" modal
// during the first download after a login, and the status bar.
#include <imgui.h>

#include <cstdint>
#include <future>
#include <optional>
#include <string>

#include "app/core_session.hpp"
#include "qm/qm_api.h"
#include "settings/settings.hpp"
#include "ui/server_fields.hpp"

// The main window "Root" that the root view is drawn in: it covers the viewport, has the menu bar, and stays
// behind every other window.
inline constexpr ImGuiWindowFlags QM_ROOT_WINDOW_FLAGS =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse |
    ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoBringToFrontOnFocus;

// Called every frame inside the main window with the holder of the cache handle and the server's state
// as the frame began (none while it is being checked, else whether it answered); false once Quit was
// chosen.
bool root_view(DataCache*** cache, QMSettings* settings, std::optional<bool> server);

// The modal login form, drawn while the cache is not logged in; writes the login state to `logged_in`. The
// login runs in the background; the form shows that it is signing in, then the reason when it failed.
void login_popup(DataCache** cache, QMSettings* settings, bool* logged_in);

// The login form's fields and the login under way. The server's fields follow the settings (ServerFields);
// the user name is taken from them on the first frame.
struct LoginForm : ServerFields {
  bool filled = false;
  char username[256] = {};
  char password[256] = {};
  std::future<LoginResult> pending;  // the login job, until its answer is taken
  std::string signing_in_to;         // "address:port" of the login under way
  std::string message;               // why the last login failed
};
LoginForm& login_form();

// How the cache is being filled, as the "Syncing" modal and the status bar show it: the snapshot file being
// read (its bytes read of its size), or the download's progress, and when a failed download is tried again.
// The core's counters mean something only while the file is read or a download runs.
struct SyncProgress {
  bool reading_snapshot = false;
  bool downloading = false;
  uint8_t phase = 0;
  uint32_t current = 0;
  uint32_t phase_total = 0;
  uint32_t total = 0;
  uint32_t completed = 0;
  uint64_t file_read = 0;
  uint64_t file_size = 0;
  // Milliseconds until the download that failed last is tried again, 0 once it may be; -1 when none failed.
  int64_t retry_ms = -1;
};
// The flags first, then the counters: the core makes its counters idle before the data stops being ready,
// and the update thread raises its flag only after that, so counters read after a raised flag are the new
// fill's, never the last one's end.
SyncProgress read_sync_progress(DataCache** cache);
const char* sync_phase_name(unsigned phase);
// The modal's heading: "Reading saved data...", "Connecting to server...", "Loading Parts...", "Done!", and
// "Download failed" while a failed download waits to be tried again.
std::string sync_heading(const SyncProgress& progress);
// The modal's line under the bar, "Parts: 3 of 7", or "" when the phase has fewer than two steps or is over.
std::string sync_phase_count(const SyncProgress& progress);
// After a failed download, the line under the bar where there is no phase's count: "Trying again in 8 s"
// ("in 2 min 30 s"), then "Trying again..." once the pause is over; "" when none failed.
std::string sync_retry_text(const SyncProgress& progress);
// The status bar's text during a download that is not the first: "Syncing..." until it has started, then
// "Syncing: Parts" and so on.
std::string status_sync_text(const SyncProgress& progress);
// How far the fill has come, 0 to 1: the snapshot file's bytes read while it is read, else the completed
// steps of the whole download (0 until it has started).
float sync_fraction(const SyncProgress& progress);

// How long the status bar says "Sync complete" after a download that was not the first.
inline constexpr double QM_SYNC_COMPLETE_SHOWN_S = 3.0;

// The root view and the login form back to their state before the first frame, once the background jobs
// have ended (tests).
void reset_root_view();
