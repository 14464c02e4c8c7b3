// What the window tells while the data is not there or a step failed, with 100,000 parts, at 1280 x 720 and
// at 640 x 480: behind the Syncing window the parts, orders and distributors views say their lists are
// loading; a first download whose server falls silent fails after the time limit and the status bar shows
// the server away at once; a hard refresh shows its own download from its first frame; a hard refresh that
// cannot delete the saved copy says so, and what it means; after a hard refresh's download the inventory
// says it is loading until it has been read, and so does the next start after a close before it was read;
// a list of the inventory that the server refuses or answers with an error says why where it goes, while
// what needs only the other list is shown; the orders view's hint wraps in a small window; the login popup
// after a server was saved in the settings shows that server; an Import Parts that the server refuses says
// why; a save that the server refuses says why and keeps what was typed; a failed first download says what
// failed and when it is tried again; a removal that a silent server leaves unanswered is told in a toast
// that shows its whole reason, wrapped within the window, for longer than an info toast; seven refused
// removals' toasts keep to the lower half of the window.
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "api/distributor.hpp"
#include "api/part.hpp"
#include "api/production.hpp"
#include "api/sensor.hpp"
#include "e2e_driver.hpp"

namespace {

using namespace std::chrono_literals;

// Passes every connection between the program and the test server. It can make the server seem to fall
// silent from a request on, or hold one request back until it is let go. Requests are named by a part of
// their request line ("GET /api/v1/part_types ").
class Relay {
 public:
  explicit Relay(unsigned server_port) : server_port_(server_port) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = Loopback(0);
    socklen_t len = sizeof addr;
    if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(listen_, 64) != 0 || ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw E2eFailure("cannot listen on 127.0.0.1");
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
  }
  ~Relay() {
    stop_ = true;
    acceptor_.join();
    for (std::thread& pump : pumps_) pump.join();
    ::close(listen_);
  }
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  unsigned port() const { return port_; }

  // From the first request holding `trigger` on, the server seems to have fallen silent: nothing more of its
  // answers reaches the program, and new connections are taken but never answered.
  void FallSilentAt(std::string trigger) {
    std::lock_guard lock(mu_);
    silent_at_ = std::move(trigger);
  }
  bool silent() const { return silent_; }

  // Once a request holding `after` has gone by, the next request holding `held` is held back: neither it nor
  // anything after it on its connection reaches the server until Release().
  void HoldAfter(std::string after, std::string held) {
    std::lock_guard lock(mu_);
    hold_after_ = std::move(after);
    hold_ = std::move(held);
    hold_armed_ = false;
    holding_ = false;
  }
  // Whether the request holding `after` has gone by, so that the next one holding `held` is held back.
  bool armed() const {
    std::lock_guard lock(mu_);
    return hold_armed_;
  }
  // Whether a request is held back now.
  bool holding() const {
    std::lock_guard lock(mu_);
    return holding_;
  }
  void Release() {
    std::lock_guard lock(mu_);
    hold_after_.clear();
    hold_.clear();
    holding_ = false;
  }

 private:
  static sockaddr_in Loopback(unsigned port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    return addr;
  }
  static void WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
      const ssize_t sent = ::write(fd, data, size);
      if (sent <= 0) return;
      data += sent;
      size -= static_cast<size_t>(sent);
    }
  }
  // Whether `part` ends within the last `fresh` bytes of `text` (found across reads, never twice).
  static bool EndsIn(const std::string& text, size_t fresh, const std::string& part) {
    if (part.empty()) return false;
    const size_t from = text.size() - fresh + 1 > part.size() ? text.size() - fresh + 1 - part.size() : 0;
    return text.find(part, from) != std::string::npos;
  }
  // Notes what the program sent on a connection (`seen` ending with the `fresh` bytes just read); true when
  // that connection is to be held back from now on.
  bool Sent(const std::string& seen, size_t fresh) {
    std::lock_guard lock(mu_);
    if (EndsIn(seen, fresh, silent_at_)) silent_ = true;
    if (hold_armed_ && !holding_ && EndsIn(seen, fresh, hold_)) {
      holding_ = true;
      return true;
    }
    if (EndsIn(seen, fresh, hold_after_)) hold_armed_ = true;
    return false;
  }
  void Accept() {
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const int client = ::accept(listen_, nullptr, nullptr);
      if (client >= 0) pumps_.emplace_back([this, client] { Pump(client); });
    }
  }
  // A connection to the server; -1 when it cannot be had.
  int Connect() const {
    int server = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in addr = Loopback(server_port_);
    if (::connect(server, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(server);
      server = -1;
    }
    return server;
  }
  void Pump(int client) {
    int server = silent_ ? -1 : Connect();
    std::string seen;  // the end of what the program sent, so that a request is found across reads
    std::string held;  // what the program sent while this connection is held back
    bool held_back = false;
    char buf[1 << 16];
    while (!stop_) {
      if (held_back && !holding()) {
        held_back = false;
        if (server < 0) server = Connect();  // the server let the idle connection go meanwhile
        if (server >= 0) WriteAll(server, held.data(), held.size());
        held.clear();
      }
      pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (::poll(p, server >= 0 ? 2 : 1, 100) <= 0) continue;
      if (p[0].revents != 0) {
        const ssize_t got = ::read(client, buf, sizeof buf);
        if (got <= 0) break;  // the program gave up
        seen.append(buf, static_cast<size_t>(got));
        held_back = Sent(seen, static_cast<size_t>(got)) || held_back;
        if (seen.size() > 256) seen.erase(0, seen.size() - 256);
        if (held_back)
          held.append(buf, static_cast<size_t>(got));
        else if (server >= 0)
          WriteAll(server, buf, static_cast<size_t>(got));
      }
      if (server >= 0 && p[1].revents != 0) {
        const ssize_t got = ::read(server, buf, sizeof buf);
        if (got <= 0) {
          if (!silent_ && !held_back) break;
          ::close(server);  // the program is kept waiting all the same
          server = -1;
        } else if (!silent_) {
          WriteAll(client, buf, static_cast<size_t>(got));
        }
      }
    }
    ::close(client);
    if (server >= 0) ::close(server);
  }

  const unsigned server_port_;
  int listen_ = -1;
  unsigned port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> silent_{false};
  mutable std::mutex mu_;
  std::string silent_at_, hold_after_, hold_;
  bool hold_armed_ = false;
  bool holding_ = false;
  std::thread acceptor_;
  std::vector<std::thread> pumps_;  // added by the acceptor only, joined after it
};

