// The program's life from start to quit: without a display it ends at once; with one it starts pointed at a
// port where nothing listens, the login popup gets the server's port and the credentials typed in, the
// "Syncing" modal shows the first download's progress, the status bar then says connected, and File > Quit
// ends the program with 0 having written the snapshot once. The try-out command's credentials sign in.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "e2e_driver.hpp"

using namespace std::chrono_literals;

namespace {

std::vector<std::string> SnapshotFiles(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->path().filename().string().starts_with("cache.json")) found.push_back(it->path().string());
  return found;
}

}  // namespace

class E2eLogin : public E2eTest {
 protected:
  // Enough parts that the download takes a few frames.
  int ServerParts() const override { return 10000; }
  // The BOMs' list answers after a second: a phase of the download stays in view that long, however fast
  // the machine loads the rest between two of the probe's frames.
  std::vector<std::string> ServerDelays() const override { return {"GET /api/v1/boms 1000"}; }
};

TEST_F(E2eLogin, WithoutADisplayEndsWithTheGlfwError) {
  WriteSettings(0, "admin");  // a snapshot path exists
  Child program;
  program.Start({QM_E2E_PROGRAM}, ProgramEnv(), Work() + "/nodisplay.log", {"DISPLAY", "WAYLAND_DISPLAY"});
  EXPECT_EQ(program.Wait(kDeadline), 1);
  EXPECT_TRUE(ReadFile(Work() + "/nodisplay.log").find("GLFW Error ") != std::string::npos)
      << ReadFile(Work() + "/nodisplay.log");
  EXPECT_TRUE(SnapshotFiles(Env("XDG_CACHE_HOME")).empty());
}

TEST_F(E2eLogin, LogsInSyncsAndQuitsWithOneSnapshot) {
  WriteSettings(1);  // nothing listens there
  StartProgram();
  WaitText("Server Disconnected");
  WaitItem("##UsernameEntry");
  Shot("login");

  TypeInto("##server_port", std::to_string(ServerPort()));
  TypeInto("##UsernameEntry", "admin");
  TypeInto("##PasswordEntry", Password());
  Shot("typed");
  Click("login");

  // The modal's heading names the phase being loaded, frame after frame, until the cache is filled.
  bool saw_progress = false;
  WaitFor("\"Cache initialized\" in the program's log", [&] {
    const ProbeFrame& f = Frame();
    for (const ProbeText& t : f.texts) {
      if (!saw_progress && t.window == "Syncing" && t.text.starts_with("Loading ")) {
        saw_progress = true;
        Shot("sync");
      }
    }
    const std::string log = ProgramLog();
    if (log.find("Was not able to login") != std::string::npos) Fail("the login was refused");
    return log.find("Cache initialized") != std::string::npos;
  });
  EXPECT_TRUE(saw_progress) << "the Syncing modal never showed a phase being loaded";

  WaitText("Server Connected");
  WaitGone("##UsernameEntry");
  Shot("connected");
  const std::string settings = ReadFile(Env("XDG_CONFIG_HOME") + "/quillmere/settings.toml");
  EXPECT_EQ(ProgramLog().find(Password()), std::string::npos) << "the password was logged";
  EXPECT_EQ(settings.find(Password()), std::string::npos) << "the password was stored";
  EXPECT_NE(settings.find("username = 'admin'"), std::string::npos) << settings;
  const std::string snapshot =
      Env("XDG_CACHE_HOME") + "/quillmere/127.0.0.1_" + std::to_string(ServerPort()) + "/admin/cache.json";
  EXPECT_FALSE(std::filesystem::exists(snapshot)) << "a snapshot was written before the end";

  EXPECT_EQ(Quit(), 0);
  EXPECT_NE(ProgramLog().find("Quit button pressed"), std::string::npos);
  EXPECT_GT(std::filesystem::file_size(snapshot), 0u);
  EXPECT_EQ(SnapshotFiles(Env("XDG_CACHE_HOME")), std::vector<std::string>{snapshot});
}

// A settings file that cannot be read is told in the status bar whole, with its reason, also in a window of
// 640 x 480: the message goes on over more lines.
TEST_F(E2eLogin, ASettingsFileThatCannotBeReadIsToldWholeInASmallWindow) {
  const std::string folder = Env("XDG_CONFIG_HOME") + "/quillmere";
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/settings.toml") << "[server]\naddress = \"127.0.0.1\"\nport = 8443 8443\n";
  StartProgram();
  ResizeWindow(640, 480);
  MouseAway();
  const ProbeText message = WaitText("Settings file not read (line 3: ");
  EXPECT_NE(message.text.find("): using defaults, changes not saved"), std::string::npos) << message.text;
  EXPECT_TRUE(message.clip.Contains(message.rect()));
  EXPECT_LE(message.rect().Max.x, 640.0f);
  EXPECT_LE(message.rect().Max.y, 480.0f);
  Shot("640_settings_not_read");
}

