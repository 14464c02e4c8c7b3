// Waiting on the server never holds up the window: against a server that takes connections and never
// answers, and against no server at all, the window comes at once, frames follow the pointer while the login
// waits, and the popup then says why the login failed. A second start reads the snapshot the first one
// wrote, and downloads nothing. A hard refresh downloads everything while the views keep their data.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "e2e_driver.hpp"
#include "stalled_listener.hpp"

namespace {

using namespace std::chrono_literals;

using qm::test::StalledListener;

// Whether a request sent to the port waits unread: a connection whose server end holds received bytes
// (a listener that never accepts, or a server that stopped reading).
bool RequestWaitsAt(unsigned port) {
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  std::getline(tcp, line);  // the heading
  while (std::getline(tcp, line)) {
    // "  sl  local_address rem_address   st tx_queue:rx_queue ...", addresses and queues in hex
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    fields >> slot >> local >> remote >> state >> queues;
    const size_t colon = local.find(':');
    const size_t queue_colon = queues.find(':');
    if (colon == std::string::npos || queue_colon == std::string::npos) continue;
    if (std::stoul(local.substr(colon + 1), nullptr, 16) == port &&
        std::stoul(queues.substr(queue_colon + 1), nullptr, 16) > 0)
      return true;
  }
  return false;
}

}  // namespace

class E2eWaiting : public E2eTest {
 protected:
  int ServerParts() const override { return 500; }

  // Types the password into the popup (the user name comes from the settings) and presses Enter.
  void SignIn(const std::string& password) {
    TypeInto("##PasswordEntry", password);
    Key("Return");
  }
};

// Times are compared with the same program's start against no server and with its frames while nothing
// waits, measured in the same test: this machine's own speed is not the point, the server's silence is.
TEST_F(E2eWaiting, AServerThatNeverAnswersHoldsUpNoFrame) {
  WriteSettings(1, "admin");  // nothing listens there: refused at once
  const std::chrono::milliseconds baseline_first_frame = StartProgram();
  program_.Stop();

  StalledListener stalled;
  const std::string server = "127.0.0.1:" + std::to_string(stalled.port());
  WriteSettings(stalled.port(), "admin");
  const std::chrono::milliseconds first_frame = StartProgram();
  EXPECT_LT(first_frame, baseline_first_frame + 2s)
      << "first frame after " << first_frame.count() << " ms, against no server after "
      << baseline_first_frame.count() << " ms";
  WaitText("Checking server...");
  Shot("checking");

  // The pointer moves while nothing waits, then while the login waits: frames follow it alike.
  const ProbeFrame before = Frame();
  MovePointerFor(3s);
  const ProbeFrame idle = Frame();
  SignIn("anything");
  WaitText("Signing in to " + server + "...");
  const ProbeFrame waiting = Frame();
  MovePointerFor(3s);
  const ProbeFrame waited = Frame();
  EXPECT_TRUE(HasText("Signing in to " + server + "..."));
  EXPECT_EQ(waited.stalls, waiting.stalls) << "a frame waited more than 1 s while the login waited";
  std::printf("gaps over 100 ms in 3 s of pointer moves: %d while nothing waits, %d while the login waits\n",
              idle.long_gaps - before.long_gaps, waited.long_gaps - waiting.long_gaps);
  Shot("signing_in");

  WaitText("Server not reachable: " + server);
  EXPECT_TRUE(Enabled("login"));
  Shot("not_reachable");
}

TEST_F(E2eWaiting, WithoutAServerThePopupNamesTheAddressTried) {
  WriteSettings(1, "admin");  // nothing listens there
  StartProgram();
  WaitText("Server Disconnected");
  SignIn("anything");
  WaitText("Server not reachable: 127.0.0.1:1");
  Shot("not_reachable");

  // The right server and a wrong password: the other reason.
  TypeInto("##server_port", std::to_string(ServerPort()));
  SignIn("wrong");
  WaitText("Wrong user name or password");
  Shot("refused");
}

TEST_F(E2eWaiting, ASecondStartReadsTheSnapshotAndDownloadsNothing) {
  WriteSettings(0, "admin");
  StartProgram();
  SignIn(Password());
  WaitLog("Cache initialized");
  EXPECT_EQ(Quit(), 0);

  StartProgram();
  SignIn(Password());
  WaitLog("Loaded local cache from ");
  WaitLog("Connected to server");  // the first pass, with the sync from the snapshot's time, follows at once
  WaitText("Server Connected");
  const std::string log = ProgramLog();  // of this start only
  EXPECT_EQ(log.find("performing full download"), std::string::npos) << log;
  EXPECT_EQ(log.find("Cache initialized"), std::string::npos);
  Shot("second_start");
}