// Keeps a file from being deleted or renamed, by root too, while it lives (the file system's immutable
// flag); `kept()` false when the file system or the process cannot do that.
class Undeletable {
 public:
  explicit Undeletable(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY)) {
    int flags = 0;
    if (fd_ < 0 || ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) != 0) return;
    flags |= FS_IMMUTABLE_FL;
    kept_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ~Undeletable() {
    int flags = 0;
    if (kept_ && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      ::ioctl(fd_, FS_IOC_SETFLAGS, &flags);
    }
    if (fd_ >= 0) ::close(fd_);
  }
  Undeletable(const Undeletable&) = delete;
  Undeletable& operator=(const Undeletable&) = delete;
  bool kept() const { return kept_; }

 private:
  int fd_ = -1;
  bool kept_ = false;
};

}  // namespace

class E2eTelling : public E2eTest {
 protected:
  int ServerParts() const override { return 100000; }

  // The settings: the server at `port` (0: the test server's), the user "admin", the program opening on
  // `view`.
  void WriteSettingsOpening(unsigned port, unsigned view) {
    WriteSettings(port, "admin");
    const std::string path = Env("XDG_CONFIG_HOME") + "/quillmere/settings.toml";
    std::string settings = ReadFile(path);
    const std::string opening = "default_view = 1\n";
    settings.replace(settings.find(opening), opening.size(), "default_view = " + std::to_string(view) + "\n");
    std::ofstream(path, std::ios::trunc) << settings;
  }
  // The settings' sync interval: a pass of the update thread every `seconds`.
  void SetSyncInterval(unsigned seconds) {
    const std::string path = Env("XDG_CONFIG_HOME") + "/quillmere/settings.toml";
    std::string settings = ReadFile(path);
    const std::string every = "sync_interval = 60\n";
    settings.replace(settings.find(every), every.size(), "sync_interval = " + std::to_string(seconds) + "\n");
    std::ofstream(path, std::ios::trunc) << settings;
  }
  // What a dashboard card shows: its title, then its figure or what stands in for it.
  std::vector<std::string> Card(std::string_view id) {
    std::vector<std::string> shown;
    for (const ProbeText& t : Frame().texts)
      if (t.window.find(id) != std::string::npos) shown.push_back(t.text);
    return shown;
  }
  // Two sensors hold 12 and 7 units of the first two parts of the first part type ("amplifier"), which the
  // parts view lists first: their MPNs.
  std::pair<std::string, std::string> StockOnTheFirstParts() {
    auto parts = qm::api::part::get_all(Http(), ServerConfig(), ServerToken(), "amplifier");
    if (!parts || parts->size() < 2) Fail("no amplifiers on the server");
    std::sort(parts->begin(), parts->end(), [](const auto& a, const auto& b) { return a.ipn < b.ipn; });
    for (const auto& [sn, at, q] : {std::tuple{"SN000001", 0, 12}, std::tuple{"SN000002", 1, 7}}) {
      const auto& part = (*parts)[static_cast<size_t>(at)];
      if (!qm::api::sensor::register_part(Http(), ServerConfig(), ServerToken(), sn, part.ptype, part.ipn, q))
        Fail(std::string("cannot register a part on ") + sn);
    }
    return {(*parts)[0].mpn, (*parts)[1].mpn};
  }
  // The texts drawn on the line of the text `first` (a table's row), left to right.
  std::vector<std::string> RowOf(std::string_view first) {
    const ProbeText at = WaitText(first);
    std::vector<ProbeText> row;
    for (const ProbeText& t : Frame().texts)
      if (t.window == at.window && std::abs(t.pos.y - at.pos.y) < 2.0f) row.push_back(t);
    std::sort(row.begin(), row.end(), [](const ProbeText& a, const ProbeText& b) { return a.pos.x < b.pos.x; });
    std::vector<std::string> texts;
    for (const ProbeText& t : row) texts.push_back(t.text);
    return texts;
  }
  // The parts view with its first part type chosen, on its Info tab (the parts and their stock).
  void PartsOfTheFirstType() {
    Menu("View", "Part View");
    ClickIn(0, "ptype");
    WaitItem("Analytics");
    ClickIn("Part Info", "Info");
    WaitText("Quantity");
  }
  // Types the password into the login popup (the user name comes from the settings) and presses Enter.
  void SignIn() {
    TypeInto("##PasswordEntry", Password());
    Key("Return");
  }
  // A drawn text holding `part` in a window whose name starts with `window`, or null.
  std::optional<ProbeText> TextIn(std::string_view window, std::string_view part) {
    for (const ProbeText& t : TextsIn(window))
      if (t.text.find(part) != std::string::npos) return t;
    return std::nullopt;
  }
  // A new order source `name` on the server, and the program signed in and showing it in the orders view.
  void ShowNewSource(const std::string& name) {
    qm::production::NewOrderSource source;
    source.name = name;
    if (!qm::api::production::new_source(Http(), ServerConfig(), ServerToken(), source))
      Fail("cannot make the order source " + name);
    WriteSettingsOpening(0, 4);
    StartProgram();
    SignIn();
    WaitLog("Cache initialized");
    ClickIn("Order Selectors", "Sources");
    ClickText(name);
    WaitText("Source: " + name);
  }
  // The window as it is at 1280 x 720, then at 640 x 480 (and back): "1280_<name>" and "640_<name>".
  void ShotsAtBothSizes(const std::string& name) {
    MouseAway();
    Shot("1280_" + name);
    ResizeWindow(640, 480);
    Shot("640_" + name);
    ResizeWindow(1280, 720);
  }
};