// At the default log level the program's console holds log lines alone, none of them at debug level: not
// the settings read at start-up, not the core's (the body of a part sent), and nothing written beside the
// log when a part row is clicked, a container shown or a file dialog opened on a machine without a desktop
// session bus. The first start finds no snapshot, which is no fault: one line at info says so.
TEST_F(E2eLogin, AtTheDefaultLevelTheConsoleHoldsLogLinesAndNoDebugLine) {
  WriteSettings(0, "", 0x0F00);
  StartProgram({QM_E2E_PROGRAM}, {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + Work() + "/no-session-bus"});
  Login();
  Menu("File", "New Part");
  TypeInto("##new_part_type", "part type 021");
  TypeInto("##new_part_pn", "E2E-QUIET-1");
  Click("Save");
  WaitLog("Created part: type=part type 021");
  WaitGone("##new_part_type");
  Menu("View", "Part View");
  ClickIn(0, "ptype");
  WaitItem("Analytics");
  Click("Info");
  const ProbeText header = WaitText("P/N");
  for (const ProbeText& t : Frame().texts)
    if (t.window == header.window && t.pos.y > header.pos.y + 1 && std::abs(t.pos.x - header.pos.x) < 40) {
      ClickAt(t.pos.x + 3, t.pos.y + 6);  // a part row
      break;
    }
  Settle();
  Menu("View", "Inventory View");
  ClickIn(0, "container");
  WaitItem("spos#0#0");
  Menu("File", "Import Parts");
  PressOpeningDialog("Browse##import_filepath");
  const std::string dialog = WaitFor("the \"Open File\" dialog", [&] { return OpenFileDialog(); });
  // A key that comes while the dialog is still being built may go unseen: Escape is pressed again while the
  // dialog stays, the focus on it first (it does not take it by itself).
  PressUntilOpenFileDialogCloses(dialog, "Escape", [&](int) { return FocusOpenFileDialog(dialog); });
  Settle(1);  // the program draws again
  Click("Cancel");
  EXPECT_EQ(Quit(), 0);

  const std::regex log_line(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ - quillmere (INFO|WARNING|ERROR): .*)");
  const std::string snapshot =
      Env("XDG_CACHE_HOME") + "/quillmere/127.0.0.1_" + std::to_string(ServerPort()) + "/admin/cache.json";
  std::istringstream lines(ProgramLog());
  int count = 0;
  std::vector<std::string> snapshot_lines;
  for (std::string line; std::getline(lines, line); count++) {
    EXPECT_TRUE(std::regex_match(line, log_line)) << line;
    if (line.find(snapshot) != std::string::npos) snapshot_lines.push_back(line);
  }
  EXPECT_GT(count, 5);
  // The core's lines come through the log.
  EXPECT_NE(ProgramLog().find("INFO: [qm-api] "), std::string::npos);
  ASSERT_EQ(snapshot_lines.size(), 1u) << ProgramLog();
  EXPECT_TRUE(snapshot_lines[0].ends_with(" - quillmere INFO: [qm-api] the snapshot " + snapshot +
                                          " does not exist yet"))
      << snapshot_lines[0];
}

// The README's first command, with the programs of this build instead of building its own: it prints the
// credentials, and they sign in to the dashboard with its data.
TEST_F(E2eLogin, TheTryOutCommandPrintsCredentialsThatSignIn) {
  StartProgram(
      {"bash", QM_E2E_RUN_SCRIPT, "--parts", "300"},
      {std::string("QM_RUN_CLIENT=") + QM_E2E_PROGRAM, std::string("QM_RUN_SERVER=") + QM_E2E_SERVER});
  const std::string log = WaitLog("sign in as \"admin\" with password \"");
  constexpr std::string_view kPrinted = "with password \"";
  const size_t at = log.find(kPrinted) + kPrinted.size();
  const std::string password = log.substr(at, log.find('"', at) - at);
  ASSERT_FALSE(password.empty());

  TypeInto("##PasswordEntry", password);
  Key("Return");
  WaitLog("Cache initialized");
  WaitText("Open Orders");  // the dashboard is the first view
  WaitText("Server Connected");
  Shot("dashboard");
  EXPECT_EQ(Quit(), 0);
}
