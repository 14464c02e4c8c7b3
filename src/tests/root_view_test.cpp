// The root view against the fake core: login popup, snapshot load after a login, "Syncing" modal, status
// bar, and the texts they show.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <tuple>

#include "app/background.hpp"
#include "capi/support/plain.hpp"
#include "drawn_bar.hpp"
#include "frontend_fixture.hpp"
#include "platform/log.hpp"
#include "screen_text.hpp"
#include "ui/ui_main.hpp"
#include "ui/view_kit.hpp"
#include "ui_probe.hpp"

namespace {

TEST(SyncTexts, HeadingCountAndStatus) {
  struct Case {
    uint8_t phase;
    uint32_t current, phase_total;
    const char* heading;
    const char* count;
    const char* status;
  };
  const Case cases[] = {
      {0, 0, 0, "Connecting to server...", "", "Syncing..."},
      {0, 1, 3, "Connecting to server...", "Idle: 1 of 3", "Syncing..."},
      {1, 0, 1, "Loading Part Types...", "", "Syncing: Part Types"},
      {2, 3, 7, "Loading Parts...", "Parts: 3 of 7", "Syncing: Parts"},
      {2, 1, 2, "Loading Parts...", "Parts: 1 of 2", "Syncing: Parts"},
      {8, 5, 9, "Loading Distributors...", "Distributors: 5 of 9", "Syncing: Distributors"},
      {9, 9, 9, "Done!", "", "Sync complete"},
      {12, 1, 5, "Done!", "", "Sync complete"},
  };
  for (const Case& c : cases) {
    SyncProgress p;
    p.downloading = true;
    p.phase = c.phase;
    p.current = c.current;
    p.phase_total = c.phase_total;
    EXPECT_EQ(sync_heading(p), c.heading) << int(c.phase);
    EXPECT_EQ(sync_phase_count(p), c.count) << int(c.phase);
    EXPECT_EQ(status_sync_text(p), c.status) << int(c.phase);
  }
  EXPECT_STREQ(sync_phase_name(5), "Production Sources");
  EXPECT_STREQ(sync_phase_name(10), "Unknown");

  SyncProgress p;
  p.downloading = true;
  EXPECT_EQ(sync_fraction(p), 0.0f);  // no total yet
  p.total = 8;
  p.completed = 2;
  EXPECT_FLOAT_EQ(sync_fraction(p), 0.25f);

  // Before a download has started the counters are the last download's: they mean nothing yet.
  p.downloading = false;
  p.phase = 9;
  EXPECT_EQ(status_sync_text(p), "Syncing...");
  EXPECT_EQ(sync_fraction(p), 0.0f);
  p.reading_snapshot = true;
  EXPECT_EQ(sync_heading(p), "Reading saved data...");

  // While the saved data is read, the bar is the file's bytes read, whatever the download's counters hold.
  const std::tuple<uint64_t, uint64_t, float> reads[] = {
      // read, size, fraction
      {0, 0, 0.0f},  // the file not opened yet
      {0, 3'000'000'000, 0.0f},
      {750'000'000, 3'000'000'000, 0.25f},
      {3'000'000'000, 3'000'000'000, 1.0f},
      {5'000, 4'000, 1.0f},  // a count and a size of two moments
  };
  for (const auto& [read, size, fraction] : reads) {
    p.file_read = read;
    p.file_size = size;
    EXPECT_FLOAT_EQ(sync_fraction(p), fraction) << read << " of " << size;
  }
}

// After a failed download the heading says so while it waits, and the line under the bar when it is tried
// again (to the second, rounded up), then that it is being tried; a phase's count takes that line's place.
TEST(SyncTexts, AFailedDownloadSaysWhenItIsTriedAgain) {
  struct Case {
    uint8_t phase;
    int64_t retry_ms;
    const char* heading;
    const char* retry;
  };
  const Case cases[] = {
      {0, -1, "Connecting to server...", ""},
      {0, 5000, "Download failed", "Trying again in 5 s"},
      {0, 4001, "Download failed", "Trying again in 5 s"},
      {0, 1, "Download failed", "Trying again in 1 s"},
      {0, 60000, "Download failed", "Trying again in 1 min"},
      {0, 159001, "Download failed", "Trying again in 2 min 40 s"},
      {0, 300000, "Download failed", "Trying again in 5 min"},
      {0, 0, "Connecting to server...", "Trying again..."},
      {2, 0, "Loading Parts...", "Trying again..."},
  };
  for (const Case& c : cases) {
    SyncProgress p;
    p.downloading = c.retry_ms <= 0;
    p.phase = c.phase;
    p.retry_ms = c.retry_ms;
    EXPECT_EQ(sync_heading(p), c.heading) << c.retry_ms;
    EXPECT_EQ(sync_retry_text(p), c.retry) << c.retry_ms;
  }
}

// A fake core with a login state, a ready flag and progress counters.
class RootView : public FrontEnd {
 protected:
  void SetUp() override {
    FrontEnd::SetUp();
    settings_->set_server_name("inv.local");
    settings_->set_server_port(8443);
    settings_->set_server_https(false);
    fake::Core& core = fake::core();
    core.cache_check_login = [this](DataCache**) { return logged_in_; };
    core.cache_login = [this](DataCache**, const char* user, const char* password) {
      logged_in_ = std::string(user) == "ann" && std::string(password) == "s3cret";
      return logged_in_;
    };
    core.cache_get_status = [this](DataCache**) { return ready_; };
    // The inventory read with the rest of the data (its later reading is the views' tests' concern).
    core.cache_inventory_read = [](DataCache**) { return true; };
    core.cache_containers_read = [](DataCache**) { return true; };
    core.cache_sensors_read = [](DataCache**) { return true; };
    core.api_check_server = [this](const ConfigFfi*) { return server_answers_; };
    core.cache_get_progress_phase = [this](DataCache**) { return phase_; };
    core.cache_get_progress_total = [](DataCache**) -> uint32_t { return 10; };
    core.cache_get_progress_completed = [](DataCache**) -> uint32_t { return 4; };
    core.cache_get_progress_file_read = [this](DataCache**) { return file_read_.load(); };
    core.cache_get_progress_file_size = [this](DataCache**) { return file_size_.load(); };
    core.cache_get_config = [](DataCache**) {
      return qm::ffi_string::config_out(qm::api::Config{false, "inv.local", 8443, "v1"});
    };
  }

  void TypeCredentials(const char* user, const char* password) {
    LoginForm& form = login_form();
    std::snprintf(form.username, sizeof form.username, "%s", user);
    std::snprintf(form.password, sizeof form.password, "%s", password);
  }
  // Presses "login"; the login runs in the background and its answer is taken in a later frame.
  void PressLogin() {
    RootFrame();  // the popup's first field has taken the keyboard
    Press("Login", "login");
    RootFrame();
    background().drain();
    RootFrame();
  }

  // The same through the popup's own fields: types the password and clicks "login".
  static void SignIn(UiDriver& ui) {
    ui.Type("##PasswordEntry", "s3cret");
    ASSERT_TRUE(ui.Click("login"));
    background().drain();
    ui.Frames(2);
  }

  // Signed in, the "Syncing" window open over the first fill.
  void SignedInAndSyncing() {
    RootFrame();
    TypeCredentials("ann", "s3cret");
    PressLogin();
    RootFrame();
    ASSERT_TRUE(PopupOpen("Syncing"));
  }

  bool logged_in_ = false;
  bool ready_ = false;
  bool server_answers_ = true;
  uint8_t phase_ = 2;
  std::atomic<uint64_t> file_read_{0}, file_size_{0};
};

TEST_F(RootView, LoggedOutShowsOnlyTheLoginPopupOverAnEmptyViewArea) {
  ready_ = true;
  RootFrame();
  RootFrame();
  EXPECT_TRUE(PopupOpen("Login"));
  EXPECT_FALSE(PopupOpen("Syncing"));
  EXPECT_FALSE(DrawnThisFrame("Root/Project Selector"));  // the start view (Project) waits for a login
  EXPECT_TRUE(DrawnThisFrame("Root/##status_bar"));
  // The form starts from the settings.
  EXPECT_STREQ(login_form().address, "inv.local");
  EXPECT_STREQ(login_form().port_text, "8443");
  EXPECT_FALSE(login_form().https);
  EXPECT_EQ(fake::core().calls<&cache_login>(), 0u);
}

TEST_F(RootView, LoginAsksTheUpdateThreadForTheSnapshotAndShowsSyncingUntilTheCacheIsFilled) {
  RootFrame();
  TypeCredentials("ann", "s3cret");
  PressLogin();

  ASSERT_EQ(fake::core().calls<&cache_login>(), 1u);
  auto [cache, user, password] = *fake::core().last<&cache_login>();
  EXPECT_EQ(user, "ann");
  EXPECT_EQ(password, "s3cret");
  EXPECT_EQ(login_form().password[0], '\0');  // wiped once it has served
  // The user name is stored (the password never is). The snapshot of this server and user is the update
  // thread's to read: the frame reads no file.
  EXPECT_EQ(settings_->get_user_username(), "ann");
  const std::string file = ReadFile(dir_ / "settings.toml");
  EXPECT_NE(file.find("username = 'ann'"), std::string::npos);
  EXPECT_EQ(file.find("s3cret"), std::string::npos);
  EXPECT_EQ(fake::core().calls<&cache_load_from_file>(), 0u);
  EXPECT_EQ(app_flags().take_snapshot_request(), dir_ / "cache/quillmere/inv.local_8443/ann/cache.json");
  for (const auto& line : log_.lines()) EXPECT_EQ(line.text.find("s3cret"), std::string::npos) << line.text;

  RootFrame();
  EXPECT_FALSE(PopupOpen("Login"));
  EXPECT_TRUE(PopupOpen("Syncing"));
  EXPECT_TRUE(DrawnThisFrame("Root/Project Selector"));

  ready_ = true;
  RootFrame();
  RootFrame();
  EXPECT_FALSE(PopupOpen("Syncing"));
}

TEST_F(RootView, AFailedLoginKeepsThePopupOpenWithItsReason) {
  struct Case {
    bool answers;
    const char* password;
    const char* message;
    size_t logins;
  };
  const Case cases[] = {
      {false, "s3cret", "Server not reachable: other.host:9000", 0},  // nothing is sent to a silent server
      {true, "wrong", "Wrong user name or password", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    SetUp();
    server_answers_ = c.answers;
    RootFrame();
    std::snprintf(login_form().address, sizeof login_form().address, "%s", "other.host");
    std::snprintf(login_form().port_text, sizeof login_form().port_text, "%s", "9000");
    TypeCredentials("ann", c.password);
    PressLogin();
    EXPECT_EQ(login_form().message, c.message);
    EXPECT_EQ(fake::core().calls<&cache_login>(), c.logins);
    EXPECT_TRUE(PopupOpen("Login"));
    EXPECT_FALSE(PopupOpen("Syncing"));
    EXPECT_STREQ(login_form().password, c.password);  // kept for another try
    EXPECT_EQ(settings_->get_user_username(), "");
    EXPECT_FALSE(app_flags().take_snapshot_request());
    EXPECT_EQ(app_flags().server_reachable.load(), c.answers);
    TearDown();
  }
}

// The login waits in the background: frames go on, the popup says it is signing in, and the answer shows
// in a later frame. Enter in the password field signs in.
TEST_F(RootView, FramesGoOnWhileTheLoginWaits) {
  std::promise<void> answer;
  std::shared_future<void> answered = answer.get_future().share();
  fake::core().cache_login = [answered](DataCache**, const char*, const char*) {
    answered.wait();
    return false;
  };
  UiDriver ui([&] { root_view(&cache_, settings_.get(), reachable_); });
  ui.Frames(3);
  ASSERT_TRUE(ui.Find("##PasswordEntry"));
  ui.Type("##UsernameEntry", "ann");
  ui.Type("##PasswordEntry", "wrong");
  ui.Enter();
  ui.Frames(2);
  EXPECT_TRUE(ui.HasText("Signing in to inv.local:8443..."));
  EXPECT_TRUE(ui.Find("login")->disabled);

  answer.set_value();
  background().drain();
  ui.Frames(2);
  EXPECT_FALSE(ui.HasText("Signing in"));
  EXPECT_TRUE(ui.HasText("Wrong user name or password"));
  EXPECT_FALSE(ui.Find("login")->disabled);
  EXPECT_EQ(fake::core().calls<&cache_login>(), 1u);
}

TEST_F(RootView, TheServerTypedIsStoredAndFollowedOnlyWhenItAnswersAndIsNew) {
  struct Case {
    const char* address;
    const char* port_text;
    bool https;
    bool answers;
    uint32_t port;  // stored
    bool stored_https;
    bool followed;  // the cache is pointed at it and marked for a full download
  };
  const Case cases[] = {
      {"other.host", "9000", true, true, 9000, true, true},
      {"other.host", "443", false, true, 443, false, true},    // the checkbox decides, even for 443
      {"other.host", "0", true, false, 8443, true, false},     // 0 keeps the previous port
      {"other.host", "", false, false, 8443, false, false},    // so does an empty text
      {"inv.local", "8443", false, true, 8443, false, false},  // the cache's own server: nothing to switch
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.address) + ":" + c.port_text);
    SetUp();
    logged_in_ = false;
    server_answers_ = c.answers;
    RootFrame();
    LoginForm& form = login_form();
    std::snprintf(form.address, sizeof form.address, "%s", c.address);
    std::snprintf(form.port_text, sizeof form.port_text, "%s", c.port_text);
    form.https = c.https;
    TypeCredentials("ann", "s3cret");
    PressLogin();

    // Written to the file whether or not it answers.
    QMSettings stored(dir_ / "settings.toml");
    ASSERT_TRUE(stored.read());
    EXPECT_EQ(stored.get_server_name(), c.address);
    EXPECT_EQ(stored.get_server_port(), c.port);
    EXPECT_EQ(stored.get_server_https(), c.stored_https);
    ASSERT_EQ(fake::core().calls<&api_check_server>(), 1u);
    const fake::Config checked{c.stored_https, c.address, static_cast<int32_t>(c.port), "v1"};
    EXPECT_EQ(std::get<0>(*fake::core().last<&api_check_server>()), checked);
    EXPECT_EQ(fake::core().calls<&cache_update_cfg>(), c.followed ? 1u : 0u);
    EXPECT_EQ(fake::core().calls<&cache_mark_clear>(), c.followed ? 1u : 0u);
    if (c.followed) {
      EXPECT_EQ(std::get<1>(*fake::core().last<&cache_update_cfg>()), checked);
    }
    EXPECT_EQ(fake::core().calls<&cache_login>(), c.answers ? 1u : 0u);
    TearDown();
  }
}

// Another server saved in the settings view drops the session (the core does so for another server): the
// login popup that comes back says so and shows that server, and a sign-in goes there. What the user types in
// the popup is kept, and only that goes over what the settings hold; the settings view then shows it.
TEST_F(RootView, TheLoginPopupShowsTheServerTheSettingsHoldAndASignInKeepsIt) {
  settings_->set_default_view(VIEW_SETTINGS);
  fake::core().cache_update_cfg = [this](DataCache**, const ConfigFfi*) {
    logged_in_ = false;
    return true;
  };
  UiDriver ui([&] { root_view(&cache_, settings_.get(), reachable_); });
  ui.Frames(2);
  ui.Type("##UsernameEntry", "ann");
  SignIn(ui);
  ready_ = true;
  ui.Frame();
  ASSERT_TRUE(ui.Type("##newpart_stock", "9000"));
  std::optional<ProbeItem> save;
  for (const ProbeItem* item : ui.FindAll("Save"))
    if (item->window.find("/Server Settings_") != std::string::npos) save = *item;
  ASSERT_TRUE(save && ui.ClickItem(*save));
  background().drain();
  ui.Frames(2);
  ASSERT_TRUE(PopupOpen("Login"));
  EXPECT_STREQ(login_form().address, "inv.local");
  EXPECT_STREQ(login_form().port_text, "9000");
  EXPECT_FALSE(login_form().https);
  // It says why it is back.
  EXPECT_TRUE(ui.HasText("Signed out: the server was changed in the settings to inv.local:9000"));

  // Typed in the popup: the address alone. The settings' port changes meanwhile (as no view can while the
  // popup is up): the field not typed in follows it, the one typed in keeps what was typed.
  ui.Type("##server_url", "other.host");
  settings_->set_server_port(9100);
  ui.Frame();
  EXPECT_STREQ(login_form().address, "other.host");
  EXPECT_STREQ(login_form().port_text, "9100");
  SignIn(ui);
  ASSERT_EQ(fake::core().calls<&cache_login>(), 2u);
  EXPECT_FALSE(PopupOpen("Login"));
  const fake::Config signed_in{false, "other.host", 9100, "v1"};
  EXPECT_EQ(std::get<0>(*fake::core().last<&api_check_server>()), signed_in);
  QMSettings stored(dir_ / "settings.toml");
  ASSERT_TRUE(stored.read());
  EXPECT_EQ(stored.get_server_name(), "other.host");
  EXPECT_EQ(stored.get_server_port(), 9100u);
  EXPECT_FALSE(stored.get_server_https());
  // The settings view shows the server signed in to (a Save there sends it on).
  EXPECT_STREQ(settings_view_state().server.address, "other.host");
  EXPECT_STREQ(settings_view_state().server.port_text, "9100");
}

// A server saved in the settings view that does not answer is not followed: the data in view stays that of
// the server the cache follows, the status bar says whose it is (and goes on telling that server's state),
// and the snapshot written at the close goes under that server, not under the one saved. A server saved that
// answers is followed, and the note goes.
TEST_F(RootView, AServerSavedThatDoesNotAnswerLeavesTheDataAndItsSnapshotWithTheirServer) {
  settings_->set_default_view(VIEW_SETTINGS);
  settings_->set_user_username("ann");
  logged_in_ = true;
  ready_ = true;
  fake::core().cache_dump_to_file = [](DataCache**, const char*) { return true; };
  UiDriver ui([&] { root_view(&cache_, settings_.get(), reachable_); });
  ui.Frames(2);
  const auto save_server = [&](const char* address) {
    ASSERT_TRUE(ui.Type("##server_name_setting", address));
    std::optional<ProbeItem> save;
    for (const ProbeItem* item : ui.FindAll("Save"))
      if (item->window.find("/Server Settings_") != std::string::npos) save = *item;
    ASSERT_TRUE(save && ui.ClickItem(*save));
    background().drain();
    ui.Frames(2);
  };
  constexpr const char* kWhose =
      "Showing the data of inv.local:8443: other.host:8443, saved in the settings, did not answer (it is "
      "used from the next start)";
  server_answers_ = false;
  app_flags().set_reachable(true);
  save_server("other.host");
  EXPECT_EQ(fake::core().calls<&cache_update_cfg>(), 0u);
  EXPECT_FALSE(PopupOpen("Login"));
  EXPECT_TRUE(ui.HasText(kWhose));
  EXPECT_EQ(app_flags().server_state(), true);  // the server of the data, as the update thread last found it
  EXPECT_EQ(settings_->get_server_name(), "other.host");

  stop_core(cache_, *settings_);
  ASSERT_EQ(fake::core().calls<&cache_dump_to_file>(), 1u);
  EXPECT_EQ(std::get<1>(*fake::core().last<&cache_dump_to_file>()),
            dir_ / "cache/quillmere/inv.local_8443/ann/cache.json");

  server_answers_ = true;
  save_server("third.host");
  EXPECT_EQ(fake::core().calls<&cache_update_cfg>(), 1u);
  EXPECT_FALSE(ui.HasText(kWhose));
}

// The user's settings file survives a start, a login and a change in the settings view: one with a comment
// and a key of its own keeps both, one that does not parse stays as it was, byte for byte.
class UsersSettingsFile : public RootView {
 protected:
  static constexpr const char* kCommented =
      "# mine\n[server]\naddress = 'inv.local'  # the office\nport = 8443\nhttps = false\nmirror = 'b'\n"
      "[ui]\ndefault_view = 7\nlink_open_browser = true\nsync_interval = 60\n"
      "[log]\nlevel = 3840\noutput = 240\n[user]\nusername = ''\n";

  // Starts with `file`, logs in, saves a new sync interval in the settings view; the file afterwards.
  std::string StartLoginAndSave(const std::string& file) {
    WriteFile(dir_ / "settings.toml", file);
    settings_ = std::make_unique<QMSettings>(dir_ / "settings.toml");
    if (!settings_->read()) {  // as the start does
      settings_->set_default();
      settings_->set_server_name("inv.local");
      settings_->set_server_port(8443);
      settings_->set_server_https(false);
      settings_->set_default_view(VIEW_SETTINGS);
    }
    RootFrame();
    TypeCredentials("ann", "s3cret");
    PressLogin();
    EXPECT_EQ(fake::core().calls<&cache_login>(), 1u);
    ready_ = true;
    RootFrame();
    RootFrame();
    ImGuiWindow* ui_section = nullptr;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
      if (std::string(w->Name).find("/UI Settings_") != std::string::npos) ui_section = w;
    EXPECT_NE(ui_section, nullptr);
    if (ui_section == nullptr) return {};
    settings_->set_sync_interval(15);
    settings_view_state().ui.filled = false;  // the section shows 15 and saves it
    RootFrame();
    PressIn(ui_section->ID, "Save");
    RootFrame();
    return ReadFile(dir_ / "settings.toml");
  }
};

TEST_F(UsersSettingsFile, CommentsAndUnknownKeysSurvive) {
  std::string expected = kCommented;
  expected.replace(expected.find("username = ''"), 13, "username = 'ann'");
  expected.insert(expected.find("[ui]"), "max_response_mib = 4096\n");
  expected.replace(expected.find("sync_interval = 60"), 18, "sync_interval = 15");
  EXPECT_EQ(StartLoginAndSave(kCommented), expected);
}

TEST_F(UsersSettingsFile, AFileThatDoesNotParseIsLeftAsItWas) {
  const std::string broken = std::string(kCommented).replace(std::string(kCommented).find("[ui]"), 4, "[ui");
  EXPECT_EQ(StartLoginAndSave(broken), broken);
}

// A login pressed while a view's count runs, and the window closed before the count ends: the server typed
// is written to the file (the login, sent after the end, fails without being sent).
TEST_F(RootView, TheServerTypedAtALoginBehindACountIsWrittenAtTheClose) {
  logged_in_ = false;
  RootFrame();
  LoginForm& form = login_form();
  std::snprintf(form.address, sizeof form.address, "%s", "other.host");
  std::snprintf(form.port_text, sizeof form.port_text, "%s", "9000");
  TypeCredentials("ann", "s3cret");
  EXPECT_FALSE(CloseDuringACount([&] {
    RootFrame();  // the popup's first field has taken the keyboard
    Press("Login", "login");
    RootFrame();
  }));
  QMSettings stored(dir_ / "settings.toml");
  ASSERT_TRUE(stored.read());
  EXPECT_EQ(stored.get_server_name(), "other.host");
  EXPECT_EQ(stored.get_server_port(), 9000u);
  EXPECT_EQ(fake::core().calls<&cache_login>(), 0u);
}

// The window's close while a write waits on the server ends as the program's end does: the core's end ends
// the write under way, and before the cache is freed no write is under way any more nor left to start (one
// sent behind it is dropped, or ran to its end when it started before the drop).
TEST_F(RootView, TheCloseEndsTheWriteUnderWayAndNoneOutlivesTheEnd) {
  auto ended = std::make_shared<std::promise<void>>();
  const std::shared_future<void> end = ended->get_future().share();
  fake::core().api_shutdown = [ended] { ended->set_value(); };
  std::promise<void> started;
  std::atomic<int> behind{0};  // 1 started, 2 ended
  vk::Writes<int> form;
  form.send(
      1,
      [&started, end] {
        started.set_value();
        end.wait();  // a server that does not answer, until the core's end
        return false;
      },
      [](bool, const vk::Answer&) {});
  form.send(
      2,
      [&behind] {
        behind = 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        behind = 2;
        return true;
      },
      [](bool, const vk::Answer&) {});
  started.get_future().wait();
  std::atomic<bool> run{true};
  end_server_work(run, app_flags());
  stop_core(cache_, *settings_);
  EXPECT_NE(behind.load(), 1) << "a write still ran after the end";
  writes().drain();
  vk::ForgetWrites();  // no frame is left to take their answers
}

TEST_F(RootView, ALoginTheCoreDropsBringsThePopupBackSayingWhy) {
  logged_in_ = true;
  ready_ = true;
  RootFrame();
  RootFrame();
  EXPECT_FALSE(PopupOpen("Login"));
  EXPECT_TRUE(DrawnThisFrame("Root/Project Selector"));
  logged_in_ = false;  // the server restarted and refuses the token
  fake::core().cache_get_session_refusal = [](DataCache* const*) {
    return fake::string_cell("Token expired or invalid");
  };
  RootFrame();
  RootFrame();
  EXPECT_TRUE(PopupOpen("Login"));
  EXPECT_FALSE(DrawnThisFrame("Root/Project Selector"));
  EXPECT_EQ(login_form().message,
            "The server no longer accepts this session (Token expired or invalid): sign in again");
}

// From the sign-in on, every frame tells where it stands: the popup signing in, then the Syncing window,
// or, in the frame in which that window opens (unseen, as a popup takes its size), the status bar and the
// views saying they are loading. So whether the login's answer has come in or only the login itself, and
// before the update thread has begun to read the saved data or to download.
TEST_F(RootView, EveryFrameOfTheSignInTellsWhereItStands) {
  for (const bool answered : {true, false}) {
    SCOPED_TRACE(answered ? "the answer in" : "only the login made");
    reset_root_view();
    std::atomic<bool> signed_in{false};
    std::promise<void> answer;
    std::shared_future<void> let_answer = answer.get_future().share();
    fake::core().cache_check_login = [&](DataCache**) { return signed_in.load(); };
    fake::core().cache_login = [&, let_answer](DataCache**, const char*, const char*) {
      signed_in = true;
      let_answer.wait();
      return true;
    };
    RootFrame();
    TypeCredentials("ann", "s3cret");
    RootFrame();
    Press("Login", "login");
    RootFrame();
    RootFrame();
    ASSERT_NE(ScreenText::Read().FindPart("Signing in to inv.local:8443..."), nullptr);
    if (answered) answer.set_value();
    for (int i = 0; i < 10'000 && !signed_in.load(); i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (answered) background().drain();
    for (int frame = 0; frame < 4; frame++) {
      RootFrame();
      const ScreenText screen = ScreenText::Read();
      const bool tells = screen.FindPart("Signing in to") != nullptr ||
                         screen.FindPart("Connecting to server...") != nullptr ||
                         screen.FindPart("Loading...") != nullptr;
      EXPECT_TRUE(tells) << frame << "\n" << screen.Dump();
    }
    EXPECT_TRUE(PopupOpen("Syncing"));
    if (!answered) answer.set_value();
    background().drain();
  }
}

// So does the frame in which the login popup comes back, unseen as it opens: the status bar says that
// nobody is signed in.
TEST_F(RootView, TheFrameInWhichTheLoginPopupOpensSaysNobodyIsSignedIn) {
  logged_in_ = true;
  ready_ = true;
  RootFrame();
  RootFrame();
  logged_in_ = false;
  RootFrame();
  EXPECT_NE(ScreenText::Read().FindPart("Not signed in"), nullptr);
  RootFrame();
  EXPECT_NE(ScreenText::Read().FindPart("password"), nullptr);  // the popup, seen
  EXPECT_EQ(ScreenText::Read().FindPart("Not signed in"), nullptr);
}

// While the saved data is read the bar follows the reading, the file's bytes read of its size (not the
// counters of a download), from empty to full.
TEST_F(RootView, TheSyncingBarFollowsTheReadingOfTheSavedData) {
  SignedInAndSyncing();
  app_flags().reading_snapshot = true;
  const std::pair<uint64_t, float> reads[] = {{0, 0.0f}, {500, 0.25f}, {1500, 0.75f}, {2000, 1.0f}};
  for (const auto& [read, fraction] : reads) {
    file_size_ = read == 0 ? 0 : 2000;  // before the file is opened, no size either
    file_read_ = read;
    RootFrame();
    EXPECT_NE(ScreenText::Read().FindPart("Reading saved data..."), nullptr);
    EXPECT_NEAR(DrawnBarFill("Syncing"), fraction, 0.01f) << read;
  }
}

// The "Syncing" window shows what is under way in every frame that draws it, up to the frame that finds
// the cache filled, which no longer draws it: whether the saved data filled it or a download.
TEST_F(RootView, TheSyncingWindowIsNeverDrawnEmpty) {
  for (const bool saved : {true, false}) {
    SCOPED_TRACE(saved ? "the saved data read" : "a download");
    reset_root_view();
    logged_in_ = false;
    ready_ = false;
    SignedInAndSyncing();
    (saved ? app_flags().reading_snapshot : app_flags().downloading) = true;
    file_size_ = 2000;
    file_read_ = 1000;
    RootFrame();
    ASSERT_GT(DrawnBarFill("Syncing"), 0.0f);
    ready_ = true;
    (saved ? app_flags().reading_snapshot : app_flags().downloading) = false;
    for (int frame = 0; frame < 3; frame++) {
      RootFrame();
      EXPECT_EQ(DrawnBarFill("Syncing"), -1.0f) << frame;
      EXPECT_FALSE(PopupOpen("Syncing"));
    }
  }
}

TEST_F(RootView, ALoginDroppedDuringTheFirstDownloadLeavesOnlyTheLoginPopup) {
  RootFrame();
  TypeCredentials("ann", "s3cret");
  PressLogin();
  RootFrame();
  ASSERT_TRUE(PopupOpen("Syncing"));
  logged_in_ = false;  // the core drops the login when the server refuses the token
  RootFrame();
  RootFrame();
  EXPECT_TRUE(PopupOpen("Login"));
  EXPECT_FALSE(PopupOpen("Syncing"));
}

// A failed download keeps the login; where its progress shows, the reason shows too: in the "Syncing"
// modal of the first download, and in the status bar after it.
class RootViewFailedDownload : public RootView {
 protected:
  void SetUp() override {
    RootView::SetUp();
    fake::core().cache_get_download_error = [](DataCache* const*) {
      return fake::string_cell("Parts of type 'Bulk': Response too large");
    };
  }
};

TEST_F(RootViewFailedDownload, TheSyncingModalSaysWhy) {
  RootFrame();
  TypeCredentials("ann", "s3cret");
  PressLogin();
  RootFrame();
  ASSERT_TRUE(PopupOpen("Syncing"));
  EXPECT_NE(ScreenText::Read().FindPart("Download failed: Parts of type"), nullptr);
}

// While a failed first download waits, the Syncing window says that it failed, why, and when it is tried
// again, not that it is connecting; once the pause is over, that it is being tried again.
TEST_F(RootViewFailedDownload, TheSyncingModalSaysWhenItIsTriedAgain) {
  std::atomic<int64_t> retry_ms{-1};
  fake::core().cache_get_download_retry_ms = [&](DataCache**) { return retry_ms.load(); };
  phase_ = 0;  // the counters are idle after a failure
  SignedInAndSyncing();
  for (const auto& [left, heading, line] :
       {std::tuple<int64_t, const char*, const char*>{9200, "Download failed", "Trying again in 10 s"},
        {1500, "Download failed", "Trying again in 2 s"},
        {0, "Connecting to server...", "Trying again..."}}) {
    retry_ms = left;
    RootFrame();
    const ScreenText screen = ScreenText::Read();
    EXPECT_TRUE(screen.Has(heading)) << left;
    EXPECT_TRUE(screen.Has(line)) << left;
    EXPECT_NE(screen.FindPart("Download failed: Parts of type 'Bulk'"), nullptr) << left;
    EXPECT_EQ(screen.Has("Connecting to server..."), left == 0) << left;
  }
}

TEST_F(RootViewFailedDownload, TheStatusBarSaysWhy) {
  logged_in_ = true;
  ready_ = true;
  RootFrame();
  ready_ = false;  // a re-download after the first
  RootFrame();
  EXPECT_FALSE(PopupOpen("Syncing"));
  EXPECT_NE(ScreenText::Read().FindPart("Download failed: Parts of type 'Bulk': Response too large"),
            nullptr);
}

// The status bar's messages are read whole, their reasons included, at the window's first size and at the
// smallest it can be made: a message longer than the bar is wide goes on over more lines, and the bar is as
// high as they need, within the window.
TEST_F(RootViewFailedDownload, TheStatusBarsMessagesAreReadWholeAtAnySize) {
  WriteFile(dir_ / "settings.toml", "[server]\naddress = \"inv.local\"\nport = 8443 8443\n");
  ASSERT_FALSE(settings_->read());
  settings_->set_default();
  logged_in_ = true;
  ready_ = true;
  for (const ImVec2 size : {ImVec2(1280, 720), ImVec2(640, 480)}) {
    SCOPED_TRACE(size.x);
    reset_root_view();
    UiDriver ui([&] { root_view(&cache_, settings_.get(), reachable_); }, size);
    ready_ = true;
    ui.Frames(2);
    ready_ = false;  // a download after the first, which fails
    ui.Frames(2);
    const ImRect window(ImVec2(0, 0), size);
    const ImGuiWindow* bar = nullptr;
    for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
      if (w->Active && std::string(w->Name).find("/##status_bar") != std::string::npos) bar = w;
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(window.Contains(bar->Rect()));
    for (const char* message :
         {"Settings file not read (line 3: ", "Download failed: Parts of type 'Bulk'"}) {
      const ProbeText* text = ui.FindText(message);
      ASSERT_NE(text, nullptr) << message;
      EXPECT_EQ(text->window, bar->Name);
      ImRect shown = text->clip;
      shown.ClipWithFull(bar->Rect());
      const ImRect r = text->rect();
      EXPECT_TRUE(r.Min.x >= shown.Min.x - 1 && r.Min.y >= shown.Min.y - 1 && r.Max.x <= shown.Max.x + 1 &&
                  r.Max.y <= shown.Max.y + 1)
          << "\"" << text->text << "\" at (" << r.Min.x << ", " << r.Min.y << ")-(" << r.Max.x << ", "
          << r.Max.y << ") is cut; shown: (" << shown.Min.x << ", " << shown.Min.y << ")-(" << shown.Max.x
          << ", " << shown.Max.y << ")";
    }
    EXPECT_NE(ui.FindText("): using defaults, changes not saved"), nullptr);
    EXPECT_NE(ui.FindText("Parts of type 'Bulk': Response too large"), nullptr);
  }
}

// The login popup and the Syncing window cannot be moved: when the program's window is made smaller they
// stay in its middle, their buttons within reach, and when it is made large again they come back to its
// middle.
TEST_F(RootView, TheModalsKeepToTheMiddleOfAWindowMadeSmallerAndLargeAgain) {
  fake::core().cache_get_download_error = [](DataCache**) -> char** {
    return fake::string_cell("Parts of type 'Bulk': Response too large");
  };
  UiDriver ui([&] { root_view(&cache_, settings_.get(), reachable_); }, ImVec2(1280, 720));
  ImGuiIO& io = ImGui::GetIO();
  auto reachable = [&](const char* button) {
    const ProbeItem* item = ui.Find(button);
    return item != nullptr && ImRect(ImVec2(0, 0), io.DisplaySize).Contains(item->rect);
  };
  const std::pair<const char*, const char*> modals[] = {{"Login", "login"}, {"Syncing", "Sign out"}};
  for (const auto& [modal, button] : modals) {
    SCOPED_TRACE(modal);
    io.DisplaySize = ImVec2(1280, 720);
    ui.Frames(2);
    if (std::string(modal) == "Syncing") {
      ui.Type("##UsernameEntry", "ann");
      ui.Type("##PasswordEntry", "s3cret");
      ASSERT_TRUE(ui.Click("login"));
      background().drain();
      ui.Frames(2);
    }
    ASSERT_TRUE(reachable(button));
    for (const ImVec2 smaller : {ImVec2(640, 480), ImVec2(520, 400)}) {
      io.DisplaySize = smaller;
      ui.Frames(2);
      EXPECT_TRUE(reachable(button)) << smaller.x;
    }
    io.DisplaySize = ImVec2(1280, 720);
    ui.Frames(2);
    const ImVec2 centre = ImGui::FindWindowByName(modal)->Rect().GetCenter();
    EXPECT_NEAR(centre.x, 640.0f, 1.0f);
    EXPECT_NEAR(centre.y, 360.0f, 1.0f);
  }
}

// Behind the Syncing window the views say they are loading, not what an empty cache holds; once the data
// has arrived they show it, and it stays in view while a hard refresh downloads everything again.
TEST_F(RootView, BehindTheSyncingWindowTheViewsSayTheyAreLoading) {
  settings_->set_default_view(VIEW_DASHBOARD);
  UiDriver ui([&] { root_view(&cache_, settings_.get(), reachable_); });
  auto frames = [&](int n) {
    for (int i = 0; i < n; i++) {
      ui.Frame();
      background().drain();  // the dashboard's counts
    }
  };
  frames(2);
  ui.Type("##UsernameEntry", "ann");
  ui.Type("##PasswordEntry", "s3cret");
  ASSERT_TRUE(ui.Click("login"));
  frames(3);
  ASSERT_TRUE(PopupOpen("Syncing"));
  EXPECT_GT(ui.CountText("Loading..."), 0);
  EXPECT_FALSE(ui.HasText("No alerts at this time."));

  ready_ = true;
  frames(3);
  EXPECT_FALSE(PopupOpen("Syncing"));
  EXPECT_EQ(ui.CountText("Loading..."), 0);
  EXPECT_TRUE(ui.HasText("No alerts at this time."));
  ready_ = false;
  frames(2);
  EXPECT_EQ(ui.CountText("Loading..."), 0);
}

// So do the lists of the parts, orders and distributors views, in their place; once the data is there they
// show what it holds (here nothing).
TEST_F(RootView, BehindTheSyncingWindowTheListsSayTheyAreLoading) {
  const std::pair<uint32_t, const char*> views[] = {
      {VIEW_PART, "Type"}, {VIEW_ORDERS, "Requestor"}, {VIEW_DISTRIBUTOR, "Name"}};
  logged_in_ = true;  // signed in at this start: the Syncing window shows until the cache is filled
  for (const auto& [view, header] : views) {
    SCOPED_TRACE(header);
    reset_root_view();
    settings_->set_default_view(view);
    ready_ = false;
    UiDriver ui([&] { root_view(&cache_, settings_.get(), reachable_); });
    ui.Frames(3);
    ASSERT_TRUE(PopupOpen("Syncing"));
    EXPECT_EQ(ui.CountText("Loading..."), 1);
    EXPECT_EQ(ui.Find(header), nullptr);
    ready_ = true;
    ui.Frames(2);
    EXPECT_FALSE(PopupOpen("Syncing"));
    EXPECT_EQ(ui.CountText("Loading..."), 0);
    EXPECT_NE(ui.Find(header), nullptr);
  }
}

// The root view notes the fill whichever view is shown, so that a hard refresh begun before another view is
// chosen leaves the data in view there.
TEST_F(RootView, AFillIsNotedWhicheverViewIsShown) {
  settings_->set_default_view(VIEW_SETTINGS);  // it shows no data of the cache
  logged_in_ = true;
  ready_ = true;
  RootFrame();
  RootFrame();
  ready_ = false;
  EXPECT_TRUE(vk::DataArrived(cache_));
}

// The Syncing window offers to sign out from the start; once the first download has failed it also says
// why. Signing out ends the session in the core, drops the snapshot the login asked for and brings the
// login popup back with the user as typed; a login once the server is mended syncs again.
TEST_F(RootView, AFailedFirstDownloadIsLeftBySigningOut) {
  bool failed = false;
  fake::core().cache_get_download_error = [&](DataCache**) -> char** {
    return failed ? fake::string_cell("Parts of type 'Bulk': Response too large") : nullptr;
  };
  fake::core().cache_logout = [this](DataCache**) { logged_in_ = false; };
  UiDriver ui([&] { root_view(&cache_, settings_.get(), reachable_); });
  auto syncing = [&] {
    const ProbeText* heading = ui.FindText("Loading Parts...");
    return heading != nullptr && heading->window == "Syncing";
  };
  ui.Frames(2);
  ui.Type("##UsernameEntry", "ann");
  SignIn(ui);
  ASSERT_TRUE(syncing());
  EXPECT_NE(ui.Find("Sign out"), nullptr);
  EXPECT_FALSE(ui.HasText("Download failed"));

  failed = true;
  ui.Frame();
  EXPECT_TRUE(ui.HasText("Download failed: Parts of type 'Bulk': Response too large"));
  ASSERT_TRUE(ui.Click("Sign out"));
  EXPECT_EQ(fake::core().calls<&cache_logout>(), 1u);
  EXPECT_FALSE(app_flags().take_snapshot_request());
  ui.Frame();
  EXPECT_FALSE(syncing());
  ASSERT_NE(ui.Find("##PasswordEntry"), nullptr);
  EXPECT_STREQ(login_form().username, "ann");
  EXPECT_STREQ(login_form().address, "inv.local");

  failed = false;  // the server was mended
  SignIn(ui);
  EXPECT_EQ(fake::core().calls<&cache_login>(), 2u);
  EXPECT_TRUE(syncing());
  EXPECT_FALSE(ui.HasText("Download failed"));
  ready_ = true;
  ui.Frames(2);
  EXPECT_FALSE(syncing());
  EXPECT_EQ(ui.Find("##PasswordEntry"), nullptr);
}

// A first download that fails is tried again and again, its progress running through the phases each time
// (a phase's count shown, then gone again, the time of the next try in its place while a failure waits),
// and a later try may fail for a longer reason: "Sign out" is in
// every frame of the Syncing window, in the same place, and a click on it while a try runs signs out.
TEST_F(RootView, SignOutStaysInPlaceWhileAFailedDownloadIsTriedAgain) {
  std::string failure;
  uint32_t phase_total = 0;
  int64_t retry_ms = -1;
  fake::core().cache_get_download_error = [&](DataCache**) -> char** {
    return failure.empty() ? nullptr : fake::string_cell(failure.c_str());
  };
  fake::core().cache_get_download_retry_ms = [&](DataCache**) { return retry_ms; };
  fake::core().cache_get_progress_phase_total = [&](DataCache**) { return phase_total; };
  fake::core().cache_get_progress_current = [](DataCache**) -> uint32_t { return 4; };
  fake::core().cache_logout = [this](DataCache**) { logged_in_ = false; };
  UiDriver ui([&] { root_view(&cache_, settings_.get(), reachable_); });
  ui.Frames(2);
  ui.Type("##UsernameEntry", "ann");
  SignIn(ui);
  const ProbeItem* first = ui.Find("Sign out");
  ASSERT_NE(first, nullptr);
  const ImRect at = first->rect;
  auto Corners = [](const ImRect& r) { return std::array<float, 4>{r.Min.x, r.Min.y, r.Max.x, r.Max.y}; };
  int syncing_frames = 0;
  ui.AfterEachFrame([&](const ProbeFrame& frame) {
    const ImGuiWindow* window = ImGui::FindWindowByName("Syncing");
    if (window == nullptr || !window->Active) return;
    syncing_frames++;
    const ProbeItem* button = frame.Find("Sign out");
    ASSERT_NE(button, nullptr) << syncing_frames;
    EXPECT_EQ(Corners(button->rect), Corners(at)) << syncing_frames;
    EXPECT_TRUE(window->Rect().Contains(button->rect)) << syncing_frames;
  });

  const std::string too_large = "Parts of type 'Bulk': Response too large";
  const std::string refused =
      "Projects: the server answered 503 Service Unavailable: the service is down for maintenance, which "
      "is expected to end within the hour";
  struct Step {
    bool downloading;
    uint8_t phase;
    uint32_t phase_total;
    const std::string* failure;
    int64_t retry_ms;  // of the failure
  };
  const Step steps[] = {
      // the first try
      {true, 0, 0, nullptr, -1},
      {true, 1, 1, nullptr, -1},
      {true, 2, 7, nullptr, -1},
      // failed: it waits, then is tried again
      {false, 0, 0, &too_large, 5000},
      {false, 0, 0, &too_large, 0},
      {true, 1, 1, &too_large, 0},
      {true, 2, 7, &too_large, 0},
      {false, 0, 0, &too_large, 9000},
      {true, 2, 7, &too_large, 0},
      // failed again, for a longer reason
      {false, 0, 0, &refused, 280000},
      {true, 2, 7, &refused, 0},
  };
  for (const Step& step : steps) {
    app_flags().downloading = step.downloading;
    phase_ = step.phase;
    phase_total = step.phase_total;
    failure = step.failure != nullptr ? *step.failure : std::string();
    retry_ms = step.retry_ms;
    ui.Frames(2);
  }
  EXPECT_TRUE(ui.HasText("Download failed: Projects: the server answered 503"));
  EXPECT_TRUE(ui.HasText("Parts: 4 of 7"));
  EXPECT_EQ(syncing_frames, 2 * static_cast<int>(std::size(steps)));

  ASSERT_TRUE(ui.Click("Sign out"));  // while that try runs
  ui.AfterEachFrame(nullptr);
  EXPECT_EQ(fake::core().calls<&cache_logout>(), 1u);
  ui.Frame();
  EXPECT_NE(ui.Find("##PasswordEntry"), nullptr);
  EXPECT_FALSE(PopupOpen("Syncing"));
}

TEST_F(RootView, StatusBarFollowsADownloadOnlyAfterTheFirst) {
  logged_in_ = true;
  ready_ = true;
  RootFrame();  // logged in without the popup: no first download to wait for
  const size_t reads = fake::core().calls<&cache_get_progress_phase>();
  RootFrame();
  EXPECT_EQ(fake::core().calls<&cache_get_progress_phase>(), reads);  // ready: nothing to show

  ready_ = false;  // a hard refresh or a new server
  RootFrame();
  EXPECT_GT(fake::core().calls<&cache_get_progress_phase>(), reads);
  EXPECT_FALSE(PopupOpen("Syncing"));
}

// The status bar's line through a start and a hard refresh: the server being checked, then its answer; a
// download's progress once it has started, and "Sync complete" only once it has completed, for a moment.
TEST_F(RootView, StatusBarSaysCompleteOnlyAfterTheDownload) {
  logged_in_ = true;
  ready_ = true;
  phase_ = 9;  // the counters of the last download
  app_flags().server_checked = false;
  UiDriver ui([&] { root_view(&cache_, settings_.get(), app_flags().server_state()); });
  ui.Frames(2);
  EXPECT_TRUE(ui.HasText("Checking server..."));
  app_flags().set_reachable(true);
  ui.Frame();
  EXPECT_TRUE(ui.HasText("Server Connected"));
  EXPECT_FALSE(ui.HasText("Checking"));

  ready_ = false;  // Ctrl+R: the download has not started yet
  ui.Frame();
  EXPECT_TRUE(ui.HasText("Syncing..."));
  EXPECT_FALSE(ui.HasText("Sync complete"));
  app_flags().downloading = true;
  phase_ = 2;
  ui.Frame();
  EXPECT_TRUE(ui.HasText("Syncing: Parts"));
  phase_ = 9;
  app_flags().downloading = false;
  ready_ = true;
  ui.Frame();
  EXPECT_TRUE(ui.HasText("Sync complete"));
  ui.gui().Advance(static_cast<float>(QM_SYNC_COMPLETE_SHOWN_S));
  ui.Frames(2);
  EXPECT_FALSE(ui.HasText("Sync complete"));
  EXPECT_TRUE(ui.HasText("Server Connected"));
}

// The start-up check answers while a frame is drawn (here inside its first call of the core): that frame
// still says the server is being checked, as it began, never "Server Disconnected"; the next one says it
// answered.
TEST_F(RootView, TheStartUpCheckEndingDuringAFrameIsNeverDrawnAsNoAnswer) {
  logged_in_ = true;
  ready_ = true;
  app_flags().server_checked = false;
  fake::core().cache_check_login = [this](DataCache**) {
    if (!app_flags().server_checked) app_flags().set_reachable(true);
    return logged_in_;
  };
  UiDriver ui([&] { root_view(&cache_, settings_.get(), app_flags().server_state()); });
  ui.Frame();
  EXPECT_TRUE(ui.HasText("Checking server..."));
  EXPECT_FALSE(ui.HasText("Server Disconnected"));
  ui.Frame();
  EXPECT_TRUE(ui.HasText("Server Connected"));
}

TEST_F(RootView, ASettingsFileThatDoesNotParseIsShownInTheStatusBar) {
  WriteFile(dir_ / "settings.toml", "[server\naddress = ");
  ASSERT_FALSE(settings_->read());
  settings_->set_default();
  UiDriver ui([&] { root_view(&cache_, settings_.get(), false); });
  ui.Frames(2);
  const ProbeText* text = ui.FindText("Settings file not read (line ");
  ASSERT_NE(text, nullptr);
  EXPECT_NE(text->text.find("): using defaults, changes not saved"), std::string::npos) << text->text;
}

TEST_F(RootView, ViewNumberFromTheSettingsPicksTheView) {
  logged_in_ = true;
  ready_ = true;
  const std::pair<uint32_t, const char*> cases[] = {{0, "Root/##dashboard_scroll"}, {2, "Root/Part Type Selector"},
                                                    {3, "Root/Container Inventory"},       {4, "Root/Order Selector"},
                                                    {5, "Root/Distributor Selector"},      {6, "Root/Users"},
                                                    {7, "Root/Settings"}};
  for (const auto& [view, window] : cases) {
    reset_root_view();
    settings_->set_default_view(view);
    RootFrame();  // the first frame finds the login
    RootFrame();
    EXPECT_TRUE(DrawnThisFrame(window)) << view;
  }
  reset_root_view();
  settings_->set_default_view(9);  // no such view: only the frame around it
  RootFrame();
  RootFrame();
  EXPECT_TRUE(DrawnThisFrame("Root/##status_bar"));
  int children = 0;
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    children += w->Active && std::string(w->Name).rfind("Root/", 0) == 0;
  EXPECT_EQ(children, 1);
}

}  // namespace
