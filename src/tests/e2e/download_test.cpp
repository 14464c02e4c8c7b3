// A first download that fails: the test server's part lists are longer than the answer size limit the
// settings give, so the download stops at a part list; the "Syncing" modal says which type's list failed
// and why, the user stays signed in (no login popup comes back) and the window keeps drawing.
#include <fstream>
#include <sstream>

#include "e2e_driver.hpp"

class E2eDownload : public E2eTest {
 protected:
  // Lists of 5,000 parts: each longer than 1 MiB.
  int ServerParts() const override { return 20000; }

  void LimitAnswersToOneMebibyte() {
    const std::string path = Env("XDG_CONFIG_HOME") + "/quillmere/settings.toml";
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    std::string settings = text.str();
    settings.replace(settings.find("[server]\n"), 9, "[server]\nmax_response_mib = 1\n");
    std::ofstream(path, std::ios::trunc) << settings;
  }
};

TEST_F(E2eDownload, AListOverTheLimitIsNamedAndTheLoginStays) {
  WriteSettings();
  LimitAnswersToOneMebibyte();
  StartProgram();
  TypeInto("##UsernameEntry", "admin");
  TypeInto("##PasswordEntry", Password());
  Click("login");

  const ProbeText failed = WaitText("Download failed: Parts of type '");
  EXPECT_EQ(failed.window, "Syncing");
  const std::string log = WaitLog("full download failed");
  EXPECT_NE(log.find("Response too large: more than 1 MiB"), std::string::npos);
  Shot("failed");
  const int frame = Frame().frame;
  Settle();
  EXPECT_GT(Frame().frame, frame);
  EXPECT_EQ(Frame().Find("##UsernameEntry"), nullptr) << "the login popup came back";
  EXPECT_EQ(ProgramLog().find("Was not able to login"), std::string::npos);
}
