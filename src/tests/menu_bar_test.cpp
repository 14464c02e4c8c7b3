// The menu bar against the fake core: hard refresh from the menu and with Ctrl+R (or Ctrl+Shift+R), Quit,
// view choice, the part-type definition files, the tool windows, and a documentation address not opened.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "capi/support/plain.hpp"
#include "fake_file_dialogs.hpp"
#include "frontend_fixture.hpp"
#include "platform/log.hpp"
#include "ui/ui_menu_bar.hpp"
#include "ui/ui_toast.hpp"

namespace {

class MenuBar : public FrontEnd {
 protected:
  void SetUp() override {
    FrontEnd::SetUp();
    fake::core().cache_check_login = [](DataCache**) { return true; };
    fake::core().cache_get_status = [](DataCache**) { return true; };
    fake::core().cache_get_config = [](DataCache**) {
      return qm::ffi_string::config_out(qm::api::Config{true, "inv.local", 443, "v1"});
    };
    settings_->set_server_name("inv.local");
    settings_->set_user_username("ann");
    platform::set_file_dialogs(&dialogs_);
    RootFrame();
    RootFrame();
  }
  void TearDown() override {
    platform::set_file_dialogs(nullptr);
    ImGuiHeadless::SetCtrl(false);
    ImGuiHeadless::SetKey('R', false);
    FrontEnd::TearDown();
  }

  // Opens a menu of the menu bar, then chooses one of its items; returns the root view's result of the
  // frame in which the item is chosen.
  bool Choose(const char* menu, const char* item) {
    PressIn(ImHashStr("##menubar", 0, WindowStarting("Root")->ID), menu);
    RootFrame();
    EXPECT_TRUE(DrawnThisFrame("##Menu_00")) << menu;
    Press("##Menu_00", item);
    return RootFrame();
  }

