// A first download that fails: the test server's part lists are longer than the answer size limit the
// settings give, so the download stops at a part list; the "Syncing" modal says which type's list failed
// and why, the user stays signed in and the window keeps drawing while the download is tried again. Its
// "Sign out" brings the login popup back, from which the user signs in to a server whose lists fit; the
// failed cache leaves no snapshot behind.
#include <filesystem>
#include <fstream>

#include "e2e_driver.hpp"

class E2eDownload : public E2eTest {
 protected:
  // Lists of 5,000 parts: each longer than 1 MiB.
  int ServerParts() const override { return 20000; }

  void LimitAnswersToOneMebibyte() {
    const std::string path = Env("XDG_CONFIG_HOME") + "/quillmere/settings.toml";
    std::string settings = ReadFile(path);
    settings.replace(settings.find("[server]\n"), 9, "[server]\nmax_response_mib = 1\n");
    std::ofstream(path, std::ios::trunc) << settings;
  }

  // Starts a second test server, with the same password and a catalogue whose lists fit in 1 MiB; its port.
  unsigned StartSmallServer() { return StartServer(small_server_, 500, Work() + "/small-server.log"); }

  Child small_server_;
};

TEST_F(E2eDownload, AListOverTheLimitIsNamedAndSigningOutLeadsToAnotherServer) {
  WriteSettings();
  LimitAnswersToOneMebibyte();
  StartProgram();
  TypeInto("##UsernameEntry", "admin");
  TypeInto("##PasswordEntry", Password());
  Click("login");

  const ProbeText failed = WaitText("Download failed: Parts of type '");
  EXPECT_EQ(failed.window, "Syncing");
  const std::string log = WaitLog("full download failed");
  // No connection fault: the reason names the setting that bounds an answer.
  EXPECT_NE(log.find("': Response too large: more than the 1 MiB allowed by the max_response_mib setting of "
                     "the [server] table"),
            std::string::npos)
      << log;
  WaitItem("Sign out");
  Shot("failed");
  const int frame = Frame().frame;
  Settle();
  EXPECT_GT(Frame().frame, frame);
  EXPECT_EQ(Frame().Find("##UsernameEntry"), nullptr) << "the login popup came back by itself";
  EXPECT_EQ(ProgramLog().find("Was not able to login"), std::string::npos);

  // The core waits a while before it downloads again, and that download fails the same way: the update
  // thread's passes meanwhile (one every half second) and the second failure add no line.
  const std::string later = WaitFor("the core's next download to fail as well", [&]() -> std::string {
    const std::string log = ProgramLog();
    const size_t first = log.find("full download failed");
    return first != std::string::npos && log.find("full download failed", first + 1) != std::string::npos
               ? log
               : std::string();
  });
  constexpr std::string_view kFailed = "Cache initialization failed";
  const size_t first = later.find(kFailed);
  EXPECT_NE(first, std::string::npos);
  EXPECT_EQ(later.find(kFailed, first + 1), std::string::npos) << later;

  // The button stays where it is while the download is tried again: a click given in a try is taken.
  Click("Sign out");
  WaitItem("##PasswordEntry");
  WaitNoText("Download failed");
  Shot("signed_out");

  const unsigned small_port = StartSmallServer();
  TypeInto("##server_port", std::to_string(small_port));
  TypeInto("##PasswordEntry", Password());
  Click("login");
  WaitLog("Cache initialized");
  WaitGone("##PasswordEntry");
  WaitText("Server Connected");
  Shot("signed_in_elsewhere");

  EXPECT_EQ(Quit(), 0);
  const std::string cache = Env("XDG_CACHE_HOME") + "/quillmere/127.0.0.1_";
  EXPECT_FALSE(std::filesystem::exists(cache + std::to_string(ServerPort()) + "/admin/cache.json"));
  EXPECT_TRUE(std::filesystem::exists(cache + std::to_string(small_port) + "/admin/cache.json"));
}