// Behind the Syncing window each list says it is loading; the first download's server then falls silent
// (its part types never come), the download fails after the time limit for want of an answer, and the status
// bar shows the server away at once.
TEST_F(E2eTelling, ListsSayTheyAreLoadingAndAServerThatFallsSilentIsShownAway) {
  const std::pair<unsigned, const char*> views[] = {{2, "parts"}, {4, "orders"}, {5, "distributors"}};
  for (const auto& [view, name] : views) {
    SCOPED_TRACE(name);
    Relay relay(ServerPort());
    relay.FallSilentAt("GET /api/v1/part_types ");
    WriteSettingsOpening(relay.port(), view);
    StartProgram();
    WaitText("Server Connected");
    SignIn();
    WaitFor("\"Loading...\" behind the Syncing window", [&] {
      return TextIn("Root", "Loading...").has_value() && TextIn("Syncing", "Loading ").has_value();
    });
    EXPECT_TRUE(relay.silent());
    ShotsAtBothSizes(std::string(name) + "_loading");
    if (view != 5) {
      program_.Stop();
      continue;
    }
    const ProbeText failed =
        WaitText("Download failed: Part types: Error with connecting to server: Operation timed out");
    EXPECT_EQ(failed.window, "Syncing");
    WaitFor("the status bar showing the server away",
            [&] { return TextIn("Root/##status_bar", "Server Disconnected").has_value(); });
    EXPECT_NE(ProgramLog().find("Cache initialization failed"), std::string::npos);
    ShotsAtBothSizes("status_after_timeout");
    program_.Stop();
  }
}

// A hard refresh whose saved copy (the snapshot of an earlier run) cannot be deleted says so on screen, with
// the reason and what it means; the download runs all the same.
TEST_F(E2eTelling, AHardRefreshThatCannotDeleteTheSavedCopySaysWhatItMeans) {
  WriteSettingsOpening(0, 2);
  StartProgram();
  SignIn();
  WaitLog("Cache initialized");
  EXPECT_EQ(Quit(), 0);
  const std::string snapshot =
      Env("XDG_CACHE_HOME") + "/quillmere/127.0.0.1_" + std::to_string(ServerPort()) + "/admin/cache.json";
  const Undeletable kept(snapshot);
  if (!kept.kept()) GTEST_SKIP() << "this file system cannot keep " << snapshot << " from being deleted";

  StartProgram();
  SignIn();
  WaitLog("Loaded local cache from ");
  WaitText("Server Connected");
  constexpr std::string_view kToast = "Hard refresh: the saved copy of the data could not";
  for (const float width : {1280.0f, 640.0f}) {
    const std::string size = std::to_string(static_cast<int>(width));
    SCOPED_TRACE(size);
    if (width == 640.0f) ResizeWindow(640, 480);
    MouseAway();
    Key("ctrl+r");
    // The toast shows for about two seconds of the program's time, however few frames a loaded machine
    // draws meanwhile: what it says is read from one frame that shows it faded in (its text opaque).
    ProbeFrame shown;
    WaitFor("the toast faded in", [&] {
      const ProbeFrame& f = Frame();
      for (const ProbeText& t : f.texts)
        if (t.window.starts_with("##toast_") && t.text.find(kToast) != std::string::npos &&
            (t.colour >> IM_COL32_A_SHIFT & 0xFF) == 0xFF) {
          shown = f;
          return true;
        }
      return false;
    });
    Shot(size + "_hard_refresh_not_deleted");
    EXPECT_NE(shown.FindText("be deleted (Operation not permitted)."), nullptr);
    EXPECT_NE(shown.FindText("start will read that old copy."), nullptr);
    for (const ProbeText& line : shown.texts) {
      if (line.window.starts_with("##toast_")) {
        EXPECT_LE(line.rect().Max.x, width) << line.text;  // whole within the window
      }
    }
    WaitNoText(kToast);
  }
  EXPECT_NE(ProgramLog().find("Could not delete disk cache " + snapshot + ": Operation not permitted"),
            std::string::npos);
  ResizeWindow(1280, 720);
}

// Another server saved in the settings view (another port: a relay to the same server) drops the session.
// The login popup that comes back shows that server, at 1280 x 720 and at 640 x 480; the sign-in goes there,
// and the settings file and the settings view keep it.
TEST_F(E2eTelling, TheLoginPopupShowsTheServerSavedInTheSettings) {
  Relay relay(ServerPort());
  WriteSettingsOpening(0, 7);
  StartProgram();
  SignIn();
  WaitLog("Cache initialized");
  const std::string port = std::to_string(relay.port());
  TypeInto("##newpart_stock", port);
  ClickItem(*WaitFor("the server section's Save", [&]() -> std::optional<ProbeItem> {
    for (const ProbeItem* save : Frame().FindAll("Save"))
      if (save->window.find("/Server Settings_") != std::string::npos) return *save;
    return std::nullopt;
  }));
  WaitItem("##UsernameEntry");
  WaitFor("the login popup showing the port saved", [&] { return TextIn("Login", port).has_value(); });
  EXPECT_TRUE(TextIn("Login", "127.0.0.1").has_value());
  // It says why it is back, and the log that the session ended, with the user and both servers.
  const std::string why = "Signed out: the server was changed in the settings to 127.0.0.1:" + port;
  EXPECT_TRUE(TextIn("Login", why).has_value());
  const std::string first = "127.0.0.1:" + std::to_string(ServerPort());
  EXPECT_NE(ProgramLog().find("[qm-api] session: signed out as 'admin' at http://" + first +
                              ": the server was changed to http://127.0.0.1:" + port),
            std::string::npos)
      << ProgramLog();
  const std::string file = Env("XDG_CONFIG_HOME") + "/quillmere/settings.toml";
  EXPECT_NE(ReadFile(file).find("port = " + port + "\n"), std::string::npos) << ReadFile(file);
  ShotsAtBothSizes("login_after_server_saved");
  for (const bool small : {false, true}) {
    if (small) ResizeWindow(640, 480);
    const std::optional<ProbeText> said = TextIn("Login", "Signed out:");
    ASSERT_TRUE(said.has_value());
    EXPECT_TRUE(said->clip.Contains(said->rect())) << small;  // read whole
  }
  ResizeWindow(1280, 720);

  SignIn();
  // A download of all the parts again, which takes as long as the first.
  WaitFor(
      "a second \"Cache initialized\", from the server saved",
      [&] {
        const std::string log = ProgramLog();
        const size_t first = log.find("Cache initialized");
        return first != std::string::npos && log.find("Cache initialized", first + 1) != std::string::npos;
      },
      DataDeadline());
  const std::string log = ProgramLog();
  const size_t followed = log.rfind("Able to connect to new server: ");
  ASSERT_NE(followed, std::string::npos);
  EXPECT_EQ(log.substr(followed, log.find('\n', followed) - followed),
            "Able to connect to new server: 127.0.0.1:" + port);
  EXPECT_NE(ReadFile(file).find("port = " + port + "\n"), std::string::npos) << ReadFile(file);
  WaitFor("the settings view showing the port saved",
          [&] { return TextIn("Root/Settings", port).has_value(); });
}