class E2eRefresh : public E2eTest {
 protected:
  int ServerParts() const override { return 30000; }  // a download that takes a while
};

// Ctrl+Shift+R downloads everything again; the views keep the data until the new download is in, the status
// bar follows the download and says it is complete only afterwards, and no connection was lost.
TEST_F(E2eRefresh, AHardRefreshKeepsTheDataInView) {
  StartAndLogin();
  Menu("View", "Part View");
  WaitItemIn(0, "ptype");  // the first part type of the list, from the cache
  Key("ctrl+shift+r");
  WaitFor("the download's progress beside the data", [&] {
    const ProbeFrame& f = Frame();
    return f.FindText("Syncing: ") != nullptr && f.FindIn(0, "ptype") != nullptr &&
           f.FindText("Sync complete") == nullptr;
  });
  Shot("refreshing");
  WaitText("Sync complete");
  EXPECT_TRUE(Frame().FindIn(0, "ptype") != nullptr);
  Shot("complete");
  WaitNoText("Sync complete");
  const std::string log = ProgramLog();
  // The first start has written no snapshot yet: there was none to delete.
  EXPECT_NE(log.find("No disk cache to delete"), std::string::npos);
  EXPECT_EQ(log.find("Deleted disk cache"), std::string::npos);
  EXPECT_EQ(log.find("Lost connection"), std::string::npos);
  EXPECT_NE(log.find("Cache initialized", log.find("Hard refresh requested")), std::string::npos);
}

// Closing the window while the server leaves a request unanswered ends the program at once, signed out (the
// start-up check waits) and signed in (a pass waits on a server that stopped); the snapshot written at the
// end is read by the next start, which downloads nothing.
TEST_F(E2eWaiting, AQuitEndsWhatWaitsOnTheServer) {
  using Clock = std::chrono::steady_clock;
  auto quit_time = [&] {
    const auto start = Clock::now();
    EXPECT_EQ(CloseWindow(), 0);
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  };
  // The client waits 30 s for a silent server; the end must not.
  constexpr auto kPrompt = 10s;

  {
    StalledListener stalled;
    WriteSettings(stalled.port(), "admin");
    StartProgram();
    WaitText("Checking server...");
    WaitFor("the health check sent and unanswered", [&] { return RequestWaitsAt(stalled.port()); });
    const auto took = quit_time();
    std::printf("signed out, a check waiting: from the close to the end in %lld ms\n",
                static_cast<long long>(took.count()));
    EXPECT_LT(took, kPrompt);
  }

  WriteSettings(0, "admin");
  {
    // A pass every second, so that one soon waits on the stopped server.
    const std::string path = Env("XDG_CONFIG_HOME") + "/quillmere/settings.toml";
    std::string text = ReadFile(path);
    text.replace(text.find("sync_interval = 60"), 18, "sync_interval = 1");
    std::ofstream(path) << text;
  }
  StartProgram();
  SignIn(Password());
  WaitLog("Cache initialized");
  ::kill(server_.pid(), SIGSTOP);
  WaitFor("a pass's request sent to the stopped server", [&] { return RequestWaitsAt(ServerPort()); });
  // A request the server had read just before it stopped is not seen above: the client gives up on it after
  // its time limit and rightly logs the lost connection before the next pass's request is seen. What the
  // end logs is what counts.
  const size_t logged_before_close = ProgramLog().size();
  const auto took = quit_time();
  ::kill(server_.pid(), SIGCONT);
  std::printf("signed in, a pass waiting: from the close to the end in %lld ms\n",
              static_cast<long long>(took.count()));
  EXPECT_LT(took, kPrompt);
  EXPECT_EQ(ProgramLog().find("Lost connection to server", logged_before_close), std::string::npos)
      << "the end is no lost connection:\n" << ProgramLog();

  StartProgram();
  SignIn(Password());
  WaitLog("Loaded local cache from ");
  WaitText("Server Connected");
  EXPECT_EQ(ProgramLog().find("performing full download"), std::string::npos) << ProgramLog();
}
