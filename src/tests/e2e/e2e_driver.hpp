// End-to-end tests of the real program: quillmere_probed (the program's own main and libraries, plus a
// probe that writes what each frame drew to a file) under the X display, against qm-test-server, driven
// with xdotool. Every wait has a deadline and fails at once, with the tails of both logs, when the program
// or the server has ended; a failed step throws E2eFailure, which fails the test with its message.
//
//     class MyViews : public E2eTest {};          // the fixture starts the server (SetUp) and stops both
//     TEST_F(MyViews, Something) {
//       StartAndLogin();                          // settings, program, login popup, "Cache initialized"
//       Menu("View", "Inventory View");           // menu, then item, by their labels
//       WaitText("Low Stock");                    // a drawn text holding this
//       Click("Setup Container");                 // an item by its ImGui label ("##id" or "Label##id")
//       ClickIn("Inventory Selectors", "Sensors");// an item inside PushID(scope) / a tab bar of that name
//       TypeInto("##setup_sn", "00ff00");         // clicks a text field, selects all, types over it
//       Key("ctrl+s");                            // xdotool key names, held for a few frames
//       EXPECT_FALSE(Enabled("Register"));
//       Shot("inventory");                        // <build>/src/tests/e2e-shots/<suite>.<test>_inventory.png
//       auto sensor = qm::api::sensor::get(Http(), ServerConfig(), ServerToken(), "00ff00");
//     }
//
// Items are matched by label as ImGui hashes them (label within the ID stack's innermost scope); when a
// label appears more than once the last one drawn wins (popups and windows opened later are drawn last).
// Coordinates are the window's client pixels, which are ImGui's screen coordinates.
//
// Every test has an X server of its own (Xvfb, started by the fixture on a display number it picks free),
// a server of its own on a port the system gives, and a temporary folder of its own for HOME, the XDG
// folders, the settings, the snapshot and the logs; its files in the shots folder start with its suite and
// name. So tests run side by side (ctest -j) without seeing each other: its pointer, keyboard focus, windows
// and data are the test's alone. A new test keeps to that by using the fixture for all of them.
//
// Build: add the test file to quillmere_e2e_tests (src/tests/CMakeLists.txt); the whole executable exits 77
// (skipped) without Xvfb or xdotool.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "api/config.hpp"
#include "api/http_client.hpp"
#include "probe/probe_recorder.hpp"

struct E2eFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// A child process with its output in a file; killed (TERM, then KILL) when destroyed.
class Child {
 public:
  Child() = default;
  ~Child() { Stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Starts `argv` with `env` (name=value entries) added to the environment; `unset` names removed.
  void Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::string& log, const std::vector<std::string>& unset = {});
  bool Running();
  // The exit code (128 + signal when killed), or -1 while it runs.
  int ExitCode();
  // Waits for the end; the exit code, or -1 when `timeout` passed first.
  int Wait(std::chrono::milliseconds timeout);
  void Stop();
  pid_t pid() const { return pid_; }
  const std::string& log() const { return log_; }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  std::string log_;
};

class E2eTest : public ::testing::Test {
 public:
  static constexpr std::chrono::seconds kDeadline{60};
  // For what takes longer the more parts the server holds (a download, a snapshot read or written): a
  // second more for every 1,000.
  std::chrono::seconds DataDeadline() const { return kDeadline + std::chrono::seconds(ServerParts() / 1000); }

 protected:
  // Starts the test's X server and the server (--parts ServerParts()), and makes the temporary HOME and XDG
  // folders. DISPLAY names the test's X server until TearDown.
  void SetUp() override;
  void TearDown() override;
  virtual int ServerParts() const { return 2000; }
  // The test's X screen: larger than the program's window (1280 x 720) unless a test needs it smaller.
  virtual std::string Screen() const { return "1280x800x24"; }
  // The requests the server answers with an error status, each "METHOD PATH STATUS" (qm-test-server --fail).
  virtual std::vector<std::string> ServerFailures() const { return {}; }
  // The requests the server answers only after a while, each "METHOD PATH MS" (qm-test-server --delay).
  virtual std::vector<std::string> ServerDelays() const { return {}; }
  // Starts a test server on 127.0.0.1 with `parts` parts, this run's password and the failures above, its
  // output in `log`, and waits for its address; its port.
  unsigned StartServer(Child& server, int parts, const std::string& log);