// An MPN search of the project wizard that finds nothing says so in its popup, whole within the window, at
// 1280 x 720 and at 640 x 480.
TEST_F(E2eTelling, AnMpnSearchThatFindsNothingSaysSo) {
  WriteSettingsOpening(0, 1);
  StartProgram();
  SignIn();
  WaitLog("Cache initialized");
  Menu("File", "New Project");
  TypeInto("##wiz_prj_name", "Nothing Found");
  TypeInto("##wiz_prj_pn", "NF-1");
  TypeInto("##wiz_prj_author", "tester");
  Click("Next");
  TypeInto("##wiz_version", "1.0");
  Click("Next");
  Click("Add BOM");
  Click("Add Line Item##wiz_addline_0");
  Click("##wiz_ptype_combo##b0_l0");
  Type("amplifier");
  Click("amplifier");
  Click("##wiz_mpn_combo##b0_l0");
  Type("NO-SUCH-MPN");
  constexpr std::string_view kSaid = "No part of type 'amplifier' matches \"NO-SUCH-MPN\"";
  for (const auto& [width, height] : {std::pair{1280, 720}, std::pair{640, 480}}) {
    SCOPED_TRACE(width);
    if (width == 640) {
      // The line is below the window's fold there: the wizard is scrolled to it, and the popup opened
      // again (the text typed stays).
      ResizeWindow(width, height);
      const ProbeText title = WaitText("New Project Wizard");
      for (int turns = 0;; turns++) {
        Settle();
        const ProbeItem* combo = Frame().Find("##wiz_mpn_combo##b0_l0");
        if (combo != nullptr && combo->rect.Max.y < static_cast<float>(height) - 40.0f) break;
        if (turns == 20) Fail("the MPN combo not within reach after scrolling");
        ClickAt(title.pos.x, title.pos.y + 100.0f, 5);
      }
      Click("##wiz_mpn_combo##b0_l0");
    }
    MouseAway();
    const ProbeText said = WaitText(kSaid);
    EXPECT_EQ(said.text, kSaid);
    EXPECT_LE(said.rect().Max.x, static_cast<float>(width));
    EXPECT_TRUE(said.clip.Contains(said.rect()));
    EXPECT_LE(said.size.y, 2.5f * 16.0f);  // in words, not a few letters a line: two lines at most
    Shot(std::to_string(width) + "_mpn_search_finds_nothing");
  }
  ResizeWindow(1280, 720);
}

// An Import Parts into a part type that the server does not hold keeps its window open with the server's
// reason, whole within the window at 1280 x 720 and at 640 x 480.
TEST_F(E2eTelling, AnImportThatTheServerRefusesSaysWhy) {
  WriteSettingsOpening(0, 2);
  StartProgram();
  SignIn();
  WaitLog("Cache initialized");
  const std::string csv = Work() + "/gadgets.csv";
  std::ofstream(csv) << "MFG,MPN\nE2E Labs,E2E-GADGET-1\n";
  constexpr std::string_view kWhy =
      "Import failed: Could not add part to database: gadget:E2E-GADGET-1, record 1 (line 2), before any new "
      "part was imported: Server rejected part data (400): Part type does not exist";
  // The window opened at each size, as a user of that size of window opens it (the texts stay typed).
  for (const float width : {1280.0f, 640.0f}) {
    const std::string size = std::to_string(static_cast<int>(width));
    SCOPED_TRACE(size);
    if (width == 640.0f) ResizeWindow(640, 480);
    Menu("File", "Import Parts");
    if (width == 1280.0f) {
      TypeInto("Part Type", "gadget");
      TypeInto("File Path", csv);
    }
    Click("Import");
    MouseAway();
    const ProbeText why = WaitText(kWhy);
    EXPECT_EQ(why.text, kWhy);
    EXPECT_TRUE(why.window.starts_with("Import Parts")) << why.window;
    EXPECT_LE(why.rect().Max.x, width);
    EXPECT_TRUE(why.clip.Contains(why.rect()));
    Shot(size + "_import_refused");
    Click("Cancel");
    WaitGone("File Path");
  }
  ResizeWindow(1280, 720);
}

// A hard refresh's download shows its own progress from the first frame after Ctrl+R: "Syncing..." at 0 %,
// never the last download's "Sync complete" at 100 %, also while its first request (the server's health
// check) waits for an answer. At 1280 x 720, then at 640 x 480 after the first refresh's download.
TEST_F(E2eTelling, AHardRefreshShowsItsOwnDownloadFromTheFirstFrame) {
  Relay relay(ServerPort());
  // The update thread's pass after a download checks the server, then reads the containers: the next check
  // is the one a hard refresh's download begins with (or, when a wake came before that pass's wait, the
  // next pass's: the frames after Ctrl+R are looked at all the same, and the next round holds the
  // download's).
  const auto hold_the_next_downloads_check = [&] {
    relay.HoldAfter("GET /api/v1/containers ", "GET /server/health_check ");
  };
  hold_the_next_downloads_check();
  WriteSettingsOpening(relay.port(), 0);
  StartProgram();
  SignIn();
  for (const auto& [width, height] : {std::pair{1280, 720}, std::pair{640, 480}}) {
    const std::string size = std::to_string(width);
    SCOPED_TRACE(size);
    WaitFor("the pass after the download", [&] { return relay.armed(); }, 180s);
    ResizeWindow(width, height);
    MouseAway();
    Key("ctrl+r");
    WaitFor("the download's check of the server held", [&] { return relay.holding(); });
    Settle();
    std::vector<std::string> status;
    for (const ProbeText& t : TextsIn("Root/##status_bar")) status.push_back(t.text);
    Shot(size + "_first_frame_after_hard_refresh");
    const auto shows = [&](const char* text) {
      return std::find(status.begin(), status.end(), text) != status.end();
    };
    const std::string shown = testing::PrintToString(status);
    EXPECT_TRUE(shows("Syncing...") && shows("0%")) << shown;
    EXPECT_FALSE(shows("Sync complete") || shows("100%")) << shown;
    relay.Release();
    hold_the_next_downloads_check();
  }
  ResizeWindow(1280, 720);
}

