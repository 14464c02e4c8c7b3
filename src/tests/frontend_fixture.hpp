// Headless frames of the program's main window against the fake core: the root view (or any view) drawn
// inside a "Root" window as the frame loop draws it, with the settings, HOME and the per-user folders in a
// temporary folder, and items pressed the way keyboard navigation presses them.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <utility>

#include "app/core_session.hpp"
#include "fake_core.hpp"
#include "imchart.h"
#include "imgui_headless.hpp"
#include "settings/settings.hpp"
#include "test_support.hpp"
#include "ui/ui_main.hpp"
#include "ui/ui_settings.hpp"

class FrontEnd : public ::testing::Test {
 protected:
  FrontEnd()
      : home_("HOME", dir_.path()),
        config_("XDG_CONFIG_HOME", dir_ / "config"),
        cache_home_("XDG_CACHE_HOME", dir_ / "cache") {}

  void SetUp() override {
    if (charts_ == nullptr)
      charts_ = ImChart::CreateContext();  // the dashboard and the projects view draw charts
    fake::core().reset();
    reset_root_view();
    ResetFlags();
    settings_view_state() = SettingsViewState{};
    settings_ = std::make_unique<QMSettings>(dir_ / "settings.toml");
    settings_->set_default();
  }
  void TearDown() override {
    reset_root_view();  // background jobs end first: they call the fake core
    fake::core().reset();
    ResetFlags();
    settings_view_state() = SettingsViewState{};
    if (charts_ != nullptr) ImChart::DestroyContext(std::exchange(charts_, nullptr));
  }

  // The program's shared flags as at start, but with the start-up check answered.
  static void ResetFlags() {
    qm_flags_t& f = app_flags();
    f.server_reachable = false;
    f.server_checked = true;
    f.reading_snapshot = false;
    f.downloading = false;
    f.hard_refresh = false;
    f.closing = false;
    f.take_snapshot_request();
  }

  // One frame of the main window with `body` inside it. It first takes the answers of the writes sent before
  // it (write_answers.hpp).
  void Frame(const std::function<void()>& body) {
    TakeWriteAnswersAsFrameBegins();
    gui_.Frame([&] {
      const ImGuiViewport* viewport = ImGui::GetMainViewport();
      ImGui::SetNextWindowPos(viewport->WorkPos);
      ImGui::SetNextWindowSize(viewport->WorkSize);
      ImGui::Begin("Root", nullptr, QM_ROOT_WINDOW_FLAGS);
      body();
      ImGui::End();
    });
  }
  // One frame of the root view; returns its keep-running result.
  bool RootFrame() {
    bool keep = true;
    Frame([&] { keep = root_view(&cache_, settings_.get(), reachable_); });
    return keep;
  }

  // The window (of this frame or an earlier one) whose name is `name` or starts with it: child windows are
  // named "Parent/child_XXXXXXXX".
  static ImGuiWindow* WindowStarting(const std::string& name) {
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
      if (std::string(w->Name).rfind(name, 0) == 0) return w;
    return nullptr;
  }
  static bool DrawnThisFrame(const std::string& name) {
    ImGuiWindow* w = WindowStarting(name);
    return w != nullptr && w->Active;
  }
  static bool PopupOpen(const char* name) {
    for (const ImGuiPopupData& p : ImGui::GetCurrentContext()->OpenPopupStack)
      if (p.Window != nullptr && std::string(p.Window->Name) == name) return true;
    return false;
  }
  // Presses the item `label` (button, menu item, checkbox) drawn with the ID seed `seed` in the next frame.
  static void PressIn(ImGuiID seed, const char* label) { ImGui::ActivateItem(ImHashStr(label, 0, seed)); }
  // Presses the item `label` drawn directly in the window named `window` in the next frame.
  static void Press(const std::string& window, const char* label) {
    ImGuiWindow* w = WindowStarting(window);
    ASSERT_NE(w, nullptr) << window;
    PressIn(w->ID, label);
  }

  // Closes the window as the program does (end_server_work, then stop_core) while a view's count is under
  // way: `act` (what the user does meanwhile) queues its job behind the count, and another count is queued
  // behind that. The count under way ends only once the close has dropped the next one. From the close on,
  // a check of a server fails without being sent, as after api_shutdown. Returns whether the next count ran.
  bool CloseDuringACount(const std::function<void()>& act) {
    auto ended = std::make_shared<std::promise<void>>();
    const std::shared_future<void> end = ended->get_future().share();
    fake::core().api_shutdown = [ended] { ended->set_value(); };
    fake::core().api_check_server = [end, check = fake::core().api_check_server](const ConfigFfi* server) {
      return end.wait_for(std::chrono::seconds(0)) != std::future_status::ready && check && check(server);
    };
    std::promise<void> counting, next_gone;
    std::future<void> count = background().run(Job::ForFrame, [&] {
      counting.set_value();
      next_gone.get_future().wait();
    });
    counting.get_future().wait();
    act();
    std::atomic<bool> counted{false};
    // Its future is not kept, so that it is gone as soon as the close drops it.
    (void)background().run(Job::ForFrame, [&counted, gone = TellsWhenGone(&next_gone)] { counted = true; });
    std::atomic<bool> run{true};
    end_server_work(run, app_flags());
    stop_core(cache_, *settings_);
    EXPECT_TRUE(is_ready(count));
    return counted.load();
  }

  TempDir dir_;
  ScopedEnv home_, config_, cache_home_;
  LogCapture log_;
  ImGuiHeadless gui_;
  ImChartContext* charts_ = nullptr;
  DataCache** cache_ = fake::cache();
  std::unique_ptr<QMSettings> settings_;
  bool reachable_ = true;
};