  // ---- the program -------------------------------------------------------------------------------------
  // The settings file: the server's address, `port` (0: the test server's), the stored user name and the
  // log level (debug unless named).
  void WriteSettings(unsigned port = 0, const std::string& user = "", unsigned log_level = 0xF000);
  // Starts the program with the display and the probe, and waits for its window and a first frame; the time
  // from the start to that frame. Another command may start it (with `env` added): its window is then found
  // by its title alone.
  std::chrono::milliseconds StartProgram(const std::vector<std::string>& argv = {QM_E2E_PROGRAM},
                                         const std::vector<std::string>& env = {});
  // Types the user name (and the server's port when `type_port`) and password into the login popup, clicks
  // "login", and waits for "Cache initialized" in the program's log.
  void Login(bool type_port = false);
  void StartAndLogin() {
    WriteSettings();
    StartProgram();
    Login();
  }
  // File > Quit; waits for the program's end and returns its exit code.
  int Quit();
  // Asks the window to close, as a window manager's close button does (also while a modal popup is open);
  // waits for the program's end and returns its exit code.
  int CloseWindow();

  // ---- what the program drew ---------------------------------------------------------------------------
  // The last frame written by the probe (read anew).
  const ProbeFrame& Frame();
  // Waits until `n` more frames were drawn after this call.
  void Settle(int n = 3);
  // From now on the probe measures the longest frame anew (it waits for the probe to have taken the mark,
  // moving the pointer so that frames are drawn); LongestFrame() reads it.
  void MarkFrames();
  std::chrono::milliseconds LongestFrame() { return std::chrono::milliseconds(Frame().longest_frame_ms); }
  // Lets the program run for `time` (animations, such as a chart growing in, end within 1 s), then settles.
  void Linger(std::chrono::milliseconds time);
  ProbeItem WaitItem(std::string_view label);
  ProbeItem WaitItemIn(std::string_view scope, std::string_view label);
  ProbeItem WaitItemIn(int scope, std::string_view label);  // inside PushID(int), as a table row
  void WaitGone(std::string_view label);
  ProbeText WaitText(std::string_view part);
  void WaitNoText(std::string_view part);
  bool HasText(std::string_view part) { return Frame().FindText(part) != nullptr; }
  // The texts of the last frame drawn in windows whose name starts with `window` ("##Combo_", "Root/").
  std::vector<ProbeText> TextsIn(std::string_view window);
  // The texts of the last frame that start inside `rect`.
  std::vector<ProbeText> TextsWithin(const ImRect& rect);
  // Whether the item is drawn and not disabled (waits for it first).
  bool Enabled(std::string_view label);
  // Waits for a line of the program's log holding `part` (within DataDeadline()); the log's text.
  std::string WaitLog(std::string_view part);
  std::string ProgramLog() const;