// A hard refresh's download brings no containers or sensors: from its install until they have been read, the
// dashboard's Containers and Sensors cards and the inventory view's lists say "Loading..." rather than 0 or
// nothing, at 1280 x 720 and at 640 x 480 (the reading of the containers is held back meanwhile). Then the
// 40 containers and 600 sensors are back.
TEST_F(E2eTelling, AfterAHardRefreshTheInventorySaysItIsLoadingUntilItIsRead) {
  Relay relay(ServerPort());
  WriteSettingsOpening(relay.port(), 0);
  StartProgram();
  SignIn();
  WaitLog("Cache initialized");
  // What a card shows: its title, then its figure or what stands in for it.
  const auto card = [&](std::string_view id) {
    std::vector<std::string> shown;
    for (const ProbeText& t : Frame().texts)
      if (t.window.find(id) != std::string::npos) shown.push_back(t.text);
    return shown;
  };
  using Shown = std::vector<std::string>;
  const auto figures = [&](const char* containers, const char* sensors) {
    return card("##kpi_containers") == Shown{"Containers", containers} &&
           card("##kpi_sensors") == Shown{"Sensors", sensors};
  };
  WaitFor("the inventory's figures", [&] { return figures("40", "600"); });

  relay.HoldAfter("GET /api/v1/part_types ", "GET /api/v1/containers ");
  MouseAway();
  Key("ctrl+r");
  // The status bar says "Sync complete" for 3 s of the program's time after the download: on a loaded
  // machine that may end before the cards' next frame is read, so every frame read meanwhile is looked at.
  bool said_complete = false;
  const auto complete = [&] {
    said_complete = said_complete || TextIn("Root/##status_bar", "Sync complete").has_value();
  };
  const auto held = [&] {
    complete();
    return relay.holding();
  };
  WaitFor("the inventory's reading held back after the download", held, 180s);
  WaitFor("the cards loading", [&] {
    complete();
    return figures("Loading...", "Loading...");
  });
  EXPECT_TRUE(said_complete);
  ShotsAtBothSizes("dashboard_inventory_loading");

  // The column of the inventory view's tabs says it is loading, and lists nothing, nor says none was found.
  const auto loading = [&] {
    bool says = false;
    for (const ProbeText& t : Frame().texts) {
      if (t.window.find("Inventory Selector") == std::string::npos) continue;
      if (t.text == "Serial Number" || t.text.find("have been found") != std::string::npos) return false;
      says = says || t.text == "Loading...";
    }
    return says;
  };
  Menu("View", "Inventory View");
  WaitFor("the containers loading", loading);
  ShotsAtBothSizes("inventory_containers_loading");
  ClickIn("Inventory Selectors", "Sensors");
  WaitFor("the sensors loading", loading);
  ShotsAtBothSizes("inventory_sensors_loading");

  relay.Release();
  // At once, unless the request held back ran out of time meanwhile: then at the next pass.
  const auto sensors_listed = [&] { return HasText("Part Assigned"); };
  WaitFor("the sensors listed", sensors_listed, 180s);
  EXPECT_FALSE(TextIn("Root", "Loading...").has_value());
  Menu("View", "Dashboard View");
  WaitFor("the inventory's figures again", [&] { return figures("40", "600"); });
}

// The orders view's hint, with nothing chosen, wraps within its pane in a window of 640 x 480.
TEST_F(E2eTelling, TheOrdersHintWrapsInASmallWindow) {
  WriteSettingsOpening(0, 4);
  StartProgram();
  SignIn();
  WaitLog("Cache initialized");
  ResizeWindow(640, 480);
  MouseAway();
  const ProbeText first = WaitText("Select an order or source");
  float right = 0;
  std::string hint;
  for (const ProbeText& t : TextsIn(first.window)) {
    if (t.pos.y < first.pos.y) continue;
    hint += (hint.empty() ? "" : " ") + t.text;
    right = std::max(right, t.rect().Max.x);
  }
  EXPECT_EQ(hint, "Select an order or source from the left panel.");
  EXPECT_LE(right, first.clip.Max.x + 0.5f);
  EXPECT_LE(right, 640.0f);
  Shot("640_orders_hint");
}

// In a window of 640 x 480 the Analytics tab of a part type chosen there scrolls down, by the wheel, to its
// low-stock table, whose rows scroll in turn (the table had no height there); at 1280 x 720 the table shows
// below the chart.
TEST_F(E2eTelling, TheLowStockTableIsWithinReachInASmallWindow) {
  WriteSettingsOpening(0, 2);
  StartProgram();
  SignIn();
  WaitLog("Cache initialized");
  ResizeWindow(640, 480);
  ClickIn(0, "ptype");  // the first part type
  const ProbeText count = WaitText("Number of unique parts");
  const std::string table = count.window + "/LowStockParts";
  // The rows of the table wholly in view, top to bottom.
  const auto rows_shown = [&] {
    std::vector<ProbeText> rows;
    for (const ProbeText& t : TextsIn(table))
      if (t.clip.Contains(t.rect()) && t.text != "Manufacturer" && t.text != "MPN" && t.text != "Quantity")
        rows.push_back(t);
    std::sort(rows.begin(), rows.end(),
              [](const ProbeText& a, const ProbeText& b) { return a.pos.y < b.pos.y; });
    return rows;
  };
  // The wheel over the tab, until it has come to its end (the inventory read: until then the tab says it is
  // loading). The table's rows are then in view, at least 3 of them.
  const ImVec2 middle = count.clip.GetCenter();
  std::optional<float> heading_at;
  WaitFor("the tab's end, by the wheel", [&] {
    const std::optional<ProbeText> heading = TextIn(count.window, "The following parts");
    if (heading && heading_at == heading->pos.y && !rows_shown().empty()) return true;
    heading_at = heading ? std::optional<float>(heading->pos.y) : std::nullopt;
    ClickAt(middle.x, middle.y, 5);
    return false;
  });
  const std::vector<ProbeText> first = rows_shown();
  std::set<float> lines;
  for (const ProbeText& t : first) {
    lines.insert(t.pos.y);
    EXPECT_LE(t.rect().Max.y, 480.0f) << t.text;
  }
  EXPECT_GE(lines.size(), 3u);
  MouseAway();
  Shot("640_low_stock");

  // The wheel over the table scrolls its rows.
  const auto texts = [](const std::vector<ProbeText>& rows) {
    std::string all;
    for (const ProbeText& t : rows) all += t.text + "|";
    return all;
  };
  for (int step = 0; step < 3; step++) ClickAt(first[0].pos.x + 3, first[0].pos.y + 6, 5);
  WaitFor("the table's rows scrolled", [&] {
    const std::vector<ProbeText> now = rows_shown();
    return !now.empty() && texts(now) != texts(first);
  });
  MouseAway();
  Shot("640_low_stock_scrolled");

  ResizeWindow(1280, 720);
  Linger(1500ms);  // the pie grows in
  EXPECT_FALSE(rows_shown().empty());
  MouseAway();
  Shot("1280_low_stock");
}