  FakeFileDialogs dialogs_;
};

// A hard refresh keeps the data in view (the cache is only marked for a full download) and has the core
// delete the snapshot file of the user and of the server the data came from in the same step (not that of a
// server saved in the settings since, which did not answer and so is not followed).
TEST_F(MenuBar, CtrlRWithOrWithoutShiftRefreshesOnceWhileHeld) {
  app_flags().request_snapshot("/some/login's/snapshot.json");
  settings_->set_server_name("other.host");
  ImGuiHeadless::SetCtrl(true);
  ImGuiHeadless::SetKey('R', true);
  for (int i = 0; i < 40; i++) RootFrame();  // longer than the key-repeat delay
  EXPECT_EQ(fake::core().calls<&cache_hard_refresh_deleting>(), 1u);
  EXPECT_EQ(std::get<1>(*fake::core().last<&cache_hard_refresh_deleting>()),
            dir_ / "cache/quillmere/inv.local_443/ann/cache.json");
  EXPECT_EQ(fake::core().calls<&cache_clear>(), 0u);
  EXPECT_TRUE(app_flags().hard_refresh.load());
  EXPECT_FALSE(app_flags().take_snapshot_request());  // never read after a hard refresh
  EXPECT_EQ(log_.count("Hard refresh requested", QM_LOG_INFO), 1);

  const struct {
    bool ctrl, shift;
    size_t refreshes;
  } presses[] = {{true, false, 2}, {true, true, 3}, {false, true, 3}, {false, false, 3}};
  for (const auto& p : presses) {
    ImGuiHeadless::SetKey('R', false);
    RootFrame();
    ImGuiHeadless::SetCtrl(p.ctrl);
    ImGui::GetIO().KeyShift = p.shift;
    ImGuiHeadless::SetKey('R', true);
    RootFrame();
    EXPECT_EQ(fake::core().calls<&cache_hard_refresh_deleting>(), p.refreshes) << p.ctrl << p.shift;
  }
  ImGui::GetIO().KeyShift = false;
}

TEST_F(MenuBar, HardRefreshFromTheMenuRunsAtTheNextFrame) {
  Choose("File", "Hard Refresh");
  EXPECT_EQ(fake::core().calls<&cache_hard_refresh_deleting>(), 0u);
  RootFrame();
  EXPECT_EQ(fake::core().calls<&cache_hard_refresh_deleting>(), 1u);
  EXPECT_TRUE(app_flags().hard_refresh.load());
}

// A hard refresh whose snapshot file could not be deleted says so on screen, with the reason and what it
// means; one that deleted it, or found none, says nothing there. The log tells which of the three it was.
TEST_F(MenuBar, AHardRefreshTellsWhatBecameOfTheSnapshot) {
  const struct {
    int32_t answer;
    bool deleted;
    const char* logged;  // followed by the path
  } cases[] = {
      {0, true, "Deleted disk cache: "},
      {0, false, "No disk cache to delete: "},
      {EACCES, false, "Could not delete disk cache "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logged);
    ClearToasts();
    log_.clear();
    fake::core().cache_hard_refresh_deleting = [c](DataCache**, const char*, bool* deleted) {
      *deleted = c.deleted;
      return c.answer;
    };
    Choose("File", "Hard Refresh");
    RootFrame();
    ASSERT_EQ(std::get<1>(*fake::core().last<&cache_hard_refresh_deleting>()), settings_->get_cache_path());
    const std::string path = settings_->get_cache_path();
    for (const std::string line :
         {"Deleted disk cache: ", "No disk cache to delete: ", "Could not delete disk cache "})
      EXPECT_EQ(log_.count(line + path), line == c.logged ? 1 : 0) << line;
    if (c.answer == 0) {
      EXPECT_TRUE(QueuedToasts().empty());
      continue;
    }
    ASSERT_EQ(QueuedToasts().size(), 1u);
    EXPECT_EQ(QueuedToasts()[0].type, TOAST_ERROR);
    EXPECT_EQ(QueuedToasts()[0].text,
              "Hard refresh: the saved copy of the data could not\n"
              "be deleted (Permission denied).\n"
              "Everything is downloaded again now, but the next\n"
              "start will read that old copy.");
  }
  ClearToasts();
}

// Help > Documentation that cannot open the address says so on screen, with the reason: xdg-open missing,
// or ending with a failure (told once it has ended, from the thread that waited for it). One that opened it
// says nothing.
TEST_F(MenuBar, DocumentationThatCannotBeOpenedSaysWhy) {
  const struct {
    const char* xdg_open;  // the script found as xdg-open; none: there is no xdg-open
    const char* reason;    // "": nothing to tell
  } cases[] = {
      {nullptr, "xdg-open could not be started (No such file or directory)"},
      {"exit 3", "xdg-open failed (status 3: a required tool could not be found)"},
      {"kill -9 $$", "xdg-open was ended by signal 9"},
      {": > \"$0.ran\"", ""},  // a shell builtin: PATH holds nothing else
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    ClearToasts();
    TempDir bin;
    if (c.xdg_open != nullptr) {
      WriteFile(bin / "xdg-open", std::string("#!/bin/sh\n") + c.xdg_open + "\n");
      ::chmod((bin / "xdg-open").c_str(), 0755);
    }
    ScopedEnv path("PATH", bin.path());
    Choose("Help", "Documentation");
    // Until the script has ended: the toast, or the file it leaves.
    const auto ended = [&] {
      return !QueuedToasts().empty() || std::filesystem::exists(bin / "xdg-open.ran");
    };
    for (int i = 0; i < 500 && !ended(); i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      RootFrame();
    }
    if (c.reason[0] == '\0') {
      EXPECT_TRUE(std::filesystem::exists(bin / "xdg-open.ran"));
      RootFrame();
      EXPECT_TRUE(QueuedToasts().empty());
      continue;
    }
    ASSERT_EQ(QueuedToasts().size(), 1u);
    EXPECT_EQ(QueuedToasts()[0].type, TOAST_ERROR);
    EXPECT_EQ(QueuedToasts()[0].text, std::string("The documentation could not be opened\n(") +
                                          QM_DOCUMENTATION_URL + "):\n" + c.reason + ".");
    EXPECT_EQ(log_.count(std::string("Could not open the documentation at ") + QM_DOCUMENTATION_URL + ": " +
                             c.reason,
                         QM_LOG_ERROR),
              1);
  }
  ClearToasts();
}

TEST_F(MenuBar, QuitEndsTheRunOnlyInItsFrame) {
  EXPECT_FALSE(Choose("File", "Quit"));
  EXPECT_TRUE(RootFrame());
  EXPECT_EQ(log_.count("Quit"), 0);
}

TEST_F(MenuBar, EditAndViewMenusChooseTheView) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"Edit", "Application Settings", "Root/Settings"}, {"View", "Dashboard View", "Root/##dashboard_scroll"},
      {"View", "Part View", "Root/Part Type Selector"},         {"View", "Inventory View", "Root/Container Inventory"},
      {"View", "User View", "Root/Users"},        {"View", "Distributor View", "Root/Distributor Selector"},
      {"View", "Orders View", "Root/Order Selector"},     {"View", "Project View", "Root/Project Selector"}};
  for (const auto& [menu, item, window] : cases) {
    Choose(menu, item);
    RootFrame();
    EXPECT_TRUE(DrawnThisFrame(window)) << item;
  }
}

