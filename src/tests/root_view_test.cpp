// The root view against the fake core: login popup, snapshot load after a login, "Syncing" modal, status
// bar, and the texts they show.
#include <gtest/gtest.h>

#include <string>

#include "frontend_fixture.hpp"
#include "platform/log.hpp"
#include "screen_text.hpp"
#include "ui/ui_main.hpp"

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
  EXPECT_EQ(sync_fraction(p), 0.0f);  // no total yet
  p.total = 8;
  p.completed = 2;
  EXPECT_FLOAT_EQ(sync_fraction(p), 0.25f);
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
    core.api_check_server = [this](const ConfigFfi*) { return server_answers_; };
    core.cache_get_progress_phase = [this](DataCache**) { return phase_; };
    core.cache_get_progress_total = [](DataCache**) -> uint32_t { return 10; };
    core.cache_get_progress_completed = [](DataCache**) -> uint32_t { return 4; };
  }

  void TypeCredentials(const char* user, const char* password) {
    LoginForm& form = login_form();
    std::snprintf(form.username, sizeof form.username, "%s", user);
    std::snprintf(form.password, sizeof form.password, "%s", password);
  }
  void PressLogin() {
    Press("Login", "login");
    RootFrame();
  }

  bool logged_in_ = false;
  bool ready_ = false;
  bool server_answers_ = true;
  uint8_t phase_ = 2;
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

TEST_F(RootView, LoginLoadsTheSnapshotAndShowsSyncingUntilTheCacheIsFilled) {
  RootFrame();
  TypeCredentials("ann", "s3cret");
  PressLogin();

  ASSERT_EQ(fake::core().calls<&cache_login>(), 1u);
  auto [cache, user, password] = *fake::core().last<&cache_login>();
  EXPECT_EQ(user, "ann");
  EXPECT_EQ(password, "s3cret");
  EXPECT_EQ(login_form().password[0], '\0');  // wiped once it has served
  // The user name is stored (the password never is), and the snapshot of this server and user is loaded.
  EXPECT_EQ(settings_->get_user_username(), "ann");
  const std::string file = ReadFile(dir_ / "settings.toml");
  EXPECT_NE(file.find("username = 'ann'"), std::string::npos);
  EXPECT_EQ(file.find("s3cret"), std::string::npos);
  ASSERT_EQ(fake::core().calls<&cache_load_from_file>(), 1u);
  EXPECT_EQ(std::get<1>(*fake::core().last<&cache_load_from_file>()),
            dir_ / "cache/quillmere/inv.local_8443/ann/cache.json");
  EXPECT_EQ(log_.count("Failed to load local cache from", QM_LOG_WARNING), 1);
  for (const auto& line : log_.lines()) EXPECT_EQ(line.text.find("s3cret"), std::string::npos) << line.text;

  RootFrame();
  EXPECT_FALSE(PopupOpen("Login"));
  EXPECT_TRUE(PopupOpen("Syncing"));
  EXPECT_TRUE(DrawnThisFrame("Root/Project Selector"));

  ready_ = true;
  RootFrame();
  RootFrame();
  EXPECT_FALSE(PopupOpen("Syncing"));
  EXPECT_EQ(fake::core().calls<&cache_load_from_file>(), 1u);
}

TEST_F(RootView, WrongCredentialsKeepTheFormAndOpenThePopupAgain) {
  RootFrame();
  TypeCredentials("ann", "wrong");
  PressLogin();
  EXPECT_EQ(log_.count("Was not able to login to server connection. Check your credentials", QM_LOG_WARNING),
            1);
  EXPECT_STREQ(login_form().password, "wrong");
  EXPECT_EQ(settings_->get_user_username(), "");
  EXPECT_EQ(fake::core().calls<&cache_load_from_file>(), 0u);
  RootFrame();
  EXPECT_TRUE(PopupOpen("Login"));
  EXPECT_FALSE(PopupOpen("Syncing"));
}

TEST_F(RootView, TheServerTypedIsStoredAndUsedOnlyWhenItAnswers) {
  struct Case {
    const char* port_text;
    bool https;
    bool answers;
    uint32_t port;  // stored
    bool stored_https;
  };
  const Case cases[] = {
      {"9000", true, true, 9000, true},
      {"443", false, true, 443, false},  // the checkbox decides, even for 443
      {"0", true, false, 8443, true},    // 0 keeps the previous port
      {"", false, false, 8443, false},   // so does an empty text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port_text);
    SetUp();
    logged_in_ = false;
    server_answers_ = c.answers;
    RootFrame();
    LoginForm& form = login_form();
    std::snprintf(form.address, sizeof form.address, "%s", "other.host");
    std::snprintf(form.port_text, sizeof form.port_text, "%s", c.port_text);
    form.https = c.https;
    TypeCredentials("ann", "s3cret");
    PressLogin();

    // Written to the file whether or not it answers.
    QMSettings stored(dir_ / "settings.toml");
    ASSERT_TRUE(stored.read());
    EXPECT_EQ(stored.get_server_name(), "other.host");
    EXPECT_EQ(stored.get_server_port(), c.port);
    EXPECT_EQ(stored.get_server_https(), c.stored_https);
    ASSERT_EQ(fake::core().calls<&api_check_server>(), 1u);
    const fake::Config checked{c.stored_https, "other.host", static_cast<int32_t>(c.port), "v1"};
    EXPECT_EQ(std::get<0>(*fake::core().last<&api_check_server>()), checked);
    EXPECT_EQ(fake::core().calls<&cache_update_cfg>(), c.answers ? 1u : 0u);
    EXPECT_EQ(fake::core().calls<&cache_mark_clear>(), c.answers ? 1u : 0u);
    if (c.answers) {
      EXPECT_EQ(std::get<1>(*fake::core().last<&cache_update_cfg>()), checked);
    }
    EXPECT_EQ(fake::core().calls<&cache_login>(), 1u);  // the login goes ahead either way
    TearDown();
  }
}

TEST_F(RootView, ALoginTheCoreDropsBringsThePopupBack) {
  logged_in_ = true;
  ready_ = true;
  RootFrame();
  RootFrame();
  EXPECT_FALSE(PopupOpen("Login"));
  EXPECT_TRUE(DrawnThisFrame("Root/Project Selector"));
  logged_in_ = false;  // the token expired
  RootFrame();
  RootFrame();
  EXPECT_TRUE(PopupOpen("Login"));
  EXPECT_FALSE(DrawnThisFrame("Root/Project Selector"));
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
    fake::core().cache_get_download_error = [](DataCache**) {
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