// Closed after a download but before the inventory was read (its containers list held back), the program
// writes a snapshot that says so; the next start shows the inventory loading, never 0 containers and 0
// sensors as data, until it has been read.
TEST_F(E2eTelling, AfterACloseBeforeTheInventoryWasReadTheNextStartSaysItIsLoading) {
  Relay relay(ServerPort());  // kept for both runs: the snapshot's folder is named by the port
  WriteSettingsOpening(relay.port(), 0);
  relay.HoldAfter("GET /api/v1/part_types ", "GET /api/v1/containers ");
  StartProgram();
  SignIn();
  WaitLog("Cache initialized");
  WaitFor("the inventory's reading held back after the download", [&] { return relay.holding(); }, 180s);
  EXPECT_EQ(CloseWindow(), 0);
  const std::string snapshot =
      Env("XDG_CACHE_HOME") + "/quillmere/127.0.0.1_" + std::to_string(relay.port()) + "/admin/cache.json";
  const std::string text = ReadFile(snapshot);
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.find("\"inventory_unread\""), std::string::npos);

  relay.Release();
  relay.HoldAfter("/auth/login ", "GET /api/v1/containers ");
  StartProgram();
  SignIn();
  WaitLog("Loaded local cache from ");
  WaitFor("the inventory's reading held back after the start", [&] { return relay.holding(); }, 180s);
  using Shown = std::vector<std::string>;
  WaitFor("the cards loading beside the orders' figure", [&] {
    const Shown orders = Card("##kpi_orders");
    return orders.size() >= 2 && orders[1] != "Loading..." &&
           Card("##kpi_containers") == Shown{"Containers", "Loading..."} &&
           Card("##kpi_sensors") == Shown{"Sensors", "Loading..."};
  });
  Linger(1500ms);  // the charts grow in
  EXPECT_EQ(Card("##kpi_containers"), (Shown{"Containers", "Loading..."}));
  ShotsAtBothSizes("next_start_dashboard_loading");
  PartsOfTheFirstType();
  WaitFor("the stock loading", [&] { return TextIn("Root", "Loading...").has_value(); });
  EXPECT_FALSE(TextIn("Root", "The following parts").has_value());
  ShotsAtBothSizes("next_start_parts_stock_loading");

  relay.Release();
  Menu("View", "Dashboard View");
  WaitFor("the inventory's figures", [&] {
    return Card("##kpi_containers") == Shown{"Containers", "40"} && Card("##kpi_sensors") == Shown{"Sensors", "600"};
  }, 180s);
}

// A server that refuses the containers list to this user (403): the dashboard's Containers card and the
// inventory view's containers say that it cannot be read, and why, in place of "Loading..."; the sensors,
// the stock and the low-stock lists, which need the sensors alone, are shown; the log says it once over
// several passes.
class E2eContainersRefused : public E2eTelling {
 protected:
  std::vector<std::string> ServerFailures() const override { return {"GET /api/v1/containers 403"}; }
};

TEST_F(E2eContainersRefused, TheContainersSayWhyAndTheStockIsShown) {
  const auto [twelve, seven] = StockOnTheFirstParts();
  WriteSettingsOpening(0, 0);
  SetSyncInterval(2);
  StartProgram({QM_E2E_PROGRAM}, {"QM_API_TRACE=1"});  // each request in the log
  SignIn();
  WaitLog("Cache initialized");
  const std::string refused = "The containers cannot be read: Client user is not allowed to access container";
  using Shown = std::vector<std::string>;
  WaitFor("the Containers card saying why", [&] {
    return Card("##kpi_containers") == Shown{"Containers", refused} && Card("##kpi_sensors") == Shown{"Sensors", "600"};
  });
  EXPECT_FALSE(TextIn("Root", "Loading...").has_value());
  Linger(1500ms);  // the charts grow in
  ShotsAtBothSizes("containers_refused_dashboard");
  // Several passes: the log told it once.
  const std::string told = "[qm-api] refresh: the containers cannot be read: Client user is not allowed to access "
                           "container (asked again at every refresh)";
  WaitFor("three more passes", [&] {
    const std::string log = ProgramLog();
    constexpr std::string_view kAsked = "[qm-api trace] /api/v1/containers 403";
    size_t passes = 0;
    for (size_t at = log.find(kAsked); at != std::string::npos; at = log.find(kAsked, at + 1)) passes++;
    return passes >= 4;
  });
  const std::string log = ProgramLog();
  EXPECT_NE(log.find(told), std::string::npos) << log;
  EXPECT_EQ(log.find(told), log.rfind(told));

  PartsOfTheFirstType();
  WaitFor("the parts' stock", [&] { return !TextIn("Root", "Loading...") && !TextIn("Root", "Counting..."); });
  EXPECT_FALSE(TextIn("Root", "cannot be read").has_value());
  EXPECT_EQ(RowOf(twelve).at(2), "12");
  EXPECT_EQ(RowOf(seven).at(2), "7");
  ShotsAtBothSizes("containers_refused_parts_stock");

  Menu("View", "Inventory View");
  WaitText(refused);
  ClickIn("Inventory Selectors", "Sensors");
  WaitText("Part Assigned");
  ClickIn("Inventory Selectors", "\xee\xa6\xb0 Containers");  // the containers glyph, U+E9B0
  WaitText(refused);
  ShotsAtBothSizes("containers_refused_inventory");
}

// A server that answers both lists of the inventory with 500: every place of the inventory says that it
// cannot be read, and why, beside "Server Connected", rather than "Loading..." for as long as it fails.
class E2eInventoryFailing : public E2eTelling {
 protected:
  std::vector<std::string> ServerFailures() const override {
    return {"GET /api/v1/containers 500", "GET /api/v1/sensors 500"};
  }
};

