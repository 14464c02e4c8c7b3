// What the window tells while the data is not there or a step failed, with 100,000 parts, at 1280 x 720 and
// at 640 x 480: behind the Syncing window the parts, orders and distributors views say their lists are
// loading; a first download whose server falls silent fails after the time limit and the status bar shows
// the server away at once; a hard refresh that cannot delete the saved copy says so, and what it means.
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "e2e_driver.hpp"

namespace {

using namespace std::chrono_literals;

// Passes every connection between the program and the test server until a request holds `trigger` (its
// request line, "GET /api/v1/part_types"): from then on the server seems to have fallen silent. Nothing
// more of its answers reaches the program, and new connections are taken but never answered.
class FallingSilent {
 public:
  FallingSilent(unsigned server_port, std::string trigger)
      : server_port_(server_port), trigger_(std::move(trigger)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = Loopback(0);
    socklen_t len = sizeof addr;
    if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(listen_, 64) != 0 || ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw E2eFailure("cannot listen on 127.0.0.1");
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
  }
  ~FallingSilent() {
    stop_ = true;
    acceptor_.join();
    for (std::thread& pump : pumps_) pump.join();
    ::close(listen_);
  }
  FallingSilent(const FallingSilent&) = delete;
  FallingSilent& operator=(const FallingSilent&) = delete;

  unsigned port() const { return port_; }
  bool silent() const { return silent_; }

 private:
  static sockaddr_in Loopback(unsigned port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    return addr;
  }
  static void WriteAll(int fd, const char* data, ssize_t size) {
    while (size > 0) {
      const ssize_t sent = ::write(fd, data, static_cast<size_t>(size));
      if (sent <= 0) return;
      data += sent;
      size -= sent;
    }
  }
  void Accept() {
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const int client = ::accept(listen_, nullptr, nullptr);
      if (client >= 0) pumps_.emplace_back([this, client] { Pump(client); });
    }
  }
  void Pump(int client) {
    int server = -1;
    if (!silent_) {
      server = ::socket(AF_INET, SOCK_STREAM, 0);
      const sockaddr_in addr = Loopback(server_port_);
      if (::connect(server, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(server);
        server = -1;
      }
    }
    std::string seen;  // the end of what the program sent, so that the trigger is found across reads
    char buf[1 << 16];
    while (!stop_) {
      pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (::poll(p, server >= 0 ? 2 : 1, 100) <= 0) continue;
      if (p[0].revents != 0) {
        const ssize_t got = ::read(client, buf, sizeof buf);
        if (got <= 0) break;  // the program gave up
        seen.append(buf, static_cast<size_t>(got));
        if (seen.find(trigger_) != std::string::npos) silent_ = true;
        if (seen.size() > trigger_.size()) seen.erase(0, seen.size() - trigger_.size());
        if (server >= 0) WriteAll(server, buf, got);
      }
      if (server >= 0 && p[1].revents != 0) {
        const ssize_t got = ::read(server, buf, sizeof buf);
        if (got <= 0) {
          if (!silent_) break;
          ::close(server);  // the program is kept waiting all the same
          server = -1;
        } else if (!silent_) {
          WriteAll(client, buf, got);
        }
      }
    }
    ::close(client);
    if (server >= 0) ::close(server);
  }

  const unsigned server_port_;
  const std::string trigger_;
  int listen_ = -1;
  unsigned port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> silent_{false};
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
    FallingSilent relay(ServerPort(), "GET /api/v1/part_types ");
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