  // ---- input --------------------------------------------------------------------------------------------
  void Click(std::string_view label, int button = 1);
  void ClickIn(std::string_view scope, std::string_view label, int button = 1);
  void ClickIn(int scope, std::string_view label, int button = 1);
  void ClickItem(const ProbeItem& item, int button = 1);
  void ClickText(std::string_view part, int button = 1);
  void ClickAt(float x, float y, int button = 1);
  void MouseAway();
  // Moves the pointer to (x, y) without a click and lets a few frames be drawn.
  void PointAt(float x, float y);
  // Moves the pointer to and fro inside the window for `time`, as a person waiting might.
  void MovePointerFor(std::chrono::milliseconds time);
  // Opens the menu-bar menu `menu` and picks `item`.
  void Menu(std::string_view menu, std::string_view item);
  // Opens the combo `combo` (its label) and picks the entry showing `entry`, or the first entry it shows
  // when `entry` is empty; returns the entry's text.
  std::string Choose(std::string_view combo, std::string_view entry = {});
  // Types into whatever has the keyboard focus.
  void Type(std::string_view text);
  // Clicks the text field and types `text` over what it held.
  void TypeInto(std::string_view label, std::string_view text);
  void TypeIntoItem(const ProbeItem& item, std::string_view text);
  // One key or chord by xdotool's names ("Return", "ctrl+s"), held for a few frames.
  void Key(std::string_view keys);
  // Resizes the program's window to `width` x `height` pixels and lets it draw at that size.
  void ResizeWindow(int width, int height);
  // The program's window's size in pixels (width, height), as the X server has it.
  std::pair<int, int> WindowSize();
  // Presses and releases the button without waiting for frames after the release: the click opens a file
  // dialog, which holds the program's frames until it closes.
  void PressOpeningDialog(std::string_view label);
  // The X window of the GTK "Open File" dialog while it is shown (the test's display has no other); empty
  // when there is none.
  std::string OpenFileDialog();
  // Gives the keyboard focus to the "Open File" dialog `dialog` (typed keys go to the window holding it, which
  // the dialog does not take by itself): true once it holds it, false once the dialog has closed.
  bool FocusOpenFileDialog(const std::string& dialog);
  // Presses `key` on the "Open File" dialog `dialog` again and again until it closes; `before_press(n)` runs
  // ahead of the n-th press and answers false once the dialog has closed. Fails, leaving a screenshot, when
  // the dialog stays for a minute.
  void PressUntilOpenFileDialogCloses(const std::string& dialog, const std::string& key,
                                      const std::function<bool(int)>& before_press);

  // ---- evidence -----------------------------------------------------------------------------------------
  // Writes the window as <shots folder>/<suite>.<test>_<name>.png (button 1 left, 3 right); returns the path.
  std::string Shot(std::string_view name);

  // ---- the server ---------------------------------------------------------------------------------------
  const std::string& Password() const { return password_; }
  unsigned ServerPort() const { return port_; }
  const qm::api::HttpClient& Http();
  qm::api::Config ServerConfig() const;
  // A session token of the admin account (logged in once).
  const std::string& ServerToken();

  // ---- files --------------------------------------------------------------------------------------------
  const std::string& Work() const { return work_; }  // the temporary folder (removed at the end)
  std::string Env(std::string_view name) const;      // HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_STATE_HOME
  std::vector<std::string> ProgramEnv() const;
  // Runs a program (never through a shell) and returns what it wrote to stdout; throws when it does not
  // end with 0 before the deadline.
  std::string Run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout = kDeadline);

  [[noreturn]] void Fail(const std::string& what);
  // Throws when the program, the server or the X server has ended.
  void CheckAlive();
  // Calls `found` until it gives something (true, non-null, not empty) and returns that; fails after
  // `deadline` with "timed out ... waiting for <what>", or at once when the program or the server ended.
  template <typename F>
  auto WaitFor(const std::string& what, F&& found, std::chrono::seconds deadline = kDeadline)
      -> decltype(found());

  Child display_;  // ended after the others (declared first)
  Child program_;
  Child server_;

 private:
  // Starts Xvfb on the first free display and waits until it takes connections; its name (":N").
  std::string StartDisplay(const std::string& log);
  void Xdo(std::vector<std::string> args);
  // Moves the pointer to (x, y) and waits for frames to see it there; where it is, in whole pixels.
  ImVec2 Hover(float x, float y);
  void Hold(std::string_view action, std::string_view what, bool settle_after = true);

  std::string work_;
  std::optional<std::string> outer_display_;  // DISPLAY before SetUp (none: unset)
  std::string password_;
  unsigned port_ = 0;
  std::string window_;  // the X window id
  ProbeFrame frame_;
  std::array<long long, 6> frame_file_{};  // the probe file frame_ was read from: inode, size, times
  std::string probe_file_;
  std::unique_ptr<qm::api::HttpClient> http_;
  std::string token_;
};

template <typename F>
auto E2eTest::WaitFor(const std::string& what, F&& found, std::chrono::seconds deadline)
    -> decltype(found()) {
  using R = decltype(found());
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    CheckAlive();
    R r = found();
    bool got = false;
    if constexpr (std::is_same_v<R, std::string>)
      got = !r.empty();
    else
      got = static_cast<bool>(r);
    if (got) return r;
    if (std::chrono::steady_clock::now() > end)
      Fail("timed out after " + std::to_string(deadline.count()) + " s waiting for " + what);
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
}