TEST_F(E2eInventoryFailing, EveryPlaceOfTheInventorySaysWhy) {
  const auto [twelve, seven] = StockOnTheFirstParts();
  WriteSettingsOpening(0, 0);
  StartProgram();
  SignIn();
  WaitLog("Cache initialized");
  const std::string why = " cannot be read: Unexpected error response from the server: 500 Internal Server Error";
  using Shown = std::vector<std::string>;
  WaitFor("the cards saying why", [&] {
    return Card("##kpi_containers") == Shown{"Containers", "The containers" + why} &&
           Card("##kpi_sensors") == Shown{"Sensors", "The sensors" + why};
  });
  EXPECT_TRUE(TextIn("Root/##status_bar", "Server Connected").has_value());
  EXPECT_FALSE(TextIn("Root", "Loading...").has_value());
  Linger(1500ms);  // the charts grow in
  ShotsAtBothSizes("inventory_failing_dashboard");
  for (const char* list : {"containers", "sensors"})
    EXPECT_NE(ProgramLog().find("[qm-api] refresh: the " + std::string(list) + why), std::string::npos) << list;

  PartsOfTheFirstType();
  WaitText("The sensors" + why);
  EXPECT_EQ(RowOf(twelve).at(2), "Not read");
  EXPECT_FALSE(TextIn("Root", "Loading...").has_value());
  ShotsAtBothSizes("inventory_failing_parts_stock");
}

// With a small catalogue: what needs no large one.
class E2eTellingFew : public E2eTelling {
 protected:
  int ServerParts() const override { return 2000; }
};

