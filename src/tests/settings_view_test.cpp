// The settings view against the fake core: each section shows the stored settings, and its Save writes
// them (a new server also reaches the cache when it answers).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/background.hpp"
#include "frontend_fixture.hpp"
#include "ui/ui_settings.hpp"
#include "ui/views.hpp"

namespace {

class SettingsView : public FrontEnd {
 protected:
  void SetUp() override {
    FrontEnd::SetUp();
    fake::core().api_check_server = [this](const ConfigFfi*) { return server_answers_; };
    settings_->set_server_name("inv.local");
    settings_->set_server_port(8443);
    settings_->set_server_https(false);
  }
  void ViewFrame() {
    Frame([&] { show_settings_view(&cache_, settings_.get(), ImVec2(1000, 700)); });
  }
  // Presses the Save button of a section ("Server", "Log" or "UI") and draws the frame it acts in; the check
  // of a new server, a background job, has ended when this returns.
  void Save(const std::string& section) {
    Press(section);
    background().drain();
  }
  // The same, leaving the job it started to the background thread.
  void Press(const std::string& section) {
    ImGuiWindow* child = nullptr;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
      if (std::string(w->Name).find("/" + section + " Settings_") != std::string::npos) child = w;
    ASSERT_NE(child, nullptr) << section;
    PressIn(child->ID, "Save");
    ViewFrame();
  }
  // The settings file as written.
  std::unique_ptr<QMSettings> Stored() {
    auto stored = std::make_unique<QMSettings>(dir_ / "settings.toml");
    EXPECT_TRUE(stored->read());
    return stored;
  }

  bool server_answers_ = true;
};

TEST_F(SettingsView, ServerSectionSavesAndSwitchesTheCacheWhenTheServerAnswers) {
  ViewFrame();
  SettingsViewState::Server& s = settings_view_state().server;
  EXPECT_STREQ(s.address, "inv.local");
  EXPECT_STREQ(s.port_text, "8443");
  EXPECT_FALSE(s.https);

  std::snprintf(s.address, sizeof s.address, "%s", "a.host");
  std::snprintf(s.port_text, sizeof s.port_text, "%s", "9000");
  Save("Server");
  EXPECT_EQ(Stored()->get_server_name(), "a.host");
  EXPECT_EQ(Stored()->get_server_port(), 9000u);
  const fake::Config a{false, "a.host", 9000, "v1"};
  EXPECT_EQ(std::get<0>(*fake::core().last<&api_check_server>()), a);
  EXPECT_EQ(std::get<1>(*fake::core().last<&cache_update_cfg>()), a);
  EXPECT_EQ(fake::core().calls<&cache_mark_clear>(), 1u);
  ViewFrame();  // refilled from the settings as stored
  EXPECT_STREQ(s.address, "a.host");
  EXPECT_STREQ(s.port_text, "9000");

  // A second save with another address checks that one; a server that does not answer is stored for the
  // next start but the cache keeps its server.
  server_answers_ = false;
  std::snprintf(s.address, sizeof s.address, "%s", "b.host");
  Save("Server");
  EXPECT_EQ(Stored()->get_server_name(), "b.host");
  EXPECT_EQ(std::get<0>(*fake::core().last<&api_check_server>())->base_url, "b.host");
  EXPECT_EQ(fake::core().calls<&api_check_server>(), 2u);
  EXPECT_EQ(fake::core().calls<&cache_update_cfg>(), 1u);
}

// A server saved while a view's count runs is written to the file when the window is closed before the
// count ends (at 1,000,000 parts a count takes seconds): the program's end runs the save, whose check of
// the new server then fails at once without changing the cache, and drops the count queued behind it.
TEST_F(SettingsView, AServerSavedBehindACountIsWrittenAtTheClose) {
  ViewFrame();
  EXPECT_FALSE(CloseDuringACount([&] {
    std::snprintf(settings_view_state().server.address, sizeof SettingsViewState::Server::address, "%s",
                  "a.host");
    Press("Server");
  }));
  EXPECT_EQ(Stored()->get_server_name(), "a.host");
  EXPECT_EQ(std::get<0>(*fake::core().last<&api_check_server>())->base_url, "a.host");
  EXPECT_EQ(fake::core().calls<&cache_update_cfg>(), 0u);
}

TEST_F(SettingsView, AnEmptyPortSavesThePortLastSavedHere) {
  ViewFrame();
  SettingsViewState::Server& s = settings_view_state().server;
  s.port_text[0] = '\0';  // before any save from this view: 443, not the stored 8443
  Save("Server");
  EXPECT_EQ(Stored()->get_server_port(), 443u);
  EXPECT_FALSE(Stored()->get_server_https());  // 443 with HTTPS unchecked stays without HTTPS

  ViewFrame();
  std::snprintf(s.port_text, sizeof s.port_text, "%s", "7000");
  Save("Server");
  ViewFrame();
  s.port_text[0] = '\0';
  Save("Server");
  EXPECT_EQ(Stored()->get_server_port(), 7000u);
}

TEST_F(SettingsView, LogAndUiSectionsMapStoredValuesToTheirChoices) {
  WriteFile(dir_ / "settings.toml", R"([server]
address = "inv.local"
port = 8443
https = false
[ui]
default_view = 5
link_open_browser = false
sync_interval = 45
[log]
level = 5
output = 1
[user]
username = "ann"
)");
  ASSERT_TRUE(settings_->read());
  ViewFrame();
  const SettingsViewState& s = settings_view_state();
  EXPECT_STREQ(QM_LOG_OUTPUT_CHOICES[s.log.output].name, "Console");  // not a choice: the default's
  EXPECT_STREQ(QM_LOG_LEVEL_CHOICES[s.log.level].name, "Info");
  EXPECT_STREQ(QM_SYNC_INTERVAL_CHOICES[s.ui.interval].name, "1 minute");
  EXPECT_STREQ(default_view_name(s.ui.view), "Unknown");

  Save("Log");
  Save("UI");
  const auto stored = Stored();
  EXPECT_EQ(stored->get_log_output(), 0x00F0u);
  EXPECT_EQ(stored->get_log_level(), 0x0F00u);
  EXPECT_EQ(stored->get_sync_interval(), 60u);
  EXPECT_EQ(stored->get_default_view(), 5u);  // left as it was
  EXPECT_FALSE(stored->get_link_open_browser());
}

TEST_F(SettingsView, DefaultViewUserStoresTheUsersView) {
  const std::pair<uint32_t, const char*> names[] = {{0, "Dashboard"}, {1, "Project"}, {2, "Part"},
                                                    {3, "Inventory"}, {6, "User"},    {4, "Unknown"},
                                                    {5, "Unknown"},   {7, "Unknown"}, {42, "Unknown"}};
  for (const auto& [view, name] : names) EXPECT_STREQ(default_view_name(view), name) << view;

  ViewFrame();
  settings_view_state().ui.view = QM_DEFAULT_VIEW_CHOICES[4].value;  // "User" chosen
  settings_view_state().ui.interval = 8;
  Save("UI");
  EXPECT_EQ(Stored()->get_default_view(), uint32_t{VIEW_USER});
  EXPECT_EQ(Stored()->get_sync_interval(), 3600u);
}

}  // namespace