TEST_F(MenuBar, ExportNeedsASelectedPartTypeAndAChosenFile) {
  Choose("File", "Export Part Type Def");
  EXPECT_EQ(log_.count("No part type selected for export", QM_LOG_WARNING), 1);
  EXPECT_TRUE(dialogs_.calls.empty());

  fake::core().cache_get_selected_part_type = [](DataCache**) { return fake::string_cell("resistor"); };
  dialogs_.Cancel();
  Choose("File", "Export Part Type Def");
  ASSERT_EQ(dialogs_.calls.size(), 1u);
  EXPECT_EQ(dialogs_.calls[0].kind, "save");
  EXPECT_EQ(dialogs_.calls[0].filter.extension, "json");
  EXPECT_EQ(fake::core().calls<&export_part_type_def>(), 0u);

  fake::core().export_part_type_def = [](DataCache**, const char*, const char*) { return true; };
  dialogs_.Choose(dir_ / "resistor.json");
  Choose("File", "Export Part Type Def");
  ASSERT_EQ(fake::core().calls<&export_part_type_def>(), 1u);
  auto [cache, type, path] = *fake::core().last<&export_part_type_def>();
  EXPECT_EQ(type, "resistor");
  EXPECT_EQ(path, dir_ / "resistor.json");
  EXPECT_EQ(log_.count("Exported part type definition successfully", QM_LOG_INFO), 1);
}

TEST_F(MenuBar, ImportReadsTheChosenFile) {
  dialogs_.Choose(dir_ / "cap.json");
  Choose("File", "Import Part Type Def");
  RootFrame();  // the import is sent off the frame: it has answered by the next
  ASSERT_EQ(fake::core().calls<&import_part_type_def>(), 1u);
  EXPECT_EQ(std::get<1>(*fake::core().last<&import_part_type_def>()), dir_ / "cap.json");
  EXPECT_EQ(dialogs_.calls[0].kind, "open");
  EXPECT_EQ(log_.count("Failed to import part type definition", QM_LOG_ERROR), 1);

  Choose("File", "Import Part Type Def");  // cancelled: nothing imported
  RootFrame();
  EXPECT_EQ(fake::core().calls<&import_part_type_def>(), 1u);
}

TEST_F(MenuBar, FileMenuOpensToolWindowsThatCloseThemselves) {
  const std::pair<const char*, const char*> cases[] = {{"New Part", "New Part Popup"},
                                                       {"New Project", "New Project Wizard"},
                                                       {"Import Parts", "Import Parts"},
                                                       {"Import BOM", "Import BOM"}};
  for (const auto& [item, window] : cases) {
    Choose("File", item);
    RootFrame();
    RootFrame();
    EXPECT_TRUE(DrawnThisFrame(window)) << item;
    Press(window, "#CLOSE");  // the title bar's close button
    RootFrame();
    RootFrame();
    EXPECT_FALSE(DrawnThisFrame(window)) << item;
  }
  EXPECT_EQ(log_.count("Import Bom menu clicked", QM_LOG_DEBUG), 1);
}

}  // namespace