// A server saved in the settings that does not answer is not followed: the views keep the data of the
// server signed in to and the status bar says whose it is; the snapshot written at the close goes under that
// server, and none under the one saved.
TEST_F(E2eTellingFew, AServerSavedThatDoesNotAnswerLeavesTheDataWithItsServer) {
  WriteSettingsOpening(0, 7);
  StartProgram();
  SignIn();
  WaitLog("Cache initialized");
  // A port on which nothing listens: taken and let go again.
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&addr), len), 0);
  ASSERT_EQ(::getsockname(socket, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string silent = std::to_string(ntohs(addr.sin_port));
  ::close(socket);
  TypeInto("##newpart_stock", silent);
  ClickItem(*WaitFor("the server section's Save", [&]() -> std::optional<ProbeItem> {
    for (const ProbeItem* save : Frame().FindAll("Save"))
      if (save->window.find("/Server Settings_") != std::string::npos) return *save;
    return std::nullopt;
  }));
  const std::string data_server = "127.0.0.1:" + std::to_string(ServerPort());
  WaitText("Showing the data of " + data_server + ": 127.0.0.1:" + silent +
           ", saved in the settings, did not answer (it is used from the next start)");
  EXPECT_EQ(Frame().Find("##UsernameEntry"), nullptr);  // still signed in
  MouseAway();
  Shot("status_data_of_the_server_signed_in_to");
  EXPECT_EQ(Quit(), 0);
  const std::string cache = Env("XDG_CACHE_HOME") + "/quillmere/";
  EXPECT_TRUE(
      std::filesystem::exists(cache + "127.0.0.1_" + std::to_string(ServerPort()) + "/admin/cache.json"));
  EXPECT_FALSE(std::filesystem::exists(cache + "127.0.0.1_" + silent));
}

// On a screen smaller than the window's usual 1280 x 720 the window opens within it.
class E2eSmallScreen : public E2eTellingFew {
 protected:
  std::string Screen() const override { return "1024x600x24"; }
};

TEST_F(E2eSmallScreen, TheWindowOpensWithinTheScreen) {
  WriteSettingsOpening(0, 1);
  StartProgram();
  WaitText("Server Connected");
  const auto [width, height] = WindowSize();
  EXPECT_LE(width, 1024);
  EXPECT_LE(height, 600);
  EXPECT_GE(width, 640);
  EXPECT_GE(height, 480);
  const ProbeText status = WaitText("Server Connected");
  EXPECT_LE(status.rect().Max.y, static_cast<float>(height));
  MouseAway();
  Shot("window_on_a_1024x600_screen");
}

// A save that the server refuses (403 for every distributor's save) keeps the form with what the user typed,
// and says under it what failed and the server's reason, at 1280 x 720 and at 640 x 480.
class E2eRefusedSave : public E2eTelling {
 protected:
  std::vector<std::string> ServerFailures() const override { return {"PUT /api/v1/distributors/* 403"}; }
};

TEST_F(E2eRefusedSave, TheFormKeepsWhatWasTypedAndSaysWhy) {
  WriteSettingsOpening(0, 1);
  StartProgram();
  SignIn();
  WaitLog("Cache initialized");
  Menu("View", "Distributor View");
  auto all = qm::api::distributor::get_all(Http(), ServerConfig(), ServerToken());
  ASSERT_TRUE(all && !all->empty());
  const std::string name = all->front().name;
  ClickText(name);
  WaitText("Plugin Enabled");
  TypeInto("##plugin", "e2e-typed-plugin");
  Click("Save");
  const std::string what = "Could not save distributor " + name + ":";
  WaitText(what);
  EXPECT_TRUE(HasText("Client user is not allowed to edit distributors")) << "the server's reason";
  EXPECT_TRUE(HasText("e2e-typed-plugin")) << "what was typed";
  EXPECT_TRUE(Enabled("Save"));
  // The server kept its own value.
  auto after = qm::api::distributor::get_all(Http(), ServerConfig(), ServerToken());
  ASSERT_TRUE(after && !after->empty());
  EXPECT_NE(after->front().plugin, "e2e-typed-plugin");
  ShotsAtBothSizes("refused_save");
}

// A first download whose BOM list the server answers with an error: the Syncing window says the download
// failed, why, and when it is tried again, with its "Sign out" button, at 1280 x 720 and at 640 x 480.
class E2eFailedDownload : public E2eTelling {
 protected:
  std::vector<std::string> ServerFailures() const override { return {"GET /api/v1/boms 500"}; }
};

TEST_F(E2eFailedDownload, TheSyncingWindowSaysWhatFailedAndWhenItIsTriedAgain) {
  WriteSettingsOpening(0, 1);
  StartProgram();
  SignIn();
  WaitText("Download failed");
  WaitText("Trying again in");
  EXPECT_TRUE(HasText("500 Internal Server Error")) << "the server's answer";
  EXPECT_FALSE(HasText("Connecting to server..."));
  EXPECT_NE(Frame().Find("Sign out"), nullptr);
  ShotsAtBothSizes("failed_download");
}

// A removal told only in a toast (Delete Source) of a source with a long name, which the server leaves
// unanswered: after the time limit its toast shows the whole text, within the window at 1280 x 720 and
// wrapped within it at 640 x 480, and is still there after the 2.3 s of an info toast.
class E2eSilentRemoval : public E2eTelling {
 protected:
  std::vector<std::string> ServerDelays() const override {
    return {"DELETE /api/v1/production/sources/* 40000"};
  }
  // The toast's text holding `part`; none while there is no such toast.
  std::optional<ProbeText> Toast(std::string_view part) { return TextIn("##toast_", part); }
  // The toast's text is drawn inside the window of `width` x `height`, 10 px in from its right and bottom.
  static void ExpectInside(const ProbeText& toast, int width, int height) {
    const ImRect r = toast.rect();
    EXPECT_GE(r.Min.x, 10.0f);
    EXPECT_GE(r.Min.y, 0.0f);
    EXPECT_LE(r.Max.x, static_cast<float>(width - 10));
    EXPECT_LE(r.Max.y, static_cast<float>(height - 10));
  }
};

TEST_F(E2eSilentRemoval, ItsToastShowsTheWholeTextWrappedWithinTheWindowAndStays) {
  const std::string name =
      "Assembly bench of the north wing, second floor, where the prototypes of the spring series are built";
  ShowNewSource(name);
  Click("Delete Source");
  WaitText("Deleting...");

  const std::string what = "Could not delete order source " + name + ": ";
  const ProbeText toast = *WaitFor("the removal's toast", [&] { return Toast(what); });
  const auto shown_at = std::chrono::steady_clock::now();
  EXPECT_EQ(toast.text, what +
                            "The server may have made the change, but its answer was lost (Error with "
                            "connecting to server: Operation timed out: nothing sent or received for 30000 "
                            "ms, 0 bytes received): the next sync will show it");
  ExpectInside(toast, 1280, 720);
  // Past the 2.3 s of an info toast.
  WaitFor("3 s after the toast came",
          [&] { return std::chrono::steady_clock::now() >= shown_at + std::chrono::seconds(3); });
  Settle(2);
  ASSERT_TRUE(Toast(what).has_value()) << "gone with the 2.3 s of an info toast";
  MouseAway();
  Shot("1280_long_error_toast");

  ResizeWindow(640, 480);
  Settle();
  const std::optional<ProbeText> wrapped = Toast(what);
  ASSERT_TRUE(wrapped.has_value());
  EXPECT_EQ(wrapped->text, toast.text);
  ExpectInside(*wrapped, 640, 480);
  EXPECT_GT(wrapped->size.y, toast.size.y) << "wrapped in more lines";
  Shot("640_long_error_toast");
  ResizeWindow(1280, 720);
}

// Seven removals that the server refuses, one after the other: their toasts keep to the lower half of the
// window, below the menu bar, at 1280 x 720 and at 640 x 480, the newest shown and the oldest that find no
// room there waiting.
class E2eSevenFailures : public E2eTellingFew {
 protected:
  std::vector<std::string> ServerFailures() const override {
    return {"DELETE /api/v1/production/sources/* 403"};
  }
  // The toasts drawn, each the rectangle around its glyph and its text, oldest (lowest) first.
  std::vector<ImRect> Toasts() {
    std::vector<std::pair<std::string, ImRect>> toasts;
    for (const ProbeText& t : TextsIn("##toast_")) {
      if (toasts.empty() || toasts.back().first != t.window)
        toasts.emplace_back(t.window, t.rect());
      else
        toasts.back().second.Add(t.rect());
    }
    std::vector<ImRect> rects;
    for (const auto& [window, rect] : toasts) rects.push_back(rect);
    std::sort(rects.begin(), rects.end(), [](const ImRect& a, const ImRect& b) { return a.Min.y > b.Min.y; });
    return rects;
  }
  // The toasts' texts lie in the lower half of the window of `width` x `height`, below the menu bar; how
  // many are shown (told, with where their texts lie, in the test's output).
  size_t ExpectInLowerHalf(int width, int height) {
    const float menu_bar_bottom = WaitItem("File").rect.Max.y;
    const std::vector<ImRect> toasts = Toasts();
    for (const ImRect& r : toasts) {
      EXPECT_GE(r.Min.y, static_cast<float>(height) / 2) << "in the lower half";
      EXPECT_GT(r.Min.y, menu_bar_bottom);
      EXPECT_LE(r.Max.x, static_cast<float>(width - 10));
      EXPECT_LE(r.Max.y, static_cast<float>(height - 10));
    }
    if (!toasts.empty())
      std::printf("%d x %d: %zu toasts shown, their texts from y = %.0f to %.0f\n", width, height,
                  toasts.size(), toasts.back().Min.y, toasts.front().Max.y);
    return toasts.size();
  }
};

TEST_F(E2eSevenFailures, TheirToastsKeepToTheLowerHalfOfTheWindow) {
  // A long name: each toast stays about 15 s, so that all seven are there when the last one comes.
  const std::string name =
      "Assembly bench of the north wing, second floor, where the prototypes of the spring series are built "
      "and tested before they go to the customers of the eastern region";
  ShowNewSource(name);
  const std::string what = "Could not delete order source " + name + ":";
  auto failures = [&] {
    const std::string log = ProgramLog();
    int n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) n++;
    return n;
  };
  for (int i = 1; i <= 7; i++) {
    Click("Delete Source");
    WaitFor("failure " + std::to_string(i), [&] { return failures() >= i; });
  }
  MouseAway();
  Settle();
  ExpectInLowerHalf(1280, 720);
  Shot("1280_seven_failures");
  ResizeWindow(640, 480);
  Settle();
  const size_t shown_640 = ExpectInLowerHalf(640, 480);
  Shot("640_seven_failures");
  EXPECT_GE(shown_640, 1u);
  EXPECT_LT(shown_640, 7u) << "some wait for room";
  EXPECT_EQ(failures(), 7);
  ResizeWindow(1280, 720);
}
